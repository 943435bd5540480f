#pragma once

#include "device_authentication_service.h"

#include <QFuture>
#include <QString>

#include <functional>
#include <optional>

namespace korvi::platform {

// Linux: the desktop user's own account password, checked through PAM as a
// screen locker does. The password is asked for by the prompt the
// application supplies (a dialog); PAM then runs on a thread of its own,
// since its modules may block for seconds (pam_faildelay, a network
// directory).
//
// Of the options, none applies: PAM shows nothing itself, knows no
// biometric-only mode and has no foreground to lose.
//
// The PAM service name defaults to "korvi-pharma"; without a file of that
// name in /etc/pam.d, PAM applies its "other" policy (on Debian the common
// authentication of every login).
class PamDeviceAuthenticationService final : public DeviceAuthenticationService
{
public:
    // Asks the person at the keyboard for the account password; finishes
    // with none when they cancel.
    using PasswordPrompt = std::function<QFuture<std::optional<QString>>(const QString &reason)>;

    explicit PamDeviceAuthenticationService(PasswordPrompt prompt,
                                            QString serviceName = QStringLiteral("korvi-pharma"));

    // True when a prompt was given, the process's user has an account name
    // and PAM accepts a conversation for it.
    QFuture<bool> isDeviceSupported() override;
    QFuture<bool> authenticate(const QString &reason, const DeviceAuthenticationOptions &options) override;

    // The account the password is checked for: the effective user's name.
    static std::optional<QString> currentUserName();

private:
    PasswordPrompt m_prompt;
    QString m_serviceName;
};

} // namespace korvi::platform
