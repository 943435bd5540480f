#pragma once

#include <exception>

namespace korvi::services {

// A request whose owner went while it ran: its reply was aborted and
// nobody waits for an answer. It is deliberately not an ApiException, so
// that a client's handlers for server failures (which may touch the client
// object, now gone) never see it; it only unwinds.
class ApiAbandonedException final : public std::exception
{
public:
    const char *what() const noexcept override { return "the request's owner is gone"; }
};

} // namespace korvi::services
