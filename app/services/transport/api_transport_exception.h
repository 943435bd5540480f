#pragma once

#include <QString>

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
        // The server's certificate was not trusted: nothing of the request
        // was sent. `message()` says so to the user.
        CertificateRejected,
    };

    explicit ApiTransportException(Kind kind, QString failureName = {}, QString message = {})
        : m_kind(kind)
        , m_failureName(std::move(failureName))
        , m_message(std::move(message))
    {}

    Kind kind() const noexcept { return m_kind; }
    // The network layer's name for the failure ("ConnectionRefusedError");
    // empty for a time-out.
    const QString &failureName() const noexcept { return m_failureName; }
    // The Arabic sentence for the user, where the pipeline has one of its
    // own for this kind (a rejected certificate); empty otherwise.
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override;

private:
    Kind m_kind;
    QString m_failureName;
    QString m_message;
};

} // namespace korvi::services
