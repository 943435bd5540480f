#pragma once

#include <QFuture>
#include <QString>

namespace korvi::platform {

// How the operating system should ask. A platform honours what it can and
// ignores the rest (each implementation says which).
struct DeviceAuthenticationOptions
{
    // False: the service shows no error dialogs of its own; the caller
    // shows the outcome.
    bool useErrorDialogs = false;
    // The prompt survives the application leaving the foreground.
    bool stickyAuth = true;
    // The service may ask for an explicit confirmation.
    bool sensitiveTransaction = true;
    // False: the device PIN or the account password is as good as a biometric.
    bool biometricOnly = false;
};

// The operating system's user authentication: fingerprint, PIN or the
// account password of the person signed in to the desktop.
//
// Both calls answer through a QFuture. A failure of the service's own kinds
// is a DeviceAuthenticationError stored in the future; anything else stored
// there is a failure of the service itself. A future may also never finish
// (a service that hangs): callers bound their wait.
class DeviceAuthenticationService
{
public:
    virtual ~DeviceAuthenticationService() = default;

    // Whether this device can authenticate its user at all.
    virtual QFuture<bool> isDeviceSupported() = 0;
    // True when the user was confirmed, false when the service refused them.
    virtual QFuture<bool> authenticate(const QString &reason, const DeviceAuthenticationOptions &options) = 0;
};

} // namespace korvi::platform
