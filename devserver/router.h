#pragma once

#include "devserver/http_request.h"
#include "devserver/http_response.h"
#include "devserver/route_context.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace korvi::devserver {

// Maps method and path pattern ("/orders/{id}/cancel") to a handler.
class Router final
{
public:
    using Handler = std::function<HttpResponse(const RouteContext &)>;

    struct Route
    {
        QByteArray method;
        QStringList segments;
        bool requiresToken = false;
        Handler handler;
    };

    // The outcome of matching: a route with its parameters, or the status
    // that explains why there is none (404, or 405 with the allowed methods).
    struct Match
    {
        const Route *route = nullptr;
        QHash<QString, QString> params;
        int status = 404;
        QByteArrayList allowed;
    };

    void add(const QByteArray &method, const QString &pattern, Handler handler, bool requiresToken = false);
    // HEAD is served by the GET route of the same path unless one of its own exists.
    Match match(const QByteArray &method, const QString &path) const;

private:
    std::vector<Route> m_routes;
};

} // namespace korvi::devserver
