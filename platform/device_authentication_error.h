#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace korvi::platform {

// A failure that the device's user authentication reports in its own terms.
// The kinds follow what operating systems tell apart; callers decide which
// of them mean "cancelled", "not possible here" or "failed".
class DeviceAuthenticationError final : public std::exception
{
public:
    enum class Kind {
        UserCanceled,
        SystemCanceled,
        UserFallback,
        PasscodeNotSet,
        NotEnrolled,
        NotAvailable,
        TemporarilyUnavailable,
        LockedOut,
        Unknown,
    };

    DeviceAuthenticationError(Kind kind, QString description);

    Kind kind() const noexcept { return m_kind; }
    // The service's own description, for logs; never a secret.
    const QString &description() const noexcept { return m_description; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    Kind m_kind;
    QString m_description;
    QByteArray m_utf8;
};

} // namespace korvi::platform
