#pragma once

#include "app/services/transport/api_client_policy.h"
#include "app/services/transport/api_query.h"
#include "app/services/transport/api_reply_watch.h"
#include "app/services/transport/api_request.h"
#include "app/services/transport/api_response.h"
#include "app/services/transport/multipart_form.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QSslConfiguration>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace korvi::offline {
class ActiveScopeAccess;
}
namespace korvi::platform {
class SecureStore;
}

namespace korvi::services {

// The one request pipeline of the backend clients. A client declares its
// requests (ApiRequest) and its variations (ApiClientPolicy); the pipeline
// builds the URI with the pharmacy's organisation query, runs the request
// inside the active scope, refuses it unsent while the server is known to be
// unreachable, reads the token, sends under a total time limit, translates
// transport failures and decodes the answer. Failures are ApiException (or
// ApiTransportException where the policy hands them on untranslated) and the
// active scope's OfflineScopeTransitionException, unchanged.
//
// Nothing is ever re-sent: not by this class, and not by the HTTP layer
// (see SingleAttemptUploadDevice). Used on the UI thread.
//
// Work always ends: when the pipeline is destroyed (or abandon() is
// called, for example because the object its requests serve went), every
// reply in flight is aborted and its request fails with
// ApiAbandonedException on the next turn of the event loop, so the scope pin
// it holds is released. Once the pipeline is gone, requests not yet sent
// fail the same way unsent.
//
// A request whose answer goes to a file runs on the download thread (see
// ApiDownloadThread) under the same rules; only its outcome comes back.
class ApiRequestPipeline final
{
public:
    static constexpr auto tokenKey = "pharmacy_management_access_token";
    // How often at most a request's onAnswerProgress is called: a few times
    // a second is all a progress bar shows.
    static constexpr std::chrono::milliseconds answerProgressInterval{250};

    ApiRequestPipeline(offline::ActiveScopeAccess &scope, platform::SecureStore &secureStore,
                       ApiClientPolicy policy = {});
    // A pipeline whose requests carry no stored sign-in token and belong to
    // no pharmacy scope (the update check, the diagnostics probe with the
    // token it is given); a request that asks for the stored token fails
    // as signed out.
    explicit ApiRequestPipeline(ApiClientPolicy policy);
    ~ApiRequestPipeline();
    Q_DISABLE_COPY_MOVE(ApiRequestPipeline)

    // The build-time origin, or KORVI_API_ORIGIN's, followed by "/api/v1";
    // empty (it sends nothing) when KORVI_API_ORIGIN is refused.
    static QUrl defaultApiBase();

    // Another API base, for the local development server. Refused (false,
    // base unchanged) unless https, or http to a loopback host.
    bool setApiBase(const QUrl &apiBase);
    const QUrl &apiBase() const { return m_apiBase; }
    const ApiClientPolicy &policy() const { return m_policy; }
    // Certificates this pipeline alone trusts, for a test server; given
    // before the first request (a connection keeps the settings it began with).
    void setTlsConfiguration(const QSslConfiguration &configuration);

    QUrl buildUrl(const ApiRequest &request) const;

    // Aborts every read in flight: each fails with ApiAbandonedException.
    // Writes already sent run to their answer or their own time limit.
    // Later requests are sent as usual.
    void abandon();
    // Abandons the requests in flight once `owner` is destroyed.
    void abandonWith(QObject *owner);

    // The answer of a request whose status is 200-299; its body may be anything.
    QCoro::Task<ApiResponse> send(ApiRequest request);
    // The body of a 2xx answer, which must be a JSON object.
    QCoro::Task<QJsonObject> sendForObject(ApiRequest request);
    // Every row of a paged list, each distinct row once; pages are fetched
    // one after another, each a read of its own inside the active scope.
    QCoro::Task<QList<QJsonObject>> getAllPages(QString path, ApiQuery query = {});
    // A multipart POST, always a change; its 2xx answer.
    QCoro::Task<ApiResponse> sendMultipart(QString path, MultipartForm form);

private:
    // What a running request needs to know after the pipeline may be gone.
    struct Lifetime
    {
        bool pipelineGone = false;
        QList<std::shared_ptr<ApiReplyControl>> inFlight;
    };
    static void abandonInFlight(Lifetime &lifetime, bool writesToo = false);

    struct Exchange
    {
        QUrl url;
        QByteArray verb;
        std::optional<QByteArray> body;
        QByteArray contentType;
        QList<std::pair<QByteArray, QByteArray>> headers;
        bool mutation = false;
        bool reuseConnection = false;
        bool withToken = true;
        std::chrono::milliseconds limit{0};
        qint64 answerLimitBytes = 0;
        // When set, the limit starts again with this value once the answer begins.
        std::optional<std::chrono::milliseconds> bodyLimit;
        // When set, the limit ends once the answer begins, and the body is
        // bounded by this much inactivity instead.
        std::optional<std::chrono::milliseconds> stallLimit;
        // When set, the request is refused unsent with this text while the
        // server is known to be unreachable.
        std::optional<QString> refusalText;
        // Where a 2xx body goes instead of memory.
        std::shared_ptr<ApiAnswerFile> answerFile;
        std::function<void(qint64, qint64)> onAnswerProgress;
        bool countOnly = false;
        // An address the server named rather than one under the API base.
        bool absolute = false;
    };

    Exchange exchangeFor(const ApiRequest &request, const ApiClientPolicy &policy) const;
    std::function<QCoro::Task<ApiResponse>()> guardedSendOf(const Exchange &exchange,
                                                            const ApiClientPolicy &policy);
    QCoro::Task<ApiResponse> scoped(bool useScope, std::function<QCoro::Task<ApiResponse>()> guarded);
    QCoro::Task<ApiResponse> guardedSend(Exchange exchange, ApiClientPolicy policy);

    offline::ActiveScopeAccess &m_scope;
    platform::SecureStore &m_secureStore;
    ApiClientPolicy m_policy;
    QUrl m_apiBase;
    bool m_apiBaseAcceptable = false;
    std::optional<QSslConfiguration> m_tls;
    // Reads and writes use separate connection pools, so a write never
    // starts on a keep-alive connection that a read left idle (and that the
    // server may be closing at that moment).
    // Shared with the requests in flight: a reply dies with its manager,
    // and an aborted reply must still be able to report its end.
    std::shared_ptr<QNetworkAccessManager> m_readManager;
    std::shared_ptr<QNetworkAccessManager> m_writeManager;
    std::shared_ptr<Lifetime> m_lifetime;
};

} // namespace korvi::services
