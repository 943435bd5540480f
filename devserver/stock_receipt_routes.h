#pragma once

#include "devserver/catalog_store.h"
#include "devserver/dev_store.h"
#include "devserver/http_response.h"
#include "devserver/route_context.h"
#include "devserver/router.h"

#include <QString>

namespace korvi::devserver {

// Supplier delivery documents under /pharmacy/management/stock-receipts: a
// warehouse's packing list, found by its "KPR1-" code, previewed with its
// lines, and applied once. Applying adds the quantities and batches to
// stock; a product new to the pharmacy becomes an inactive item awaiting
// its set-up (requires_setup, setup_status "pending", receipt_managed) with
// the sale price and shelf the pharmacy gave, until the item's set-up PATCH
// puts it on sale. An apply is idempotent per client_operation_id: a repeat
// gets the first answer and changes nothing; another id on an applied
// document is refused (409).
//
// With test controls, POST /__test/stock-receipts {"organization_id",
// optional "order_number", "code" and "lines" [{"product_id", "quantity",
// "purchase_price_iqd", "batches"}]} creates a document (by default one
// line of a product the pharmacy stocks and one of a product new to it) and
// answers its "id" and "code".
class StockReceiptRoutes final
{
public:
    explicit StockReceiptRoutes(DevStore &store);
    StockReceiptRoutes(const StockReceiptRoutes &) = delete;
    StockReceiptRoutes &operator=(const StockReceiptRoutes &) = delete;

    void addTo(Router &api);
    void addControlTo(Router &control);

    // Creates a document of the pharmacy; `lines` as the test control takes
    // them, empty for the default lines. Returns {"id", "code"}; throws
    // RouteRefusal on bad input.
    static Json createDocument(DevStore &store, qint64 organizationId, QString code,
                               const QString &orderNumber, const Json &lines);

private:
    HttpResponse preview(const RouteContext &context, qint64 organizationId);
    HttpResponse apply(const RouteContext &context, qint64 organizationId);
    Json receiptJson(qint64 receiptId, qint64 organizationId);

    DevStore &m_store;
    CatalogStore m_catalog;
};

} // namespace korvi::devserver
