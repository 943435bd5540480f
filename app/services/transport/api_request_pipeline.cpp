#include "app/services/transport/api_request_pipeline.h"
#include "app/models/delete_later.h"

#include "app/models/worker_thread_work.h"
#include "app/services/transport/active_scope_access.h"
#include "app/services/transport/api_abandoned_exception.h"
#include "app/services/transport/api_answer_file.h"
#include "app/services/transport/api_download_thread.h"
#include "app/services/transport/api_exception.h"
#include "app/services/transport/api_format_exception.h"
#include "app/services/transport/api_logging.h"
#include "app/services/transport/api_not_sent_exception.h"
#include "app/services/transport/api_origin.h"
#include "app/services/transport/api_page_collector.h"
#include "app/services/transport/api_response_reader.h"
#include "app/services/transport/api_transport_exception.h"
#include "platform/secure_store.h"
#include "platform/version_info.h"

#include <QElapsedTimer>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTimer>

namespace korvi::services {

namespace {

// Answers from this size on are parsed on a worker thread; smaller ones
// cost less than the trip there and back.
constexpr qsizetype kDecodeOnWorkerFrom = 256 * 1024;

QString organizationValue(qint64 pharmacyId)
{
    return QString::number(pharmacyId);
}

// Deleted on a later turn of the event loop: a manager may be let go from
// inside a slot of one of its own replies.
std::shared_ptr<QNetworkAccessManager> newManager()
{
    return std::shared_ptr<QNetworkAccessManager>(new QNetworkAccessManager, DeleteLater{});
}

void addOrganization(ApiQuery &query, qint64 pharmacyId)
{
    query.set(QStringLiteral("organization_type"), QStringLiteral("pharmacy"));
    query.set(QStringLiteral("organization_id"), organizationValue(pharmacyId));
    query.set(QStringLiteral("pharmacy_id"), organizationValue(pharmacyId));
}

// The network layer's name for a failure ("ConnectionRefusedError").
QString failureNameOf(QNetworkReply::NetworkError error)
{
    const char *name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error);
    return name != nullptr ? QString::fromLatin1(name) : QStringLiteral("NetworkError %1").arg(int(error));
}

// The scope of a pipeline that belongs to none: no pharmacy, never known
// unreachable, and it learns nothing from its requests' failures.
class NoScope final : public offline::ActiveScopeAccess
{
public:
    QString activeScopeKey() const override { return QStringLiteral("unscoped"); }
    std::optional<qint64> activePharmacyId() const override { return std::nullopt; }
    bool serverKnownUnavailable() const override { return false; }
    QCoro::Task<> runInActiveScope(offline::OfflineScopeLeaseContext inherited, PinnedWork work) override
    {
        auto task = work(inherited);
        co_await std::move(task);
    }
};

// The secure store of a pipeline that sends no stored token: it holds none.
class NoSecrets final : public platform::SecureStore
{
public:
    std::optional<QString> read(const QString &) override { return std::nullopt; }
    bool write(const QString &, const QString &) override { return false; }
    bool remove(const QString &) override { return true; }
    QString backendName() const override { return QStringLiteral("none"); }
};

NoScope &noScope()
{
    static NoScope scope;
    return scope;
}

NoSecrets &noSecrets()
{
    static NoSecrets secrets;
    return secrets;
}

[[noreturn]] void throwTransportFailure(ApiTransportException::Kind kind, bool mutation,
                                        const ApiClientPolicy &policy, const QString &failureName = {})
{
    if (!policy.translateTransportFailures) {
        throw ApiTransportException(kind, failureName);
    }
    const bool timedOut = kind == ApiTransportException::Kind::TimedOut;
    const QString &text = timedOut ? (mutation ? policy.timeoutWriteText : policy.timeoutReadText)
                                   : (mutation ? policy.connectionWriteText : policy.connectionReadText);
    throw ApiException(text, timedOut ? policy.timeoutStatus : policy.connectionFailureStatus,
                       mutation && policy.changesMarkOutcomeUncertain);
}

} // namespace

ApiRequestPipeline::ApiRequestPipeline(offline::ActiveScopeAccess &scope, platform::SecureStore &secureStore,
                                       ApiClientPolicy policy)
    : m_scope(scope)
    , m_secureStore(secureStore)
    , m_policy(std::move(policy))
    , m_apiBase(defaultApiBase())
    , m_apiBaseAcceptable(ApiOrigin::isAcceptable(m_apiBase))
    , m_readManager(newManager())
    , m_writeManager(newManager())
    , m_lifetime(std::make_shared<Lifetime>())
{}

ApiRequestPipeline::ApiRequestPipeline(ApiClientPolicy policy)
    : ApiRequestPipeline(noScope(), noSecrets(), std::move(policy))
{}

ApiRequestPipeline::~ApiRequestPipeline()
{
    m_lifetime->pipelineGone = true;
    // Nothing can outlive the managers that die with this pipeline.
    abandonInFlight(*m_lifetime, true);
}

void ApiRequestPipeline::abandon()
{
    abandonInFlight(*m_lifetime);
}

void ApiRequestPipeline::abandonInFlight(Lifetime &lifetime, bool writesToo)
{
    // The replies end on a later turn of their event loop and not inside the
    // destructor of whatever owns this pipeline. Only reads are cut short: a
    // write already on the wire (a sale) belongs to whoever confirmed it, not
    // to the page that sent it, and still ends within its own limit.
    lifetime.inFlight.removeIf([writesToo](const std::shared_ptr<ApiReplyControl> &control) {
        if (!writesToo && !control->isPlainRead())
            return false;
        control->abandon();
        return true;
    });
}

void ApiRequestPipeline::abandonWith(QObject *owner)
{
    if (owner == nullptr)
        return;
    const std::weak_ptr<Lifetime> weak = m_lifetime;
    QObject::connect(owner, &QObject::destroyed, [weak] {
        if (const std::shared_ptr<Lifetime> lifetime = weak.lock())
            abandonInFlight(*lifetime);
    });
}

QUrl ApiRequestPipeline::defaultApiBase()
{
    // KORVI_API_ORIGIN points a build at another backend (the local
    // development server). A refused one never falls back to the built-in
    // origin, where a sign-in meant for a training server would reach the
    // live one: start-up stops on it, and a base built here anyway has no
    // host and sends nothing.
    QString origin = QString::fromUtf8(platform::VersionInfo::apiOrigin);
    const QString override = qEnvironmentVariable("KORVI_API_ORIGIN").trimmed();
    if (!override.isEmpty()) {
        if (ApiOrigin::refusal(override))
            return QUrl();
        origin = override;
    }
    while (origin.endsWith(QLatin1Char('/'))) {
        origin.chop(1);
    }
    return QUrl(origin + QStringLiteral("/api/v1"));
}

bool ApiRequestPipeline::setApiBase(const QUrl &apiBase)
{
    if (!ApiOrigin::isAcceptable(apiBase)) {
        return false;
    }
    m_apiBase = apiBase.adjusted(QUrl::StripTrailingSlash | QUrl::RemoveQuery | QUrl::RemoveFragment);
    m_apiBaseAcceptable = true;
    return true;
}

void ApiRequestPipeline::setTlsConfiguration(const QSslConfiguration &configuration)
{
    m_tls = configuration;
}

QUrl ApiRequestPipeline::buildUrl(const ApiRequest &request) const
{
    if (!request.absoluteUrl.isEmpty())
        return request.absoluteUrl;
    const qsizetype mark = request.path.indexOf(QLatin1Char('?'));
    const QString pathPart = mark < 0 ? request.path : request.path.left(mark);
    const std::optional<QString> parsedQuery =
        mark < 0 ? std::nullopt : std::optional<QString>(request.path.mid(mark + 1));

    QUrl url = m_apiBase;
    url.setPath(m_apiBase.path(QUrl::FullyEncoded) + pathPart, QUrl::TolerantMode);
    if (parsedQuery) {
        url.setQuery(*parsedQuery, QUrl::TolerantMode);
    }

    const std::optional<qint64> pharmacyId =
        request.pharmacyId ? request.pharmacyId : m_scope.activePharmacyId();
    ApiQuery query;
    if (request.organization == ApiRequest::Organization::Only) {
        if (!pharmacyId) {
            return url;
        }
        addOrganization(query, *pharmacyId);
    } else {
        query = ApiQuery::fromEncoded(parsedQuery.value_or(QString()).toUtf8());
        for (const ApiQuery::Item &item : request.query.items()) {
            query.set(item.first, item.second);
        }
        if (request.organization == ApiRequest::Organization::Added && pharmacyId) {
            addOrganization(query, *pharmacyId);
        }
    }
    if (!query.isEmpty()) {
        url.setQuery(QString::fromLatin1(query.toEncoded()), QUrl::TolerantMode);
    }
    return url;
}

ApiRequestPipeline::Exchange ApiRequestPipeline::exchangeFor(const ApiRequest &request,
                                                             const ApiClientPolicy &policy) const
{
    Exchange exchange;
    exchange.url = buildUrl(request);
    exchange.verb = request.verb;
    exchange.body = request.jsonBody;
    if (request.jsonBody) {
        exchange.contentType = QByteArrayLiteral("application/json");
    }
    exchange.headers = request.headers;
    exchange.mutation = request.mutation;
    exchange.reuseConnection = request.mutation && request.reuseConnection;
    exchange.withToken = request.withToken;
    exchange.limit = request.mutation ? policy.writeLimit : policy.readLimit;
    if (!request.mutation)
        exchange.stallLimit = policy.readStallLimit;
    exchange.answerLimitBytes = policy.answerLimitBytes;
    exchange.answerFile = request.answerFile;
    if (request.answerFile)
        exchange.onAnswerProgress = request.onAnswerProgress;
    exchange.countOnly = request.countAnswerOnly;
    exchange.absolute = !request.absoluteUrl.isEmpty();
    switch (policy.knownUnavailable) {
    case ApiClientPolicy::KnownUnavailable::RefuseAll:
        exchange.refusalText =
            request.mutation ? policy.knownUnavailableWriteText : policy.knownUnavailableReadText;
        break;
    case ApiClientPolicy::KnownUnavailable::RefuseChanges:
        if (request.mutation) {
            exchange.refusalText = policy.knownUnavailableWriteText;
        }
        break;
    case ApiClientPolicy::KnownUnavailable::Send:
        break;
    }
    return exchange;
}

QCoro::Task<ApiResponse> ApiRequestPipeline::send(ApiRequest request)
{
    const ApiClientPolicy policy = request.policy.value_or(m_policy);
    const Exchange exchange = exchangeFor(request, policy);
    // Every task below is built in a statement of its own before it is
    // awaited: GCC 12 destroys a lambda temporary of a co_await expression
    // twice when the awaited task throws.
    auto task = scoped(policy.usesActiveScope, guardedSendOf(exchange, policy));
    ApiResponse response = co_await std::move(task);
    if (!request.acceptErrorStatus) {
        ApiResponseReader::ensureOk(response, policy);
    }
    co_return response;
}

QCoro::Task<QJsonObject> ApiRequestPipeline::sendForObject(ApiRequest request)
{
    const ApiClientPolicy policy = request.policy.value_or(m_policy);
    const bool mutation = request.mutation;
    auto task = send(std::move(request));
    const ApiResponse response = co_await std::move(task);
    co_return ApiResponseReader::requireObject(response, policy, mutation);
}

QCoro::Task<QList<QJsonObject>> ApiRequestPipeline::getAllPages(QString path, ApiQuery query)
{
    const ApiClientPolicy policy = m_policy;
    const ApiRequest first = ApiRequest::read(std::move(path), std::move(query));
    Exchange exchange = exchangeFor(first, policy);
    ApiPageCollector pages(exchange.url, policy.pageLimit, policy.unreadableBodyText);
    std::optional<QUrl> next = pages.firstUrl();
    while (next) {
        pages.checkBeforeRequest(*next);
        exchange.url = *next;
        auto task = scoped(policy.usesActiveScope, guardedSendOf(exchange, policy));
        const ApiResponse response = co_await std::move(task);
        ApiResponseReader::ensureOk(response, policy);
        ApiResponseReader::requireObject(response, policy, false);
        next = pages.takePage(response.body);
    }
    co_return pages.rows();
}

QCoro::Task<ApiResponse> ApiRequestPipeline::sendMultipart(QString path, MultipartForm form)
{
    const ApiClientPolicy policy = m_policy;
    const MultipartForm::Encoded encoded = form.encode();
    Exchange exchange = exchangeFor(ApiRequest::change(QByteArrayLiteral("POST"), std::move(path)), policy);
    exchange.body = encoded.body;
    exchange.contentType = encoded.contentType;
    exchange.limit = policy.uploadStartLimit;
    exchange.bodyLimit = policy.uploadReadLimit;
    if (exchange.refusalText) {
        exchange.refusalText = policy.uploadKnownUnavailableText;
    }
    auto task = scoped(policy.usesActiveScope, guardedSendOf(exchange, policy));
    ApiResponse response = co_await std::move(task);
    ApiResponseReader::ensureOk(response, policy);
    co_return response;
}

std::function<QCoro::Task<ApiResponse>()> ApiRequestPipeline::guardedSendOf(const Exchange &exchange,
                                                                            const ApiClientPolicy &policy)
{
    // The pipeline may be gone by the time scoped work starts the request.
    return [this, lifetime = m_lifetime, exchange, policy]() -> QCoro::Task<ApiResponse> {
        if (lifetime->pipelineGone)
            throw ApiAbandonedException();
        return guardedSend(exchange, policy);
    };
}

QCoro::Task<ApiResponse> ApiRequestPipeline::scoped(bool useScope,
                                                    std::function<QCoro::Task<ApiResponse>()> guarded)
{
    if (!useScope || !m_scope.activePharmacyId()) {
        auto task = guarded();
        co_return co_await std::move(task);
    }
    std::optional<ApiResponse> response;
    offline::ActiveScopeAccess::ScopedWork work = [&response, &guarded](const QString &) -> QCoro::Task<> {
        auto task = guarded();
        response = co_await std::move(task);
    };
    auto scopedTask = m_scope.runInActiveScope(std::move(work));
    co_await std::move(scopedTask);
    co_return std::move(*response);
}

QCoro::Task<ApiResponse> ApiRequestPipeline::guardedSend(Exchange exchange, ApiClientPolicy policy)
{
    // Refused before the token is read: an unreachable server with no token
    // stored is reported as unreachable, not as signed out.
    if (exchange.refusalText && m_scope.serverKnownUnavailable()) {
        throw ApiException(*exchange.refusalText, 503);
    }
    if (exchange.absolute ? !ApiOrigin::isAcceptable(exchange.url) : !m_apiBaseAcceptable) {
        // A build whose origin would send the token in the clear sends
        // nothing; neither does an address the server named in the clear.
        throw ApiException(
            exchange.mutation ? policy.knownUnavailableWriteText : policy.knownUnavailableReadText, 503);
    }
    // The token goes to the API's own origin and nowhere else: not to an
    // address the server named, whoever asks for it. Redirects stay within
    // the origin a request was sent to, so it cannot leave by one either.
    const bool toApi = m_apiBaseAcceptable && ApiOrigin::isSameOrigin(exchange.url, m_apiBase);

    QNetworkRequest request(exchange.url);
    request.setRawHeader(QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json"));
    if (exchange.withToken && toApi) {
        const QString token = m_secureStore.read(QString::fromLatin1(tokenKey)).value_or(QString());
        if (token.isEmpty()) {
            throw ApiException(QStringLiteral("انتهت جلسة الدخول. سجّل الدخول من جديد."), 401);
        }
        request.setRawHeader(QByteArrayLiteral("Authorization"),
                             QByteArrayLiteral("Bearer ") + token.toUtf8());
    }
    if (!exchange.contentType.isEmpty()) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, exchange.contentType);
    }
    for (const auto &[name, value] : exchange.headers) {
        if (!toApi && name.compare(QByteArrayLiteral("Authorization"), Qt::CaseInsensitive) == 0)
            continue;
        request.setRawHeader(name, value);
    }
    // The API goes by its token alone: no cookie rides along or is kept.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    if (m_tls)
        request.setSslConfiguration(*m_tls);

    // Nothing of this object is touched once a reply was awaited: the
    // pipeline may have been destroyed meanwhile.
    const std::shared_ptr<Lifetime> lifetime = m_lifetime;
    const std::shared_ptr<QNetworkAccessManager> readManager = m_readManager;
    const std::shared_ptr<QNetworkAccessManager> writeManager = m_writeManager;

    QElapsedTimer elapsed;
    elapsed.start();

    // The body's progress, read from its file on this thread a few times a
    // second while the download thread fills it; the timer dies with this
    // frame, so nothing is reported once the request has ended.
    const auto reportedBytes = std::make_shared<qint64>(-1);
    const auto reportProgress = [file = exchange.answerFile, report = exchange.onAnswerProgress,
                                 reportedBytes](qint64 received) {
        if (received == *reportedBytes)
            return;
        *reportedBytes = received;
        report(received, file->announcedBytes());
    };
    std::unique_ptr<QTimer> progressTimer;
    if (exchange.onAnswerProgress) {
        progressTimer = std::make_unique<QTimer>();
        QObject::connect(progressTimer.get(), &QTimer::timeout, progressTimer.get(),
                         [reportProgress, file = exchange.answerFile] {
                             const qint64 received = file->arrivedBytes();
                             if (received > 0)
                                 reportProgress(received);
                         });
        progressTimer->start(answerProgressInterval);
    }

    // Reads follow redirects only within the API's origin, and we follow
    // them ourselves: Qt's own redirect handling can fail a followed read
    // when the 3xx answer carried a body ("caching was enabled after some
    // bytes had been written"). A write is never redirected.
    constexpr int kMaxRedirects = 5;
    for (int hop = 0;; ++hop) {
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        ApiReplyHop sent{.verb = exchange.verb,
                         .body = exchange.body,
                         .mutation = exchange.mutation,
                         .reuseConnection = exchange.reuseConnection,
                         .limit = std::chrono::milliseconds(
                             std::max<qint64>(0, qint64(exchange.limit.count()) - elapsed.elapsed())),
                         .bodyLimit = exchange.bodyLimit,
                         .stallLimit = exchange.stallLimit,
                         .answerLimitBytes = exchange.answerLimitBytes,
                         .answerFile = exchange.answerFile,
                         .countOnly = exchange.countOnly};
        // Only a GET that changes nothing is cut short when its owner goes.
        const auto control = std::make_shared<ApiReplyControl>(!exchange.mutation && exchange.verb == "GET");
        lifetime->inFlight.append(control);
        // A streamed or counted answer is downloaded on a thread of its
        // own, so however large it is, this thread never touches its bytes;
        // every other reply runs here, on its manager's thread.
        auto watching = exchange.answerFile || exchange.countOnly
                            ? ApiDownloadThread::watch(request, std::move(sent), control)
                            : watchReply(exchange.mutation ? *writeManager : *readManager, request,
                                         std::move(sent), control);
        ApiReplyOutcome outcome = co_await std::move(watching);
        lifetime->inFlight.removeAll(control);
        if (lifetime->pipelineGone || control->isAbandoned())
            throw ApiAbandonedException();

        const int status = outcome.status;
        qCDebug(lcApi).noquote() << QString::fromLatin1(exchange.verb) << request.url().path() << "->"
                                 << status << outcome.error << "in" << elapsed.elapsed() << "ms";

        if (outcome.oversized) {
            // A change that got an answer at all was probably made.
            const bool uncertain = exchange.mutation && policy.changesMarkOutcomeUncertain;
            throw ApiFormatException(exchange.mutation ? policy.timeoutWriteText : policy.unreadableBodyText,
                                     uncertain);
        }
        if (outcome.timedOut) {
            // Only for clients that go by the reachability: the sync engine
            // and the few requests sent whatever it says (the session
            // check, sign-out) settle their own failures.
            if (policy.knownUnavailable != ApiClientPolicy::KnownUnavailable::Send)
                m_scope.reportRequestTimedOut();
            throwTransportFailure(ApiTransportException::Kind::TimedOut, exchange.mutation, policy);
        }
        if (outcome.error == QNetworkReply::SslHandshakeFailedError && !outcome.completeHttpAnswer) {
            // Refused before a byte of the request went out: not made, and
            // not an unreachable server either; the user has to know which.
            if (!policy.translateTransportFailures)
                throw ApiTransportException(ApiTransportException::Kind::CertificateRejected,
                                            failureNameOf(outcome.error), policy.certificateRejectedText);
            throw ApiNotSentException(policy.certificateRejectedText, policy.connectionFailureStatus);
        }
        if (outcome.neverReachedServer) {
            // Nothing left the machine: the server counts as unreachable at
            // once, and a change is reported as not made rather than uncertain.
            m_scope.reportServerUnreachable();
            if (!policy.translateTransportFailures)
                throw ApiTransportException(ApiTransportException::Kind::ConnectionFailed,
                                            failureNameOf(outcome.error));
            throw ApiNotSentException(policy.connectionReadText, policy.connectionFailureStatus);
        }
        if (!outcome.completeHttpAnswer) {
            throwTransportFailure(ApiTransportException::Kind::ConnectionFailed, exchange.mutation, policy,
                                  failureNameOf(outcome.error));
        }
        if (!exchange.mutation && status >= 300 && status <= 399 && outcome.redirectTarget) {
            const QUrl target = request.url().resolved(*outcome.redirectTarget);
            if (hop < kMaxRedirects && ApiOrigin::isSameOrigin(exchange.url, target)) {
                request.setUrl(target);
                continue;
            }
            // Another origin (or a loop): nothing is sent there.
            ApiResponse refused = ApiResponseReader::decode(status, QByteArray(), policy);
            refused.countedBytes = outcome.countedBytes;
            co_return refused;
        }
        if (exchange.countOnly) {
            ApiResponse response;
            response.status = status;
            response.countedBytes = outcome.countedBytes;
            co_return response;
        }
        if (outcome.inFile) {
            // The body is in the file, whole; its reader parses it there.
            if (!outcome.fileComplete)
                throw ApiFormatException(policy.unreadableBodyText, false);
            if (progressTimer) {
                progressTimer.reset();
                reportProgress(exchange.answerFile->size());
            }
            ApiResponse response;
            response.status = status;
            co_return response;
        }
        QByteArray body = std::move(outcome.body);
        if (body.size() < kDecodeOnWorkerFrom)
            co_return ApiResponseReader::decode(status, std::move(body), policy);
        // A large answer (a whole inventory) is parsed off this thread, so
        // the window keeps painting while it is read.
        auto decoding = onWorkerThread([status, body = std::move(body), policy]() mutable {
            return ApiResponseReader::decode(status, std::move(body), policy);
        });
        ApiResponse response = co_await std::move(decoding);
        if (lifetime->pipelineGone)
            throw ApiAbandonedException();
        co_return response;
    }
}

} // namespace korvi::services
