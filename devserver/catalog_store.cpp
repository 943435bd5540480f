/*
 * Keeps the central products and ties them to a pharmacy's own inventory items. A product is
 * written once in central_products and read back as JSON; given an organization, the answer also
 * tells whether that pharmacy already has a matching item, found by itemFor through the product
 * link or the barcode. New items go through the ledger with no stock, then take their opening
 * quantity from addStock, which pairs the stock change with a movement row. The route wrapper at
 * the top turns a thrown refusal into an ordinary response.
 */
#include "devserver/catalog_store.h"

#include "devserver/pharmacy_rights.h"

#include <QDateTime>

namespace korvi::devserver {

namespace {

// The order matters: product() reads these by position, with id at 0, the eight text fields at 1
// to 8 (barcode last) and created_at at 9.
constexpr const char *productColumns =
    "id, trade_name_ar, trade_name_en, scientific_name_ar, scientific_name_en, "
    "strength, dosage_form, pack_size, barcode, created_at";

Json textOrNull(const SqliteStatement &statement, int column)
{
    return statement.isNull(column) ? Json(nullptr) : Json(toStd(statement.columnText(column)));
}

} // namespace

// Code under the rights check can stop at any depth by throwing RouteRefusal, whose response
// becomes the answer. Other exceptions pass through.
HttpResponse runGuarded(DevStore &store, const RouteContext &context, const QStringList &rights,
                        const std::function<HttpResponse(qint64)> &work)
{
    try {
        return PharmacyRights::run(store, context, rights, work);
    } catch (const RouteRefusal &refusal) {
        return refusal.response;
    }
}

CatalogStore::CatalogStore(SqliteDatabase &db)
    : m_db(db)
    , m_management(db)
    , m_ledger(db)
{}

QString CatalogStore::now()
{
    return ManagementStore::timeText(QDateTime::currentDateTimeUtc());
}

std::optional<Json> CatalogStore::product(qint64 productId, std::optional<qint64> organizationId)
{
    auto statement = m_db.prepare(
        QByteArray(QByteArray("SELECT ") + productColumns + " FROM central_products WHERE id = ?1")
            .constData());
    statement.bindInt(1, productId);
    if (!statement.step())
        return std::nullopt;
    Json product = Json::object();
    product["id"] = statement.columnInt(0);
    const char *keys[] = {"trade_name_ar", "trade_name_en", "scientific_name_ar", "scientific_name_en",
                          "strength",      "dosage_form",   "pack_size",          "barcode"};
    // The keys follow productColumns, shifted by one because column 0 is the id: i = 7 puts column
    // 8 under "barcode".
    for (int i = 0; i < 8; ++i)
        product[keys[i]] = textOrNull(statement, i + 1);
    product["created_at"] = toStd(statement.columnText(9));
    if (organizationId) {
        // A NULL barcode becomes an empty string, which itemFor leaves out of the match, so such a
        // product counts as active only through its link.
        const QString barcode = statement.isNull(8) ? QString() : statement.columnText(8);
        product["already_active"] = alreadyActive(*organizationId, productId, barcode);
    }
    return product;
}

qint64 CatalogStore::insertProduct(const Json &fields)
{
    auto statement = m_db.prepare(
        "INSERT INTO central_products (trade_name_ar, trade_name_en, scientific_name_ar, scientific_name_en, "
        "strength, dosage_form, pack_size, barcode, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    const char *keys[] = {"trade_name_ar", "trade_name_en", "scientific_name_ar", "scientific_name_en",
                          "strength",      "dosage_form",   "pack_size",          "barcode"};
    for (int i = 0; i < 8; ++i) {
        const std::optional<QString> text = stringMember(fields, keys[i]);
        // Missing or blank text is stored as NULL. This matters for barcode, whose UNIQUE
        // constraint accepts many NULLs but only one empty string; trade_name_ar is NOT NULL, so
        // it must be given.
        if (text && !text->trimmed().isEmpty())
            statement.bindText(i + 1, text->trimmed());
        else
            statement.bindNull(i + 1);
    }
    statement.bindText(9, now());
    statement.run();
    return m_db.lastInsertRowId();
}

// Items with a central link sort before unlinked ones, then the lowest id wins: of an unlinked
// item 3 and a linked item 9 that both match, 9 is returned. Without a product id and a barcode
// nothing matches.
std::optional<InventoryItemRow> CatalogStore::itemFor(qint64 organizationId, std::optional<qint64> productId,
                                                      const QString &barcode)
{
    auto statement = m_db.prepare(
        QByteArray(QByteArray("SELECT ") + DevStore::inventoryItemColumns +
                   " FROM inventory_items WHERE organization_id = ?1 AND ((?2 IS NOT NULL AND "
                   "central_product_id = ?2) OR "
                   "(?3 IS NOT NULL AND barcode = ?3)) ORDER BY central_product_id IS NULL, id LIMIT 1")
            .constData());
    statement.bindInt(1, organizationId);
    if (productId)
        statement.bindInt(2, *productId);
    else
        statement.bindNull(2);
    if (barcode.isEmpty())
        statement.bindNull(3);
    else
        statement.bindText(3, barcode);
    if (!statement.step())
        return std::nullopt;
    return DevStore::readInventoryItem(statement);
}

bool CatalogStore::alreadyActive(qint64 organizationId, qint64 productId, const QString &barcode)
{
    return itemFor(organizationId, productId, barcode).has_value();
}

// Returns false, before writing anything, when the item is not found for the actor's organization
// or the new stock would leave the range 0 to quantityCeiling. With 5 in stock, a delta of -5
// leaves 0 and is accepted, while -7 would give -2 and is refused.
bool CatalogStore::addStock(const PharmacyLedger::Actor &actor, qint64 itemId, qint64 delta,
                            const QString &movementType, const QString &notes)
{
    const std::optional<InventoryItemRow> row = m_management.item(actor.organizationId, itemId);
    if (!row)
        return false;
    qint64 stockAfter = 0;
    if (__builtin_add_overflow(row->stockQuantity, delta, &stockAfter) || stockAfter < 0 ||
        stockAfter > PharmacyLedger::quantityCeiling)
        return false;
    // Comes after the checks, so a zero delta still fails for an unknown item, but otherwise
    // succeeds without recording an empty movement.
    if (delta == 0)
        return true;
    m_management.setStock(itemId, stockAfter);
    StockMovementRow movement;
    movement.organizationId = actor.organizationId;
    movement.inventoryItemId = itemId;
    movement.quantityDelta = delta;
    movement.stockAfter = stockAfter;
    movement.movementType = movementType;
    movement.notes = notes;
    movement.createdBy = actor.userId;
    m_management.insertMovement(movement);
    return true;
}

LedgerOutcome CatalogStore::createItem(const PharmacyLedger::Actor &actor, const Json &fields, qint64 stock,
                                       const QString &movementType,
                                       const std::function<void(InventoryItemRow &)> &adjust)
{
    Json card = fields;
    // Replaces any quantity in the caller's fields, so the opening stock comes from the stock
    // argument alone and is recorded under movementType.
    card["stock_quantity"] = 0;
    LedgerOutcome outcome = m_ledger.createItem(actor, card);
    if (outcome.kind != LedgerOutcome::Kind::Applied)
        return outcome;
    std::optional<InventoryItemRow> row = m_management.item(actor.organizationId, outcome.recordId);
    if (adjust) {
        adjust(*row);
        m_management.updateItem(*row);
    }
    if (!addStock(actor, row->id, stock, movementType, QString())) {
        outcome.kind = LedgerOutcome::Kind::Invalid;
        outcome.httpStatus = 422;
        outcome.message = QStringLiteral("الكمية تتجاوز الحد المسموح.");
        return outcome;
    }
    // Read again because addStock changes the stored item and not the local row, which still holds
    // the earlier quantity.
    outcome.record = ManagementStore::itemJson(*m_management.item(actor.organizationId, row->id));
    return outcome;
}

} // namespace korvi::devserver
