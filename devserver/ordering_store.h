#pragma once

#include "devserver/http_request.h"
#include "devserver/json_util.h"
#include "devserver/sqlite_database.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace korvi::devserver {

// Statements and records of warehouse ordering, shared by the ordering and
// replenishment routes: the cart, the purchase orders with their invoices,
// the statement and the credit status. Every value is bound.
class OrderingStore final
{
public:
    // Rows a list page holds.
    static constexpr int pageSize = 20;

    explicit OrderingStore(SqliteDatabase &db);

    // A page of `rows` as the ordering lists answer it: "data" with
    // "current_page", "last_page", "per_page" and "total" beside it, or under
    // "meta" when `withMeta`. The page is the query's "page" (1 when absent
    // or unreadable); "per_page" may ask for fewer rows, never more.
    static Json page(const HttpRequest &request, const Json &rows, bool withMeta);

    // {"cart": {...}} of the pharmacy.
    Json cartAnswer(qint64 organizationId);
    // Adds to the line of this offer; the error text when the offer does not
    // exist or has not that much available.
    std::optional<QString> addToCart(qint64 organizationId, qint64 warehouseProductId, qint64 quantity);
    // The cart line, when it is this pharmacy's.
    std::optional<qint64> cartLineQuantityLimit(qint64 organizationId, qint64 cartItemId);
    void setCartQuantity(qint64 cartItemId, qint64 quantity);
    void deleteCartLine(qint64 cartItemId);
    // One order per warehouse of the cart; the created orders' ids. Empty
    // when the cart is.
    QList<qint64> checkout(qint64 organizationId, qint64 userId, const QString &paymentMethod,
                           const QDateTime &now);

    // Orders newest first.
    QList<qint64> orderIds(qint64 organizationId);
    // The order of this pharmacy, as its record; none for another pharmacy's.
    std::optional<Json> order(qint64 organizationId, qint64 orderId, const QDateTime &now);
    void setOrderStatus(qint64 orderId, const QString &status, const QDateTime &now);

    struct CreditPolicy
    {
        bool enabled = false;
        bool suspended = false;
        qint64 limitIqd = 0;
        qint64 dueDays = 0;
    };
    CreditPolicy creditPolicy(qint64 organizationId);
    Json statement(qint64 organizationId);
    // {"policy", "open_invoices"}, computed as the client's compatibility
    // record would be from the same statement and orders.
    Json creditStatus(qint64 organizationId, const QDateTime &now);
    void addStatementEntry(qint64 organizationId, const QDateTime &at, const QString &descriptionAr,
                           const QString &entryType, const QString &documentNumber, qint64 debitIqd,
                           qint64 creditIqd);

    // The offer as catalogue rows show it; none when there is no such offer.
    std::optional<Json> warehouseProduct(qint64 warehouseProductId);
    Json warehouseRecord(qint64 warehouseId);

private:
    SqliteDatabase &m_db;
};

} // namespace korvi::devserver
