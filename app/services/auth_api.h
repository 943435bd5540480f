#pragma once

#include "app/models/auth_session.h"
#include "app/services/transport/api_request_pipeline.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>

#include <optional>

namespace korvi::offline {
class ActiveScopeAccess;
}
namespace korvi::platform {
class Clock;
class SecureStore;
} // namespace korvi::platform

namespace korvi::services {

// Signs a user in, checks and restores the saved session, and signs out. It
// owns the device's sign-in secrets in the secure store: the token, which
// every other client reads from there, and a cached copy of the session with
// the time the server last confirmed it, trusted for at most 7 days (and at
// most 300 s ahead of the clock) so that a restart works while the server
// cannot be reached. Requests never run inside a pharmacy scope.
//
// Time-outs and connection failures reach the caller as ApiTransportException
// so that start-up can tell an unreachable server from a refused session.
class AuthApi final
{
public:
    static constexpr auto tokenKey = ApiRequestPipeline::tokenKey;
    static constexpr auto cachedSessionKey = "pharmacy_management_cached_session_v2";
    static constexpr auto cachedSessionVerifiedAtKey = "pharmacy_management_cached_session_verified_at_v2";
    static constexpr auto activePharmacyKey = "pharmacy_management_active_pharmacy_v1";
    static constexpr auto deviceName = "korvi-pharma-management";
    static constexpr qint64 trustWindowSeconds = 7 * 24 * 60 * 60;
    static constexpr qint64 clockSkewSeconds = 300;

    static constexpr std::chrono::milliseconds signInLimit{12000};

    // signInLimitOverride: the sign-in's total time limit, for tests only.
    AuthApi(offline::ActiveScopeAccess &scope, platform::SecureStore &secureStore, const platform::Clock &clock,
            std::chrono::milliseconds signInLimitOverride = signInLimit);
    Q_DISABLE_COPY_MOVE(AuthApi)

    // See ApiRequestPipeline::setApiBase.
    bool setApiBase(const QUrl &apiBase);

    // A session that may use the management application, its token and
    // cached copy stored. ApiException 503 unsent while the server is known
    // to be unreachable, 403 for an account without an approved pharmacy
    // (its new token is signed out again), else the server's status and text.
    QCoro::Task<AuthSession> login(QString phone, QString password);
    // The server's view of the stored sign-in, or none when there is none or
    // the server refused it (401/403, or no access: the device is then signed
    // out locally). Any other error status: ApiException, nothing deleted.
    QCoro::Task<std::optional<AuthSession>> validateSession();
    // The session to resume at start: the trusted cache without a request,
    // else the server's answer. An unreachable server or an error status
    // gives none and keeps the stored sign-in for the next start.
    QCoro::Task<std::optional<AuthSession>> restoreSession();
    // Deletes the token, the cached session and the stored pharmacy choice;
    // unless localOnly, first tells the server, ignoring every failure.
    QCoro::Task<> logout(bool localOnly = false);

    // The stored token, none when absent or empty.
    std::optional<QString> readToken() const;
    // Whether the last restoreSession answered from the cache.
    bool restoredFromCache() const { return m_restoredFromCache; }

    // Stores the session's cached form and now as its confirmation time.
    void cacheSession(const AuthSession &session);
    // The cached session with the given token, when it may be trusted now.
    std::optional<AuthSession> restoreCachedSession(const QString &token) const;

    // After the server accepted a new password, the cached copy of the same
    // sign-in stops demanding a change; otherwise a restart without the
    // server would lock the user on the password page, which needs it. The
    // confirmation time is kept: this is not a session check.
    static void clearCachedPasswordChangeDemand(platform::SecureStore &secureStore);

private:
    QCoro::Task<> signOutToken(QString token);

    platform::SecureStore &m_secureStore;
    const platform::Clock &m_clock;
    offline::ActiveScopeAccess &m_scope;
    ApiRequestPipeline m_pipeline;
    bool m_restoredFromCache = false;
};

} // namespace korvi::services
