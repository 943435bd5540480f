/*
 * Reads purchase orders held as JSON and derives from them the order list, the headline figures
 * and a ranking of suppliers. The small readers settle which field of an order counts and what
 * stands in when it is missing, and the view's three methods build on them so that they agree on
 * status, total and warehouse. rows() applies the warehouse choice, the filter and the search
 * before sorting, while metrics() and suppliers() go over the full lists whatever is chosen.
 * Statuses are compared as exact lower-case words, so the two status predicates decide what counts
 * as active and what is left out of the purchase sums.
 */
#include "desktop_procurement.h"

#include "app/desktop/view_models/pharmacy_finance_answers.h"
#include "app/models/checked_arithmetic.h"
#include "app/models/iso_time.h"
#include "app/models/json_readers.h"

#include <QHash>
#include <QJsonArray>
#include <QTimeZone>

#include <algorithm>
#include <numeric>
#include <vector>

using korvi::models::WarehouseSummary;

using korvi::json::firstPresent;
using korvi::json::isAbsent;

namespace {

// Takes the status already read by the caller, which needs it again for the search text. The order
// itself is used only for the payment method.
bool keeps(DesktopProcurementFilter filter, const QString &status, const QJsonObject &order)
{
    switch (filter) {
    case DesktopProcurementFilter::all:
        return true;
    case DesktopProcurementFilter::active:
        return procurementIsActiveStatus(status);
    case DesktopProcurementFilter::submitted:
        return status == u"submitted";
    case DesktopProcurementFilter::preparing:
        // This choice groups three statuses, whereas preparingCount in metrics() counts
        // "preparing" alone, so the list can be longer than that figure.
        return status == u"confirmed" || status == u"partially_confirmed" || status == u"preparing";
    case DesktopProcurementFilter::outForDelivery:
        return status == u"out_for_delivery";
    case DesktopProcurementFilter::delivered:
        return status == u"delivered";
    case DesktopProcurementFilter::cancelled:
        return procurementIsCancelledStatus(status);
    case DesktopProcurementFilter::credit:
        // Looks at the payment method alone, so a cancelled or delivered credit order is kept too.
        return procurementOrderPaymentMethod(order) == u"credit";
    }
    return true;
}

// Chronological; 0 when neither has a date, 1 when only `a` lacks one.
int compareDates(const std::optional<qint64> &a, const std::optional<qint64> &b)
{
    // Two orders without a date must compare equal, or the sort would not have a consistent order
    // to work with.
    if (!a && !b)
        return 0;
    if (!a)
        return 1;
    if (!b)
        return -1;
    return *a < *b ? -1 : (*b < *a ? 1 : 0);
}

// The order's time from the first present date key, a wall time read in
// `zone`; none when that key holds no date.
std::optional<QDateTime> orderTime(const QJsonObject &order, const QTimeZone &zone)
{
    // Only the first present key is tried: if created_at holds text that is no date, the order has
    // no time even when updated_at is good.
    const QJsonValue value = firstPresent(order, {"created_at", "submitted_at", "ordered_at", "updated_at"});
    const QString text = procurementText(value);
    if (text.isEmpty())
        return std::nullopt;
    std::optional<QDateTime> date = korvi::time::parseIso8601(text, zone);
    // Both an empty result and an invalid QDateTime end as no date, so callers need to test only
    // the optional.
    if (!date || !date->isValid())
        return std::nullopt;
    return date;
}

// One supplier while its orders are gathered.
struct MutableSupplierSummary
{
    DesktopSupplierSummary summary;

    DesktopSupplierSummary freeze() const { return summary; }
};

} // namespace

QString procurementText(const QJsonValue &value, const QString &fallback)
{
    // The fallback is used in two cases: here for an absent value, and below for text that is
    // empty once trimmed.
    if (isAbsent(value))
        return fallback;
    const QString text = korvi::json::recordText(value).trimmed();
    return text.isEmpty() ? fallback : text;
}

QJsonObject procurementMap(const QJsonValue &value)
{
    // Anything but an object becomes an empty one, so a lookup chained onto the result just finds
    // nothing and needs no check of its own.
    return value.isObject() ? value.toObject() : QJsonObject();
}

QString procurementOrderStatus(const QJsonObject &order)
{
    // "unknown" is neither active nor cancelled, so an order without a status still adds to the
    // purchase sums. The text is trimmed but keeps its case: "Submitted" would match none of the
    // known statuses.
    return procurementText(order.value(QLatin1String("status")), QStringLiteral("unknown"));
}

bool procurementIsActiveStatus(const QString &status)
{
    // "delivered" is left out because such an order is finished, and the cancelled statuses have
    // their own test. suppliers() and metrics() both count through this function, so a new status
    // belongs here first.
    return status == u"submitted" || status == u"confirmed" || status == u"partially_confirmed" ||
           status == u"preparing" || status == u"out_for_delivery";
}

bool procurementIsCancelledStatus(const QString &status)
{
    return status == u"cancelled" || status == u"rejected";
}

qint64 procurementOrderTotal(const QJsonObject &order)
{
    return korvi::json::asInt(order.value(QLatin1String("total_iqd")));
}

QString procurementOrderPaymentMethod(const QJsonObject &order)
{
    const QJsonValue own = order.value(QLatin1String("payment_method"));
    // The order's own method wins, and the invoice is asked only when that is absent. The fallback
    // "cash" is applied last, to whichever value was chosen.
    const QJsonValue method =
        isAbsent(own)
            ? procurementMap(order.value(QLatin1String("invoice"))).value(QLatin1String("payment_method"))
            : own;
    return procurementText(method, QStringLiteral("cash"));
}

QString procurementOrderWarehouseName(const QJsonObject &order)
{
    // The name inside the nested warehouse object wins over the flat field, the same precedence as
    // for the id below, so that name and id come from the same place when both forms are sent.
    const QJsonValue nested =
        procurementMap(order.value(QLatin1String("warehouse"))).value(QLatin1String("name_ar"));
    return procurementText(isAbsent(nested) ? order.value(QLatin1String("warehouse_name_ar")) : nested,
                           QStringLiteral("مذخر غير محدد"));
}

qint64 procurementOrderWarehouseId(const QJsonObject &order)
{
    const QJsonValue nested =
        procurementMap(order.value(QLatin1String("warehouse"))).value(QLatin1String("id"));
    // Reads 0 when neither form holds an id. suppliers() relies on this to skip such orders.
    return korvi::json::asInt(isAbsent(nested) ? order.value(QLatin1String("warehouse_id")) : nested);
}

QString procurementOrderNumber(const QJsonObject &order)
{
    return procurementText(order.value(QLatin1String("order_number")), QStringLiteral("طلب بدون رقم"));
}

std::optional<QDateTime> procurementOrderDate(const QJsonObject &order)
{
    std::optional<QDateTime> date = orderTime(order, QTimeZone::systemTimeZone());
    if (!date)
        return std::nullopt;
    // A time sent with an offset is turned into this machine's local time. rows() skips this step,
    // since it sorts by the instant, which the change of zone does not alter.
    return date->toLocalTime();
}

QString procurementOrderStatusArabic(const QString &status)
{
    // Built once and then only read. These words are also part of the text that rows() searches,
    // so rewording one changes what a search finds. A status not listed gets the general word
    // below.
    static const QHash<QString, QString> words = {
        {QStringLiteral("submitted"), QStringLiteral("تم الإرسال")},
        {QStringLiteral("confirmed"), QStringLiteral("مؤكد")},
        {QStringLiteral("partially_confirmed"), QStringLiteral("مؤكد جزئياً")},
        {QStringLiteral("preparing"), QStringLiteral("قيد التجهيز")},
        {QStringLiteral("out_for_delivery"), QStringLiteral("في الطريق")},
        {QStringLiteral("delivered"), QStringLiteral("تم التسليم")},
        {QStringLiteral("cancelled"), QStringLiteral("ملغي")},
        {QStringLiteral("rejected"), QStringLiteral("مرفوض")},
    };
    return words.value(status, QStringLiteral("غير محدد"));
}

QString procurementPaymentLabel(const QString &method)
{
    if (method == u"credit")
        return QStringLiteral("آجل");
    if (method == u"cash")
        return QStringLiteral("نقدي");
    // A method without a label of its own is shown as it was received, not hidden.
    return method;
}

qint64 procurementOrderItemsCount(const QJsonObject &order)
{
    const QJsonValue items = order.value(QLatin1String("items"));
    // An array wins over the count even when it is empty: "items" as [] with items_count 5 gives
    // 0. It counts the lines of the order, not the units in them.
    if (items.isArray())
        return items.toArray().size();
    return korvi::json::asInt(order.value(QLatin1String("items_count")));
}

QList<DesktopProcurementFilter> desktopProcurementFilters()
{
    // Unlike the switches over this enum, the list cannot be checked by the compiler, so a new
    // filter has to be added here by hand to be offered.
    return {DesktopProcurementFilter::all,
            DesktopProcurementFilter::active,
            DesktopProcurementFilter::submitted,
            DesktopProcurementFilter::preparing,
            DesktopProcurementFilter::outForDelivery,
            DesktopProcurementFilter::delivered,
            DesktopProcurementFilter::cancelled,
            DesktopProcurementFilter::credit};
}

QList<DesktopProcurementSort> desktopProcurementSorts()
{
    return {DesktopProcurementSort::newest, DesktopProcurementSort::oldest,
            DesktopProcurementSort::totalDescending, DesktopProcurementSort::totalAscending};
}

QString desktopProcurementFilterName(DesktopProcurementFilter filter)
{
    // Follows the spelling of the enumerators, so "outForDelivery" here is not the status word
    // "out_for_delivery".
    switch (filter) {
    case DesktopProcurementFilter::all:
        return QStringLiteral("all");
    case DesktopProcurementFilter::active:
        return QStringLiteral("active");
    case DesktopProcurementFilter::submitted:
        return QStringLiteral("submitted");
    case DesktopProcurementFilter::preparing:
        return QStringLiteral("preparing");
    case DesktopProcurementFilter::outForDelivery:
        return QStringLiteral("outForDelivery");
    case DesktopProcurementFilter::delivered:
        return QStringLiteral("delivered");
    case DesktopProcurementFilter::cancelled:
        return QStringLiteral("cancelled");
    case DesktopProcurementFilter::credit:
        return QStringLiteral("credit");
    }
    // A value outside the enum is named "all", which agrees with keeps(), where such a value lets
    // every order through.
    return QStringLiteral("all");
}

// An unset warehouseId means orders of every warehouse. The search is stored as typed; rows() does
// the trimming and lower-casing.
DesktopProcurementView::DesktopProcurementView(const QList<QJsonObject> &orders,
                                               const QList<WarehouseSummary> &warehouses,
                                               const QList<QJsonObject> &returns,
                                               const QJsonObject &statement, const QJsonObject &creditStatus,
                                               QString search, DesktopProcurementFilter filter,
                                               DesktopProcurementSort sort, std::optional<qint64> warehouseId)
    : m_orders(orders)
    , m_warehouses(warehouses)
    , m_returns(returns)
    , m_statement(statement)
    , m_creditStatus(creditStatus)
    , m_search(std::move(search))
    , m_filter(filter)
    , m_sort(sort)
    , m_warehouseId(warehouseId)
{}

QList<QJsonObject> DesktopProcurementView::rows() const
{
    const QString query = m_search.trimmed().toLower();
    // Decides which of the two sort keys is filled below. The other one stays empty or 0 and is
    // never compared.
    const bool byDate = m_sort == DesktopProcurementSort::newest || m_sort == DesktopProcurementSort::oldest;

    // The sort key of each kept order is read once, not at every comparison:
    // its instant (the order of local times is the order of instants) or its
    // total. The zone is looked up once, not for every order.
    struct Kept
    {
        // The position in m_orders, so that sorting moves these small entries and not whole JSON
        // objects.
        qsizetype index;
        std::optional<qint64> date;
        qint64 total;
    };
    const QTimeZone zone = QTimeZone::systemTimeZone();
    std::vector<Kept> kept;
    kept.reserve(static_cast<size_t>(m_orders.size()));
    for (qsizetype i = 0; i < m_orders.size(); ++i) {
        const QJsonObject &order = m_orders.at(i);
        // An order without a warehouse id reads as 0 and so drops out once a real warehouse is
        // chosen.
        if (m_warehouseId && procurementOrderWarehouseId(order) != *m_warehouseId)
            continue;
        const QString status = procurementOrderStatus(order);
        if (!keeps(m_filter, status, order))
            continue;
        if (!query.isEmpty()) {
            // Searches the Arabic word for the status but the raw payment method, so "credit"
            // finds credit orders by their method. Number, name, status and method are joined by
            // single blanks, and a query may run across two neighbours.
            const QString haystack = procurementOrderNumber(order) + QLatin1Char(' ') +
                                     procurementOrderWarehouseName(order) + QLatin1Char(' ') +
                                     procurementOrderStatusArabic(status) + QLatin1Char(' ') +
                                     procurementOrderPaymentMethod(order);
            if (!haystack.toLower().contains(query))
                continue;
        }
        std::optional<qint64> instant;
        if (byDate) {
            // An order without a readable time keeps an empty key and stays in the list; only its
            // place is affected.
            if (const std::optional<QDateTime> time = orderTime(order, zone))
                instant = time->toMSecsSinceEpoch();
        }
        kept.push_back({i, instant, byDate ? 0 : procurementOrderTotal(order)});
    }

    // Each sort is stable, so orders with equal keys stay in the sequence in which they were
    // loaded.
    switch (m_sort) {
    case DesktopProcurementSort::newest:
        // The arguments are swapped to reverse the order, which also reverses the place of undated
        // orders: they come first here and last under oldest.
        std::stable_sort(kept.begin(), kept.end(),
                         [](const Kept &a, const Kept &b) { return compareDates(b.date, a.date) < 0; });
        break;
    case DesktopProcurementSort::oldest:
        std::stable_sort(kept.begin(), kept.end(),
                         [](const Kept &a, const Kept &b) { return compareDates(a.date, b.date) < 0; });
        break;
    case DesktopProcurementSort::totalDescending:
        std::stable_sort(kept.begin(), kept.end(),
                         [](const Kept &a, const Kept &b) { return a.total > b.total; });
        break;
    case DesktopProcurementSort::totalAscending:
        std::stable_sort(kept.begin(), kept.end(),
                         [](const Kept &a, const Kept &b) { return a.total < b.total; });
        break;
    }

    QList<QJsonObject> rows;
    rows.reserve(static_cast<qsizetype>(kept.size()));
    for (const Kept &entry : kept)
        rows.append(m_orders.at(entry.index));
    return rows;
}

DesktopProcurementMetrics DesktopProcurementView::metrics() const
{
    DesktopProcurementMetrics metrics;
    // The counts and sums cover every order given to the view, not just those that pass the
    // search, the filter or the warehouse choice.
    metrics.ordersCount = m_orders.size();
    metrics.warehousesCount = m_warehouses.size();
    for (const QJsonObject &order : m_orders) {
        const QString status = procurementOrderStatus(order);
        // Active overlaps with the counts below: a submitted order adds to both, while a confirmed
        // one adds to the active count alone.
        if (procurementIsActiveStatus(status))
            ++metrics.activeCount;
        if (status == u"submitted")
            ++metrics.submittedCount;
        else if (status == u"preparing")
            ++metrics.preparingCount;
        else if (status == u"out_for_delivery")
            ++metrics.outForDeliveryCount;
        else if (status == u"delivered")
            ++metrics.deliveredCount;
        // Every order that is not cancelled or rejected counts as a purchase, delivered or not,
        // including one with an unknown status.
        if (procurementIsCancelledStatus(status))
            ++metrics.cancelledCount;
        else
            metrics.purchasesTotalIqd =
                saturatingAdd(metrics.purchasesTotalIqd, procurementOrderTotal(order));
    }
    for (const QJsonObject &returned : m_returns)
        metrics.returnsCreditIqd = saturatingAdd(
            metrics.returnsCreditIqd, korvi::json::asInt(returned.value(QLatin1String("total_credit_iqd"))));
    // A missing or malformed summary becomes an empty object, so the balance is then read from an
    // absent value.
    metrics.statementBalanceIqd = korvi::json::moneyValue(
        procurementMap(m_statement.value(QLatin1String("summary"))).value(QLatin1String("balance")));

    // The credit figures as the finance page reads them; what is left to
    // buy on credit is never more than the limit.
    const PharmacyCreditData credit = PharmacyCreditData::read(m_creditStatus);
    metrics.creditUsedIqd = credit.usedIqd.value_or(0);
    // Without an available figure the metric keeps its initial value. Available 900,000 with a
    // limit of 500,000 gives 500,000; a negative limit is taken as 0 before the comparison; with
    // no limit the available figure stands as it is.
    if (credit.availableIqd)
        metrics.creditAvailableIqd =
            credit.limitIqd ? std::min(*credit.availableIqd, std::max<qint64>(*credit.limitIqd, 0))
                            : *credit.availableIqd;
    return metrics;
}

QList<DesktopSupplierSummary> DesktopProcurementView::suppliers() const
{
    // Keyed by warehouse id, in the order the ids first appear.
    std::vector<MutableSupplierSummary> entries;
    // Holds indexes into entries, not pointers, because push_back may move the elements to new
    // memory.
    QHash<qint64, size_t> positions;
    // Finds the entry for an id or appends one. makeName runs only when the id is new, so the
    // first source to mention a supplier names it. The returned reference is good only until the
    // next call, which may grow the vector.
    const auto entryFor = [&](qint64 id, const auto &makeName) -> MutableSupplierSummary & {
        const auto found = positions.constFind(id);
        if (found != positions.constEnd())
            return entries[*found];
        // Must come before push_back: the size at this moment is the index the new entry will get,
        // 0 for the first.
        positions.insert(id, entries.size());
        entries.push_back({DesktopSupplierSummary{id, makeName(), 0, 0, 0, 0}});
        return entries.back();
    };

    for (const WarehouseSummary &warehouse : m_warehouses) {
        // This loop has to run before the orders are counted, since the assignment below sets the
        // counts and the total back to 0.
        MutableSupplierSummary &entry = entryFor(warehouse.id, [&] { return warehouse.nameAr; });
        // A later duplicate of an id replaces the earlier one.
        entry.summary = {warehouse.id, warehouse.nameAr, warehouse.availableProductsCount, 0, 0, 0};
    }
    for (const QJsonObject &order : m_orders) {
        const qint64 id = procurementOrderWarehouseId(order);
        // Ids start at 1 here; a missing id reads as 0 and would otherwise gather unrelated orders
        // under one supplier.
        if (id < 1)
            continue;
        // A supplier missing from the warehouse list is added under the name in its first order,
        // with 0 available products. Names in later orders are ignored.
        DesktopSupplierSummary &summary =
            entryFor(id, [&] { return procurementOrderWarehouseName(order); }).summary;
        const QString status = procurementOrderStatus(order);
        // Every order counts here, even a cancelled one, whereas the total below leaves cancelled
        // and rejected orders out. One delivered order of 40,000 and one cancelled of 10,000 give
        // 2 orders and 40,000.
        ++summary.ordersCount;
        if (procurementIsActiveStatus(status))
            ++summary.activeOrdersCount;
        if (!procurementIsCancelledStatus(status))
            summary.purchasesTotalIqd =
                saturatingAdd(summary.purchasesTotalIqd, procurementOrderTotal(order));
    }
    for (const QJsonObject &returned : m_returns) {
        const QJsonObject warehouse = procurementMap(returned.value(QLatin1String("warehouse")));
        const QJsonValue nested = warehouse.value(QLatin1String("id"));
        const qint64 id =
            korvi::json::asInt(isAbsent(nested) ? returned.value(QLatin1String("warehouse_id")) : nested);
        if (id < 1)
            continue;
        // The result is dropped on purpose: a return only makes sure that its supplier is listed.
        // It adds no order and takes nothing off the purchase total.
        entryFor(id, [&] {
            return procurementText(warehouse.value(QLatin1String("name_ar")),
                                   QStringLiteral("مذخر غير محدد"));
        });
    }

    QList<DesktopSupplierSummary> ranked;
    ranked.reserve(static_cast<qsizetype>(entries.size()));
    for (const MutableSupplierSummary &entry : entries)
        ranked.append(entry.freeze());
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const DesktopSupplierSummary &a, const DesktopSupplierSummary &b) {
                         // Highest purchases first, then most orders, then name. Totals of 500,000
                         // with 2 orders, 500,000 with 3 and 900,000 with 1 rank as the third, the
                         // second, the first. Suppliers equal in all three keep the order in which
                         // they were found.
                         if (a.purchasesTotalIqd != b.purchasesTotalIqd)
                             return a.purchasesTotalIqd > b.purchasesTotalIqd;
                         if (a.ordersCount != b.ordersCount)
                             return a.ordersCount > b.ordersCount;
                         // UTF-16 code units, as QString compares by default.
                         return a.nameAr < b.nameAr;
                     });
    return ranked;
}
