#pragma once

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QTimeZone>

#include <memory>
#include <optional>
#include <vector>

// The inventory workspace's reading of stock items and its view of them:
// the rows that pass the search and the filter in the chosen order, and the
// counts and values of the whole loaded list.

// --- readers of an item map -------------------------------------------------

// A value's text, trimmed; "" for null and absent values.
QString inventoryText(const QJsonValue &value);
// inventoryText, or `fallback` when that is empty.
QString inventoryText(const QJsonValue &value, const QString &fallback);
// The lenient integer of server records (an integer, a number truncated, an
// integer text with an optional sign or "0x"); anything else reads 0.
qint64 inventoryInt(const QJsonValue &value);
// The calendar date of an ISO-8601 date or time (the dashes may be left
// out). A time with "Z" or an offset gives its UTC date, any other its date
// as written in `zone`. Blank, day-first and impossible dates (month 13,
// 30 February) give no date.
std::optional<QDate> inventoryDate(const QJsonValue &value,
                                   const QTimeZone &zone = QTimeZone::systemTimeZone());
// `product_name` when the key holds a value that is not null, else
// `name_ar`; "مادة" when that text is blank.
QString inventoryProductName(const QJsonObject &item);
// The name as the CSV writes it: the same choice, but blank stays blank.
QString inventoryStoredName(const QJsonObject &item);
qint64 inventoryItemId(const QJsonObject &item);
// Items brought in by a supplier delivery document that still wait for
// their set-up (a sale price and a shelf) before they may be sold.
bool inventoryRequiresReceiptSetup(const QJsonObject &item);
bool inventoryIsReceiptManaged(const QJsonObject &item);

// --- choices ----------------------------------------------------------------

enum class DesktopInventoryFilter {
    all,
    lowStock,
    outOfStock,
    expired,
    expiring30,
    expiring60,
    expiring90,
};

enum class DesktopInventorySort {
    productName,
    stockAscending,
    stockDescending,
    expiryAscending,
    salePriceDescending,
    stockValueDescending,
};

// Every value in menu order.
const QList<DesktopInventoryFilter> &desktopInventoryFilters();
const QList<DesktopInventorySort> &desktopInventorySorts();
// The label of the menus and of the printed view.
QString desktopInventoryFilterLabel(DesktopInventoryFilter filter);
QString desktopInventorySortLabel(DesktopInventorySort sort);

// Counts and sums over every loaded item, whatever the search and filter.
// Sums and stock × price saturate at the 64-bit limits: the figures come
// from server records, and a damaged one must not overflow.
struct DesktopInventoryMetrics
{
    qint64 itemCount = 0;
    qint64 totalUnits = 0;
    qint64 lowStockCount = 0;
    qint64 outOfStockCount = 0;
    qint64 expiredCount = 0;
    qint64 expiringSoonCount = 0;
    qint64 stockCostIqd = 0;
    qint64 stockSaleValueIqd = 0;

    bool operator==(const DesktopInventoryMetrics &) const = default;
};

// What the view compares of one item, read once when a list is loaded so
// that a keystroke only compares and sorts.
struct DesktopInventoryItemKeys
{
    qint64 id = 0;
    QString name;     // inventoryProductName, lower-cased
    QString haystack; // the searched fields joined by one space, lower-cased
    qint64 stock = 0;
    qint64 alertLevel = 0;
    qint64 purchasePrice = 0;
    qint64 salePrice = 0;
    qint64 stockValue = 0; // stock × purchase price, saturated
    std::optional<QDate> expiry;
};

// A loaded list with the keys of each item. Immutable once built; views of
// the same load share it.
class DesktopInventoryItems final
{
public:
    DesktopInventoryItems() = default;
    explicit DesktopInventoryItems(QList<QJsonObject> items,
                                   const QTimeZone &zone = QTimeZone::systemTimeZone());

    const QList<QJsonObject> &items() const { return m_items; }
    const std::vector<DesktopInventoryItemKeys> &keys() const { return m_keys; }
    qsizetype size() const { return m_items.size(); }

    static DesktopInventoryItemKeys keysOf(const QJsonObject &item, const QTimeZone &zone);

private:
    QList<QJsonObject> m_items;
    std::vector<DesktopInventoryItemKeys> m_keys;
};

// The rows and counts of one moment: built, read and dropped. "Today" is
// the local date of `now` in `zone`.
class DesktopInventoryView final
{
public:
    DesktopInventoryView(DesktopInventoryFilter filter, const QString &query,
                         std::shared_ptr<const DesktopInventoryItems> items, DesktopInventorySort sort,
                         const QDateTime &now = QDateTime::currentDateTime(),
                         const QTimeZone &zone = QTimeZone::systemTimeZone());
    // Reads the keys of `items` here; for one-off views and tests.
    DesktopInventoryView(DesktopInventoryFilter filter, const QString &query, const QList<QJsonObject> &items,
                         DesktopInventorySort sort, const QDateTime &now = QDateTime::currentDateTime(),
                         const QTimeZone &zone = QTimeZone::systemTimeZone());

    DesktopInventoryFilter filter() const { return m_filter; }
    DesktopInventorySort sort() const { return m_sort; }
    const QString &query() const { return m_query; }
    QDate today() const { return m_today; }
    const QList<QJsonObject> &items() const { return m_items->items(); }

    // Indexes into items() of the rows, in display order.
    std::vector<int> rowIndexes() const;
    QList<QJsonObject> rows() const;
    DesktopInventoryMetrics metrics() const;

    bool isExpired(const DesktopInventoryItemKeys &keys) const;
    bool isExpiringWithin(const DesktopInventoryItemKeys &keys, int days) const;
    bool matchesFilter(const DesktopInventoryItemKeys &keys) const;

private:
    DesktopInventoryFilter m_filter;
    QString m_query;
    QString m_needle;
    std::shared_ptr<const DesktopInventoryItems> m_items;
    DesktopInventorySort m_sort;
    QDate m_today;
    QDateTime m_midnight;
    // The last expiry date inside 30, 60 and 90 days: today's midnight plus
    // that many times 86,400 s, whose local date may differ from the
    // calendar's where the clocks change.
    QDate m_limit30;
    QDate m_limit60;
    QDate m_limit90;
};
