#include "app/services/korvi_commercial_read_api.h"
#include "app/models/delete_later.h"

#include "app/services/transport/active_scope_access.h"
#include "app/offline/offline_scope_transition_exception.h"
#include "app/services/transport/api_origin.h"
#include "app/services/transport/api_request_pipeline.h"

#include <QCoro/QCoroNetworkReply>
#include <QElapsedTimer>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrlQuery>

#include <stdexcept>

namespace korvi::services {

struct KorviCommercialReadApi::Shared
{
    offline::ActiveScopeAccess *scope = nullptr;
    QUrl origin;
    std::chrono::milliseconds limit = defaultRequestLimit;
    // Deleted later: the last request to end may hold the last reference,
    // from inside a signal of a reply this manager parents.
    std::unique_ptr<QNetworkAccessManager, DeleteLater> manager{new QNetworkAccessManager};
    QPointer<QNetworkReply> current;
    bool disposed = false;
};

namespace {

using Shared = KorviCommercialReadApi::Shared;

const QString scopeChangedText = QStringLiteral("تغير نطاق الصيدلية قبل اكتمال العملية.");

// The probe stopped because its client was disposed; nobody shows this.
class ProbeStopped final : public std::runtime_error
{
public:
    ProbeStopped()
        : std::runtime_error("The read-only probe was stopped.")
    {}
};

QUrl uriOf(const QUrl &origin, const KorviReadEndpoint &endpoint, std::optional<qint64> pharmacyId)
{
    QUrl url = origin;
    // "https://host/" and "https://host" are the same origin; the path joins
    // without a doubled slash either way.
    QString base = origin.path(QUrl::FullyEncoded);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    url.setPath(base + endpoint.path, QUrl::TolerantMode);
    if (pharmacyId) {
        QUrlQuery query(url);
        const QString id = QString::number(*pharmacyId);
        for (const auto &[key, value] :
             {std::pair{QStringLiteral("organization_type"), QStringLiteral("pharmacy")},
              std::pair{QStringLiteral("organization_id"), id},
              std::pair{QStringLiteral("pharmacy_id"), id}}) {
            query.removeAllQueryItems(key);
            query.addQueryItem(key, value);
        }
        url.setQuery(query);
    }
    return url;
}

// The failure's kind as Qt names it ("ConnectionRefusedError").
QString failureName(QNetworkReply::NetworkError error)
{
    const char *name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error);
    return name != nullptr ? QString::fromLatin1(name) : QStringLiteral("NetworkError %1").arg(int(error));
}

// Errors of the connection itself (refused, reset, closed before the whole
// answer, TLS, proxy); an HTTP error status comes with an error of the
// content or server ranges and is an answer.
bool isTransportFailure(QNetworkReply::NetworkError error)
{
    const int code = int(error);
    return (code >= 1 && code < 200) || error == QNetworkReply::ProtocolFailure ||
           error == QNetworkReply::ProtocolUnknownError;
}

QCoro::Task<KorviReadResult> fetch(std::shared_ptr<Shared> shared, KorviReadEndpoint endpoint, QUrl url,
                                   QByteArray authorization)
{
    KorviReadResult result;
    result.endpoint = std::move(endpoint);

    QNetworkRequest request(url);
    request.setRawHeader(QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json"));
    request.setRawHeader(QByteArrayLiteral("Authorization"), authorization);
    request.setRawHeader(QByteArrayLiteral("User-Agent"), QByteArray(KorviCommercialReadApi::userAgent));
    // The token goes to the probed origin and nowhere else: a redirect is
    // recorded as its status, never followed. No cookie rides along either.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);

    QElapsedTimer elapsed;
    elapsed.start();
    const std::unique_ptr<QNetworkReply, DeleteLater> reply(shared->manager->get(request));
    QNetworkReply *raw = reply.get();
    shared->current = raw;

    // A total limit: Qt's transfer time-out only measures silence.
    bool timedOut = false;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, raw, [raw, &timedOut] {
        timedOut = true;
        raw->abort();
    });
    timer.start(shared->limit);
    co_await raw;
    timer.stop();
    shared->current = nullptr;
    result.elapsedMs = elapsed.elapsed();

    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (timedOut) {
        result.note = KorviReadResult::timedOutNote();
        co_return result;
    }
    if (!status.isValid() || isTransportFailure(raw->error())) {
        result.note = failureName(raw->error());
        co_return result;
    }
    const int code = status.toInt();
    result.statusCode = code;
    // Counted as the answer's text in UTF-8, as people read it.
    result.bytes = QString::fromUtf8(raw->readAll()).toUtf8().size();
    result.ok = code >= 200 && code <= 299;
    result.note = KorviReadResult::noteForStatus(code);
    co_return result;
}

QCoro::Task<> fetchInScope(QString scopeKey, QString startScope, std::shared_ptr<Shared> shared,
                           KorviReadEndpoint endpoint, QUrl url, QByteArray authorization,
                           std::optional<KorviReadResult> *out)
{
    // The probe's pharmacy is gone (a switch or sign-out ran between two
    // requests): its remaining requests would go out for another one.
    if (scopeKey != startScope)
        throw offline::OfflineScopeTransitionException(scopeChangedText);
    auto task = fetch(std::move(shared), std::move(endpoint), std::move(url), std::move(authorization));
    *out = co_await std::move(task);
}

} // namespace

QString KorviReadResult::verdict() const
{
    if (!statusCode)
        return QStringLiteral("NO_STATUS");
    const int code = *statusCode;
    if (code >= 200 && code <= 299)
        return QStringLiteral("OK");
    if (code == 401)
        return QStringLiteral("UNAUTHORIZED");
    if (code == 403)
        return QStringLiteral("FORBIDDEN");
    if (code == 422)
        return QStringLiteral("NEEDS_PARAMETERS");
    if (code < 500)
        return QStringLiteral("REVIEW");
    return QStringLiteral("SERVER_ERROR");
}

QString KorviReadResult::noteForStatus(int status)
{
    if (status >= 200 && status <= 299)
        return QStringLiteral("جاهز للربط");
    if (status == 401)
        return QStringLiteral("التوكن غير صالح أو منتهي");
    if (status == 403)
        return QStringLiteral("الصلاحية لا تسمح بهذا المسار");
    if (status == 422)
        return QStringLiteral("المسار يحتاج معاملات إضافية");
    if (status < 500)
        return QStringLiteral("يحتاج مراجعة");
    return QStringLiteral("خطأ خادم يحتاج مراجعة");
}

QString KorviReadResult::timedOutNote()
{
    return QStringLiteral("انتهت مهلة الاتصال");
}

KorviCommercialReadApi::KorviCommercialReadApi(offline::ActiveScopeAccess &scope)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->scope = &scope;
    m_shared->origin = defaultOrigin();
}

KorviCommercialReadApi::~KorviCommercialReadApi()
{
    dispose();
}

QUrl KorviCommercialReadApi::defaultOrigin()
{
    QUrl origin = ApiRequestPipeline::defaultApiBase();
    QString path = origin.path();
    if (path.endsWith(QLatin1String("/api/v1")))
        path.chop(7);
    origin.setPath(path);
    return origin;
}

bool KorviCommercialReadApi::setOrigin(const QUrl &origin)
{
    if (!ApiOrigin::isAcceptable(origin))
        return false;
    m_shared->origin = origin.adjusted(QUrl::StripTrailingSlash | QUrl::RemoveQuery | QUrl::RemoveFragment);
    return true;
}

const QUrl &KorviCommercialReadApi::origin() const
{
    return m_shared->origin;
}

void KorviCommercialReadApi::setRequestLimit(std::chrono::milliseconds limit)
{
    m_shared->limit = limit;
}

QUrl KorviCommercialReadApi::uriFor(const KorviReadEndpoint &endpoint, std::optional<qint64> pharmacyId) const
{
    return uriOf(m_shared->origin, endpoint, pharmacyId);
}

QCoro::Task<QList<KorviReadResult>> KorviCommercialReadApi::runReadOnlyProbe(QString token)
{
    const QString trimmed = token.trimmed();
    if (trimmed.isEmpty())
        throw std::invalid_argument("Bearer token is required.");
    // From here on only the shared state is used: the client may be
    // destroyed while a request is under way.
    const std::shared_ptr<Shared> shared = m_shared;
    if (shared->disposed)
        throw ProbeStopped();
    const QByteArray authorization = QByteArrayLiteral("Bearer ") + trimmed.toUtf8();
    const QString startScope = shared->scope->activeScopeKey();
    const std::optional<qint64> pharmacyId = shared->scope->activePharmacyId();

    QList<KorviReadResult> results;
    for (const KorviReadEndpoint &endpoint : KorviReadEndpoint::all()) {
        if (shared->disposed)
            throw ProbeStopped();
        const QUrl url = uriOf(shared->origin, endpoint, pharmacyId);
        if (!pharmacyId) {
            auto task = fetch(shared, endpoint, url, authorization);
            results.append(co_await std::move(task));
            continue;
        }
        std::optional<KorviReadResult> result;
        offline::ActiveScopeAccess::ScopedWork work = [&result, shared, endpoint, url, authorization,
                                                       startScope](const QString &scopeKey) {
            return fetchInScope(scopeKey, startScope, shared, endpoint, url, authorization, &result);
        };
        auto scoped = shared->scope->runInActiveScope(std::move(work));
        co_await std::move(scoped);
        results.append(std::move(*result));
    }
    if (shared->disposed)
        throw ProbeStopped();
    co_return results;
}

void KorviCommercialReadApi::dispose()
{
    m_shared->disposed = true;
    // Queued: aborting here would resume the waiting probe (and whoever
    // awaits it) inside this call, possibly inside its owner's destructor.
    if (QNetworkReply *reply = m_shared->current.data())
        QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
}

} // namespace korvi::services
