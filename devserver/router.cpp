/*
 * Finds the handler for a request by comparing its method and path, split at slashes, with the
 * registered routes in the order they were added. The first route that fits both wins; otherwise
 * the search gathers what it needs for a HEAD fallback or a 405 answer.
 */
#include "devserver/router.h"

namespace korvi::devserver {

namespace {

// Literal parts must be equal and a {name} part takes one non-empty segment, so
// "/orders/{id}/cancel" on "/orders/7/cancel" gives id = "7". params is written only on a full
// match.
bool matchSegments(const QStringList &pattern, const QStringList &path, QHash<QString, QString> &params)
{
    if (pattern.size() != path.size())
        return false;
    QHash<QString, QString> found;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QString &part = pattern[i];
        if (part.size() > 2 && part.startsWith(u'{') && part.endsWith(u'}')) {
            if (path[i].isEmpty())
                return false;
            found.insert(part.mid(1, part.size() - 2), path[i]);
        } else if (part != path[i]) {
            return false;
        }
    }
    params = std::move(found);
    return true;
}

} // namespace

void Router::add(const QByteArray &method, const QString &pattern, Handler handler, bool requiresToken)
{
    m_routes.push_back(Route{method, pattern.split(u'/'), requiresToken, std::move(handler)});
}

Router::Match Router::match(const QByteArray &method, const QString &path) const
{
    const QStringList segments = path.split(u'/');
    Match result;
    const Route *getFallback = nullptr;
    QHash<QString, QString> getParams;
    for (const Route &route : m_routes) {
        QHash<QString, QString> params;
        if (!matchSegments(route.segments, segments, params))
            continue;
        if (route.method == method) {
            // Points into m_routes, so a later add() can invalidate it.
            result.route = &route;
            result.params = std::move(params);
            result.status = 200;
            return result;
        }
        // Only remembered here, because a later route may handle HEAD itself.
        if (method == "HEAD" && route.method == "GET" && !getFallback) {
            getFallback = &route;
            getParams = params;
        }
        if (!result.allowed.contains(route.method))
            result.allowed.append(route.method);
    }
    if (getFallback) {
        result.route = getFallback;
        result.params = std::move(getParams);
        result.status = 200;
        result.allowed.clear();
        return result;
    }
    if (!result.allowed.isEmpty()) {
        if (result.allowed.contains("GET") && !result.allowed.contains("HEAD"))
            result.allowed.append("HEAD");
        result.status = 405;
    }
    return result;
}

} // namespace korvi::devserver
