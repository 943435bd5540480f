#pragma once

#include "packages/korvi_mobile_security/korvi_device_authentication_result.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace korvi::security {

// Confirms the device owner for the app lock.
class KorviDeviceAuthenticator
{
public:
    virtual ~KorviDeviceAuthenticator() = default;

    virtual QCoro::Task<KorviDeviceAuthenticationResult> authenticate(QString reason) = 0;
};

} // namespace korvi::security
