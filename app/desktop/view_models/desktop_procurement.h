#pragma once

#include "app/models/ordering_models.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

// The procurement workspace's reading of purchase-order records and its
// view of them: the order rows that pass the search, status filter and
// supplier in the chosen order, the counts and dinar sums of everything
// loaded, and the ranked supplier summaries. Pure: no I/O, no state kept
// between calls.

// --- readers of one order record -------------------------------------------

// The value's text form, trimmed; `fallback` when the key is absent (or
// null) or the trimmed text is empty.
QString procurementText(const QJsonValue &value, const QString &fallback = {});
// The value when it is an object, else an empty record.
QJsonObject procurementMap(const QJsonValue &value);
// The trimmed status, "unknown" when missing or blank.
QString procurementOrderStatus(const QJsonObject &order);
// "submitted", "confirmed", "partially_confirmed", "preparing", "out_for_delivery".
bool procurementIsActiveStatus(const QString &status);
// "cancelled" or "rejected".
bool procurementIsCancelledStatus(const QString &status);
qint64 procurementOrderTotal(const QJsonObject &order);
// The order's `payment_method`, or its invoice's when the order has none;
// "cash" when neither names one.
QString procurementOrderPaymentMethod(const QJsonObject &order);
QString procurementOrderWarehouseName(const QJsonObject &order);
qint64 procurementOrderWarehouseId(const QJsonObject &order);
QString procurementOrderNumber(const QJsonObject &order);
// The first key present of created_at, submitted_at, ordered_at and
// updated_at, in local time. A present key that is not a date gives no date:
// the next key is not consulted.
std::optional<QDateTime> procurementOrderDate(const QJsonObject &order);
// The Arabic word of a status; "غير محدد" for any other.
QString procurementOrderStatusArabic(const QString &status);
// "آجل" for "credit", "نقدي" for "cash", otherwise the method as it is.
QString procurementPaymentLabel(const QString &method);
// The number of the record's `items` when it is a list, else `items_count`.
qint64 procurementOrderItemsCount(const QJsonObject &order);

// --- choices ----------------------------------------------------------------

enum class DesktopProcurementFilter {
    all,
    active,
    submitted,
    preparing,
    outForDelivery,
    delivered,
    cancelled,
    credit,
};

enum class DesktopProcurementSort {
    newest,
    oldest,
    totalDescending,
    totalAscending,
};

// Every value, in the order of the chips and of the drop-down.
QList<DesktopProcurementFilter> desktopProcurementFilters();
QList<DesktopProcurementSort> desktopProcurementSorts();
// The identifier suffix of a filter chip ("outForDelivery").
QString desktopProcurementFilterName(DesktopProcurementFilter filter);

// --- results ----------------------------------------------------------------

// Counts and dinar sums of everything loaded. Sums saturate at the 64-bit
// limits: the figures come from server records and are only shown.
struct DesktopProcurementMetrics
{
    qint64 ordersCount = 0;
    qint64 warehousesCount = 0;
    qint64 activeCount = 0;
    qint64 submittedCount = 0;
    qint64 preparingCount = 0;
    qint64 outForDeliveryCount = 0;
    qint64 deliveredCount = 0;
    qint64 cancelledCount = 0;
    qint64 purchasesTotalIqd = 0;
    qint64 returnsCreditIqd = 0;
    // Unknown when the statement's summary does not state it readably.
    std::optional<qint64> statementBalanceIqd;
    // 0 when the credit answer does not say.
    qint64 creditUsedIqd = 0;
    // Unknown when the credit answer does not say; never above the limit.
    std::optional<qint64> creditAvailableIqd;
};

struct DesktopSupplierSummary
{
    qint64 id = 0;
    QString nameAr;
    qint64 availableProductsCount = 0;
    qint64 ordersCount = 0;
    qint64 activeOrdersCount = 0;
    qint64 purchasesTotalIqd = 0;
};

// One snapshot of the loaded records and the workspace's controls. It holds
// references to the lists, which the caller keeps alive for the view's
// life; every member reads them afresh.
class DesktopProcurementView final
{
public:
    DesktopProcurementView(const QList<QJsonObject> &orders,
                           const QList<korvi::models::WarehouseSummary> &warehouses,
                           const QList<QJsonObject> &returns, const QJsonObject &statement,
                           const QJsonObject &creditStatus, QString search, DesktopProcurementFilter filter,
                           DesktopProcurementSort sort, std::optional<qint64> warehouseId);

    // The orders that pass the supplier, the filter and the search, in the
    // chosen order (a new list each call).
    QList<QJsonObject> rows() const;
    DesktopProcurementMetrics metrics() const;
    // Every supplier, ranked: purchases, then orders, then name.
    QList<DesktopSupplierSummary> suppliers() const;

private:
    const QList<QJsonObject> &m_orders;
    const QList<korvi::models::WarehouseSummary> &m_warehouses;
    const QList<QJsonObject> &m_returns;
    const QJsonObject &m_statement;
    const QJsonObject &m_creditStatus;
    QString m_search;
    DesktopProcurementFilter m_filter;
    DesktopProcurementSort m_sort;
    std::optional<qint64> m_warehouseId;
};
