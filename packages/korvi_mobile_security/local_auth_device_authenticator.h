#pragma once

#include "packages/korvi_mobile_security/korvi_device_authenticator.h"

#include <chrono>

namespace korvi::platform {
class DeviceAuthenticationService;
}

namespace korvi::security {

// The bridge to the platform's device authentication: asks whether the
// device can authenticate its user, then asks it to, and words every outcome
// as a result. Never raises. A service that does not answer within the limit
// counts as failed, so the lock screen is never left waiting on it.
class LocalAuthDeviceAuthenticator final : public KorviDeviceAuthenticator
{
public:
    static constexpr std::chrono::milliseconds defaultLimit{120000};

    explicit LocalAuthDeviceAuthenticator(platform::DeviceAuthenticationService &service,
                                          std::chrono::milliseconds limit = defaultLimit);

    QCoro::Task<KorviDeviceAuthenticationResult> authenticate(QString reason) override;

private:
    platform::DeviceAuthenticationService &m_service;
    std::chrono::milliseconds m_limit;
};

} // namespace korvi::security
