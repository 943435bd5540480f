#pragma once

#include "app/services/account_profile.h"
#include "app/services/transport/api_request_pipeline.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

namespace korvi::offline {
class ActiveScopeAccess;
}
namespace korvi::platform {
class SecureStore;
}

namespace korvi::services {

// The account security page's client: the user's profile, the password
// change and the sign-out of the user's other devices. Requests run outside
// any pharmacy scope, are refused unsent while the server is known to be
// unreachable, and fail with ApiException.
class AccountSecurityApi final
{
public:
    AccountSecurityApi(offline::ActiveScopeAccess &scope, platform::SecureStore &secureStore);
    Q_DISABLE_COPY_MOVE(AccountSecurityApi)

    // See ApiRequestPipeline::setApiBase.
    bool setApiBase(const QUrl &apiBase);

    // Throws korvi::json::FormatError when the answer has no "user" object.
    QCoro::Task<AccountProfile> profile();
    // The three texts are sent exactly as given. On success the cached
    // session of this sign-in stops demanding a password change.
    QCoro::Task<> changePassword(QString currentPassword, QString newPassword, QString confirmation);
    // How many sessions the server ended on other devices.
    QCoro::Task<qint64> logoutOtherDevices();

private:
    platform::SecureStore &m_secureStore;
    ApiRequestPipeline m_pipeline;
};

} // namespace korvi::services
