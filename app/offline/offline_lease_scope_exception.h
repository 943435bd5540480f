#pragma once

#include <QString>

#include <exception>

namespace korvi::offline {

// The server issued an offline lease for another pharmacy than the one the
// scope names; the lease is not kept and nothing is pushed under it.
class OfflineLeaseScopeException final : public std::exception
{
public:
    static QString text();

    QString message() const { return text(); }
    const char *what() const noexcept override;
};

} // namespace korvi::offline
