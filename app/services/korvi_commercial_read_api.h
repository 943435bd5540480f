#pragma once

#include "app/services/korvi_read_endpoint.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

namespace korvi::offline {
class ActiveScopeAccess;
}

namespace korvi::services {

// What one probed endpoint answered.
struct KorviReadResult
{
    KorviReadEndpoint endpoint;
    // None when no answer came (time-out, no connection).
    std::optional<int> statusCode;
    qint64 elapsedMs = 0;
    // The answer's body as UTF-8 text; 0 without an answer.
    qint64 bytes = 0;
    // A status from 200 to 299.
    bool ok = false;
    // The Arabic verdict on the status, or what kept the answer away.
    QString note;

    // "NO_STATUS", "OK", "UNAUTHORIZED", "FORBIDDEN", "NEEDS_PARAMETERS",
    // "REVIEW" or "SERVER_ERROR".
    QString verdict() const;
    // The note of an answer with this status.
    static QString noteForStatus(int status);
    static QString timedOutNote();
};

// The read-only API diagnostics client: one GET to each endpoint of
// KorviReadEndpoint::all(), strictly one after another, with a Bearer token
// that the user gives. Its requests go through the request pipeline with
// their own token and User-Agent, a 30 s limit for each request, and every
// outcome (time-out, refused connection) recorded as a result instead of
// failing the probe. Only the size of an answer is kept: its body is
// counted as it arrives, off the window's thread, and let go, so an answer
// of any size costs no memory.
//
// While a pharmacy is active each request carries the pharmacy query and
// runs inside the active scope on its own, so a pharmacy switch or sign-out
// waits for at most one request, never for a whole probe. A probe started in
// one pharmacy's scope fails once that scope is gone.
//
// The token is sent to the probed origin only: a redirect is followed only
// within it (the pipeline's rule), and nothing logs the token.
class KorviCommercialReadApi final
{
public:
    static constexpr std::chrono::milliseconds defaultRequestLimit{30000};
    static constexpr const char *userAgent = "KorviPharma-Windows-ReadOnly-Dashboard";

    // Probes the build's backend origin.
    explicit KorviCommercialReadApi(offline::ActiveScopeAccess &scope);
    // Disposes.
    ~KorviCommercialReadApi();
    Q_DISABLE_COPY_MOVE(KorviCommercialReadApi)

    // The build-time origin (KORVI_API_ORIGIN where acceptable), without "/api/v1".
    static QUrl defaultOrigin();
    // Another origin, for the local development server. Refused (false,
    // origin unchanged) unless https, or http to a loopback host.
    bool setOrigin(const QUrl &origin);
    const QUrl &origin() const;
    void setRequestLimit(std::chrono::milliseconds limit);

    // The address of one endpoint: the origin joined with its path, and the
    // pharmacy query when a pharmacy is given.
    QUrl uriFor(const KorviReadEndpoint &endpoint, std::optional<qint64> pharmacyId) const;

    // The 19 results in table order. Throws std::invalid_argument ("Bearer
    // token is required.") for a blank token, before anything is sent, and
    // OfflineScopeTransitionException when the active scope refuses a
    // request or changed since the probe began.
    QCoro::Task<QList<KorviReadResult>> runReadOnlyProbe(QString token);

    // Stops a running probe (it ends soon after with an error nobody needs to
    // show) and sends nothing more. The request in flight is aborted from the
    // event loop, never inside this call.
    void dispose();

    // The state a running probe keeps alive on its own, so that the client
    // may go while a probe still runs.
    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
};

} // namespace korvi::services
