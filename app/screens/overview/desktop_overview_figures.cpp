/*
 * Turns the records of one loaded snapshot into the texts, sums, series and rows the dashboard
 * shows. Nothing here changes the snapshot or keeps results between calls: inputs come in by const
 * reference, and the current time and the zone are passed in, so a result follows from its
 * arguments. Sale records go through saleTime, which fixes the calendar day or the age of a sale,
 * and then into per-day, per-method or per-product sums. salesTrend feeds salesDeltaPercent, whose
 * optional result deltaText words; paymentBreakdown yields the list that paymentSegments and
 * paymentTotalText take. What is not known travels as an empty optional and becomes a dash or a
 * fallback text only at the last step.
 */
#include "desktop_overview_figures.h"

#include "app/models/checked_arithmetic.h"
#include "app/models/iso_time.h"
#include "app/models/json_readers.h"
#include "app/ui/formats/left_to_right_run.h"
#include "app/ui/formats/number_format.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace korvi::overview {

namespace {

using korvi::json::asInt;

// QJsonObject::value gives Undefined for an absent key, and a key can also be present with null.
// Both count as "no value" here, which contains() alone would not tell: it is true for a null.
bool holdsValue(const QJsonObject &record, const QString &key)
{
    const QJsonValue value = record.value(key);
    return !value.isUndefined() && !value.isNull();
}

// The local calendar day of each sale, read once per figure.
std::optional<QDate> saleDay(const QJsonObject &sale, const QTimeZone &zone)
{
    // A sale without a readable time has no day, so the per-day sums leave it out instead of
    // placing it on a wrong date.
    const std::optional<QDateTime> time = saleTime(sale, zone);
    if (!time)
        return std::nullopt;
    return time->date();
}

// The conversion must come before date(), since `now` may be held in another zone: 22:30 UTC on
// the 1st is already 01:30 on the 2nd at UTC+3.
QDate todayIn(const QDateTime &now, const QTimeZone &zone)
{
    return now.toTimeZone(zone).date();
}

// QString::number ignores the locale, so counts get the digits 0 to 9 and no group separators.
QString plain(qint64 value)
{
    return QString::number(value);
}

} // namespace

// Anything but an object becomes an empty object, so a nested lookup such as dashboard, then
// "inventory", then a count needs no check at each level; the last key is simply not found.
QJsonObject mapOf(const QJsonValue &value)
{
    return value.isObject() ? value.toObject() : QJsonObject();
}

QString textOf(const QJsonValue &value, const QString &fallback)
{
    const QString text = korvi::json::recordText(value).trimmed();
    return text.isEmpty() ? fallback : text;
}

std::optional<QDateTime> saleTime(const QJsonObject &sale, const QTimeZone &zone)
{
    // Because holdsValue decides, a "sold_at" that is present but null also gives way to
    // "created_at".
    const QJsonValue value = holdsValue(sale, QStringLiteral("sold_at"))
                                 ? sale.value(QStringLiteral("sold_at"))
                                 : sale.value(QStringLiteral("created_at"));
    const QString text = korvi::json::recordText(value).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // `zone` goes to the parser, and the result is converted to it again below. An invalid
    // QDateTime is turned into an empty optional, so callers need to test only the optional.
    const std::optional<QDateTime> parsed = korvi::time::parseIso8601(text, zone);
    if (!parsed || !parsed->isValid())
        return std::nullopt;
    // A time with a zone or offset is shown on the local clock.
    return parsed->toTimeZone(zone);
}

QString dateText(const QDate &date)
{
    // arg() uses locale digits only for "%L" markers, so these dates keep the same digits on every
    // device.
    return QStringLiteral("%1-%2-%3")
        .arg(date.year())
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

// Both ends are included, hence the minus one: 7 days ending 2026-03-07 start at 2026-03-01. A
// count of zero or below is raised to 1 and gives today alone, never a start after the end.
PeriodRange periodRange(int days, const QDate &today)
{
    // Calendar days: counting back in 86,400 s steps would cross a day when
    // the clock moves for daylight saving.
    return {dateText(today.addDays(-(std::max(days, 1) - 1))), dateText(today)};
}

// Splits the time up to today into at most seven buckets of equal width, oldest first, and sums
// the sales of each. The order matters to salesDeltaPercent, which takes the last point as the
// current one. Buckets without sales stay in the list with 0.
QList<ChartValue> salesTrend(const QList<QJsonObject> &sales, int days, const QDateTime &now,
                             const QTimeZone &zone)
{
    const int period = std::max(days, 1);
    const int points = std::min(period, 7);
    // Division rounded up, so that the buckets together span at least the period: 7 days give 7
    // points of (7 + 6) / 7 = 1 day, 30 days give 7 points of (30 + 6) / 7 = 5 days. Rounding down
    // would leave 30 days with 7 points of 4, only 28 days. `points` is at least 1, as `period`
    // is.
    const int width = std::max(1, (period + points - 1) / points);
    const QDate today = todayIn(now, zone);

    // Times are parsed once per sale here; the loop below goes over the sales again for each point
    // and would otherwise parse each one up to seven times.
    QList<std::pair<QDate, qint64>> dated;
    dated.reserve(sales.size());
    for (const QJsonObject &sale : sales) {
        if (const std::optional<QDate> day = saleDay(sale, zone))
            dated.append({*day, asInt(sale.value(QStringLiteral("total_iqd")))});
    }

    QList<ChartValue> trend;
    trend.reserve(points);
    for (int k = points - 1; k >= 0; --k) {
        // Both bounds are inclusive and neighbouring buckets share no day. With a width of 5, k =
        // 0 runs from four days ago to today and k = 1 from nine to five days ago, so a sale is
        // counted in one bucket at most.
        const QDate end = today.addDays(-qint64(width) * k);
        const QDate start = end.addDays(-(width - 1));
        qint64 sum = 0;
        for (const auto &[day, total] : dated) {
            if (day >= start && day <= end)
                sum = saturatingAdd(sum, total);
        }
        // The label is the first day of the bucket as day/month, not its last: a bucket of 1 to 5
        // March reads "1/3".
        trend.append({QStringLiteral("%1/%2").arg(start.day()).arg(start.month()), sum});
    }
    return trend;
}

// Compares the last point with the mean of the earlier points that are above zero. Points 100, 0,
// 300 and 250 give a mean of (100 + 300) / 2 = 200 and so (250 - 200) / 200 = +25 percent. Fewer
// than two points, or no earlier point above zero, give no result, which also keeps the divisions
// away from zero.
std::optional<double> salesDeltaPercent(const QList<ChartValue> &points)
{
    if (points.size() < 2)
        return std::nullopt;
    const double last = double(points.last().value);
    double sum = 0;
    int count = 0;
    // The bound `i + 1 < size` leaves the last point out, so it is not part of the mean it is
    // measured against. Skipping zero points keeps days without sales from pulling the mean down.
    for (qsizetype i = 0; i + 1 < points.size(); ++i) {
        if (points[i].value > 0) {
            sum += double(points[i].value);
            ++count;
        }
    }
    if (count == 0)
        return std::nullopt;
    const double mean = sum / count;
    if (!(mean > 0))
        return std::nullopt;
    return (last - mean) / mean * 100.0;
}

QString deltaText(const std::optional<double> &delta)
{
    if (!delta)
        return QStringLiteral("لا تتوفر مقارنة سابقة");
    // Only the plus is added by hand; a negative number brings its own minus from QString::number.
    const QString sign = *delta >= 0 ? QStringLiteral("+") : QString();
    // Kept left to right: else the line's direction moves the sign to the
    // number's far side ("50.0%-").
    return korvi::ui::leftToRightRun(sign + QString::number(*delta, 'f', 1) + QStringLiteral("%")) +
           QStringLiteral(" عن متوسط الفترة");
}

// A missing or blank method counts as cash. A code not listed here is shown as its own trimmed,
// lower-case text, so differences in case or outer blanks do not make separate groups in
// paymentBreakdown.
QString paymentLabel(const QJsonValue &method)
{
    const QString text = korvi::json::recordText(method).trimmed().toLower();
    if (text.isEmpty() || text == u"cash" || text == u"cash_on_delivery")
        return QStringLiteral("نقدي");
    if (text == u"credit" || text == u"deferred")
        return QStringLiteral("آجل");
    if (text == u"card")
        return QStringLiteral("بطاقة");
    if (text == u"mixed")
        return QStringLiteral("مختلط");
    return text;
}

// Must accept the same codes as paymentLabel, or a method's name and colour drift apart. Cash,
// blank and unlisted methods share the last colour.
quint32 paymentColor(const QJsonValue &method)
{
    const QString text = korvi::json::recordText(method).trimmed().toLower();
    if (text == u"credit" || text == u"deferred")
        return 0xFFF0A62F;
    if (text == u"card")
        return 0xFF2E8BA6;
    if (text == u"mixed")
        return 0xFF2563EB;
    return 0xFF1F9D75;
}

// Groups by the label and not by the raw code, so "cash", "cash_on_delivery" and sales without a
// method add up in one entry, as do "credit" and "deferred".
QList<ChartValue> paymentBreakdown(const QList<QJsonObject> &sales)
{
    QList<ChartValue> sums;
    for (const QJsonObject &sale : sales) {
        const QString label = paymentLabel(sale.value(QStringLiteral("payment_method")));
        const qint64 total = asInt(sale.value(QStringLiteral("total_iqd")));
        auto found =
            std::find_if(sums.begin(), sums.end(), [&](const ChartValue &v) { return v.label == label; });
        if (found == sums.end())
            sums.append({label, total});
        else
            found->value = saturatingAdd(found->value, total);
    }
    // Sort before cutting, so that the five largest sums remain and not the first five met. The
    // stable sort keeps equal sums in the order in which their methods first appeared.
    std::stable_sort(sums.begin(), sums.end(),
                     [](const ChartValue &a, const ChartValue &b) { return a.value > b.value; });
    if (sums.size() > 5)
        sums.resize(5);
    return sums;
}

// Adds up the sold lines of all sales by product name and returns at most five, the most units
// first and the higher revenue first among equals. The name is the only key: lines with the same
// text form one product, and lines without any name are gathered under one shared placeholder.
QList<TopProduct> topProducts(const QList<QJsonObject> &sales)
{
    QList<TopProduct> products;
    for (const QJsonObject &sale : sales) {
        // Sales whose "items" is not an array, and entries that are not objects, are passed over;
        // the rest of the list still counts.
        const QJsonValue items = sale.value(QStringLiteral("items"));
        if (!items.isArray())
            continue;
        for (const QJsonValue &entry : items.toArray()) {
            if (!entry.isObject())
                continue;
            const QJsonObject line = entry.toObject();
            // The server's lines carry the name as it was when sold.
            QString name = textOf(line.value(QStringLiteral("product_name")), QString());
            if (name.isEmpty())
                name = textOf(line.value(QStringLiteral("product_name_snapshot")), QString());
            if (name.isEmpty())
                name = textOf(line.value(QStringLiteral("name")), QString());
            if (name.isEmpty())
                name = textOf(mapOf(line.value(QStringLiteral("product"))).value(QStringLiteral("name")),
                              QString());
            if (name.isEmpty())
                name = QStringLiteral("مادة غير مسماة");

            const qint64 quantity = asInt(line.value(QStringLiteral("quantity")));
            // A line always counts at least one unit.
            const qint64 counted = quantity > 1 ? quantity : 1;
            // The first total the line holds wins, in the order of the keys, even when it is 0; an
            // optional is used so that a real 0 is not taken for "not found".
            std::optional<qint64> amount;
            for (const QString &key : {QStringLiteral("line_total_iqd"), QStringLiteral("total_iqd"),
                                       QStringLiteral("subtotal_iqd")}) {
                if (holdsValue(line, key)) {
                    amount = asInt(line.value(key));
                    break;
                }
            }
            // Without a stored total the amount is worked out from `counted`, not `quantity`: 3
            // units at 1000 make 3000, and a quantity of 0 at 500 makes 500, in step with the one
            // unit added to the product.
            if (!amount)
                amount = saturatingMultiply(counted, asInt(line.value(QStringLiteral("sale_price_iqd"))));

            auto found = std::find_if(products.begin(), products.end(),
                                      [&](const TopProduct &p) { return p.name == name; });
            if (found == products.end()) {
                products.append({name, counted, *amount});
            } else {
                found->quantity = saturatingAdd(found->quantity, counted);
                found->revenue = saturatingAdd(found->revenue, *amount);
            }
        }
    }
    std::stable_sort(products.begin(), products.end(), [](const TopProduct &a, const TopProduct &b) {
        if (a.quantity != b.quantity)
            return a.quantity > b.quantity;
        return a.revenue > b.revenue;
    });
    if (products.size() > 5)
        products.resize(5);
    return products;
}

// Takes the first four sales and the first two low-stock rows in the snapshot's own order; the
// sort below arranges only those chosen and does not look for newer sales further down the list.
QList<ActivityItem> recentActivity(const DesktopSnapshot &snapshot, const QTimeZone &zone)
{
    QList<ActivityItem> items;
    for (qsizetype i = 0; i < std::min<qsizetype>(4, snapshot.sales.size()); ++i) {
        const QJsonObject &sale = snapshot.sales[i];
        items.append({QStringLiteral("تم تسجيل فاتورة بيع بقيمة ") +
                          iqFormat(asInt(sale.value(QStringLiteral("total_iqd")))),
                      textOf(sale.value(QStringLiteral("customer_name")), QStringLiteral("زبون نقدي")),
                      colors::primary, saleTime(sale, zone)});
    }
    for (qsizetype i = 0; i < std::min<qsizetype>(2, snapshot.lowStock.size()); ++i) {
        const QJsonObject &row = snapshot.lowStock[i];
        items.append(
            {QStringLiteral("تنبيه انخفاض مخزون ") +
                 textOf(row.value(QStringLiteral("product_name")), QStringLiteral("مادة")),
             QStringLiteral("الكمية الحالية ") + plain(asInt(row.value(QStringLiteral("stock_quantity")))),
             colors::lowStock, std::nullopt});
    }
    // Newest first, with items without a time after all that have one. Two items without a time
    // compare as equal, which the ordering rules of the sort require, and the stable sort then
    // keeps their order.
    std::stable_sort(items.begin(), items.end(), [](const ActivityItem &a, const ActivityItem &b) {
        if (a.time && b.time)
            return *a.time > *b.time;
        return a.time.has_value() && !b.time.has_value();
    });
    if (items.size() > 6)
        items.resize(6);
    return items;
}

// Ages are spans of elapsed seconds, not calendar days, and the division drops the remainder: 5400
// s is one hour, 90000 s is one day. From seven full days on, the date in `zone` is shown instead.
QString relativeTime(const std::optional<QDateTime> &time, const QDateTime &now, const QTimeZone &zone)
{
    if (!time)
        return QStringLiteral("—");
    const qint64 seconds = time->secsTo(now);
    // A time ahead of `now`, as when two clocks differ, gives negative seconds and also falls
    // here, so no negative age is shown.
    if (seconds < 60)
        return QStringLiteral("الآن");
    if (seconds < 3600)
        return QStringLiteral("منذ %1 د").arg(seconds / 60);
    if (seconds < 86400)
        return QStringLiteral("منذ %1 س").arg(seconds / 3600);
    if (seconds < 7 * 86400)
        return QStringLiteral("منذ %1 ي").arg(seconds / 86400);
    const QDate date = time->toTimeZone(zone).date();
    return QStringLiteral("%1/%2/%3").arg(date.day()).arg(date.month()).arg(date.year());
}

// Low stock comes first with at most three rows, and expiring items fill up to five in all. Each
// text has its own fallback, so an incomplete record still gives a readable row.
QList<StockAlert> stockAlerts(const DesktopSnapshot &snapshot)
{
    QList<StockAlert> rows;
    for (qsizetype i = 0; i < std::min<qsizetype>(3, snapshot.lowStock.size()); ++i) {
        const QJsonObject &row = snapshot.lowStock[i];
        const qint64 stock = asInt(row.value(QStringLiteral("stock_quantity")));
        rows.append({textOf(row.value(QStringLiteral("product_name")), QStringLiteral("مادة مخزنية")),
                     QStringLiteral("المتوفر %1 من حد %2")
                         .arg(stock)
                         .arg(asInt(row.value(QStringLiteral("minimum_stock_quantity")))),
                     stock > 0 ? QStringLiteral("منخفض") : QStringLiteral("نفد"), colors::lowStock});
    }
    // Places that low stock leaves free pass to the expiring items: three low rows leave room for
    // 2, one row leaves room for 4.
    const qsizetype room = 5 - rows.size();
    for (qsizetype i = 0; i < std::min<qsizetype>(room, snapshot.expiring.size()); ++i) {
        const QJsonObject &row = snapshot.expiring[i];
        rows.append({textOf(row.value(QStringLiteral("product_name")), QStringLiteral("مادة مخزنية")),
                     QStringLiteral("الصلاحية ") +
                         textOf(row.value(QStringLiteral("expiry_date")), QStringLiteral("غير محددة")),
                     QStringLiteral("قريب الانتهاء"), colors::expiring});
    }
    return rows;
}

namespace {

// A count the page knows: its figure, and whether it is only a lower bound.
struct KnownCount
{
    qint64 value = 0;
    // Set when a list stopped at its row limit; countText then adds "+" to the figure.
    bool atLeast = false;
};

// The order of the tests is the rule. A failed read is unknown whatever else is given; an exact
// count beats the cap; the cap beats the length. A list that filled a limit of 100 therefore shows
// "100+", or plain "130" when `whole` holds 130.
std::optional<KnownCount> listCount(bool read, qsizetype length, const std::optional<int> &cap,
                                    std::optional<qint64> whole)
{
    if (!read)
        return std::nullopt;
    if (whole)
        return KnownCount{*whole, false};
    if (cap)
        return KnownCount{*cap, true};
    return KnownCount{length, false};
}

QString countText(const std::optional<KnownCount> &count)
{
    if (!count)
        return QStringLiteral("—");
    return plain(count->value) + (count->atLeast ? QStringLiteral("+") : QString());
}

std::optional<KnownCount> lowStockCount(const DesktopSnapshot &snapshot)
{
    // The dashboard counts the same low-stock rule as the list; its count
    // stands for the list's only when both are of the same moment.
    std::optional<qint64> whole;
    const QJsonObject inventory = mapOf(snapshot.dashboard.value(QStringLiteral("inventory")));
    // When one of these conditions fails, `whole` stays empty and listCount falls back on the cap
    // or the list's length. The contains() test keeps a dashboard without this count from
    // replacing the list's own figure.
    if (snapshot.dashboardRead && snapshot.dashboardSource != FigureSource::KeptServerAnswer &&
        inventory.contains(QStringLiteral("low_stock_count")))
        whole = asInt(inventory.value(QStringLiteral("low_stock_count")));
    return listCount(snapshot.lowStockRead, snapshot.lowStock.size(), snapshot.lowStockCap, whole);
}

std::optional<KnownCount> expiringCount(const DesktopSnapshot &snapshot)
{
    // The dashboard's expiring count looks further ahead than the list.
    return listCount(snapshot.expiringRead, snapshot.expiring.size(), snapshot.expiringCap, std::nullopt);
}

} // namespace

QString lowStockCountText(const DesktopSnapshot &snapshot)
{
    return countText(lowStockCount(snapshot));
}

QString expiringCountText(const DesktopSnapshot &snapshot)
{
    return countText(expiringCount(snapshot));
}

QString stockAlertCountText(const DesktopSnapshot &snapshot)
{
    const std::optional<KnownCount> low = lowStockCount(snapshot);
    const std::optional<KnownCount> expiring = expiringCount(snapshot);
    // Half a sum would look like a full one, so one unknown count makes the total unknown. With
    // both known, one lower bound makes the sum a lower bound: 12 and "50+" give "62+".
    if (!low || !expiring)
        return QStringLiteral("— تنبيهاً يحتاج المتابعة");
    return countText(
               KnownCount{saturatingAdd(low->value, expiring->value), low->atLeast || expiring->atLeast}) +
           QStringLiteral(" تنبيهاً يحتاج المتابعة");
}

// The period's total takes in every sale of the snapshot, dated or not, while today's count and
// total need a day.
DailyFigures dailyFigures(const DesktopSnapshot &snapshot, const QDateTime &now, const QTimeZone &zone)
{
    DailyFigures figures;
    const QDate today = todayIn(now, zone);
    for (const QJsonObject &sale : snapshot.sales) {
        const qint64 total = asInt(sale.value(QStringLiteral("total_iqd")));
        figures.periodTotal = saturatingAdd(figures.periodTotal, total);
        // Compares an optional with a date: an empty optional never equals a date, so undated
        // sales do not count as today's.
        if (saleDay(sale, zone) == today) {
            ++figures.todayCount;
            figures.todayTotal = saturatingAdd(figures.todayTotal, total);
        }
    }
    return figures;
}

QList<Segment> orderSegments(const QJsonObject &dashboard)
{
    const QJsonObject orders = mapOf(dashboard.value(QStringLiteral("orders")));
    auto value = [&](const char *key) { return double(asInt(orders.value(QLatin1String(key)))); };
    return {{QStringLiteral("قيد المعالجة"), value("active_count"), 0xFFF3A52B},
            {QStringLiteral("مكتملة"), value("delivered_count"), 0xFF24AE83},
            {QStringLiteral("ملغاة"), value("cancelled_count"), 0xFFEE5A62}};
}

QString orderTotalText(const QList<Segment> &segments)
{
    double sum = 0;
    for (const Segment &segment : segments)
        sum += segment.value;
    // Segments hold doubles, so the sum is rounded before it is cut to an integer; cutting alone
    // would turn 41.9999 into 41.
    return plain(korvi::json::truncateToInt64(std::round(sum)));
}

QList<Segment> paymentSegments(const QList<ChartValue> &breakdown)
{
    // Colours go by position in the list, not by payment method as in paymentColor, so a method's
    // segment can change colour when its rank changes. The modulus must equal the number of
    // entries in the table.
    static constexpr quint32 cycle[] = {0xFF0E7C73, 0xFF2E8BA6, 0xFFD95C62, 0xFF2563EB, 0xFFF4A340};
    QList<Segment> segments;
    for (qsizetype i = 0; i < breakdown.size(); ++i)
        segments.append({breakdown[i].label, double(breakdown[i].value), cycle[i % 5]});
    return segments;
}

namespace {
// Shared by the two total texts below. Adding through saturatingAdd avoids a plain signed
// addition, whose overflow is undefined in C++.
qint64 sumOf(const QList<ChartValue> &values)
{
    qint64 sum = 0;
    for (const ChartValue &value : values)
        sum = saturatingAdd(sum, value.value);
    return sum;
}
} // namespace

QString paymentTotalText(const QList<ChartValue> &breakdown)
{
    return iqFormat(sumOf(breakdown));
}

QString trendTotalText(const QList<ChartValue> &points)
{
    return iqFormat(sumOf(points));
}

// Builds the tiles in their display order. Main values come from the dashboard answer, while the
// expiring count, the period's number of sales and the comparison come from the snapshot's lists,
// so one tile can show a dash beside a known figure.
QList<Metric> metrics(const DesktopSnapshot &snapshot, const QDateTime &now, const QTimeZone &zone)
{
    const QJsonObject inventory = mapOf(snapshot.dashboard.value(QStringLiteral("inventory")));
    const QJsonObject today = mapOf(snapshot.dashboard.value(QStringLiteral("sales_today")));
    const QJsonObject orders = mapOf(snapshot.dashboard.value(QStringLiteral("orders")));
    auto read = [](const QJsonObject &map, const char *key) { return asInt(map.value(QLatin1String(key))); };

    // A figure the answer does not hold (a dashboard that could not be
    // read, orders the local copy knows nothing of) is unknown, not 0; and
    // the period's total is no stand-in for today's.
    const QString unknown = QStringLiteral("—");
    auto plainOf = [&](const QJsonObject &map, const char *key) {
        return map.contains(QLatin1String(key)) ? plain(read(map, key)) : unknown;
    };
    auto moneyOf = [&](const QJsonObject &map, const char *key) {
        return map.contains(QLatin1String(key)) ? iqFormat(read(map, key)) : unknown;
    };
    // Tells an empty list that was read, shown as 0, from a read that failed, shown as a dash.
    auto lengthOf = [&](bool wasRead, qsizetype length) { return wasRead ? plain(length) : unknown; };
    // The expiring list holds the expired items too (an expiry date up to
    // 60 days ahead): its words say so, beside the inventory's own
    // "expiring soon" and "expired".

    const std::optional<double> delta =
        salesDeltaPercent(salesTrend(snapshot.sales, snapshot.days, now, zone));

    // The initialisers follow the order of Metric's fields, and several neighbours are strings, so
    // a swapped pair would still compile. The last tile counts as positive when there is no
    // comparison, so a missing one is not marked as a fall.
    return {
        {QStringLiteral("قيمة المخزون"), moneyOf(inventory, "stock_value_iqd"),
         QStringLiteral("حسب كلفة الشراء"), QStringLiteral("inventory_2"), 0xFF007F7A,
         QStringLiteral("inventory"),
         QStringLiteral("القيمة البيعية ") + moneyOf(inventory, "sale_value_iqd"), true},
        {QStringLiteral("إجمالي الأصناف"), plainOf(inventory, "items_count"),
         QStringLiteral("صنف مسجل في المخزون"), QStringLiteral("category"), 0xFF2563EB,
         QStringLiteral("inventory"), plainOf(inventory, "active_items_count") + QStringLiteral(" صنف نشط"),
         true},
        {QStringLiteral("الأصناف المنخفضة"), plainOf(inventory, "low_stock_count"),
         QStringLiteral("تحتاج إلى إعادة تزويد"), QStringLiteral("warning_amber"), 0xFFEF4444,
         QStringLiteral("inventory"),
         expiringCountText(snapshot) + QStringLiteral(" منتهية أو قريبة الانتهاء"), false},
        {QStringLiteral("الطلبات النشطة"), plainOf(orders, "active_count"),
         QStringLiteral("قيد المتابعة والتنفيذ"), QStringLiteral("local_shipping"), 0xFFF59E0B,
         QStringLiteral("orders"), plainOf(orders, "delivered_count") + QStringLiteral(" طلب مكتمل"), true},
        {QStringLiteral("فواتير اليوم"), plainOf(today, "count"), QStringLiteral("عملية بيع مسجلة اليوم"),
         QStringLiteral("receipt_long"), 0xFF2E8BA6, QStringLiteral("sales"),
         lengthOf(snapshot.salesRead, snapshot.sales.size()) + QStringLiteral(" خلال الفترة"), true},
        {QStringLiteral("إجمالي المبيعات"), moneyOf(today, "total_iqd"), QStringLiteral("مبيعات اليوم"),
         QStringLiteral("payments"), 0xFF16A34A, QStringLiteral("sales"), deltaText(delta),
         !delta || *delta >= 0},
    };
}

// Shows the first six sales in the order the snapshot holds them, without sorting; positions start
// at 1.
QList<SaleRow> recentSaleRows(const DesktopSnapshot &snapshot, const QDateTime &now, const QTimeZone &zone)
{
    QList<SaleRow> rows;
    for (qsizetype i = 0; i < std::min<qsizetype>(6, snapshot.sales.size()); ++i) {
        const QJsonObject &sale = snapshot.sales[i];
        // "id" stands in only when the "invoice_number" key is absent; a number that is present
        // but blank becomes a dash through textOf.
        const QJsonValue invoice = sale.contains(QStringLiteral("invoice_number"))
                                       ? sale.value(QStringLiteral("invoice_number"))
                                       : sale.value(QStringLiteral("id"));
        rows.append({int(i) + 1, textOf(invoice, QStringLiteral("—")),
                     textOf(sale.value(QStringLiteral("customer_name")), QStringLiteral("زبون نقدي")),
                     iqFormat(asInt(sale.value(QStringLiteral("total_iqd")))),
                     paymentColor(sale.value(QStringLiteral("payment_method"))),
                     relativeTime(saleTime(sale, zone), now, zone)});
    }
    return rows;
}

QString firstName(const QString &userName)
{
    // Static, so the pattern is built once and reused by later calls.
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // SkipEmptyParts is what makes the fallback work: splitting an empty string otherwise yields
    // one empty part, and the list would never be empty.
    const QStringList words = userName.trimmed().split(blanks, Qt::SkipEmptyParts);
    return words.isEmpty() ? userName : words.first();
}

} // namespace korvi::overview
