#pragma once

#include "app/services/transport/api_request_pipeline.h"
#include "app/services/organization_location_status.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>

namespace korvi::offline {
class ActiveScopeAccess;
}
namespace korvi::platform {
class Clock;
class SecureStore;
} // namespace korvi::platform

namespace korvi::services {

// Reads whether the active pharmacy's location was verified, and keeps the
// last verified answer in the secure store (one entry per pharmacy and
// scope, so another user or permission set never sees it) so that the
// location gate can let the user work with a recent verified status while
// the server cannot be reached. The entry is trusted for at most 7 days and
// at most 300 s ahead of the clock.
//
// One client serves one scope key and pharmacy. Failures are
// OrganizationLocationApiException; the active scope's refusals and a
// malformed "organization" (korvi::json::FormatError) pass unchanged.
class OrganizationLocationApi final
{
public:
    static constexpr qint64 trustWindowSeconds = 7 * 24 * 60 * 60;
    static constexpr qint64 clockSkewSeconds = 300;

    OrganizationLocationApi(offline::ActiveScopeAccess &scope, platform::SecureStore &secureStore,
                            const platform::Clock &clock, QString scopeKey, qint64 organizationId);
    Q_DISABLE_COPY_MOVE(OrganizationLocationApi)

    // See ApiRequestPipeline::setApiBase.
    bool setApiBase(const QUrl &apiBase);

    // The server's status; with allowCachedFallback, a trusted cached
    // status when the server is unreachable, too slow, or answers 408, 429
    // or 500 and above.
    QCoro::Task<OrganizationLocationStatus> status(bool allowCachedFallback = true);
    // The cached status when it may be trusted; an entry that may not is deleted.
    std::optional<OrganizationLocationStatus> cachedStatus();
    void clearCachedStatus();
    // Used at sign-out for every approved pharmacy of the session.
    static void clearCachedStatusFor(platform::SecureStore &secureStore, const QString &scopeKey,
                                     qint64 organizationId);
    // "organization_location_v1_pharmacy_<id>", then "_" and the first 24
    // hex digits of the SHA-256 of the trimmed scope key unless it is empty.
    static QString storageKey(const QString &scopeKey, qint64 organizationId);

    const QString &scopeKey() const { return m_scopeKey; }
    qint64 organizationId() const { return m_organizationId; }

private:
    QCoro::Task<OrganizationLocationStatus> fetch();
    void cacheVerifiedStatus(const OrganizationLocationStatus &status);

    platform::SecureStore &m_secureStore;
    const platform::Clock &m_clock;
    QString m_scopeKey;
    qint64 m_organizationId;
    ApiRequestPipeline m_pipeline;
};

} // namespace korvi::services
