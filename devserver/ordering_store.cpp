/*
 * Reads and writes a pharmacy's warehouse ordering data in SQLite and answers it as JSON, with
 * amounts as whole numbers. Cart lines are the starting point: cartAnswer prices them from the
 * current offers, and checkout turns that same answer into orders, lowers the stock, books credit
 * purchases in the statement and then empties the cart. Later reads work out the invoice, its
 * credit state and the available credit from the stored orders, statement entries and policy. The
 * database reference is the only state held, so each call sees what the calls before it wrote.
 */
#include "devserver/ordering_store.h"

#include <QRandomGenerator>

#include <algorithm>

namespace korvi::devserver {

namespace {

// The times this class stores all go through here. One zone and one width make the text sort in
// time order, which statement relies on in its ORDER BY, and order reads due_at back with the same
// format.
QString timeText(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

// Keeps a database NULL as JSON null, so a value that was not given stays distinct from an empty
// text.
Json optionalText(const SqliteStatement &statement, int column)
{
    return statement.isNull(column) ? Json(nullptr) : Json(toStd(statement.columnText(column)));
}

// The first item with this key decides, even when a later one would be readable. Text that is no
// number, an overflowing number, zero and negatives give the fallback. With the positive fallbacks
// that page passes in, the result is at least 1 and can serve as a divisor.
qint64 queryInteger(const HttpRequest &request, const QString &key, qint64 fallback)
{
    for (const auto &[name, value] : request.queryItems()) {
        if (name == key) {
            bool ok = false;
            const qint64 number = value.trimmed().toLongLong(&ok);
            return ok && number > 0 ? number : fallback;
        }
    }
    return fallback;
}

} // namespace

// Keeps a reference and not a copy, so the database must outlive the store.
OrderingStore::OrderingStore(SqliteDatabase &db)
    : m_db(db)
{}

// Cuts the page out of rows the caller has already collected, so total and last_page count that
// whole list. A page past the end answers an empty "data" and still reports the number asked for.
Json OrderingStore::page(const HttpRequest &request, const Json &rows, bool withMeta)
{
    const qint64 perPage =
        std::min<qint64>(queryInteger(request, QStringLiteral("per_page"), pageSize), pageSize);
    const qint64 total = qint64(rows.size());
    // Division rounded up: 45 rows at 20 a page give (45 + 19) / 20 = 3 pages. An empty list still
    // counts as one page.
    const qint64 lastPage = std::max<qint64>(1, (total + perPage - 1) / perPage);
    const qint64 current = queryInteger(request, QStringLiteral("page"), 1);
    Json data = Json::array();
    // Page 3 of those 45 rows starts at index 40 and would run up to 59; the check against total
    // ends it after index 44 and keeps rows.at within range.
    for (qint64 index = (current - 1) * perPage; index < total && index < current * perPage; ++index)
        data.push_back(rows.at(std::size_t(index)));
    Json numbers{{"current_page", current}, {"last_page", lastPage}, {"per_page", perPage}, {"total", total}};
    if (withMeta)
        return Json{{"data", std::move(data)}, {"meta", std::move(numbers)}};
    Json answer{{"data", std::move(data)}};
    answer.update(numbers);
    return answer;
}

// An unknown id is no error: the record keeps the id and gets a null name, so its callers have a
// warehouse object to show either way.
Json OrderingStore::warehouseRecord(qint64 warehouseId)
{
    auto statement = m_db.prepare("SELECT id, name_ar FROM warehouses WHERE id = ?1");
    statement.bindInt(1, warehouseId);
    if (!statement.step())
        return Json{{"id", warehouseId}, {"name_ar", nullptr}};
    return Json{{"id", statement.columnInt(0)}, {"name_ar", toStd(statement.columnText(1))}};
}

// The column numbers below follow the order of the SELECT, so a column added in the middle shifts
// the reads after it. The warehouse is joined and must exist too; otherwise the offer counts as
// not found.
std::optional<Json> OrderingStore::warehouseProduct(qint64 warehouseProductId)
{
    // The barcode is found by an exact match of the trade name. When several central products
    // share the name, the lowest id that has a barcode wins, so repeated reads agree; no match
    // gives a null barcode.
    auto statement = m_db.prepare(
        "SELECT p.id, p.warehouse_id, w.name_ar, p.name_ar, p.scientific_name_ar, p.strength, p.dosage_form, "
        "p.pack_size, p.unit_price_iqd, p.available_quantity, p.bonus_quantity, p.offer_title_ar, "
        "p.unit_name, (SELECT c.barcode FROM central_products c WHERE c.trade_name_ar = p.name_ar AND "
        "c.barcode IS NOT NULL ORDER BY c.id LIMIT 1) "
        "FROM warehouse_products p JOIN warehouses w ON w.id = p.warehouse_id WHERE p.id = ?1");
    statement.bindInt(1, warehouseProductId);
    if (!statement.step())
        return std::nullopt;
    Json record{
        {"id", statement.columnInt(0)},
        {"warehouse_id", statement.columnInt(1)},
        {"unit_price_iqd", statement.columnInt(8)},
        {"available_quantity", statement.columnInt(9)},
        {"bonus_quantity", statement.columnInt(10)},
        {"unit_name_ar", toStd(statement.columnText(12))},
        {"product",
         {{"name_ar", toStd(statement.columnText(3))},
          {"scientific_name_ar", optionalText(statement, 4)},
          {"strength", optionalText(statement, 5)},
          {"dosage_form", optionalText(statement, 6)},
          {"pack_size", optionalText(statement, 7)},
          // The product's own code, the same at every warehouse.
          {"barcode", optionalText(statement, 13)}}},
        {"warehouse", {{"id", statement.columnInt(1)}, {"name_ar", toStd(statement.columnText(2))}}},
    };
    // The key is left out, not set to null, when there is no title; cartAnswer tests for it with
    // contains.
    if (!statement.isNull(11))
        record["offer"] = Json{{"title_ar", toStd(statement.columnText(11))}};
    return record;
}

// Only the quantity comes from the cart line. Price, bonus and stock are read from the offer at
// each call, so a changed price shows in the cart and in the orders that checkout makes from this
// answer. An empty cart gives zero totals and no groups.
Json OrderingStore::cartAnswer(qint64 organizationId)
{
    // Sorting by warehouse first is what makes the grouping work: a new group opens whenever the
    // warehouse changes. With unsorted lines one warehouse could get several groups, and checkout
    // would make an order of each.
    auto statement =
        m_db.prepare("SELECT c.id, c.warehouse_product_id, c.quantity, p.warehouse_id "
                     "FROM cart_items c JOIN warehouse_products p ON p.id = c.warehouse_product_id "
                     "WHERE c.organization_id = ?1 ORDER BY p.warehouse_id, c.id");
    statement.bindInt(1, organizationId);
    Json groups = Json::array();
    qint64 cartTotal = 0;
    qint64 count = 0;
    std::optional<qint64> warehouseId;
    while (statement.step()) {
        // Relies on the offer, which the join above has found, and on its warehouse, which
        // warehouseProduct joins.
        const Json offer = *warehouseProduct(statement.columnInt(1));
        const qint64 quantity = statement.columnInt(2);
        // An empty optional differs from any id, so the first row opens a group as well.
        if (warehouseId != statement.columnInt(3)) {
            warehouseId = statement.columnInt(3);
            groups.push_back(Json{
                {"warehouse", warehouseRecord(*warehouseId)}, {"total_iqd", 0}, {"items", Json::array()}});
        }
        const qint64 unitPrice = offer.at("unit_price_iqd").get<qint64>();
        const qint64 lineTotal = unitPrice * quantity;
        // A line that asks for more than the stock stays in the cart and is only marked: 5 wanted
        // with 3 available is "limited", 3 wanted with 3 available is "available".
        Json line{{"id", statement.columnInt(0)},
                  {"warehouse_product_id", statement.columnInt(1)},
                  {"product", offer.at("product")},
                  {"quantity", quantity},
                  {"unit_price_iqd", unitPrice},
                  {"line_total_iqd", lineTotal},
                  {"bonus_quantity", offer.at("bonus_quantity")},
                  {"discount_iqd", 0},
                  {"availability",
                   quantity <= offer.at("available_quantity").get<qint64>() ? "available" : "limited"}};
        if (offer.contains("offer"))
            line["offer"] = offer.at("offer");
        // Taken after the push_back above, because growing the array can move its elements and
        // leave an earlier reference dangling.
        Json &group = groups.back();
        group["total_iqd"] = group.at("total_iqd").get<qint64>() + lineTotal;
        group["items"].push_back(std::move(line));
        cartTotal += lineTotal;
        ++count;
    }
    return Json{{"cart",
                 {{"id", organizationId},
                  {"total_iqd", cartTotal},
                  {"items_count", count},
                  {"discount_iqd", 0},
                  {"warehouse_groups", std::move(groups)}}}};
}

// The new quantity is added to what the line already holds, and the sum is checked: with 3 in the
// cart and 2 more asked for, 5 must be available. A refusal writes nothing, and nullopt means
// success.
std::optional<QString> OrderingStore::addToCart(qint64 organizationId, qint64 warehouseProductId,
                                                qint64 quantity)
{
    const std::optional<Json> offer = warehouseProduct(warehouseProductId);
    if (!offer)
        return QStringLiteral("العرض المطلوب غير موجود.");
    auto existing = m_db.prepare(
        "SELECT quantity FROM cart_items WHERE organization_id = ?1 AND warehouse_product_id = ?2");
    existing.bindInt(1, organizationId).bindInt(2, warehouseProductId);
    const qint64 total = quantity + (existing.step() ? existing.columnInt(0) : 0);
    if (total > offer->at("available_quantity").get<qint64>())
        return QStringLiteral("الكمية المطلوبة أكبر من المتوفر لدى المذخر.");
    // The total already includes the old quantity, so a conflict replaces the stored value; adding
    // there would count the old part twice. SQLite accepts this conflict clause only with a unique
    // index on the two columns, which keeps one line per offer in a cart.
    auto statement = m_db.prepare(
        "INSERT INTO cart_items (organization_id, warehouse_product_id, quantity) VALUES (?1, ?2, ?3) "
        "ON CONFLICT (organization_id, warehouse_product_id) DO UPDATE SET quantity = excluded.quantity");
    statement.bindInt(1, organizationId).bindInt(2, warehouseProductId).bindInt(3, total).run();
    return std::nullopt;
}

// Answers how many units the warehouse has available, not how many are in the cart. No value means
// this organization has no such line, which differs from a limit of 0 for an offer that has run
// out.
std::optional<qint64> OrderingStore::cartLineQuantityLimit(qint64 organizationId, qint64 cartItemId)
{
    auto statement =
        m_db.prepare("SELECT p.available_quantity FROM cart_items c JOIN warehouse_products p ON "
                     "p.id = c.warehouse_product_id WHERE c.id = ?1 AND c.organization_id = ?2");
    statement.bindInt(1, cartItemId).bindInt(2, organizationId);
    if (!statement.step())
        return std::nullopt;
    return statement.columnInt(0);
}

// Matches on the line's id alone and writes the quantity as given, so ownership and stock have to
// be settled first; cartLineQuantityLimit answers both.
void OrderingStore::setCartQuantity(qint64 cartItemId, qint64 quantity)
{
    auto statement = m_db.prepare("UPDATE cart_items SET quantity = ?2 WHERE id = ?1");
    statement.bindInt(1, cartItemId).bindInt(2, quantity).run();
}

// Takes the id alone, as setCartQuantity does, so the line's owner has to be known beforehand. An
// id without a row deletes nothing.
void OrderingStore::deleteCartLine(qint64 cartItemId)
{
    auto statement = m_db.prepare("DELETE FROM cart_items WHERE id = ?1");
    statement.bindInt(1, cartItemId).run();
}

// Works from one reading of the cart, so the orders carry the prices and totals computed there.
// Each group passes through the same steps: the order row, its number, its items with their stock
// change, and for credit the statement entry.
QList<qint64> OrderingStore::checkout(qint64 organizationId, qint64 userId, const QString &paymentMethod,
                                      const QDateTime &now)
{
    const Json cart = cartAnswer(organizationId).at("cart");
    const CreditPolicy policy = creditPolicy(organizationId);
    QList<qint64> created;
    for (const Json &group : cart.at("warehouse_groups")) {
        // The number contains the row id, which exists only after the insert, so order_number
        // starts empty and is filled in below. ?8 sets both created_at and updated_at.
        auto insert =
            m_db.prepare("INSERT INTO purchase_orders (organization_id, order_number, warehouse_id, status, "
                         "payment_method, "
                         "total_iqd, paid_iqd, due_at, delivery_otp, created_by, created_at, updated_at) "
                         "VALUES (?1, '', ?2, 'submitted', ?3, ?4, 0, ?5, ?6, ?7, ?8, ?8)");
        insert.bindInt(1, organizationId)
            .bindInt(2, group.at("warehouse").at("id").get<qint64>())
            .bindText(3, paymentMethod)
            .bindInt(4, group.at("total_iqd").get<qint64>());
        // The term counts from checkout: with 30 due days the order falls due 30 days after now.
        // Other payment methods store no due date, which order answers as null.
        if (paymentMethod == u"credit")
            insert.bindText(5, timeText(now.addDays(policy.dueDays)));
        else
            insert.bindNull(5);
        // bounded(9000) gives 0 to 8999, so the code lies between 1000 and 9999 and has four
        // digits without padding.
        insert.bindText(6, QString::number(1000 + QRandomGenerator::global()->bounded(9000)))
            .bindInt(7, userId)
            .bindText(8, timeText(now))
            .run();
        // Has to be read before the inserts further down, which replace the connection's last row
        // id.
        const qint64 orderId = m_db.lastInsertRowId();
        // Pads the row id to five digits: organization 7 and row 42 give PO-7-00042. A longer id
        // is kept whole.
        const QString number =
            QStringLiteral("PO-%1-%2").arg(organizationId).arg(orderId, 5, 10, QLatin1Char('0'));
        auto numbered = m_db.prepare("UPDATE purchase_orders SET order_number = ?2 WHERE id = ?1");
        numbered.bindInt(1, orderId).bindText(2, number).run();
        for (const Json &line : group.at("items")) {
            const qint64 productId = line.at("warehouse_product_id").get<qint64>();
            // The cart line carries no unit name, so the offer is read again. The names are stored
            // as snapshots, so the order keeps its wording when the offer is renamed later.
            const Json offer = *warehouseProduct(productId);
            // The factor is written as 1, so for these lines order reports a base quantity equal
            // to the ordered one.
            auto item = m_db.prepare("INSERT INTO purchase_order_items (order_id, warehouse_product_id, "
                                     "product_name_snapshot, quantity, "
                                     "bonus_quantity, unit_price_iqd, line_total_iqd, unit_name_snapshot, "
                                     "factor_to_base_snapshot) "
                                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 1)");
            item.bindInt(1, orderId)
                .bindInt(2, productId)
                .bindText(3, fromStd(offer.at("product").at("name_ar").get<std::string>()))
                .bindInt(4, line.at("quantity").get<qint64>())
                .bindInt(5, line.at("bonus_quantity").get<qint64>())
                .bindInt(6, line.at("unit_price_iqd").get<qint64>())
                .bindInt(7, line.at("line_total_iqd").get<qint64>())
                .bindText(8, fromStd(offer.at("unit_name_ar").get<std::string>()))
                .run();
            // MAX with two arguments stops the stock at zero: 4 in stock and 6 ordered leave 0,
            // not -2.
            auto stock = m_db.prepare("UPDATE warehouse_products SET available_quantity = MAX(0, "
                                      "available_quantity - ?2) WHERE id = ?1");
            stock.bindInt(1, productId).bindInt(2, line.at("quantity").get<qint64>()).run();
        }
        // The whole order total is booked as a debit, which raises the statement balance. The
        // order number is the entry's document number and ties the two together. Other payment
        // methods leave no entry here.
        if (paymentMethod == u"credit")
            addStatementEntry(organizationId, now, QStringLiteral("فاتورة شراء آجلة ") + number,
                              QStringLiteral("purchase_invoice"), number, group.at("total_iqd").get<qint64>(),
                              0);
        created.append(orderId);
    }
    // Runs after the loop, so the lines stay in the cart until each group has its order.
    auto clear = m_db.prepare("DELETE FROM cart_items WHERE organization_id = ?1");
    clear.bindInt(1, organizationId).run();
    return created;
}

// Sorts by id and not by time, because the orders of one checkout share their created_at.
QList<qint64> OrderingStore::orderIds(qint64 organizationId)
{
    auto statement =
        m_db.prepare("SELECT id FROM purchase_orders WHERE organization_id = ?1 ORDER BY id DESC");
    statement.bindInt(1, organizationId);
    QList<qint64> ids;
    while (statement.step())
        ids.append(statement.columnInt(0));
    return ids;
}

// The organization is part of the lookup, so another one's order looks the same as one that does
// not exist. The time given affects only the credit state, which can therefore change between two
// calls without a write.
std::optional<Json> OrderingStore::order(qint64 organizationId, qint64 orderId, const QDateTime &now)
{
    auto statement = m_db.prepare("SELECT id, order_number, warehouse_id, status, payment_method, total_iqd, "
                                  "paid_iqd, due_at, created_at, "
                                  "updated_at FROM purchase_orders WHERE id = ?1 AND organization_id = ?2");
    statement.bindInt(1, orderId).bindInt(2, organizationId);
    if (!statement.step())
        return std::nullopt;
    const QString status = statement.columnText(3);
    const QString payment = statement.columnText(4);
    const qint64 total = statement.columnInt(5);
    const qint64 paid = statement.columnInt(6);
    // A payment above the total leaves 0, not a negative rest.
    const qint64 remaining = std::max<qint64>(0, total - paid);
    const Json dueAt = optionalText(statement, 7);
    const Json warehouse = warehouseRecord(statement.columnInt(2));
    const std::string orderNumber = toStd(statement.columnText(1));
    // Stays null for orders that are not on credit and for cancelled or rejected ones;
    // creditStatus leaves out invoices with a null state.
    Json creditState = nullptr;
    if (payment == u"credit" && status != u"cancelled" && status != u"rejected") {
        const QDateTime due = QDateTime::fromString(statement.columnText(7), Qt::ISODateWithMs);
        // Full payment is tested first, so a paid order is "settled" even after its due date. A
        // due date that is unreadable or equal to now counts as "within_terms".
        creditState = remaining == 0 ? "settled" : (due.isValid() && due < now ? "overdue" : "within_terms");
    }

    Json items = Json::array();
    auto lines =
        m_db.prepare("SELECT id, product_name_snapshot, quantity, bonus_quantity, unit_price_iqd, "
                     "line_total_iqd, unit_name_snapshot, factor_to_base_snapshot FROM purchase_order_items "
                     "WHERE order_id = ?1 ORDER BY id");
    lines.bindInt(1, orderId);
    // Confirmation follows the order's status, not the single line. A status outside these three,
    // including one introduced later, reports the full ordered quantity as confirmed.
    const bool confirmed = status != u"submitted" && status != u"cancelled" && status != u"rejected";
    while (lines.step()) {
        const qint64 quantity = lines.columnInt(2);
        const qint64 factor = lines.columnInt(7);
        // The requested, entered and confirmed quantities all come from the one stored quantity.
        // The base quantity multiplies it by the factor: 3 units with a factor of 12 make 36.
        items.push_back(Json{{"id", lines.columnInt(0)},
                             {"product_name_snapshot", toStd(lines.columnText(1))},
                             {"product", Json{{"name_ar", toStd(lines.columnText(1))}}},
                             {"quantity", quantity},
                             {"requested_quantity", quantity},
                             {"entered_quantity", quantity},
                             {"confirmed_quantity", confirmed ? Json(quantity) : Json(nullptr)},
                             {"confirmed_base_quantity", confirmed ? Json(quantity * factor) : Json(nullptr)},
                             {"bonus_quantity", lines.columnInt(3)},
                             {"unit_price_iqd", lines.columnInt(4)},
                             {"line_total_iqd", lines.columnInt(5)},
                             {"unit_name_snapshot", toStd(lines.columnText(6))},
                             {"factor_to_base_snapshot", factor}});
    }
    // Counted before the list is moved into the record.
    const std::size_t itemsCount = items.size();
    // The invoice is worked out from the order: its number is the order number with a prefix, such
    // as INV-PO-7-00042, and its amounts are the order's. The first statement still stands on its
    // row, so its columns can be read after the item query.
    return Json{
        {"id", statement.columnInt(0)},
        {"order_number", orderNumber},
        {"status", toStd(status)},
        {"payment_method", toStd(payment)},
        {"total_iqd", total},
        {"paid_iqd", paid},
        {"remaining_iqd", remaining},
        {"due_at", dueAt},
        {"warehouse", warehouse},
        {"warehouse_id", warehouse.at("id")},
        {"warehouse_name_ar", warehouse.at("name_ar")},
        {"created_at", toStd(statement.columnText(8))},
        {"submitted_at", toStd(statement.columnText(8))},
        {"ordered_at", toStd(statement.columnText(8))},
        {"updated_at", toStd(statement.columnText(9))},
        {"items_count", itemsCount},
        {"items", std::move(items)},
        {"invoice",
         {{"invoice_number", "INV-" + orderNumber},
          {"payment_method", toStd(payment)},
          {"credit_state", creditState},
          {"total_iqd", total},
          {"paid_iqd", paid},
          {"remaining_iqd", remaining},
          {"outstanding_iqd", remaining},
          {"due_at", dueAt}}},
    };
}

// Stores the status as given, without comparing it with the current one. It matters beyond
// display: order derives the confirmed quantities and the credit state from it, so a cancelled
// credit order drops out of the open invoices. Stock and statement entries are not touched here.
void OrderingStore::setOrderStatus(qint64 orderId, const QString &status, const QDateTime &now)
{
    auto statement = m_db.prepare("UPDATE purchase_orders SET status = ?2, updated_at = ?3 WHERE id = ?1");
    statement.bindInt(1, orderId).bindText(2, status).bindText(3, timeText(now)).run();
}

// Without a row the defaults apply: credit disabled, a limit of 0 and 0 due days.
OrderingStore::CreditPolicy OrderingStore::creditPolicy(qint64 organizationId)
{
    auto statement = m_db.prepare("SELECT credit_enabled, credit_suspended, credit_limit_iqd, due_days FROM "
                                  "credit_policies WHERE organization_id = ?1");
    statement.bindInt(1, organizationId);
    if (!statement.step())
        return {};
    return CreditPolicy{statement.columnInt(0) != 0, statement.columnInt(1) != 0, statement.columnInt(2),
                        statement.columnInt(3)};
}

// A debit raises what the organization owes and a credit lowers it, since the balance is debit
// minus credit. Both amounts are stored as given, and a purchase passes 0 as its credit.
void OrderingStore::addStatementEntry(qint64 organizationId, const QDateTime &at,
                                      const QString &descriptionAr, const QString &entryType,
                                      const QString &documentNumber, qint64 debitIqd, qint64 creditIqd)
{
    auto statement =
        m_db.prepare("INSERT INTO statement_entries (organization_id, created_at, description_ar, "
                     "entry_type, document_number, debit_iqd, credit_iqd) VALUES (?1, ?2, ?3, ?4, ?5, "
                     "?6, ?7)");
    statement.bindInt(1, organizationId)
        .bindText(2, timeText(at))
        .bindText(3, descriptionAr)
        .bindText(4, entryType)
        .bindText(5, documentNumber)
        .bindInt(6, debitIqd)
        .bindInt(7, creditIqd)
        .run();
}

// The running balance is rebuilt from the first entry at each call: a debit of 100000 and then a
// credit of 40000 give 100000 and 60000. It turns negative when more was credited than debited.
Json OrderingStore::statement(qint64 organizationId)
{
    // The id orders entries with equal times, as when one checkout books several orders, so the
    // running balances come out the same at each call.
    auto statement =
        m_db.prepare("SELECT created_at, description_ar, entry_type, document_number, debit_iqd, "
                     "credit_iqd FROM statement_entries WHERE organization_id = ?1 ORDER BY created_at, id");
    statement.bindInt(1, organizationId);
    Json entries = Json::array();
    qint64 debit = 0;
    qint64 credit = 0;
    while (statement.step()) {
        debit += statement.columnInt(4);
        credit += statement.columnInt(5);
        entries.push_back(Json{{"created_at", toStd(statement.columnText(0))},
                               {"description_ar", toStd(statement.columnText(1))},
                               {"entry_type", toStd(statement.columnText(2))},
                               {"document_number", optionalText(statement, 3)},
                               {"debit_iqd", statement.columnInt(4)},
                               {"credit_iqd", statement.columnInt(5)},
                               {"balance_after_iqd", debit - credit}});
    }
    const CreditPolicy policy = creditPolicy(organizationId);
    return Json{{"summary", {{"total_debit", debit}, {"total_credit", credit}, {"balance", debit - credit}}},
                {"entries", std::move(entries)},
                {"credit_policy",
                 {{"credit_enabled", policy.enabled},
                  {"credit_suspended", policy.suspended},
                  {"credit_limit_iqd", policy.limitIqd},
                  {"due_days", policy.dueDays}}}};
}

Json OrderingStore::creditStatus(qint64 organizationId, const QDateTime &now)
{
    Json openInvoices = Json::array();
    qint64 openTotal = 0;
    for (const qint64 id : orderIds(organizationId)) {
        // The id comes from orderIds for the same organization, so order finds its record.
        const Json record = *order(organizationId, id, now);
        const Json &invoice = record.at("invoice");
        const qint64 remaining = invoice.at("remaining_iqd").get<qint64>();
        // Leaves out orders not on credit, cancelled or rejected ones with their null state, and
        // those with nothing left to pay.
        if (record.at("payment_method") != "credit" || invoice.at("credit_state").is_null() || remaining < 1)
            continue;
        openInvoices.push_back(Json{{"invoice_number", invoice.at("invoice_number")},
                                    {"order_number", record.at("order_number")},
                                    {"remaining_iqd", remaining},
                                    {"outstanding_iqd", remaining},
                                    {"due_at", invoice.at("due_at")},
                                    {"credit_state", invoice.at("credit_state")}});
        openTotal += remaining;
    }
    const CreditPolicy policy = creditPolicy(organizationId);
    const qint64 balance = statement(organizationId).at("summary").at("balance").get<qint64>();
    // The larger figure counts and not the sum, because a credit purchase appears both as an order
    // and in the statement. Open orders of 300000 and a balance of 250000 give 300000 used; a
    // negative balance counts as 0.
    const qint64 used = std::max(openTotal, std::max<qint64>(0, balance));
    // Stays between 0 and the limit: of 1000000, with 300000 used, 700000 is left, and with
    // 1200000 used, 0. The upper bound is raised to at least 0 because std::clamp needs a low
    // bound that is not above the high one, which a negative limit would break.
    const qint64 available =
        std::clamp<qint64>(policy.limitIqd - used, 0, std::max<qint64>(policy.limitIqd, 0));
    return Json{{"policy",
                 {{"credit_enabled", policy.enabled},
                  {"credit_suspended", policy.suspended},
                  {"credit_limit_iqd", policy.limitIqd},
                  {"used_iqd", used},
                  {"available_iqd", available},
                  {"due_days", policy.dueDays}}},
                {"open_invoices", std::move(openInvoices)}};
}

} // namespace korvi::devserver
