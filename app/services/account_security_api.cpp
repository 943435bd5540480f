/*
 * Sends the account requests through one pipeline and turns the answers into a profile, a
 * completed password change or a session count. Each method is a coroutine that builds its
 * request, marks it as belonging to no organization and awaits the pipeline; a failure there
 * leaves the method as an exception, so the code after the await runs only on success. The scope
 * and the secure store are held by reference and must outlive this object.
 */
#include "app/services/account_security_api.h"

#include "app/models/json_readers.h"
#include "app/services/auth_api.h"

namespace korvi::services {

namespace {

ApiClientPolicy accountPolicy()
{
    ApiClientPolicy policy;
    policy.usesActiveScope = false;
    return policy;
}

} // namespace

AccountSecurityApi::AccountSecurityApi(offline::ActiveScopeAccess &scope, platform::SecureStore &secureStore)
    : m_secureStore(secureStore)
    , m_pipeline(scope, secureStore, accountPolicy())
{}

bool AccountSecurityApi::setApiBase(const QUrl &apiBase)
{
    return m_pipeline.setApiBase(apiBase);
}

QCoro::Task<AccountProfile> AccountSecurityApi::profile()
{
    ApiRequest request = ApiRequest::read(QStringLiteral("/auth/profile"));
    request.organization = ApiRequest::Organization::None;
    auto task = m_pipeline.send(std::move(request));
    const ApiResponse response = co_await std::move(task);
    const QJsonValue user = response.object.value(QStringLiteral("user"));
    // A missing key reads as Undefined, so this one test covers an absent "user", a null and any
    // other type.
    if (!user.isObject()) {
        throw json::FormatError("the profile answer has no \"user\" object");
    }
    co_return AccountProfile::fromJson(user.toObject());
}

// The texts are taken by value so that the suspended coroutine owns them and does not depend on
// the caller's strings.
QCoro::Task<> AccountSecurityApi::changePassword(QString currentPassword, QString newPassword,
                                                 QString confirmation)
{
    ApiRequest request = ApiRequest::change(QByteArrayLiteral("PUT"), QStringLiteral("/auth/password"),
                                            QJsonObject{
                                                {QStringLiteral("current_password"), currentPassword},
                                                {QStringLiteral("password"), newPassword},
                                                {QStringLiteral("password_confirmation"), confirmation},
                                            });
    request.organization = ApiRequest::Organization::None;
    auto task = m_pipeline.send(std::move(request));
    co_await std::move(task);
    // Must stay after the await: a refused change throws first and leaves the cached demand in
    // place. The call rewrites the cached session only when its token equals the stored one and
    // the demand is set.
    AuthApi::clearCachedPasswordChangeDemand(m_secureStore);
}

QCoro::Task<qint64> AccountSecurityApi::logoutOtherDevices()
{
    ApiRequest request = ApiRequest::change(QByteArrayLiteral("POST"),
                                            QStringLiteral("/auth/logout-other-devices"), QJsonObject{});
    request.organization = ApiRequest::Organization::None;
    // A success that is not a JSON object (a proxy's page) confirms nothing.
    auto task = m_pipeline.sendForObject(std::move(request));
    const QJsonObject answer = co_await std::move(task);
    // A count given as a number or as its text; anything else reads as 0.
    co_return json::parseInteger(answer.value(QStringLiteral("revoked_tokens"))).value_or(0);
}

} // namespace korvi::services
