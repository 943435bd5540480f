/*
 * Computes a pharmacy's dashboard and period reports with SQL aggregates and shapes the rows into
 * JSON. The sales queries are assembled from two shared fragments, one choosing the completed
 * sales of a period and one capping the amount received, so their figures agree with each other.
 * Calendar days are first turned into UTC instants and bound as parameters 1 to 3, which the
 * fragments and bindBound rely on. Inventory figures describe the stock as it is now, whatever
 * period was asked for.
 */
#include "devserver/management_reports.h"

#include "devserver/dev_store.h"

namespace korvi::devserver {

namespace {

// Counted from today and inclusive: with today at 1 March the last day that counts as soon is 30
// May. Stock already expired lies before that day and is counted too.
constexpr int expiringSoonDays = 90;
// Caps the low-stock, expiring and movement lists separately, so the length of such a list is not
// a count of everything that matches.
constexpr int reportListLimit = 50;
constexpr int topItemsLimit = 20;

// An absent bound has to be bound as null, because the queries test the parameter with IS NULL to
// leave that side open. A present one is compared with the stored time as text, so timeText must
// give a form that sorts in time order.
void bindBound(SqliteStatement &statement, int index, const std::optional<QDateTime> &bound)
{
    if (bound)
        statement.bindText(index, ManagementStore::timeText(*bound));
    else
        statement.bindNull(index);
}

// What a sale brought in: the amount paid, less the change handed back on
// an overpaid sale (so never above the total), and never below zero.
constexpr const char *saleReceived = "max(0, min(paid_iqd, total_iqd))";

// Completed sales in [from, until) of one pharmacy; a null bound leaves that
// side open. A sale without a status is completed, and a status is read
// without regard to case or surrounding blanks, as the clients read it: a
// cancelled sale counts in no figure.
constexpr const char *salesInPeriod = "organization_id = ?1 AND (?2 IS NULL OR sold_at >= ?2) AND "
                                      "(?3 IS NULL OR sold_at < ?3) AND "
                                      "lower(trim(coalesce(status, ''))) IN ('', 'completed')";

Json itemList(const std::vector<InventoryItemRow> &rows)
{
    Json list = Json::array();
    for (const InventoryItemRow &row : rows)
        list.push_back(ManagementStore::itemJson(row));
    return list;
}

} // namespace

ManagementReports::ManagementReports(SqliteDatabase &db)
    : m_db(db)
    , m_store(db)
{}

// The result is UTC because the queries compare it with stored times. Going through startOfDay
// instead of assuming 00:00 also covers days on which a clock change skips midnight.
QDateTime ManagementReports::startOfLocalDay(const QDate &day)
{
    return day.startOfDay(Qt::LocalTime).toUTC();
}

// Gathers all figures in one pass over the pharmacy's items. Each comparison yields 0 or 1, so
// summing it counts the matching rows, and coalesce turns the null sum of an empty inventory into
// 0. An item is low when its minimum is at least 1 and its stock is at or below it: minimum 5 with
// stock 5 counts, minimum 0 with stock 0 does not.
Json ManagementReports::inventorySummary(qint64 organizationId, const QDate &today)
{
    auto statement = m_db.prepare(
        "SELECT count(*), coalesce(sum(is_active <> 0), 0), "
        "coalesce(sum(minimum_stock_quantity >= 1 AND stock_quantity <= minimum_stock_quantity), 0), "
        "coalesce(sum(expiry_date IS NOT NULL AND expiry_date <= ?2), 0), "
        "coalesce(sum(stock_quantity * purchase_price_iqd), 0), coalesce(sum(stock_quantity * price_iqd), 0) "
        "FROM inventory_items WHERE organization_id = ?1");
    statement.bindInt(1, organizationId).bindText(2, today.addDays(expiringSoonDays).toString(Qt::ISODate));
    // An aggregate without GROUP BY yields exactly one row even for no items, so the result of
    // step needs no test.
    statement.step();
    Json inventory = Json::object();
    inventory["items_count"] = statement.columnInt(0);
    inventory["active_items_count"] = statement.columnInt(1);
    inventory["low_stock_count"] = statement.columnInt(2);
    inventory["expiring_soon_count"] = statement.columnInt(3);
    inventory["stock_value_iqd"] = statement.columnInt(4);
    inventory["sale_value_iqd"] = statement.columnInt(5);
    return inventory;
}

Json ManagementReports::dashboard(qint64 organizationId, const QDateTime &now)
{
    const QDate today = now.toLocalTime().date();
    Json answer = Json::object();
    const std::optional<ProfileRow> profile = m_store.profile(organizationId);
    // A pharmacy without a profile row gets an empty object, so the key is present either way.
    answer["profile"] = profile ? ManagementStore::profileJson(*profile) : Json::object();
    answer["inventory"] = inventorySummary(organizationId, today);

    // The received amount is capped per sale before summing: a total of 9000 paid with 10000 adds
    // 9000, and a total of 9000 with 4000 paid adds 4000.
    const QByteArray sql = QByteArray("SELECT count(*), coalesce(sum(total_iqd), 0), coalesce(sum(") +
                           saleReceived + "), 0) FROM sales WHERE " + salesInPeriod;
    auto statement = m_db.prepare(sql.constData());
    statement.bindInt(1, organizationId);
    bindBound(statement, 2, startOfLocalDay(today));
    // The end is the start of the next calendar day and is excluded. Adding 24 hours instead would
    // miss the boundary on days when the clocks change.
    bindBound(statement, 3, startOfLocalDay(today.addDays(1)));
    statement.step();
    answer["sales_today"] = Json{{"count", statement.columnInt(0)},
                                 {"total_iqd", statement.columnInt(1)},
                                 {"paid_iqd", statement.columnInt(2)}};
    // The pharmacy's purchase orders from warehouses, by where they stand.
    auto orders = m_db.prepare(
        "SELECT coalesce(sum(status IN ('submitted', 'confirmed', 'partially_confirmed', 'preparing', "
        "'out_for_delivery')), 0), coalesce(sum(status = 'delivered'), 0), "
        "coalesce(sum(status IN ('cancelled', 'rejected')), 0) FROM purchase_orders WHERE organization_id = "
        "?1");
    // An order whose status is in none of the three lists above is left out of all three counts.
    orders.bindInt(1, organizationId);
    orders.step();
    answer["orders"] = Json{{"active_count", orders.columnInt(0)},
                            {"delivered_count", orders.columnInt(1)},
                            {"cancelled_count", orders.columnInt(2)}};
    answer["generated_at"] = toStd(ManagementStore::timeText(now));
    return answer;
}

Json ManagementReports::reports(qint64 organizationId, const std::optional<QDate> &from,
                                const std::optional<QDate> &to, const QDateTime &now)
{
    const QDate today = now.toLocalTime().date();
    std::optional<QDateTime> start;
    std::optional<QDateTime> until;
    if (from)
        start = startOfLocalDay(*from);
    // The last day is included by ending at the start of the day after it: with the 5th as end, a
    // sale at 23:59 on the 5th counts and one at 00:00 on the 6th does not.
    if (to)
        until = startOfLocalDay(to->addDays(1));
    // Fills the three parameters every period query here shares; a query that also needs a row
    // limit takes parameter 4 for it.
    const auto bindPeriod = [&](SqliteStatement &statement) {
        statement.bindInt(1, organizationId);
        bindBound(statement, 2, start);
        bindBound(statement, 3, until);
    };

    Json answer = Json::object();
    // An open side is written as empty text, not as null.
    answer["period"] = Json{{"from", from ? toStd(from->toString(Qt::ISODate)) : std::string()},
                            {"to", to ? toStd(to->toString(Qt::ISODate)) : std::string()}};

    {
        // The cost comes from a subquery per sale because joining sale_items would repeat the sale
        // once per line: a sale of 1000 with three lines would then add 3000 to the totals.
        const QByteArray sql =
            QByteArray("SELECT count(*), coalesce(sum(subtotal_iqd), 0), coalesce(sum(discount_iqd), 0), "
                       "coalesce(sum(total_iqd), 0), coalesce(sum(") +
            saleReceived +
            QByteArray("), 0), coalesce(sum((SELECT "
                       "coalesce(sum(cost_iqd), 0) FROM sale_items WHERE sale_id = sales.id)), 0) FROM sales "
                       "WHERE ") +
            salesInPeriod;
        auto statement = m_db.prepare(sql.constData());
        bindPeriod(statement);
        statement.step();
        const qint64 total = statement.columnInt(3);
        const qint64 paid = statement.columnInt(4);
        Json sales = Json::object();
        sales["count"] = statement.columnInt(0);
        sales["subtotal_iqd"] = statement.columnInt(1);
        sales["discount_iqd"] = statement.columnInt(2);
        sales["total_iqd"] = total;
        sales["paid_iqd"] = paid;
        sales["outstanding_iqd"] = total - paid;
        // Profit is taken from the sale totals, not from the money received: a total of 9000 that
        // cost 6000 gives 3000 even while part of it is unpaid.
        sales["gross_profit_iqd"] = total - statement.columnInt(5);
        answer["sales"] = std::move(sales);
    }

    Json inventory = inventorySummary(organizationId, today);
    // The reports keep the two stock values of the summary; the low-stock and expiring counts give
    // way to the lists added below.
    inventory.erase("active_items_count");
    inventory.erase("low_stock_count");
    inventory.erase("expiring_soon_count");
    ManagementStore::InventoryFilter lowStock;
    lowStock.lowStock = true;
    lowStock.limit = reportListLimit;
    inventory["low_stock"] = itemList(m_store.items(organizationId, lowStock, today));
    {
        const QByteArray sql =
            QByteArray("SELECT ") + DevStore::inventoryItemColumns +
            " FROM inventory_items WHERE organization_id = ?1 AND expiry_date IS NOT NULL AND "
            "expiry_date <= ?2 ORDER BY expiry_date, id LIMIT ?3";
        auto statement = m_db.prepare(sql.constData());
        // The date limit is the same one inventorySummary uses, so this list and the dashboard's
        // count follow one rule. The id breaks ties between equal dates.
        statement.bindInt(1, organizationId)
            .bindText(2, today.addDays(expiringSoonDays).toString(Qt::ISODate))
            .bindInt(3, reportListLimit);
        std::vector<InventoryItemRow> rows;
        while (statement.step())
            rows.push_back(DevStore::readInventoryItem(statement));
        inventory["expiring_soon"] = itemList(rows);
    }
    answer["inventory"] = std::move(inventory);

    {
        // Grouping is by the name saved with the sale line, so a product sold under two names
        // appears twice. The period fragment uses bare column names, so sale_items must not gain a
        // column with one of those names or SQLite rejects the query as ambiguous.
        const QByteArray sql =
            QByteArray(
                "SELECT i.product_name_snapshot, sum(i.entered_quantity) AS quantity, sum(i.line_total_iqd) "
                "AS total FROM sale_items i JOIN sales ON sales.id = i.sale_id WHERE ") +
            salesInPeriod + " GROUP BY i.product_name_snapshot ORDER BY quantity DESC, total DESC LIMIT ?4";
        auto statement = m_db.prepare(sql.constData());
        bindPeriod(statement);
        statement.bindInt(4, topItemsLimit);
        Json top = Json::array();
        while (statement.step())
            top.push_back(Json{{"product_name_snapshot", toStd(statement.columnText(0))},
                               {"total_quantity", statement.columnInt(1)},
                               {"total_iqd", statement.columnInt(2)}});
        answer["top_items"] = std::move(top);
    }
    {
        // Days are grouped in local time to match the period's bounds: at three hours ahead of
        // UTC, a sale stored at 22:30 belongs to the next day. Days without sales have no entry.
        const QByteArray sql =
            QByteArray("SELECT date(sold_at, 'localtime') AS day, count(*), sum(total_iqd), "
                       "sum(") +
            saleReceived + ") FROM sales WHERE " + salesInPeriod + " GROUP BY day ORDER BY day";
        auto statement = m_db.prepare(sql.constData());
        bindPeriod(statement);
        Json daily = Json::array();
        while (statement.step())
            daily.push_back(Json{{"date", toStd(statement.columnText(0))},
                                 {"count", statement.columnInt(1)},
                                 {"total_iqd", statement.columnInt(2)},
                                 {"paid_iqd", statement.columnInt(3)}});
        answer["daily_sales"] = std::move(daily);
    }
    {
        const QByteArray sql =
            QByteArray("SELECT payment_method, count(*) AS n, sum(total_iqd) FROM sales WHERE ") +
            salesInPeriod + " GROUP BY payment_method ORDER BY n DESC, payment_method";
        auto statement = m_db.prepare(sql.constData());
        bindPeriod(statement);
        Json methods = Json::array();
        while (statement.step())
            methods.push_back(Json{{"payment_method", toStd(statement.columnText(0))},
                                   {"count", statement.columnInt(1)},
                                   {"total_iqd", statement.columnInt(2)}});
        answer["payment_methods"] = std::move(methods);
    }
    {
        // The left join keeps movements whose item row no longer exists and gives them an empty
        // name. The newest come first, so the limit drops the oldest.
        auto statement = m_db.prepare(
            "SELECT m.id, m.inventory_item_id, coalesce(i.name_ar, ''), m.quantity_delta, m.stock_after, "
            "m.movement_type, m.notes, m.sale_id, m.created_at FROM stock_movements m LEFT JOIN "
            "inventory_items i "
            "ON i.id = m.inventory_item_id WHERE m.organization_id = ?1 AND (?2 IS NULL OR m.created_at >= "
            "?2) "
            "AND (?3 IS NULL OR m.created_at < ?3) ORDER BY m.id DESC LIMIT ?4");
        bindPeriod(statement);
        statement.bindInt(4, reportListLimit);
        Json movements = Json::array();
        while (statement.step()) {
            Json movement = Json::object();
            movement["id"] = statement.columnInt(0);
            movement["inventory_item_id"] = statement.columnInt(1);
            movement["product_name"] = toStd(statement.columnText(2));
            movement["quantity_delta"] = statement.columnInt(3);
            movement["stock_after"] = statement.columnInt(4);
            movement["movement_type"] = toStd(statement.columnText(5));
            movement["notes"] = statement.isNull(6) ? Json(nullptr) : Json(toStd(statement.columnText(6)));
            movement["sale_id"] = statement.isNull(7) ? Json(nullptr) : Json(statement.columnInt(7));
            movement["created_at"] = toStd(statement.columnText(8));
            movements.push_back(std::move(movement));
        }
        answer["movements"] = std::move(movements);
    }
    return answer;
}

} // namespace korvi::devserver
