#pragma once

#include "devserver/dev_store.h"
#include "devserver/http_response.h"
#include "devserver/ordering_store.h"
#include "devserver/route_context.h"
#include "devserver/router.h"

#include <QString>

namespace korvi::devserver {

// Warehouse ordering: the approved warehouses and their offers, the
// pharmacy's cart and checkout, its purchase orders (cancellation, receipt
// confirmation, delivery code), returns, statement and credit status. Each
// route resolves the pharmacy and its right; another pharmacy's cart line,
// order or return is not found (404). Lists page at 20 rows.
//
// With test controls, /__test/ordering: POST {"credit_status": "answer",
// "404" or "405"} sets how the credit-status route answers; GET gives the
// receipt confirmations received, with their photo in base64.
class OrderingRoutes final
{
public:
    explicit OrderingRoutes(DevStore &store);
    OrderingRoutes(const OrderingRoutes &) = delete;
    OrderingRoutes &operator=(const OrderingRoutes &) = delete;

    void addTo(Router &api);
    void addControlTo(Router &control);

private:
    using Handler = HttpResponse (OrderingRoutes::*)(const RouteContext &, qint64);
    void add(Router &api, const QByteArray &method, const QString &path, const QString &permission,
             Handler handler);

    HttpResponse warehouses(const RouteContext &context, qint64 organizationId);
    HttpResponse products(const RouteContext &context, qint64 organizationId);
    HttpResponse cart(const RouteContext &context, qint64 organizationId);
    HttpResponse addCartItem(const RouteContext &context, qint64 organizationId);
    HttpResponse updateCartItem(const RouteContext &context, qint64 organizationId);
    HttpResponse deleteCartItem(const RouteContext &context, qint64 organizationId);
    HttpResponse checkout(const RouteContext &context, qint64 organizationId);
    HttpResponse orders(const RouteContext &context, qint64 organizationId);
    HttpResponse order(const RouteContext &context, qint64 organizationId);
    HttpResponse cancelOrder(const RouteContext &context, qint64 organizationId);
    HttpResponse receiptConfirmation(const RouteContext &context, qint64 organizationId);
    HttpResponse submitReceiptConfirmation(const RouteContext &context, qint64 organizationId);
    HttpResponse deliveryOtp(const RouteContext &context, qint64 organizationId);
    HttpResponse returns(const RouteContext &context, qint64 organizationId);
    HttpResponse createReturn(const RouteContext &context, qint64 organizationId);
    HttpResponse statement(const RouteContext &context, qint64 organizationId);
    HttpResponse creditStatus(const RouteContext &context, qint64 organizationId);

    HttpResponse setControl(const RouteContext &context);
    HttpResponse receivedConfirmations(const RouteContext &context);

    DevStore &m_store;
    OrderingStore m_ordering;
    // "answer", "404" or "405".
    QString m_creditStatusMode = QStringLiteral("answer");
};

} // namespace korvi::devserver
