#pragma once

#include "devserver/dev_store.h"
#include "devserver/http_response.h"
#include "devserver/ordering_store.h"
#include "devserver/route_context.h"
#include "devserver/router.h"

#include <QDateTime>
#include <QString>

namespace korvi::devserver {

// Replenishment under /pharmacy/replenishment: the stock summary, purchase
// plans ("suggestions": calculate, approve, cancel, add to the cart) and the
// per-item policies. Rights: ".view" to read, ".manage" to calculate and
// edit policies, ".approve" to approve and cancel, ".execute" to add a plan
// to the cart. Another pharmacy's plan or item is not found (404).
class ReplenishmentRoutes final
{
public:
    explicit ReplenishmentRoutes(DevStore &store);
    ReplenishmentRoutes(const ReplenishmentRoutes &) = delete;
    ReplenishmentRoutes &operator=(const ReplenishmentRoutes &) = delete;

    void addTo(Router &api);

    // A new draft plan from the pharmacy's stock and the warehouses' offers;
    // its public id.
    static QString createDraft(SqliteDatabase &db, qint64 organizationId, qint64 lookbackDays,
                               qint64 targetCoverageDays, const QDateTime &now);

private:
    using Handler = HttpResponse (ReplenishmentRoutes::*)(const RouteContext &, qint64);
    void add(Router &api, const QByteArray &method, const QString &path, const QString &permission,
             Handler handler);

    HttpResponse summary(const RouteContext &context, qint64 organizationId);
    HttpResponse suggestions(const RouteContext &context, qint64 organizationId);
    HttpResponse suggestion(const RouteContext &context, qint64 organizationId);
    HttpResponse calculate(const RouteContext &context, qint64 organizationId);
    HttpResponse approve(const RouteContext &context, qint64 organizationId);
    HttpResponse cancel(const RouteContext &context, qint64 organizationId);
    HttpResponse addToCart(const RouteContext &context, qint64 organizationId);
    HttpResponse policies(const RouteContext &context, qint64 organizationId);
    HttpResponse updatePolicy(const RouteContext &context, qint64 organizationId);

    // The plan of this pharmacy; none for an unknown or foreign id.
    std::optional<Json> plan(qint64 organizationId, const QString &publicId, bool withItems);
    void setStatus(const QString &publicId, const QString &status);
    HttpResponse changeStatus(const RouteContext &context, qint64 organizationId, const QStringList &from,
                              const QString &to, const char *message);
    std::optional<Json> policy(qint64 organizationId, qint64 inventoryItemId);

    DevStore &m_store;
    OrderingStore m_ordering;
};

} // namespace korvi::devserver
