#pragma once

#include "devserver/dev_store.h"
#include "devserver/http_response.h"
#include "devserver/management_reports.h"
#include "devserver/management_store.h"
#include "devserver/pharmacy_ledger.h"
#include "devserver/route_context.h"
#include "devserver/router.h"
#include "devserver/sync_store.h"

namespace korvi::devserver {

// The pharmacy's own operations under /pharmacy/management: the reads
// (sales with date filters, inventory with its filters and row limit,
// reports, dashboard, profile) and the five writes (sale, new item, item
// edit, stock adjustment, profile edit). Writes go through the same ledger
// as the offline push. A write that carries "client_operation_id" is
// applied once: a repeat, online or pushed, is answered with the record of
// the first (a sale by the sale it made, the others through the push's
// record of applied operations). With test controls: GET /__test/sales, POST
// /__test/sales to stage sales of a pharmacy as they are given (status,
// customer, payment, total, paid, time; "replace" drops its others first),
// GET and PATCH /__test/inventory/{id} to read and set server-side state.
class ManagementRoutes final
{
public:
    explicit ManagementRoutes(DevStore &store);
    ManagementRoutes(const ManagementRoutes &) = delete;
    ManagementRoutes &operator=(const ManagementRoutes &) = delete;

    void addTo(Router &api);
    void addControlTo(Router &control);

    // Rows an inventory read gives at most, whatever limit it asks for.
    static constexpr int inventoryLimitCeiling = 200;
    // The highest page an inventory read may ask for (a million items).
    static constexpr int inventoryPageCeiling = 5000;
    // The longest search text or barcode an inventory read takes: an item's
    // name is at most this long (PharmacyLedger::nameCeiling).
    static constexpr int searchTextCeiling = 255;

private:
    using Read = HttpResponse (ManagementRoutes::*)(const RouteContext &, qint64);
    // Each route names the rights that allow it (any one of them).
    void addRead(Router &api, const QString &path, QStringList rights, Read read);
    using Write = LedgerOutcome (ManagementRoutes::*)(const RouteContext &, const PharmacyLedger::Actor &);
    // `operationType` names the write as the offline push does; an id the
    // request carries is applied once across this route and the push.
    void addWrite(Router &api, const QByteArray &method, const QString &path, QStringList rights,
                  const QString &operationType, Write write);

    HttpResponse sales(const RouteContext &context, qint64 organizationId);
    HttpResponse inventory(const RouteContext &context, qint64 organizationId);
    HttpResponse reports(const RouteContext &context, qint64 organizationId);
    HttpResponse dashboard(const RouteContext &context, qint64 organizationId);
    HttpResponse profile(const RouteContext &context, qint64 organizationId);

    LedgerOutcome createSale(const RouteContext &context, const PharmacyLedger::Actor &actor);
    LedgerOutcome createItem(const RouteContext &context, const PharmacyLedger::Actor &actor);
    LedgerOutcome updateItem(const RouteContext &context, const PharmacyLedger::Actor &actor);
    LedgerOutcome adjustStock(const RouteContext &context, const PharmacyLedger::Actor &actor);
    LedgerOutcome updateProfile(const RouteContext &context, const PharmacyLedger::Actor &actor);

    HttpResponse allSales(const RouteContext &context);
    HttpResponse stageSales(const RouteContext &context);
    HttpResponse itemState(const RouteContext &context);
    HttpResponse setItemStock(const RouteContext &context);

    DevStore &m_store;
    ManagementStore m_management;
    ManagementReports m_reports;
    PharmacyLedger m_ledger;
    SyncStore m_sync;
};

} // namespace korvi::devserver
