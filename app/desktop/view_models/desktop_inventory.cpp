/*
 * Turns stock records held as JSON into searchable, sortable rows and summary figures. The readers
 * pull one tolerant value each out of a record, and keysOf runs them once per item when a
 * DesktopInventoryItems is built, leaving two parallel lists in which index i means the same item.
 * A DesktopInventoryView shares that list, fixes today and its expiry limits in its constructor,
 * and from then on tests and sorts the keys by index. The records themselves are touched again
 * only when rows() gathers the result. A view kept past midnight goes on using the day it was
 * built with.
 */
#include "desktop_inventory.h"

#include "app/models/iso_time.h"
#include "app/models/json_readers.h"
#include "app/models/checked_arithmetic.h"

#include <QStringList>

#include <algorithm>

namespace {

QJsonValue member(const QJsonObject &item, QLatin1StringView key)
{
    return item.value(key);
}

// The fields the search looks through, in the order they are joined.
constexpr QLatin1StringView searchedKeys[] = {
    QLatin1StringView("product_name"),    QLatin1StringView("name_ar"),
    QLatin1StringView("scientific_name"), QLatin1StringView("barcode"),
    QLatin1StringView("dosage_form"),     QLatin1StringView("pack_size"),
    QLatin1StringView("shelf_location"),
};

// Ordinal order of the UTF-16 code units, no locale collation.
int compareNames(const QString &left, const QString &right)
{
    return QString::compare(left, right, Qt::CaseSensitive);
}

// Compares instead of subtracting, since the difference of two far-apart 64-bit values could
// overflow and flip the sign.
int compareNumbers(qint64 left, qint64 right)
{
    return left < right ? -1 : (left > right ? 1 : 0);
}

// Items with a date come before items without one, and two items without a date are equal, so the
// name decides between them.
int compareExpiry(const std::optional<QDate> &left, const std::optional<QDate> &right)
{
    if (!left || !right)
        return left ? -1 : (right ? 1 : 0);
    return *left < *right ? -1 : (*left > *right ? 1 : 0);
}

// The last date whose local midnight is not after today's midnight plus
// `days` × 86,400 s.
QDate limitDate(const QDateTime &todayMidnight, int days)
{
    // The cast comes before the multiplication so that a large `days` cannot overflow int. The
    // limit can fall a day short of the calendar: from midnight on 1 October, 30 × 86,400 s across
    // a night when clocks go back an hour ends at 23:00 on 30 October, so the limit is the 30th
    // and not the 31st.
    return todayMidnight.addSecs(qint64(days) * 86400).date();
}

} // namespace

// --- readers ------------------------------------------------------------------

QString inventoryText(const QJsonValue &value)
{
    return korvi::json::recordText(value).trimmed();
}

QString inventoryText(const QJsonValue &value, const QString &fallback)
{
    const QString text = inventoryText(value);
    // The test runs on trimmed text, so a value of blanks only also gives the fallback.
    return text.isEmpty() ? fallback : text;
}

qint64 inventoryInt(const QJsonValue &value)
{
    return korvi::json::asInt(value);
}

std::optional<QDate> inventoryDate(const QJsonValue &value, const QTimeZone &zone)
{
    const QString text = inventoryText(value);
    if (text.isEmpty())
        return std::nullopt;
    return korvi::time::parseIso8601Date(text, zone);
}

QString inventoryStoredName(const QJsonObject &item)
{
    const QJsonValue name = member(item, QLatin1StringView("product_name"));
    // A present but blank product name wins over the Arabic name.
    if (!name.isUndefined() && !name.isNull())
        return inventoryText(name);
    return inventoryText(member(item, QLatin1StringView("name_ar")));
}

QString inventoryProductName(const QJsonObject &item)
{
    // The placeholder is also what keysOf stores as the sort name, so nameless items sort together
    // under that word and not at the top.
    const QString name = inventoryStoredName(item);
    return name.isEmpty() ? QStringLiteral("مادة") : name;
}

qint64 inventoryItemId(const QJsonObject &item)
{
    return inventoryInt(member(item, QLatin1StringView("id")));
}

bool inventoryRequiresReceiptSetup(const QJsonObject &item)
{
    // The flag must be a JSON true; the text "true" or the number 1 does not count. The status is
    // more lenient: it is trimmed and lower-cased, so " Pending " matches.
    return member(item, QLatin1StringView("requires_setup")) == QJsonValue(true) ||
           inventoryText(member(item, QLatin1StringView("setup_status"))).toLower() == u"pending";
}

bool inventoryIsReceiptManaged(const QJsonObject &item)
{
    // An item still waiting for its set-up came from a document even when
    // the server left the flag out.
    return member(item, QLatin1StringView("receipt_managed")) == QJsonValue(true) ||
           inventoryRequiresReceiptSetup(item);
}

// --- choices --------------------------------------------------------------------

const QList<DesktopInventoryFilter> &desktopInventoryFilters()
{
    // Built on the first call and shared afterwards, so the returned reference stays valid. A new
    // enumerator has to be added here by hand, as well as to the label and to matchesFilter.
    static const QList<DesktopInventoryFilter> filters = {
        DesktopInventoryFilter::all,        DesktopInventoryFilter::lowStock,
        DesktopInventoryFilter::outOfStock, DesktopInventoryFilter::expired,
        DesktopInventoryFilter::expiring30, DesktopInventoryFilter::expiring60,
        DesktopInventoryFilter::expiring90,
    };
    return filters;
}

const QList<DesktopInventorySort> &desktopInventorySorts()
{
    static const QList<DesktopInventorySort> sorts = {
        DesktopInventorySort::productName,         DesktopInventorySort::stockAscending,
        DesktopInventorySort::stockDescending,     DesktopInventorySort::expiryAscending,
        DesktopInventorySort::salePriceDescending, DesktopInventorySort::stockValueDescending,
    };
    return sorts;
}

QString desktopInventoryFilterLabel(DesktopInventoryFilter filter)
{
    // There is no default label, so compilers that check enum switches can point out a missing
    // enumerator. A value outside the enum gets an empty label.
    switch (filter) {
    case DesktopInventoryFilter::all:
        return QStringLiteral("الكل");
    case DesktopInventoryFilter::lowStock:
        return QStringLiteral("نواقص");
    case DesktopInventoryFilter::outOfStock:
        return QStringLiteral("نافد");
    case DesktopInventoryFilter::expired:
        return QStringLiteral("منتهي");
    case DesktopInventoryFilter::expiring30:
        return QStringLiteral("ينتهي خلال 30 يوماً");
    case DesktopInventoryFilter::expiring60:
        return QStringLiteral("ينتهي خلال 60 يوماً");
    case DesktopInventoryFilter::expiring90:
        return QStringLiteral("ينتهي خلال 90 يوماً");
    }
    return {};
}

QString desktopInventorySortLabel(DesktopInventorySort sort)
{
    switch (sort) {
    case DesktopInventorySort::productName:
        return QStringLiteral("اسم المادة");
    case DesktopInventorySort::stockAscending:
        return QStringLiteral("الكمية: الأقل أولاً");
    case DesktopInventorySort::stockDescending:
        return QStringLiteral("الكمية: الأعلى أولاً");
    case DesktopInventorySort::expiryAscending:
        return QStringLiteral("الأقرب انتهاءً");
    case DesktopInventorySort::salePriceDescending:
        return QStringLiteral("سعر البيع: الأعلى");
    case DesktopInventorySort::stockValueDescending:
        return QStringLiteral("قيمة المخزون: الأعلى");
    }
    return {};
}

// --- the loaded list -------------------------------------------------------------

DesktopInventoryItemKeys DesktopInventoryItems::keysOf(const QJsonObject &item, const QTimeZone &zone)
{
    DesktopInventoryItemKeys keys;
    keys.id = inventoryItemId(item);
    keys.name = inventoryProductName(item).toLower();
    // An absent field still adds its separator, so a search with a blank
    // can only match across neighbouring fields as they stand.
    QStringList parts;
    // With product_name "Panadol", barcode "123" and the other fields absent, the haystack is
    // "panadol", three spaces, "123" and three more spaces. A search for "panadol 123" with one
    // space therefore misses it, while either word alone finds it.
    for (const QLatin1StringView key : searchedKeys)
        parts.append(inventoryText(item.value(key)));
    keys.haystack = parts.join(QLatin1Char(' ')).toLower();
    keys.stock = inventoryInt(member(item, QLatin1StringView("stock_quantity")));
    keys.alertLevel = inventoryInt(member(item, QLatin1StringView("minimum_stock_quantity")));
    keys.purchasePrice = inventoryInt(member(item, QLatin1StringView("purchase_price_iqd")));
    keys.salePrice = inventoryInt(member(item, QLatin1StringView("sale_price_iqd")));
    // Needs stock and purchasePrice to be set already. 12 units at 1,500 give 18,000.
    keys.stockValue = saturatingMultiply(keys.stock, keys.purchasePrice);
    keys.expiry = inventoryDate(member(item, QLatin1StringView("expiry_date")), zone);
    return keys;
}

DesktopInventoryItems::DesktopInventoryItems(QList<QJsonObject> items, const QTimeZone &zone)
    : m_items(std::move(items))
{
    m_keys.reserve(std::size_t(m_items.size()));
    // Keys are added in item order, which is what lets an index into m_keys address m_items too.
    // std::as_const keeps the loop from detaching the shared QList and copying it.
    for (const QJsonObject &item : std::as_const(m_items))
        m_keys.push_back(keysOf(item, zone));
}

// --- the view ---------------------------------------------------------------------

DesktopInventoryView::DesktopInventoryView(DesktopInventoryFilter filter, const QString &query,
                                           std::shared_ptr<const DesktopInventoryItems> items,
                                           DesktopInventorySort sort, const QDateTime &now,
                                           const QTimeZone &zone)
    : m_filter(filter)
    , m_query(query)
    , m_needle(query.trimmed().toLower())
    , m_items(items ? std::move(items) : std::make_shared<const DesktopInventoryItems>())
    , m_sort(sort)
{
    // The date is taken only after the change to `zone`: 22:30 UTC is already the next day in a
    // zone three hours ahead. A null list has become an empty one by this point, so the other
    // methods use m_items without a check.
    m_today = now.toTimeZone(zone).date();
    // Must come before the three limits, which count from it. Where a clock change skips midnight,
    // startOfDay gives the first moment that exists on that day.
    m_midnight = m_today.startOfDay(zone);
    m_limit30 = limitDate(m_midnight, 30);
    m_limit60 = limitDate(m_midnight, 60);
    m_limit90 = limitDate(m_midnight, 90);
}

// The one `zone` serves both the expiry dates and today, so the two are compared on the same
// calendar.
DesktopInventoryView::DesktopInventoryView(DesktopInventoryFilter filter, const QString &query,
                                           const QList<QJsonObject> &items, DesktopInventorySort sort,
                                           const QDateTime &now, const QTimeZone &zone)
    : DesktopInventoryView(filter, query, std::make_shared<const DesktopInventoryItems>(items, zone), sort,
                           now, zone)
{}

bool DesktopInventoryView::isExpired(const DesktopInventoryItemKeys &keys) const
{
    // An item that expires today is not expired yet; it counts as expiring instead.
    return keys.expiry && *keys.expiry < m_today;
}

bool DesktopInventoryView::isExpiringWithin(const DesktopInventoryItemKeys &keys, int days) const
{
    // Expired items are left out, so no item is both expired and expiring. The ranges nest: an
    // item due in 10 days passes for 30, 60 and 90.
    if (!keys.expiry || *keys.expiry < m_today)
        return false;
    // The three spans used by the filters and metrics() come from the constructor; any other span
    // is worked out on each call.
    const QDate limit = days == 30   ? m_limit30
                        : days == 60 ? m_limit60
                        : days == 90 ? m_limit90
                                     : limitDate(m_midnight, days);
    return *keys.expiry <= limit;
}

bool DesktopInventoryView::matchesFilter(const DesktopInventoryItemKeys &keys) const
{
    switch (m_filter) {
    case DesktopInventoryFilter::all:
        return true;
    case DesktopInventoryFilter::lowStock:
        // Reaching the alert level is enough: stock 5 with level 5 is low, and so is stock 0 with
        // level 0.
        return keys.stock <= keys.alertLevel;
    case DesktopInventoryFilter::outOfStock:
        return keys.stock <= 0;
    case DesktopInventoryFilter::expired:
        return isExpired(keys);
    case DesktopInventoryFilter::expiring30:
        return isExpiringWithin(keys, 30);
    case DesktopInventoryFilter::expiring60:
        return isExpiringWithin(keys, 60);
    case DesktopInventoryFilter::expiring90:
        return isExpiringWithin(keys, 90);
    }
    return false;
}

std::vector<int> DesktopInventoryView::rowIndexes() const
{
    const std::vector<DesktopInventoryItemKeys> &keys = m_items->keys();
    std::vector<int> indexes;
    indexes.reserve(keys.size());
    for (int i = 0; i < int(keys.size()); ++i) {
        const DesktopInventoryItemKeys &item = keys[std::size_t(i)];
        // Needle and haystack are both lower-cased beforehand, so this plain substring test
        // ignores case. An empty needle lets every item through to the filter.
        if (!m_needle.isEmpty() && !item.haystack.contains(m_needle))
            continue;
        if (matchesFilter(item))
            indexes.push_back(i);
    }

    const DesktopInventorySort sort = m_sort;
    // Only the indexes move. The sort is stable, so items equal in both key and name keep their
    // loaded order.
    std::stable_sort(indexes.begin(), indexes.end(), [&keys, sort](int left, int right) {
        const DesktopInventoryItemKeys &a = keys[std::size_t(left)];
        const DesktopInventoryItemKeys &b = keys[std::size_t(right)];
        int order = 0;
        switch (sort) {
        case DesktopInventorySort::productName:
            // Leaves the order at 0, so the name comparison below decides.
            break;
        case DesktopInventorySort::stockAscending:
            order = compareNumbers(a.stock, b.stock);
            break;
        case DesktopInventorySort::stockDescending:
            // Descending order swaps the arguments and does not negate the final result, so ties
            // still run by ascending name: stocks 5 "b", 5 "a" and 9 "c" come out as c, a, b.
            order = compareNumbers(b.stock, a.stock);
            break;
        case DesktopInventorySort::expiryAscending:
            order = compareExpiry(a.expiry, b.expiry);
            break;
        case DesktopInventorySort::salePriceDescending:
            order = compareNumbers(b.salePrice, a.salePrice);
            break;
        case DesktopInventorySort::stockValueDescending:
            order = compareNumbers(b.stockValue, a.stockValue);
            break;
        }
        if (order == 0)
            order = compareNames(a.name, b.name);
        return order < 0;
    });
    return indexes;
}

QList<QJsonObject> DesktopInventoryView::rows() const
{
    const std::vector<int> indexes = rowIndexes();
    QList<QJsonObject> rows;
    rows.reserve(qsizetype(indexes.size()));
    for (const int index : indexes)
        rows.append(m_items->items().at(index));
    return rows;
}

DesktopInventoryMetrics DesktopInventoryView::metrics() const
{
    DesktopInventoryMetrics metrics;
    for (const DesktopInventoryItemKeys &item : m_items->keys()) {
        ++metrics.itemCount;
        metrics.totalUnits = saturatingAdd(metrics.totalUnits, item.stock);
        // The low and out-of-stock tests are independent: stock 0 with level 5 adds to both
        // counts.
        if (item.stock <= item.alertLevel)
            ++metrics.lowStockCount;
        if (item.stock < 1)
            ++metrics.outOfStockCount;
        // Expired and expiring soon exclude each other, with 90 days as the reach of "soon".
        const bool expired = isExpired(item);
        if (expired)
            ++metrics.expiredCount;
        else if (isExpiringWithin(item, 90))
            ++metrics.expiringSoonCount;
        metrics.stockCostIqd = saturatingAdd(metrics.stockCostIqd, item.stockValue);
        // Multiplied here because the keys hold only the value at purchase price. Negative stock
        // lowers both sums.
        metrics.stockSaleValueIqd =
            saturatingAdd(metrics.stockSaleValueIqd, saturatingMultiply(item.stock, item.salePrice));
    }
    return metrics;
}
