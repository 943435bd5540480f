#pragma once

#include "devserver/account_routes.h"
#include "devserver/catalog_routes.h"
#include "devserver/dev_store.h"
#include "devserver/diagnostics_routes.h"
#include "devserver/fault_injector.h"
#include "devserver/http_request.h"
#include "devserver/http_response.h"
#include "devserver/location_routes.h"
#include "devserver/management_routes.h"
#include "devserver/ordering_routes.h"
#include "devserver/paging_simulator.h"
#include "devserver/replenishment_routes.h"
#include "devserver/router.h"
#include "devserver/stock_receipt_routes.h"
#include "devserver/sync_routes.h"
#include "devserver/team_routes.h"
#include "devserver/update_routes.h"

namespace korvi::devserver {

// The devserver's behaviour behind the HTTP layer: the API routes, the
// request journal, and, for tests only, the control routes under /__test/,
// fault injection and the test-only API routes.
class DevApi final
{
public:
    // Offline leases issued by the sync bootstrap last leaseTtlSeconds.
    DevApi(DevStore &store, bool testControl, int leaseTtlSeconds = 3600);

    HttpResponse handle(const HttpRequest &request);

private:
    void addApiRoutes();
    void addTestApiRoutes();
    void addControlRoutes();
    HttpResponse dispatch(const Router &router, const HttpRequest &request);
    // The new row's seq.
    qint64 journal(const HttpRequest &request, std::optional<int> status, bool handled, const QString &fault);
    // Marks a held answer (whoever held it) in the journal row `seq`.
    HttpResponse journalingHeldAnswer(HttpResponse response, qint64 seq);

    HttpResponse echo(const RouteContext &context) const;
    HttpResponse upload(const RouteContext &context) const;
    HttpResponse mintToken(const RouteContext &context);
    HttpResponse updateUser(const RouteContext &context);

    DevStore &m_store;
    bool m_testControl = false;
    Router m_api;
    Router m_control;
    FaultInjector m_faults;
    PagingSimulator m_paging;
    AccountRoutes m_accountRoutes;
    LocationRoutes m_locationRoutes;
    ManagementRoutes m_managementRoutes;
    SyncRoutes m_syncRoutes;
    DiagnosticsRoutes m_diagnosticsRoutes;
    OrderingRoutes m_orderingRoutes;
    TeamRoutes m_teamRoutes;
    ReplenishmentRoutes m_replenishmentRoutes;
    StockReceiptRoutes m_stockReceiptRoutes;
    CatalogRoutes m_catalogRoutes;
    UpdateRoutes m_updateRoutes;
};

} // namespace korvi::devserver
