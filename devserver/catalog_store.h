#pragma once

#include "devserver/dev_records.h"
#include "devserver/dev_store.h"
#include "devserver/http_response.h"
#include "devserver/json_util.h"
#include "devserver/management_store.h"
#include "devserver/pharmacy_ledger.h"
#include "devserver/route_context.h"
#include "devserver/sqlite_database.h"

#include <QString>

#include <QStringList>

#include <functional>
#include <optional>

namespace korvi::devserver {

// A refusal found midway through a route's writes: thrown so that the
// route's transaction rolls back, and answered as it is.
struct RouteRefusal
{
    HttpResponse response;
};

// The rights-and-transaction preamble of the catalogue and receipt routes
// (PharmacyRights::run), answering a RouteRefusal thrown by `work`.
HttpResponse runGuarded(DevStore &store, const RouteContext &context, const QStringList &rights,
                        const std::function<HttpResponse(qint64)> &work);

// What the central catalogue, its imports and supplier documents share:
// the catalogue's products and how they reach a pharmacy's stock, as new
// items or as stock added to the item that already carries them.
class CatalogStore final
{
public:
    explicit CatalogStore(SqliteDatabase &db);

    // The product as the catalogue answers it; `already_active` when
    // `organizationId` is given.
    std::optional<Json> product(qint64 productId, std::optional<qint64> organizationId = std::nullopt);
    // Inserts a product; returns its id.
    qint64 insertProduct(const Json &fields);

    // The pharmacy's item carrying the product: activated from it, or with
    // its barcode.
    std::optional<InventoryItemRow> itemFor(qint64 organizationId, std::optional<qint64> productId,
                                            const QString &barcode);
    bool alreadyActive(qint64 organizationId, qint64 productId, const QString &barcode);

    // Adds (or removes) stock with a movement; false when the result would
    // leave the allowed range.
    bool addStock(const PharmacyLedger::Actor &actor, qint64 itemId, qint64 delta,
                  const QString &movementType, const QString &notes);
    // A new item from card fields (those of the item editor) through the
    // ledger's rules, `stock` added with a movement of `movementType`, then
    // `adjust` applied to the stored row (its receipt state, its product).
    LedgerOutcome createItem(const PharmacyLedger::Actor &actor, const Json &fields, qint64 stock,
                             const QString &movementType,
                             const std::function<void(InventoryItemRow &)> &adjust);

    ManagementStore &management() { return m_management; }
    PharmacyLedger &ledger() { return m_ledger; }
    SqliteDatabase &database() { return m_db; }

    static QString now();

private:
    SqliteDatabase &m_db;
    ManagementStore m_management;
    PharmacyLedger m_ledger;
};

} // namespace korvi::devserver
