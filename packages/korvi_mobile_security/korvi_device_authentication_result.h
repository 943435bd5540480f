#pragma once

#include <QString>

#include <optional>

namespace korvi::security {

enum class KorviDeviceAuthenticationStatus {
    Authenticated,
    Cancelled,
    Unavailable,
    Failed,
};

// What one device authentication ended in; the message is the service's
// description of an error, for logs (the lock screen words it by status).
struct KorviDeviceAuthenticationResult
{
    KorviDeviceAuthenticationStatus status = KorviDeviceAuthenticationStatus::Failed;
    std::optional<QString> message;

    friend bool operator==(const KorviDeviceAuthenticationResult &,
                           const KorviDeviceAuthenticationResult &) = default;
};

} // namespace korvi::security
