/*
 * Computes the dashboard and the report from cached items and sales, without the server. Items are
 * folded one by one into a LocalInventoryTally, which keeps counts, values and two short lists;
 * the overloads that take a list of items build that tally first and then call the ones that take
 * it. The sales are walked once per summary, and their days are judged in the given zone.
 * Unreadable numbers count as 0, and sums go through the saturating helpers because plain signed
 * overflow is undefined.
 */
#include "local_reports.h"

#include "app/models/iso_time.h"
#include "app/models/json_readers.h"
#include "app/offline/database_json.h"
#include "app/models/checked_arithmetic.h"

#include <QJsonArray>

#include <algorithm>
#include <limits>
#include <optional>

namespace korvi::offline {

namespace {

// 90 x 86,400 seconds. This is a fixed length of time, so a clock change within it shifts the
// local hour of the limit.
constexpr qint64 kExpiringSoonSeconds = 7'776'000; // 90 days
constexpr int kTopItemsLimit = 20;

// A member that is missing or cannot be read as an integer counts as 0, so one bad record does not
// stop a whole summary.
qint64 integer(const QJsonObject &record, const char *key)
{
    return json::recordInteger(record.value(QLatin1String(key))).value_or(0);
}

// What a sale brought in, counted as the server counts it: the amount paid
// less the change handed back on an overpaid sale (so never above the
// total), and never below zero. The paid amount as stored would count the
// change as money received and turn an overpaid sale into a negative debt.
qint64 received(const QJsonObject &sale)
{
    // With a total of 10,000, a payment of 15,000 counts as 10,000, one of 4,000 as 4,000 and one
    // of -500 as 0.
    return std::max<qint64>(0, std::min(integer(sale, "paid_iqd"), integer(sale, "total_iqd")));
}

// Gives no day when the sale's time is missing or unreadable; the caller decides what that means.
std::optional<QDate> localDay(const QJsonObject &sale, const QTimeZone &zone)
{
    const std::optional<QDateTime> soldAt =
        korvi::time::parseIso8601(json::recordText(sale.value(QLatin1String("sold_at"))), zone);
    if (!soldAt)
        return std::nullopt;
    // Converted before the date is taken: the date of a time held in UTC would be the UTC day,
    // which differs from the local one near midnight.
    return soldAt->toTimeZone(zone).date();
}

// Adds in the order of the list, which decides which items fill the tally's limited lists.
LocalInventoryTally tallyOf(const QList<QJsonObject> &items, const QDateTime &now, const QTimeZone &zone)
{
    LocalInventoryTally tally(now, zone);
    for (const QJsonObject &item : items)
        tally.add(item);
    return tally;
}

} // namespace

// The order is a contract with count(const QJsonArray &), which reads the values by position.
// Swapping two names here without changing the indices there would, for instance, take a price for
// a stock quantity. The list is built on the first call and then shared, so the returned reference
// stays valid.
const QStringList &LocalInventoryTally::figureMembers()
{
    static const QStringList members{
        QStringLiteral("is_active"),
        QStringLiteral("stock_quantity"),
        QStringLiteral("minimum_stock_quantity"),
        QStringLiteral("purchase_price_iqd"),
        QStringLiteral("sale_price_iqd"),
        QStringLiteral("expiry_date"),
    };
    return members;
}

// m_expiringBefore is computed from m_now, not from the parameter, which has been moved from by
// then. This relies on m_now being declared first, as members are initialised in declaration
// order. A now of 1 March 2026 12:00 UTC gives a limit of 30 May 2026 12:00 UTC.
LocalInventoryTally::LocalInventoryTally(QDateTime now, QTimeZone zone)
    : m_now(std::move(now))
    , m_zone(std::move(zone))
    , m_expiringBefore(m_now.addSecs(kExpiringSoonSeconds))
{}

void LocalInventoryTally::add(const QJsonObject &item)
{
    // The item is counted first, since the result of count() tells list() where it belongs. The
    // whole item is already at hand, so the callback just returns it.
    list(count(item), [&item] { return item; });
}

LocalInventoryTally::Judged LocalInventoryTally::count(const QJsonObject &figures)
{
    return count(figures.value(QLatin1String("is_active")), figures.value(QLatin1String("stock_quantity")),
                 figures.value(QLatin1String("minimum_stock_quantity")),
                 figures.value(QLatin1String("purchase_price_iqd")),
                 figures.value(QLatin1String("sale_price_iqd")), figures.value(QLatin1String("expiry_date")));
}

LocalInventoryTally::Judged LocalInventoryTally::count(const QJsonArray &values)
{
    // at() gives an undefined value past the end, so a short array reads as if its last members
    // were absent.
    return count(values.at(0), values.at(1), values.at(2), values.at(3), values.at(4), values.at(5));
}

LocalInventoryTally::Judged LocalInventoryTally::count(const QJsonValue &active, const QJsonValue &stock,
                                                       const QJsonValue &minimum,
                                                       const QJsonValue &purchasePrice,
                                                       const QJsonValue &salePrice, const QJsonValue &expiry)
{
    // An absent member and a null one read alike here: neither is false,
    // a number or a text.
    ++m_count;
    // Only a real false makes an item inactive; a missing member, null or the number 0 leaves it
    // active. Inactive items still take part in all the figures below.
    if (active != QJsonValue(false))
        ++m_active;
    const qint64 quantity = json::recordInteger(stock).value_or(0);
    const qint64 lowest = json::recordInteger(minimum).value_or(0);
    Judged judged;
    // A minimum below 1 turns the check off, so an item with neither stock nor minimum is not low.
    // With a minimum of 5, a stock of 5 is low and 6 is not. A missing stock reads as 0 and is low
    // under any minimum of 1 or more.
    judged.lowStock = lowest >= 1 && quantity <= lowest;
    // Lets everything but null and undefined through to the parser, as an unset expiry is no date
    // at all. Text that does not parse leaves the item out of the expiring ones.
    if (expiry.isString() || expiry.isDouble() || expiry.isBool() || expiry.isArray() || expiry.isObject()) {
        const std::optional<QDateTime> date = korvi::time::parseIso8601(json::recordText(expiry), m_zone);
        // There is no lower bound, so an item already expired counts as expiring soon too. One
        // that expires exactly at the limit does not.
        judged.expiringSoon = date && *date < m_expiringBefore;
    }
    if (judged.lowStock)
        ++m_lowStock;
    if (judged.expiringSoon)
        ++m_expiringSoon;
    // A stock of 12 at a purchase price of 2,500 adds 30,000. A missing price adds nothing, and a
    // negative stock lowers the value.
    m_stockValue = saturatingAdd(
        m_stockValue, saturatingMultiply(quantity, json::recordInteger(purchasePrice).value_or(0)));
    m_saleValue =
        saturatingAdd(m_saleValue, saturatingMultiply(quantity, json::recordInteger(salePrice).value_or(0)));
    return judged;
}

void LocalInventoryTally::list(const Judged &judged, const std::function<QJsonObject()> &record)
{
    // Each list has its own room. Once 50 low items are listed, an item that is both low and
    // expiring goes only into the expiring list, while the counts made by count() go on rising
    // past 50.
    const bool listLow = judged.lowStock && m_lowStockItems.size() < listLimit;
    const bool listExpiring = judged.expiringSoon && m_expiringItems.size() < listLimit;
    if (!listLow && !listExpiring)
        return;
    // Fetched once even when both lists take the item, and not at all when neither does, since
    // record may have to load and decode it.
    const QJsonObject whole = record();
    if (listLow)
        m_lowStockItems.append(whole);
    if (listExpiring)
        m_expiringItems.append(whole);
}

QJsonObject LocalReports::dashboard(const QList<QJsonObject> &items, const QList<QJsonObject> &sales,
                                    const QJsonObject &profile, const QDateTime &now, const QTimeZone &zone)
{
    return dashboard(tallyOf(items, now, zone), sales, profile, now, zone);
}

QJsonObject LocalReports::dashboard(const LocalInventoryTally &items, const QList<QJsonObject> &sales,
                                    const QJsonObject &profile, const QDateTime &now, const QTimeZone &zone)
{
    // Today is the local day of now, taken in the same zone as the sales' days so that the two can
    // be compared.
    const QDate today = now.toTimeZone(zone).date();
    qint64 todayCount = 0;
    qint64 todayTotal = 0;
    qint64 todayPaid = 0;
    for (const QJsonObject &sale : sales) {
        // An empty optional differs from every date, so a sale without a readable time is skipped
        // here as well.
        if (localDay(sale, zone) != today)
            continue;
        ++todayCount;
        todayTotal = saturatingAdd(todayTotal, integer(sale, "total_iqd"));
        todayPaid = saturatingAdd(todayPaid, received(sale));
    }

    return QJsonObject{
        {QStringLiteral("profile"), profile},
        {QStringLiteral("inventory"),
         QJsonObject{
             {QStringLiteral("items_count"), items.count()},
             {QStringLiteral("active_items_count"), items.activeCount()},
             {QStringLiteral("low_stock_count"), items.lowStockCount()},
             {QStringLiteral("expiring_soon_count"), items.expiringSoonCount()},
             {QStringLiteral("stock_value_iqd"), items.stockValue()},
             {QStringLiteral("sale_value_iqd"), items.saleValue()},
         }},
        {QStringLiteral("sales_today"),
         QJsonObject{
             {QStringLiteral("count"), todayCount},
             {QStringLiteral("total_iqd"), todayTotal},
             {QStringLiteral("paid_iqd"), todayPaid},
         }},
        // No "orders": the local copy holds no purchase orders, and counts
        // of 0 would read as "none" where the server may have many.
        {QStringLiteral("offline_cache"), true},
    };
}

QJsonObject LocalReports::reports(const QList<QJsonObject> &items, const QList<QJsonObject> &sales,
                                  const QString &dateFrom, const QString &dateTo, const QDateTime &now,
                                  const QTimeZone &zone)
{
    // now goes into the tally, where it sets the expiry limit; the choice of sales does not depend
    // on it.
    return reports(tallyOf(items, now, zone), sales, dateFrom, dateTo, now, zone);
}

QJsonObject LocalReports::reports(const LocalInventoryTally &items, const QList<QJsonObject> &sales,
                                  const QString &dateFrom, const QString &dateTo, const QDateTime &now,
                                  const QTimeZone &zone)
{
    // The period comes from the two dates alone. The parameter keeps this overload in step with
    // the one that builds the tally.
    Q_UNUSED(now)
    // Bounds are local midnights; the end steps by a calendar day, not 24 h.
    const std::optional<QDateTime> from = korvi::time::parseIso8601(dateFrom, zone);
    const std::optional<QDateTime> to = korvi::time::parseIso8601(dateTo, zone);
    // startOfDay() gives the first moment that exists on that day, which matters in zones where a
    // clock change skips midnight.
    const std::optional<QDateTime> start =
        from ? std::optional<QDateTime>(from->toTimeZone(zone).date().startOfDay(zone)) : std::nullopt;
    // The end is the first moment outside the period. With "2026-03-10" as both dates, a sale late
    // on the evening of 10 March is counted and one at 00:00 on 11 March is not.
    const std::optional<QDateTime> end =
        to ? std::optional<QDateTime>(to->toTimeZone(zone).date().addDays(1).startOfDay(zone)) : std::nullopt;

    struct Day
    {
        qint64 count = 0;
        qint64 total = 0;
        qint64 paid = 0;
    };
    struct Method
    {
        QString name;
        qint64 count = 0;
        qint64 total = 0;
    };
    struct Product
    {
        // The name is the only identity a product has here: lines with equal names are summed
        // together, whatever else they carry.
        QString name;
        qint64 quantity = 0;
        qint64 total = 0;
    };
    QMap<QString, Day> days; // ordered by the date text
    QList<Method> methods;   // in order of first appearance
    QList<Product> products;
    qint64 count = 0;
    qint64 subtotal = 0;
    qint64 discount = 0;
    qint64 total = 0;
    qint64 paid = 0;

    for (const QJsonObject &sale : sales) {
        const std::optional<QDateTime> soldAt =
            korvi::time::parseIso8601(json::recordText(sale.value(QLatin1String("sold_at"))), zone);
        if (soldAt) {
            // The start is inclusive and the end exclusive, so back-to-back periods share no sale.
            // A start later than the end matches none.
            if ((start && *soldAt < *start) || (end && *soldAt >= *end))
                continue;
        } else if (start || end) {
            // A sale without a readable time cannot be placed in a period, so a single bound is
            // enough to leave it out. With no bounds it is counted, under the day "-".
            continue;
        }

        ++count;
        const qint64 saleTotal = integer(sale, "total_iqd");
        const qint64 salePaid = received(sale);
        subtotal = saturatingAdd(subtotal, integer(sale, "subtotal_iqd"));
        discount = saturatingAdd(discount, integer(sale, "discount_iqd"));
        total = saturatingAdd(total, saleTotal);
        paid = saturatingAdd(paid, salePaid);

        // The first sale of a day creates its entry with zeros. Year-first dates sort as text in
        // calendar order, and "-" sorts before any digit, so undated sales come first in the daily
        // list. The reference stays valid because nothing else is inserted into days before its
        // last use.
        Day &day = days[soldAt ? soldAt->toTimeZone(zone).date().toString(QStringLiteral("yyyy-MM-dd"))
                               : QStringLiteral("-")];
        ++day.count;
        day.total = saturatingAdd(day.total, saleTotal);
        day.paid = saturatingAdd(day.paid, salePaid);

        // Only an absent or null method is taken as cash; any other value is grouped under its own
        // text.
        const QJsonValue methodValue = sale.value(QLatin1String("payment_method"));
        const QString methodName = methodValue.isUndefined() || methodValue.isNull()
                                       ? QStringLiteral("cash")
                                       : json::recordText(methodValue);
        auto method = std::find_if(methods.begin(), methods.end(),
                                   [&](const Method &known) { return known.name == methodName; });
        // Inserting can move the list's storage and invalidate older iterators, so method is set
        // again from what insert() returns. The same holds for product below.
        if (method == methods.end())
            method = methods.insert(methods.end(), Method{methodName});
        ++method->count;
        method->total = saturatingAdd(method->total, saleTotal);

        // A sale without an items array gives an empty one here: it still counts in the totals,
        // its day and its payment method, but adds no product.
        for (const QJsonValue &lineValue : sale.value(QLatin1String("items")).toArray()) {
            if (!lineValue.isObject())
                continue;
            const QJsonObject line = lineValue.toObject();
            const QJsonValue nameValue = line.value(QLatin1String("product_name_snapshot"));
            // Lines without a name all fall under one generic name and so add up to a single
            // product.
            const QString name = nameValue.isUndefined() || nameValue.isNull() ? QStringLiteral("مادة")
                                                                               : json::recordText(nameValue);
            auto product = std::find_if(products.begin(), products.end(),
                                        [&](const Product &known) { return known.name == name; });
            if (product == products.end())
                product = products.insert(products.end(), Product{name});
            product->quantity = saturatingAdd(product->quantity, integer(line, "quantity"));
            product->total = saturatingAdd(product->total, integer(line, "line_total_iqd"));
        }
    }

    // Equal quantities keep the order in which the products first appeared.
    std::stable_sort(products.begin(), products.end(),
                     [](const Product &a, const Product &b) { return a.quantity > b.quantity; });
    QJsonArray topItems;
    // mid() stops at the end of a shorter list, so fewer than 20 products are all kept. The cut
    // must follow the sort, or it would keep the first sold instead of the best sold.
    for (const Product &product : products.mid(0, kTopItemsLimit))
        topItems.append(QJsonObject{{QStringLiteral("product_name_snapshot"), product.name},
                                    {QStringLiteral("total_quantity"), product.quantity},
                                    {QStringLiteral("total_iqd"), product.total}});
    QJsonArray dailySales;
    // The map walks its keys in ascending order, so the days need no sort of their own.
    for (auto day = days.cbegin(); day != days.cend(); ++day)
        dailySales.append(QJsonObject{{QStringLiteral("date"), day.key()},
                                      {QStringLiteral("count"), day->count},
                                      {QStringLiteral("total_iqd"), day->total},
                                      {QStringLiteral("paid_iqd"), day->paid}});
    QJsonArray paymentMethods;
    for (const Method &method : methods)
        paymentMethods.append(QJsonObject{{QStringLiteral("payment_method"), method.name},
                                          {QStringLiteral("count"), method.count},
                                          {QStringLiteral("total_iqd"), method.total}});

    // The period repeats the dates as they were given, even one that could not be read and set no
    // bound. The inventory part describes the stock of the whole tally and does not depend on the
    // period. Since received() caps each payment, change on one sale cannot hide a debt on
    // another: 15,000 paid on 10,000 and 3,000 paid on 8,000 give a total of 18,000, paid 13,000
    // and outstanding 5,000.
    return QJsonObject{
        {QStringLiteral("period"),
         QJsonObject{{QStringLiteral("from"), dateFrom}, {QStringLiteral("to"), dateTo}}},
        {QStringLiteral("sales"),
         QJsonObject{
             {QStringLiteral("count"), count},
             {QStringLiteral("subtotal_iqd"), subtotal},
             {QStringLiteral("discount_iqd"), discount},
             {QStringLiteral("total_iqd"), total},
             {QStringLiteral("paid_iqd"), paid},
             {QStringLiteral("outstanding_iqd"), saturatingSubtract(total, paid)},
             {QStringLiteral("gross_profit_iqd"), 0},
         }},
        {QStringLiteral("inventory"),
         QJsonObject{
             {QStringLiteral("items_count"), items.count()},
             {QStringLiteral("stock_value_iqd"), items.stockValue()},
             {QStringLiteral("sale_value_iqd"), items.saleValue()},
             {QStringLiteral("low_stock"), items.lowStock()},
             {QStringLiteral("expiring_soon"), items.expiringSoon()},
         }},
        {QStringLiteral("top_items"), topItems},
        {QStringLiteral("daily_sales"), dailySales},
        {QStringLiteral("payment_methods"), paymentMethods},
        {QStringLiteral("movements"), QJsonArray()},
        {QStringLiteral("offline_cache"), true},
    };
}

} // namespace korvi::offline
