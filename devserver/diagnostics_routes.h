#pragma once

#include "devserver/dev_store.h"
#include "devserver/http_request.h"
#include "devserver/http_response.h"
#include "devserver/route_context.h"
#include "devserver/router.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace korvi::devserver {

// The read endpoints that the client's API diagnostics page probes, staged
// by tests. While staged, a GET to one of them is answered with the chosen
// outcome instead of reaching its route (or the 404 of a route this server
// does not have):
//   POST /__test/diagnostics {"status": 200 | 204 | 401 | 403 | 404 | 422 | 500 | "timeout",
//                             "paths": {"/api/v1/cart": 404, ...}, "timeout_ms": 35000}
// "status" stages every probed path that "paths" does not name; without it
// only the named paths are staged. "timeout" holds the answer for
// "timeout_ms" (35 s by default, beyond the probe's 30 s).
//   DELETE /__test/diagnostics  unstages everything and forgets the requests.
//   GET /__test/diagnostics     {"requests": [...]}: every GET to a probed path
// since the last reset, with its query and headers; the token itself is never
// kept, only whether it belongs to a user of this server.
class DiagnosticsRoutes final
{
public:
    explicit DiagnosticsRoutes(DevStore &store);
    DiagnosticsRoutes(const DiagnosticsRoutes &) = delete;
    DiagnosticsRoutes &operator=(const DiagnosticsRoutes &) = delete;

    // The probed paths, in the probe's order.
    static const QStringList &probedPaths();

    void addControlTo(Router &control);
    // The staged answer for this request, or none when it goes its usual way.
    // Every GET to a probed path is recorded.
    std::optional<HttpResponse> staged(const HttpRequest &request);

private:
    // A status, or -1 for a held answer.
    static constexpr int timeoutOutcome = -1;

    HttpResponse stage(const RouteContext &context);
    HttpResponse reset();
    HttpResponse requests() const;
    void record(const HttpRequest &request);
    HttpResponse answer(int outcome) const;

    DevStore &m_store;
    std::optional<int> m_everyPath;
    QHash<QString, int> m_byPath;
    int m_timeoutMs = 35000;
    Json m_requests = Json::array();
};

} // namespace korvi::devserver
