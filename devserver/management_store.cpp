/*
 * Keeps the items, sales, stock movements and profiles of pharmacies in SQLite and turns the rows
 * read back into JSON. Statements and their binds or readers are matched by position, so a column
 * added or moved in one must be moved in the other. A sale spans two tables: insertSale writes the
 * header, then its number, then the lines, and the reads fetch headers first and attach the lines
 * through linesOf. Changing stock and recording the movement are separate calls, and neither makes
 * the other. Optional text that is empty is stored as NULL, read back as an empty string and given
 * as null in the item and sale JSON.
 */
#include "devserver/management_store.h"

#include "devserver/dev_store.h"
#include "devserver/inventory_lookup.h"

namespace korvi::devserver {

namespace {

// The order is a contract with readSale, which reads these sixteen columns by index 0 to 15. A new
// column belongs at the end, or the indexes there shift.
constexpr const char *saleColumns =
    "id, organization_id, sale_number, client_operation_id, customer_name, customer_phone, subtotal_iqd, "
    "discount_iqd, total_iqd, paid_iqd, payment_method, status, sold_at, notes, created_by, created_at";

// The JSON side of bindTextOrNull: a missing value reaches the client as null, not as "".
Json textOrNull(const QString &text)
{
    return text.isEmpty() ? Json(nullptr) : Json(toStd(text));
}

// Stores "no value" in one form, NULL, so that SQL tests such as IS NOT NULL and equality on a
// barcode skip rows without one.
void bindTextOrNull(SqliteStatement &statement, int index, const QString &text)
{
    if (text.isEmpty())
        statement.bindNull(index);
    else
        statement.bindText(index, text);
}

// The four receipt columns from `first` on: central product, set-up flag,
// set-up status and whether supplier documents manage the item.
void bindReceiptState(SqliteStatement &statement, int first, const InventoryItemRow &row)
{
    // Fills four neighbouring parameters: insertItem passes 18 and gets 18 to 21, updateItem
    // passes 17 and gets 17 to 20. The four columns must therefore stay together and in this order
    // in both statements.
    if (row.centralProductId)
        statement.bindInt(first, *row.centralProductId);
    else
        statement.bindNull(first);
    statement.bindInt(first + 1, row.requiresSetup ? 1 : 0);
    bindTextOrNull(statement, first + 2, row.setupStatus);
    statement.bindInt(first + 3, row.receiptManaged ? 1 : 0);
}

// Undoes bindTextOrNull: NULL becomes an empty string, so a row that is read and saved again keeps
// its NULLs.
QString optionalColumn(const SqliteStatement &statement, int column)
{
    return statement.isNull(column) ? QString() : statement.columnText(column);
}

// Reads what timeText wrote. Text that is not an ISO time gives an invalid QDateTime and no error,
// so a caller that depends on the time has to check it.
QDateTime timeColumn(const SqliteStatement &statement, int column)
{
    QDateTime time = QDateTime::fromString(statement.columnText(column), Qt::ISODateWithMs);
    return time.toUTC();
}

// Expects a statement that selected saleColumns and stands on a row. The lines stay empty here;
// sale and sales fill them afterwards.
SaleRow readSale(const SqliteStatement &statement)
{
    SaleRow row;
    row.id = statement.columnInt(0);
    row.organizationId = statement.columnInt(1);
    row.saleNumber = statement.columnText(2);
    row.clientOperationId = optionalColumn(statement, 3);
    row.customerName = optionalColumn(statement, 4);
    row.customerPhone = optionalColumn(statement, 5);
    row.subtotalIqd = statement.columnInt(6);
    row.discountIqd = statement.columnInt(7);
    row.totalIqd = statement.columnInt(8);
    row.paidIqd = statement.columnInt(9);
    row.paymentMethod = statement.columnText(10);
    row.status = statement.columnText(11);
    row.soldAt = timeColumn(statement, 12);
    row.notes = optionalColumn(statement, 13);
    row.createdBy = statement.columnInt(14);
    row.createdAt = timeColumn(statement, 15);
    return row;
}

} // namespace

ManagementStore::ManagementStore(SqliteDatabase &db)
    : m_db(db)
{}

// Every time this class stores goes through here, because sales compares and sorts times as text.
// One zone and one fixed layout make text order equal time order: 12:00 at +03:00 is written as
// 09:00:00.000Z and sorts before 09:30:00.000Z.
QString ManagementStore::timeText(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

// The organization is part of the condition, so an id that belongs to another pharmacy gives
// nullopt, just like an id that does not exist.
std::optional<InventoryItemRow> ManagementStore::item(qint64 organizationId, qint64 itemId)
{
    const QByteArray sql = QByteArray("SELECT ") + DevStore::inventoryItemColumns +
                           " FROM inventory_items WHERE id = ?1 AND organization_id = ?2";
    auto statement = m_db.prepare(sql.constData());
    statement.bindInt(1, itemId).bindInt(2, organizationId);
    if (!statement.step())
        return std::nullopt;
    return DevStore::readInventoryItem(statement);
}

// Turns the request's filter into a lookup query and leaves the search itself to InventoryLookup.
// The caller passes `today`, so the expiry limit does not depend on this machine's clock.
std::vector<InventoryItemRow> ManagementStore::items(qint64 organizationId, const InventoryFilter &filter,
                                                     const QDate &today)
{
    InventoryLookup::Query query;
    query.organizationId = organizationId;
    // The search text is trimmed and lower-cased, while the barcode is only trimmed and keeps its
    // case.
    query.text = filter.query.trimmed().toLower();
    query.barcode = filter.barcode.trimmed();
    query.lowStock = filter.lowStock;
    // Counts forward from today: 0 days puts the limit at today, 30 days at thirty days on.
    // Without the filter, expiresBy keeps its default.
    if (filter.expiringDays)
        query.expiresBy = today.addDays(*filter.expiringDays).toString(Qt::ISODate);
    query.limit = filter.limit;
    return InventoryLookup(m_db).items(query);
}

// Counts the items that match the low-stock and expiry filters, ignoring the row limit. With a
// search text or barcode it gives nullopt, meaning "not counted", which a caller must keep apart
// from a count of 0.
std::optional<qint64> ManagementStore::itemCount(qint64 organizationId, const InventoryFilter &filter,
                                                 const QDate &today)
{
    if (!filter.query.trimmed().isEmpty() || !filter.barcode.trimmed().isEmpty())
        return std::nullopt;
    QByteArray sql = "SELECT COUNT(*) FROM inventory_items WHERE organization_id = ?1";
    // A minimum of 0 means the item is never low. With a minimum of 10, a stock of 10 counts and
    // 11 does not; with a minimum of 0, even a stock of 0 is left out.
    if (filter.lowStock)
        sql += " AND minimum_stock_quantity >= 1 AND stock_quantity <= minimum_stock_quantity";
    // ISO dates compare correctly as text. There is no lower bound, so items that have already
    // expired are counted too.
    if (filter.expiringDays)
        sql += " AND expiry_date IS NOT NULL AND expiry_date <= ?2";
    auto statement = m_db.prepare(sql.constData());
    statement.bindInt(1, organizationId);
    // Parameter 2 exists only when the expiry clause was added above, so both conditions must stay
    // the same.
    if (filter.expiringDays)
        statement.bindText(2, today.addDays(*filter.expiringDays).toString(Qt::ISODate));
    // COUNT(*) without GROUP BY gives one row even when nothing matches, so the result of step
    // needs no check.
    statement.step();
    return statement.columnInt(0);
}

// `exceptItemId` lets an item keep its own barcode while it is edited; an id that no row has
// excludes nothing. Items without a barcode hold NULL, which never equals the given text, so they
// do not clash with each other.
bool ManagementStore::barcodeTaken(qint64 organizationId, const QString &barcode, qint64 exceptItemId)
{
    auto statement = m_db.prepare(
        "SELECT 1 FROM inventory_items WHERE organization_id = ?1 AND barcode = ?2 AND id <> ?3");
    statement.bindInt(1, organizationId).bindText(2, barcode).bindInt(3, exceptItemId);
    return statement.step();
}

// Adds the row and returns its id. A positive row.id is kept as given; otherwise NULL is bound so
// that SQLite assigns one.
qint64 ManagementStore::insertItem(const InventoryItemRow &row)
{
    auto statement = m_db.prepare(
        "INSERT INTO inventory_items (id, organization_id, name_ar, name_en, barcode, stock_quantity, "
        "price_iqd, expiry_date, minimum_stock_quantity, units, scientific_name, dosage_form, pack_size, "
        "shelf_location, purchase_price_iqd, is_active, notes, central_product_id, requires_setup, "
        "setup_status, receipt_managed) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, "
        "?15, ?16, ?17, ?18, ?19, ?20, ?21)");
    if (row.id > 0)
        statement.bindInt(1, row.id);
    else
        statement.bindNull(1);
    statement.bindInt(2, row.organizationId).bindText(3, row.nameAr);
    bindTextOrNull(statement, 4, row.nameEn);
    bindTextOrNull(statement, 5, row.barcode);
    statement.bindInt(6, row.stockQuantity).bindInt(7, row.priceIqd);
    // An invalid date becomes an empty string and so NULL, which the expiry filter in itemCount
    // leaves out.
    bindTextOrNull(statement, 8, row.expiryDate.isValid() ? row.expiryDate.toString(Qt::ISODate) : QString());
    statement.bindInt(9, row.minimumStockQuantity).bindText(10, QString::fromUtf8(row.unitsJson));
    bindTextOrNull(statement, 11, row.scientificName);
    bindTextOrNull(statement, 12, row.dosageForm);
    bindTextOrNull(statement, 13, row.packSize);
    bindTextOrNull(statement, 14, row.shelfLocation);
    statement.bindInt(15, row.purchasePriceIqd).bindInt(16, row.isActive ? 1 : 0);
    bindTextOrNull(statement, 17, row.notes);
    bindReceiptState(statement, 18, row);
    statement.run();
    return m_db.lastInsertRowId();
}

// Overwrites all the columns listed, not just changed ones, so the row must be complete: load it
// with item, change it, then save it. A field left at its default would erase the stored value.
// The organization is not written, so an edit cannot move an item to another pharmacy. An id that
// matches no row changes nothing and is not reported.
void ManagementStore::updateItem(const InventoryItemRow &row)
{
    auto statement = m_db.prepare(
        "UPDATE inventory_items SET name_ar = ?2, name_en = ?3, barcode = ?4, stock_quantity = ?5, "
        "price_iqd = ?6, expiry_date = ?7, minimum_stock_quantity = ?8, units = ?9, scientific_name = ?10, "
        "dosage_form = ?11, pack_size = ?12, shelf_location = ?13, purchase_price_iqd = ?14, is_active = "
        "?15, notes = ?16, central_product_id = ?17, requires_setup = ?18, setup_status = ?19, "
        "receipt_managed = ?20 WHERE id = ?1");
    statement.bindInt(1, row.id).bindText(2, row.nameAr);
    bindTextOrNull(statement, 3, row.nameEn);
    bindTextOrNull(statement, 4, row.barcode);
    statement.bindInt(5, row.stockQuantity).bindInt(6, row.priceIqd);
    bindTextOrNull(statement, 7, row.expiryDate.isValid() ? row.expiryDate.toString(Qt::ISODate) : QString());
    statement.bindInt(8, row.minimumStockQuantity).bindText(9, QString::fromUtf8(row.unitsJson));
    bindTextOrNull(statement, 10, row.scientificName);
    bindTextOrNull(statement, 11, row.dosageForm);
    bindTextOrNull(statement, 12, row.packSize);
    bindTextOrNull(statement, 13, row.shelfLocation);
    statement.bindInt(14, row.purchasePriceIqd).bindInt(15, row.isActive ? 1 : 0);
    bindTextOrNull(statement, 16, row.notes);
    bindReceiptState(statement, 17, row);
    statement.run();
}

// Sets the absolute quantity, not a difference: to take 3 from a stock of 10, pass 7. The history
// entry is a separate insertMovement call.
void ManagementStore::setStock(qint64 itemId, qint64 stockQuantity)
{
    auto statement = m_db.prepare("UPDATE inventory_items SET stock_quantity = ?2 WHERE id = ?1");
    statement.bindInt(1, itemId).bindInt(2, stockQuantity).run();
}

// Writes the sale in three steps and returns its id. No transaction is opened here, so a caller
// that needs all or nothing must hold one around the call. The amounts are stored as given;
// nothing is recalculated from the lines.
qint64 ManagementStore::insertSale(const SaleRow &sale)
{
    auto statement =
        m_db.prepare("INSERT INTO sales (organization_id, sale_number, client_operation_id, customer_name, "
                     "customer_phone, "
                     "subtotal_iqd, discount_iqd, total_iqd, paid_iqd, payment_method, status, sold_at, "
                     "notes, created_by, "
                     "created_at) VALUES (?1, '', ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)");
    statement.bindInt(1, sale.organizationId);
    bindTextOrNull(statement, 2, sale.clientOperationId);
    bindTextOrNull(statement, 3, sale.customerName);
    bindTextOrNull(statement, 4, sale.customerPhone);
    statement.bindInt(5, sale.subtotalIqd)
        .bindInt(6, sale.discountIqd)
        .bindInt(7, sale.totalIqd)
        .bindInt(8, sale.paidIqd)
        .bindText(9, sale.paymentMethod)
        .bindText(10, sale.status)
        .bindText(11, timeText(sale.soldAt));
    bindTextOrNull(statement, 12, sale.notes);
    // An id of 0 or less means no known user and is stored as NULL.
    if (sale.createdBy > 0)
        statement.bindInt(13, sale.createdBy);
    else
        statement.bindNull(13);
    // A missing creation time falls back to now. soldAt has no such fallback, so the caller must
    // set it.
    statement.bindText(14,
                       timeText(sale.createdAt.isValid() ? sale.createdAt : QDateTime::currentDateTimeUtc()));
    statement.run();
    // Must be read before the line inserts below, since each insert on this connection can replace
    // the last row id.
    const qint64 id = m_db.lastInsertRowId();

    // The number is known only once the row has its id.
    auto number = m_db.prepare("UPDATE sales SET sale_number = ?2 WHERE id = ?1");
    // A number given by the caller is kept. Otherwise the id is padded to at least six digits: 42
    // gives INV-000042, while 1234567 gives INV-1234567, as the width never cuts digits off.
    number.bindInt(1, id).bindText(2, sale.saleNumber.isEmpty()
                                          ? QStringLiteral("INV-%1").arg(id, 6, 10, QLatin1Char('0'))
                                          : sale.saleNumber);
    number.run();

    // Prepared once and run again for each line.
    auto line = m_db.prepare(
        "INSERT INTO sale_items (sale_id, line_no, inventory_item_id, product_name_snapshot, "
        "product_unit_id, "
        "entered_quantity, base_quantity, factor_to_base_snapshot, unit_code_snapshot, unit_name_snapshot, "
        "minimum_order_quantity, unit_price_iqd, line_total_iqd, cost_iqd) VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
        "?7, "
        "?8, ?9, ?10, ?11, ?12, ?13, ?14)");
    // Incremented before use, so lines are numbered from 1 in list order; linesOf sorts by this
    // number to give the same order back.
    int lineNo = 0;
    for (const SaleLineRow &row : sale.lines) {
        // A statement that has run must be reset before SQLite accepts new bindings.
        line.reset();
        line.bindInt(1, id)
            .bindInt(2, ++lineNo)
            .bindInt(3, row.inventoryItemId)
            .bindText(4, row.productNameSnapshot);
        // SQLite bindings outlive a reset, so the NULL has to be bound explicitly; otherwise a
        // line without a unit could take over the unit id of the line before it.
        if (row.productUnitId)
            line.bindInt(5, *row.productUnitId);
        else
            line.bindNull(5);
        line.bindInt(6, row.enteredQuantity)
            .bindInt(7, row.baseQuantity)
            .bindInt(8, row.factorToBase)
            .bindText(9, row.unitCode)
            .bindText(10, row.unitName)
            .bindInt(11, row.minimumOrderQuantity)
            .bindInt(12, row.unitPriceIqd)
            .bindInt(13, row.lineTotalIqd)
            .bindInt(14, row.costIqd);
        line.run();
    }
    return id;
}

// Looks up by id alone, without an organization, so a caller acting for one pharmacy has to
// compare organizationId itself. An unknown id gives nullopt.
std::optional<SaleRow> ManagementStore::sale(qint64 saleId)
{
    const QByteArray sql = QByteArray("SELECT ") + saleColumns + " FROM sales WHERE id = ?1";
    auto statement = m_db.prepare(sql.constData());
    statement.bindInt(1, saleId);
    if (!statement.step())
        return std::nullopt;
    SaleRow row = readSale(statement);
    row.lines = linesOf(row.id);
    return row;
}

// Finds the sale that an operation already made, so a repeated request can be answered with it.
// The search stays within one organization, so two pharmacies may use the same operation id. Sales
// stored without one hold NULL and never match.
std::optional<SaleRow> ManagementStore::saleByOperation(qint64 organizationId,
                                                        const QString &clientOperationId)
{
    auto statement =
        m_db.prepare("SELECT id FROM sales WHERE organization_id = ?1 AND client_operation_id = ?2");
    statement.bindInt(1, organizationId).bindText(2, clientOperationId);
    if (!statement.step())
        return std::nullopt;
    return sale(statement.columnInt(0));
}

// Gives sales newest first, with the higher id first when times are equal. The range includes
// `from` and excludes `until`, so back-to-back ranges do not count a sale twice: one sold exactly
// at midnight belongs to the day that begins then.
std::vector<SaleRow> ManagementStore::sales(qint64 organizationId, const std::optional<QDateTime> &from,
                                            const std::optional<QDateTime> &until, int limit)
{
    // Binding NULL to ?2 or ?3 makes its condition true for every row, so one statement serves all
    // four combinations of bounds.
    const QByteArray sql = QByteArray("SELECT ") + saleColumns +
                           " FROM sales WHERE organization_id = ?1 AND (?2 IS NULL OR sold_at >= ?2) AND "
                           "(?3 IS NULL OR sold_at < ?3) ORDER BY sold_at DESC, id DESC LIMIT ?4";
    auto statement = m_db.prepare(sql.constData());
    statement.bindInt(1, organizationId);
    if (from)
        statement.bindText(2, timeText(*from));
    else
        statement.bindNull(2);
    if (until)
        statement.bindText(3, timeText(*until));
    else
        statement.bindNull(3);
    // SQLite reads a negative LIMIT as no limit, so a limit of 0 or less returns every matching
    // sale.
    statement.bindInt(4, limit > 0 ? limit : -1);
    std::vector<SaleRow> rows;
    while (statement.step())
        rows.push_back(readSale(statement));
    // The lines take one further query per sale, run after the header query has finished.
    for (SaleRow &row : rows)
        row.lines = linesOf(row.id);
    return rows;
}

// Counts sales of every status and date, unlike the filtered list from sales.
qint64 ManagementStore::salesCount(qint64 organizationId)
{
    auto statement = m_db.prepare("SELECT count(*) FROM sales WHERE organization_id = ?1");
    statement.bindInt(1, organizationId);
    return statement.step() ? statement.columnInt(0) : 0;
}

// Returns the lines in the order they were saved, or an empty list when the sale has none or does
// not exist. The names, units and prices come from the sale line itself, so later edits of the
// item do not alter an old sale.
QList<SaleLineRow> ManagementStore::linesOf(qint64 saleId)
{
    auto statement = m_db.prepare(
        "SELECT inventory_item_id, product_name_snapshot, product_unit_id, entered_quantity, base_quantity, "
        "factor_to_base_snapshot, unit_code_snapshot, unit_name_snapshot, minimum_order_quantity, "
        "unit_price_iqd, line_total_iqd, cost_iqd FROM sale_items WHERE sale_id = ?1 ORDER BY line_no");
    statement.bindInt(1, saleId);
    QList<SaleLineRow> lines;
    while (statement.step()) {
        SaleLineRow line;
        line.inventoryItemId = statement.columnInt(0);
        line.productNameSnapshot = statement.columnText(1);
        // NULL leaves the optional unset, so "no unit" stays distinct from a unit id of 0.
        if (!statement.isNull(2))
            line.productUnitId = statement.columnInt(2);
        line.enteredQuantity = statement.columnInt(3);
        line.baseQuantity = statement.columnInt(4);
        line.factorToBase = statement.columnInt(5);
        line.unitCode = statement.columnText(6);
        line.unitName = statement.columnText(7);
        line.minimumOrderQuantity = statement.columnInt(8);
        line.unitPriceIqd = statement.columnInt(9);
        line.lineTotalIqd = statement.columnInt(10);
        line.costIqd = statement.columnInt(11);
        lines.append(line);
    }
    return lines;
}

// Adds one history entry, stamped with the current time. Nothing here checks quantityDelta against
// stockAfter, so the caller must pass a matching pair: taking 3 from a stock of 10 is -3 and 7.
void ManagementStore::insertMovement(const StockMovementRow &row)
{
    auto statement = m_db.prepare(
        "INSERT INTO stock_movements (organization_id, inventory_item_id, quantity_delta, stock_after, "
        "movement_type, notes, sale_id, created_by, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    statement.bindInt(1, row.organizationId)
        .bindInt(2, row.inventoryItemId)
        .bindInt(3, row.quantityDelta)
        .bindInt(4, row.stockAfter)
        .bindText(5, row.movementType);
    bindTextOrNull(statement, 6, row.notes);
    if (row.saleId)
        statement.bindInt(7, *row.saleId);
    else
        statement.bindNull(7);
    if (row.createdBy > 0)
        statement.bindInt(8, row.createdBy);
    else
        statement.bindNull(8);
    statement.bindText(9, timeText(QDateTime::currentDateTimeUtc())).run();
}

// The LEFT JOIN keeps an organization that has no profile row yet: its name and address then come
// from the organization and the other fields are empty. nullopt therefore means that the
// organization itself does not exist. coalesce replaces NULL only, so a stored empty text stays
// empty.
std::optional<ProfileRow> ManagementStore::profile(qint64 organizationId)
{
    auto statement = m_db.prepare(
        "SELECT o.id, coalesce(p.name_ar, o.name), coalesce(p.phone, ''), coalesce(p.manager_name, ''), "
        "coalesce(p.whatsapp_phone, ''), coalesce(p.address, o.address), coalesce(p.license_number, ''), "
        "coalesce(p.internal_notes, '') FROM organizations o LEFT JOIN pharmacy_profiles p ON "
        "p.organization_id = o.id WHERE o.id = ?1");
    statement.bindInt(1, organizationId);
    if (!statement.step())
        return std::nullopt;
    ProfileRow row;
    row.organizationId = statement.columnInt(0);
    row.nameAr = statement.columnText(1);
    row.phone = statement.columnText(2);
    row.managerName = statement.columnText(3);
    row.whatsappPhone = statement.columnText(4);
    row.address = statement.columnText(5);
    row.licenseNumber = statement.columnText(6);
    row.internalNotes = statement.columnText(7);
    return row;
}

namespace {

// Shared by saveProfile and insertProfileIfMissing, so both must list their nine columns in this
// order. The last one, updated_at, is set to now and not taken from the row.
void bindProfile(SqliteStatement &statement, const ProfileRow &row)
{
    statement.bindInt(1, row.organizationId)
        .bindText(2, row.nameAr)
        .bindText(3, row.phone)
        .bindText(4, row.managerName)
        .bindText(5, row.whatsappPhone)
        .bindText(6, row.address)
        .bindText(7, row.licenseNumber)
        .bindText(8, row.internalNotes)
        .bindText(9, ManagementStore::timeText(QDateTime::currentDateTimeUtc()));
}

} // namespace

// REPLACE removes the existing row and inserts a new one, so the row must carry the whole profile.
// A column added to the table but not listed here would fall back to its default on each save.
void ManagementStore::saveProfile(const ProfileRow &row)
{
    auto statement = m_db.prepare(
        "INSERT OR REPLACE INTO pharmacy_profiles (organization_id, name_ar, phone, manager_name, "
        "whatsapp_phone, address, license_number, internal_notes, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, "
        "?6, "
        "?7, ?8, ?9)");
    bindProfile(statement, row);
    statement.run();
}

// Leaves an existing profile untouched and returns true only when a row was added.
bool ManagementStore::insertProfileIfMissing(const ProfileRow &row)
{
    auto statement = m_db.prepare(
        "INSERT OR IGNORE INTO pharmacy_profiles (organization_id, name_ar, phone, manager_name, "
        "whatsapp_phone, address, license_number, internal_notes, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, "
        "?6, "
        "?7, ?8, ?9)");
    bindProfile(statement, row);
    statement.run();
    // changes() reports on the latest insert, update or delete of this connection: 1 if the row
    // went in, 0 if it was ignored. No other write may come between the insert and this query.
    auto changes = m_db.prepare("SELECT changes()");
    return changes.step() && changes.columnInt(0) > 0;
}

// Builds the client's view of an item. The stored units are parsed and extended on the way out;
// the row itself is not changed.
Json ManagementStore::itemJson(const InventoryItemRow &row)
{
    // Text that does not parse, or parses to something other than an array, gives an empty list,
    // so sale_units is an array in either case.
    Json units = parseJson(row.unitsJson).value_or(Json::array());
    if (!units.is_array())
        units = Json::array();
    Json defaultUnit = nullptr;
    for (Json &unit : units) {
        if (!unit.is_object())
            continue;
        // The client's unit reader looks for product_unit_id first.
        if (unit.contains("id"))
            unit["product_unit_id"] = unit["id"];
        // The first base unit that has an id wins. For units 7 (not base), 8 (base) and 9 (base)
        // the default is 8; with no base unit it stays null.
        if (defaultUnit.is_null() && unit.value("is_base", false))
            defaultUnit = unit.value("id", Json(nullptr));
    }

    Json item = Json::object();
    item["id"] = row.id;
    item["product_name"] = toStd(row.nameAr);
    item["name_ar"] = toStd(row.nameAr);
    item["name_en"] = textOrNull(row.nameEn);
    item["scientific_name"] = textOrNull(row.scientificName);
    item["barcode"] = textOrNull(row.barcode);
    item["dosage_form"] = textOrNull(row.dosageForm);
    item["pack_size"] = textOrNull(row.packSize);
    item["shelf_location"] = textOrNull(row.shelfLocation);
    item["stock_quantity"] = row.stockQuantity;
    item["minimum_stock_quantity"] = row.minimumStockQuantity;
    item["purchase_price_iqd"] = row.purchasePriceIqd;
    item["sale_price_iqd"] = row.priceIqd;
    item["expiry_date"] =
        row.expiryDate.isValid() ? Json(toStd(row.expiryDate.toString(Qt::ISODate))) : Json(nullptr);
    item["is_active"] = row.isActive;
    item["notes"] = textOrNull(row.notes);
    item["central_product_id"] = row.centralProductId ? Json(*row.centralProductId) : Json(nullptr);
    item["requires_setup"] = row.requiresSetup;
    item["setup_status"] = textOrNull(row.setupStatus);
    item["receipt_managed"] = row.receiptManaged;
    item["default_sale_unit_id"] = defaultUnit;
    item["sale_units"] = std::move(units);
    return item;
}

// Expects the lines to be loaded already, since it does no reading of its own. The cost of each
// line is stored but not put into the JSON.
Json ManagementStore::saleJson(const SaleRow &row)
{
    Json lines = Json::array();
    for (const SaleLineRow &line : row.lines) {
        Json entry = Json::object();
        entry["inventory_item_id"] = line.inventoryItemId;
        entry["product_name_snapshot"] = toStd(line.productNameSnapshot);
        entry["product_unit_id"] = line.productUnitId ? Json(*line.productUnitId) : Json(nullptr);
        entry["quantity"] = line.enteredQuantity;
        entry["entered_quantity"] = line.enteredQuantity;
        entry["base_quantity"] = line.baseQuantity;
        entry["factor_to_base_snapshot"] = line.factorToBase;
        entry["unit_code_snapshot"] = toStd(line.unitCode);
        entry["unit_name_snapshot"] = toStd(line.unitName);
        entry["minimum_order_quantity"] = line.minimumOrderQuantity;
        entry["unit_price_iqd"] = line.unitPriceIqd;
        entry["line_total_iqd"] = line.lineTotalIqd;
        lines.push_back(std::move(entry));
    }
    Json sale = Json::object();
    sale["id"] = row.id;
    sale["sale_number"] = toStd(row.saleNumber);
    sale["invoice_number"] = toStd(row.saleNumber);
    sale["client_operation_id"] = textOrNull(row.clientOperationId);
    sale["customer_name"] = textOrNull(row.customerName);
    sale["customer_phone"] = textOrNull(row.customerPhone);
    sale["subtotal_iqd"] = row.subtotalIqd;
    sale["discount_iqd"] = row.discountIqd;
    sale["total_iqd"] = row.totalIqd;
    sale["paid_iqd"] = row.paidIqd;
    // Never negative: a total of 10000 with 4000 paid leaves 6000, and with 12000 paid it leaves
    // 0.
    sale["outstanding_iqd"] = row.totalIqd > row.paidIqd ? row.totalIqd - row.paidIqd : 0;
    sale["payment_method"] = toStd(row.paymentMethod);
    sale["status"] = toStd(row.status);
    sale["sold_at"] = toStd(timeText(row.soldAt));
    sale["created_at"] = toStd(timeText(row.createdAt));
    sale["notes"] = textOrNull(row.notes);
    sale["items"] = std::move(lines);
    return sale;
}

// Unlike the item and sale JSON, empty fields stay empty strings here and do not become null. The
// id is the organization's.
Json ManagementStore::profileJson(const ProfileRow &row)
{
    Json profile = Json::object();
    profile["id"] = row.organizationId;
    profile["name_ar"] = toStd(row.nameAr);
    profile["phone"] = toStd(row.phone);
    profile["manager_name"] = toStd(row.managerName);
    profile["whatsapp_phone"] = toStd(row.whatsappPhone);
    profile["address"] = toStd(row.address);
    profile["license_number"] = toStd(row.licenseNumber);
    profile["internal_notes"] = toStd(row.internalNotes);
    return profile;
}

} // namespace korvi::devserver
