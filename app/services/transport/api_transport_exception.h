#pragma once

#include <exception>

namespace korvi::services {

// A time-out or connection failure handed on untranslated, for the clients
// whose callers tell these apart themselves (sign-in, session check).
class ApiTransportException final : public std::exception
{
public:
    enum class Kind {
        TimedOut,
        ConnectionFailed,
    };

    explicit ApiTransportException(Kind kind)
        : m_kind(kind)
    {}

    Kind kind() const noexcept { return m_kind; }
    const char *what() const noexcept override;

private:
    Kind m_kind;
};

} // namespace korvi::services
