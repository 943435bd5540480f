#pragma once

#include "app/offline/reachability_probe.h"

#include <QUrl>

#include <chrono>
#include <memory>

class QNetworkAccessManager;

namespace korvi::platform {
class Clock;
class Scheduler;
} // namespace korvi::platform

namespace korvi::offline {

// A HEAD request to the API base without a token. Any HTTP answer, whatever
// its status, means the server is reachable; a refused or dropped
// connection, or no answer within the limit, means it is not.
class HttpReachabilityProbe final : public ReachabilityProbe
{
public:
    static constexpr std::chrono::milliseconds limit{2000};

    HttpReachabilityProbe(QUrl apiBase, const platform::Clock &clock, platform::Scheduler &scheduler);
    ~HttpReachabilityProbe() override;
    HttpReachabilityProbe(const HttpReachabilityProbe &) = delete;
    HttpReachabilityProbe &operator=(const HttpReachabilityProbe &) = delete;

    QCoro::Task<bool> probe() override;

    // The base with the cache-busting "_korvi_reachability" (the time in
    // milliseconds since 1970) added to the query it already has.
    QUrl probeUrl() const;

private:
    QUrl m_apiBase;
    const platform::Clock &m_clock;
    platform::Scheduler &m_scheduler;
    std::unique_ptr<QNetworkAccessManager> m_network;
};

} // namespace korvi::offline
