#pragma once

#include "devserver/dev_store.h"
#include "devserver/http_response.h"
#include "devserver/management_reports.h"
#include "devserver/management_store.h"
#include "devserver/pharmacy_ledger.h"
#include "devserver/route_context.h"
#include "devserver/router.h"
#include "devserver/sync_knobs.h"
#include "devserver/sync_store.h"

namespace korvi::devserver {

// The offline sync protocol of the management client:
//   GET (or POST) /pharmacy/management/sync/bootstrap?device_id=...
//       [&client_operation_ids=a,b,...]
//       issues a lease bound to user, pharmacy and device, with the
//       pharmacy's inventory, recent sales, profile, dashboard and reports,
//       and "held": the ids among those named that the copy holds, applied
//       by either path;
//   POST /pharmacy/management/sync/{sales|inventory|profile}
//       with "X-Korvi-Offline-Lease" and {"device_id", "operations": [...]}
//       applies each operation through the same ledger as the online writes
//       and answers one result per operation;
// An operation applied once is remembered by (pharmacy, client_operation_id),
// also when the online route applied it: a repeat answers "duplicate" and
// applies nothing. An operation that was
// refused left nothing behind, so a repeat of it is judged afresh.
// With test controls: POST/DELETE /__test/sync (SyncKnobs, and the mode
// "expire_leases" that ends every lease at once) and GET /__test/sync/operations.
class SyncRoutes final
{
public:
    SyncRoutes(DevStore &store, int leaseTtlSeconds);
    SyncRoutes(const SyncRoutes &) = delete;
    SyncRoutes &operator=(const SyncRoutes &) = delete;

    void addTo(Router &api);
    void addControlTo(Router &control);

private:
    HttpResponse bootstrap(const RouteContext &context);
    HttpResponse push(const RouteContext &context, const QString &category);
    // The next piece of the pharmacy's items after `lastId`, as list
    // elements; `ended` once no more follow.
    QByteArray inventoryPiece(qint64 organizationId, qint64 &lastId, bool &ended);
    Json heldOperations(qint64 organizationId, const RouteContext &context);
    Json applyOperation(const PharmacyLedger::Actor &actor, const QString &category, const Json &operation,
                        const QString &deviceId);
    HttpResponse control(const RouteContext &context);

    DevStore &m_store;
    int m_leaseTtlSeconds = 3600;
    SyncStore m_sync;
    ManagementStore m_management;
    ManagementReports m_reports;
    PharmacyLedger m_ledger;
    SyncKnobs m_knobs;
};

} // namespace korvi::devserver
