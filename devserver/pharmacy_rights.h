#pragma once

#include "devserver/dev_store.h"
#include "devserver/http_response.h"
#include "devserver/route_context.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <variant>

namespace korvi::devserver {

// The pharmacy of an ordering, team or replenishment request, once the
// caller is known to hold the route's permission in it. A JSON body that
// names another pharmacy ("pharmacy_id" or "organization_id") is refused:
// the body must not steer a request away from the pharmacy its query names.
class PharmacyRights final
{
public:
    // The pharmacy id, or the refusal to answer with (422, 404, 403).
    static std::variant<qint64, HttpResponse> resolve(DevStore &store, const RouteContext &context,
                                                      const QString &permission);

    // Runs `work` for the resolved pharmacy inside one transaction, or
    // answers the refusal; the one preamble of every guarded route.
    static HttpResponse run(DevStore &store, const RouteContext &context, const QString &permission,
                            const std::function<HttpResponse(qint64)> &work);

    // The same for a route that any one of `permissions` allows.
    static std::variant<qint64, HttpResponse> resolve(DevStore &store, const RouteContext &context,
                                                      const QStringList &permissions);
    static HttpResponse run(DevStore &store, const RouteContext &context, const QStringList &permissions,
                            const std::function<HttpResponse(qint64)> &work);

    // The 422 refusal of a JSON body that names a pharmacy other than the
    // one its query resolved to; none when the body agrees or names none.
    static std::optional<HttpResponse> bodyMismatch(const RouteContext &context, qint64 organizationId);

    // Whether the user's membership of the pharmacy carries the permission.
    static bool holds(DevStore &store, qint64 userId, qint64 organizationId, const QString &permission);
};

} // namespace korvi::devserver
