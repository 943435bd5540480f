#include "app/services/korvi_commercial_read_api.h"

#include "app/offline/offline_scope_transition_exception.h"
#include "app/services/transport/active_scope_access.h"
#include "app/services/transport/api_abandoned_exception.h"
#include "app/services/transport/api_exception.h"
#include "app/services/transport/api_logging.h"
#include "app/services/transport/api_origin.h"
#include "app/services/transport/api_request_pipeline.h"
#include "app/services/transport/api_standalone_policy.h"
#include "app/services/transport/api_transport_exception.h"

#include <QElapsedTimer>

#include <stdexcept>

namespace korvi::services {

struct KorviCommercialReadApi::Shared
{
    offline::ActiveScopeAccess *scope = nullptr;
    std::chrono::milliseconds limit = defaultRequestLimit;
    // The requests go through the one pipeline, as every request does:
    // its redirect rule, its limits, its transport. It has no scope and no
    // stored token of its own: the probe pins each request to the active
    // scope itself and sends the token it was given.
    ApiRequestPipeline pipeline{ApiClientPolicy{}};
    bool disposed = false;

    // Whatever the reachability says (the probe is there to find out),
    // each failure a result of its own by its kind.
    ApiClientPolicy policy() const { return standaloneReadPolicy(limit); }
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

// One endpoint's GET: the pharmacy query when a pharmacy is given, the
// probe's own token and User-Agent, the answer counted and never held (the
// page shows only its size), an answer of any status handed back.
ApiRequest requestFor(const KorviReadEndpoint &endpoint, std::optional<qint64> pharmacyId,
                      const QByteArray &authorization)
{
    ApiRequest request = ApiRequest::read(endpoint.path);
    request.pharmacyId = pharmacyId;
    request.withToken = false;
    request.headers = {{QByteArrayLiteral("Authorization"), authorization},
                       {QByteArrayLiteral("User-Agent"), QByteArray(KorviCommercialReadApi::userAgent)}};
    request.acceptErrorStatus = true;
    request.countAnswerOnly = true;
    return request;
}

QCoro::Task<KorviReadResult> fetch(std::shared_ptr<Shared> shared, KorviReadEndpoint endpoint,
                                   std::optional<qint64> pharmacyId, QByteArray authorization)
{
    KorviReadResult result;
    result.endpoint = endpoint;
    ApiRequest request = requestFor(endpoint, pharmacyId, authorization);
    request.policy = shared->policy();

    QElapsedTimer elapsed;
    elapsed.start();
    std::optional<ApiResponse> response;
    try {
        auto sending = shared->pipeline.send(std::move(request));
        response = co_await std::move(sending);
    } catch (const ApiAbandonedException &) {
        throw ProbeStopped();
    } catch (const ApiTransportException &error) {
        // The network layer's name for the failure goes to the log, not to the page.
        qCInfo(lcApi).noquote() << "read probe" << endpoint.path << "failed:" << error.failureName();
        const FailureSentences sentences;
        result.note = error.kind() == ApiTransportException::Kind::TimedOut ? KorviReadResult::timedOutNote()
                      : error.kind() == ApiTransportException::Kind::CertificateRejected
                          ? sentences.certificate
                          : sentences.network;
    } catch (const ApiException &error) {
        // Refused before sending (an origin that may not carry a token).
        result.note = error.message();
    }
    result.elapsedMs = elapsed.elapsed();
    if (!response)
        co_return result;
    const int code = response->status;
    result.statusCode = code;
    result.bytes = response->countedBytes;
    result.ok = code >= 200 && code <= 299;
    result.note = KorviReadResult::noteForStatus(code);
    co_return result;
}

QCoro::Task<> fetchInScope(QString scopeKey, QString startScope, std::shared_ptr<Shared> shared,
                           KorviReadEndpoint endpoint, std::optional<qint64> pharmacyId,
                           QByteArray authorization, std::optional<KorviReadResult> *out)
{
    // The probe's pharmacy is gone (a switch or sign-out ran between two
    // requests): its remaining requests would go out for another one.
    if (scopeKey != startScope)
        throw offline::OfflineScopeTransitionException(scopeChangedText);
    auto task = fetch(std::move(shared), std::move(endpoint), pharmacyId, std::move(authorization));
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
    m_shared->pipeline.setApiBase(defaultOrigin());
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
    return m_shared->pipeline.setApiBase(ApiOrigin::asBase(origin));
}

const QUrl &KorviCommercialReadApi::origin() const
{
    return m_shared->pipeline.apiBase();
}

void KorviCommercialReadApi::setRequestLimit(std::chrono::milliseconds limit)
{
    m_shared->limit = limit;
}

QUrl KorviCommercialReadApi::uriFor(const KorviReadEndpoint &endpoint, std::optional<qint64> pharmacyId) const
{
    return m_shared->pipeline.buildUrl(requestFor(endpoint, pharmacyId, {}));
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
        if (!pharmacyId) {
            auto task = fetch(shared, endpoint, std::nullopt, authorization);
            results.append(co_await std::move(task));
            continue;
        }
        std::optional<KorviReadResult> result;
        offline::ActiveScopeAccess::ScopedWork work = [&result, shared, endpoint, pharmacyId, authorization,
                                                       startScope](const QString &scopeKey) {
            return fetchInScope(scopeKey, startScope, shared, endpoint, pharmacyId, authorization, &result);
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
    // The request in flight ends on a later turn of the event loop, not
    // inside this call (possibly inside its owner's destructor).
    m_shared->pipeline.abandon();
}

} // namespace korvi::services
