#pragma once

#include "devserver/dev_store.h"
#include "devserver/http_response.h"
#include "devserver/route_context.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace korvi::devserver {

// The pharmacy a management or sync request is about: every such request
// names it three times in its query (organization_type "pharmacy",
// organization_id and pharmacy_id), and the signed-in user must be an
// approved member of it.
class PharmacyContext final
{
public:
    // The pharmacy id, or the refusal to answer with.
    static std::variant<qint64, HttpResponse> resolve(DevStore &store, const RouteContext &context);
    // The same, and the user's membership must also hold one of `rights`
    // (403 naming the first of them otherwise), as a real server checks
    // every action and not only the screens the client shows.
    static std::variant<qint64, HttpResponse> resolve(DevStore &store, const RouteContext &context,
                                                      const QStringList &rights);
    // The refusal of an action whose right the user lacks.
    static HttpResponse missingRight(const QString &right);

    // The decoded query value, absent when the key is not there.
    static std::optional<QString> queryValue(const HttpRequest &request, const QString &key);
};

} // namespace korvi::devserver
