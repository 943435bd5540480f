/*
 * Asks the API base for an answer and reports whether one came in time. probe() sends the request,
 * schedules an abort after `limit`, and suspends until the reply finishes, by itself or through
 * the abort. The result rests on the timeout flag and the HTTP status; the reply's error is just
 * logged.
 */
#include "app/offline/http_reachability_probe.h"
#include "app/models/delete_later.h"

#include "app/offline/offline_logging.h"
#include "platform/clock.h"
#include "platform/scheduler.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>

namespace korvi::offline {

HttpReachabilityProbe::HttpReachabilityProbe(QUrl apiBase, const platform::Clock &clock,
                                             platform::Scheduler &scheduler)
    : m_apiBase(std::move(apiBase))
    , m_clock(clock)
    , m_scheduler(scheduler)
    , m_network(std::make_unique<QNetworkAccessManager>())
{}

// Defined here, where QNetworkAccessManager is a complete type, because the unique_ptr has to
// delete it and the header merely declares it.
HttpReachabilityProbe::~HttpReachabilityProbe() = default;

QUrl HttpReachabilityProbe::probeUrl() const
{
    QUrl url = m_apiBase;
    QUrlQuery query(url);
    query.addQueryItem(QStringLiteral("_korvi_reachability"),
                       QString::number(m_clock.now().toMSecsSinceEpoch()));
    url.setQuery(query);
    return url;
}

QCoro::Task<bool> HttpReachabilityProbe::probe()
{
    QNetworkRequest request(probeUrl());
    request.setRawHeader(QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json"));
    request.setRawHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-cache"));
    // A redirect is an answer too; following it would ask another server.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *rawReply = m_network->head(request);
    const std::unique_ptr<QNetworkReply, DeleteLater> reply(rawReply);

    // A total limit: an answer that starts but never ends counts as none.
    bool timedOut = false;
    // The callback refers to timedOut and the reply, so its handle is declared after both and
    // destroyed before them.
    const std::unique_ptr<platform::ScheduledCall> deadline =
        m_scheduler.callAfter(limit, [rawReply, &timedOut] {
            // Set before abort(), which can finish the reply, and so resume the wait, at once.
            timedOut = true;
            rawReply->abort();
        });

    co_await rawReply;

    const QVariant status = rawReply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A 401 or 500 counts as answered. A refused connection leaves the status invalid, and a
    // status that arrived before the abort is overruled by the flag.
    const bool answered = !timedOut && status.isValid();
    qCDebug(lcOffline) << "reachability probe:" << (answered ? status.toInt() : 0) << rawReply->error()
                       << (timedOut ? "timed out" : "");
    co_return answered;
}

} // namespace korvi::offline
