/*
 * Answers whether a pharmacy's location is verified, from the server first and from a stored copy
 * second. status() runs fetch(), which sends the request, checks that the answer is about this
 * pharmacy and then writes or removes the stored entry. When that fails, status() decides by the
 * kind of failure whether cachedStatus() may answer instead. Writing, reading and removal all go
 * through storageKey(), so they meet at the same entry.
 */
#include "app/services/organization_location_api.h"

#include "app/models/iso_time.h"
#include "app/models/json_readers.h"
#include "app/services/organization_location_api_exception.h"
#include "app/services/transport/api_exception.h"
#include "app/services/transport/api_transport_exception.h"
#include "platform/clock.h"
#include "platform/secure_store.h"

#include <QCryptographicHash>
#include <QJsonDocument>

namespace korvi::services {

namespace {

using namespace std::chrono_literals;

const QString unreachableText = QStringLiteral("تعذر الوصول إلى الخادم. تحقق من الاتصال ثم أعد المحاولة.");
const QString unreadableText = QStringLiteral("تعذر قراءة استجابة الخادم.");
const QString otherOrganizationText = QStringLiteral("استجابة الموقع لا تطابق المنشأة الحالية.");

// Sent whatever the reachability monitor says, 4 s in all, and time-outs
// handed on untranslated so that they can be answered from the cache.
ApiClientPolicy locationPolicy()
{
    ApiClientPolicy policy;
    policy.readLimit = 4s;
    policy.writeLimit = 4s;
    policy.knownUnavailable = ApiClientPolicy::KnownUnavailable::Send;
    policy.translateTransportFailures = false;
    policy.sentences.other = QStringLiteral("تعذر تنفيذ العملية.");
    policy.unreadableBodyText = unreadableText;
    policy.nonObjectBodyText = unreadableText;
    return policy;
}

// These statuses say the server could not answer now, not that it answered no. A 503 may be
// covered by the cache, while a 404, or the 409 that fetch() raises for another organisation, is
// passed on.
bool answerableFromCache(int status)
{
    return status == 408 || status == 429 || status >= 500;
}

} // namespace

// The store and the clock are held by reference, so both must outlive the client and its running
// tasks.
OrganizationLocationApi::OrganizationLocationApi(offline::ActiveScopeAccess &scope,
                                                 platform::SecureStore &secureStore,
                                                 const platform::Clock &clock, QString scopeKey,
                                                 qint64 organizationId)
    : m_secureStore(secureStore)
    , m_clock(clock)
    , m_scopeKey(std::move(scopeKey))
    , m_organizationId(organizationId)
    , m_pipeline(scope, secureStore, locationPolicy())
{}

bool OrganizationLocationApi::setApiBase(const QUrl &apiBase)
{
    return m_pipeline.setApiBase(apiBase);
}

// Blank scope keys share the bare key: organisation 7 gives "organization_location_v1_pharmacy_7".
// Otherwise the digest part separates the scopes without putting the scope key itself in the name.
// A change of format would leave existing entries unread and out of reach of removal.
QString OrganizationLocationApi::storageKey(const QString &scopeKey, qint64 organizationId)
{
    QString key = QStringLiteral("organization_location_v1_pharmacy_") + QString::number(organizationId);
    const QString trimmed = scopeKey.trimmed();
    if (!trimmed.isEmpty()) {
        const QByteArray digest =
            QCryptographicHash::hash(trimmed.toUtf8(), QCryptographicHash::Sha256).toHex();
        key += QLatin1Char('_') + QString::fromLatin1(digest.left(24));
    }
    return key;
}

QCoro::Task<OrganizationLocationStatus> OrganizationLocationApi::status(bool allowCachedFallback)
{
    // After a caught exception exactly one of these two is set; the code below relies on that when
    // it reads failure.
    std::optional<OrganizationLocationApiException> failure;
    bool unreachable = false;
    try {
        auto task = fetch();
        co_return co_await std::move(task);
    } catch (const OrganizationLocationApiException &error) {
        failure = error;
    } catch (const ApiTransportException &) {
        unreachable = true;
    }

    // The server no longer accepts this sign-in for the pharmacy: a cached
    // "verified" must not outlive that.
    if (failure && (failure->statusCode() == 401 || failure->statusCode() == 403)) {
        clearCachedStatus();
        throw *failure;
    }
    // unreachable is tested first because failure is empty in that case and must not be
    // dereferenced. An unreadable answer with status 200 fails both tests, so it is thrown even if
    // a cached status exists.
    if (allowCachedFallback && (unreachable || answerableFromCache(failure->statusCode()))) {
        if (std::optional<OrganizationLocationStatus> cached = cachedStatus()) {
            co_return *cached;
        }
    }
    if (unreachable) {
        throw OrganizationLocationApiException(unreachableText, 503);
    }
    throw *failure;
}

QCoro::Task<OrganizationLocationStatus> OrganizationLocationApi::fetch()
{
    ApiRequest request = ApiRequest::read(QStringLiteral("/organization/location"));
    request.pharmacyId = m_organizationId;
    ApiResponse response;
    // ApiTransportException is not handled here and reaches status(). An ApiException without a
    // status counts as 500, which status() may answer from the cache.
    try {
        auto task = m_pipeline.send(std::move(request));
        response = co_await std::move(task);
    } catch (const ApiException &error) {
        // The pipeline's errors (no token, an error status) in this client's own type.
        throw OrganizationLocationApiException(error.message(), error.statusCode().value_or(500));
    }
    // A "{}" names no organisation: unreadable, not another pharmacy's.
    if (!response.bodyIsObject || json::isAbsent(response.object.value(QStringLiteral("organization")))) {
        throw OrganizationLocationApiException(unreadableText, response.status);
    }

    OrganizationLocationStatus status = OrganizationLocationStatus::fromJson(response.object);
    // For a client of organisation 7, an answer with id 9, or with no id, which reads as 0, ends
    // here: the entry for 7 is removed, and 409 keeps status() from falling back.
    if (status.type() != QLatin1String("pharmacy") || status.id() != m_organizationId) {
        clearCachedStatus();
        throw OrganizationLocationApiException(otherOrganizationText, 409);
    }
    if (status.locationVerified()) {
        cacheVerifiedStatus(status);
    } else {
        // Without this, an outage after the server withdrew the verification would bring the older
        // verified entry back.
        clearCachedStatus();
    }
    co_return status;
}

std::optional<OrganizationLocationStatus> OrganizationLocationApi::cachedStatus()
{
    const QString key = storageKey(m_scopeKey, m_organizationId);
    const std::optional<QString> text = m_secureStore.read(key);
    if (!text || text->isEmpty()) {
        return std::nullopt;
    }
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8());
    const QJsonObject entry = document.object();
    const QJsonValue cachedAtValue = entry.value(QStringLiteral("cached_at"));
    const QDateTime cachedAt = cachedAtValue.isString()
                                   ? korvi::time::parseIso8601(cachedAtValue.toString()).value_or(QDateTime())
                                   : QDateTime();
    const QJsonValue payload = entry.value(QStringLiteral("payload"));
    // A missing payload passes this test but reads as an empty, unverified status, and is turned
    // down further on.
    if (document.isObject() && cachedAt.isValid() && (payload.isUndefined() || payload.isObject())) {
        // Positive when the entry lies in the past. The window is 604,800,000 ms back and 300,000
        // ms ahead: an entry stamped 2 minutes ahead gives -120,000 and passes, one stamped 10
        // minutes ahead gives -600,000 and is removed.
        const qint64 ageMs = cachedAt.msecsTo(m_clock.now());
        const bool trusted = ageMs <= trustWindowSeconds * 1000 && ageMs >= -clockSkewSeconds * 1000;
        if (trusted) {
            try {
                const OrganizationLocationStatus status =
                    OrganizationLocationStatus::fromJson(payload.toObject());
                if (status.locationVerified() && status.type() == QLatin1String("pharmacy") &&
                    status.id() == m_organizationId) {
                    return status.asOfflineCache();
                }
            } catch (const std::exception &) {
                // A malformed entry is removed below like any other unusable one.
            }
        }
    }
    // An entry that was found but gave no status ends here, so it is not parsed again on the next
    // call.
    m_secureStore.remove(key);
    return std::nullopt;
}

void OrganizationLocationApi::clearCachedStatus()
{
    clearCachedStatusFor(m_secureStore, m_scopeKey, m_organizationId);
}

// scopeKey must be the one the entry was written under, apart from outer spaces; another key names
// another entry.
void OrganizationLocationApi::clearCachedStatusFor(platform::SecureStore &secureStore,
                                                   const QString &scopeKey, qint64 organizationId)
{
    secureStore.remove(storageKey(scopeKey, organizationId));
}

void OrganizationLocationApi::cacheVerifiedStatus(const OrganizationLocationStatus &status)
{
    // The stamp comes from the same clock that cachedStatus() compares it with, and UTC keeps the
    // age right when the device's time zone changes.
    const QJsonObject entry{
        {QStringLiteral("cached_at"), m_clock.now().toUTC().toString(Qt::ISODateWithMs)},
        {QStringLiteral("payload"), status.toCacheJson()},
    };
    m_secureStore.write(storageKey(m_scopeKey, m_organizationId),
                        QString::fromUtf8(QJsonDocument(entry).toJson(QJsonDocument::Compact)));
}

} // namespace korvi::services
