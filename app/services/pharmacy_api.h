#pragma once

#include "app/models/ordering_models.h"
#include "app/services/transport/api_request_pipeline.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace korvi::offline {
class ActiveScopeAccess;
}
namespace korvi::platform {
class SecureStore;
}

namespace korvi::services {

// Named arguments of PharmacyApi::creditStatus: data the caller already
// holds, used instead of fetching them when the compatibility path is taken.
struct PharmacyCreditFallbacks
{
    std::optional<QList<QJsonObject>> orders;
    std::optional<QJsonObject> statement;
};

// Named arguments of PharmacyApi::submitReceiptConfirmation.
struct ReceiptConfirmation
{
    // "accepted" or "reported".
    QString status;
    std::optional<QString> issueType;
    std::optional<QString> notes;
    // A file on this device sent as the "photo" part.
    std::optional<QString> photoPath;
};

// The pharmacy's ordering client: the approved warehouses and their
// products, the order cart kept on the server, the orders with their
// cancellation, receipt confirmation and delivery code, the returns to
// warehouses, the statement and the credit status.
//
// Requests run inside the active scope, are refused unsent while the server
// is known to be unreachable (503), read in 8 s and write in 12 s, and are
// never sent twice. Failures are ApiException with the final Arabic text,
// the active scope's OfflineScopeTransitionException, and
// korvi::json::FormatError for a record of the wrong shape. The client adds
// no rights check of its own: the server refuses what the user may not do.
class PharmacyApi final
{
public:
    // The process's runtime (OfflineRuntime::instance()) and its secure store.
    PharmacyApi();
    // `scope` and `secureStore` must outlive the client.
    PharmacyApi(offline::ActiveScopeAccess &scope, platform::SecureStore &secureStore);
    Q_DISABLE_COPY_MOVE(PharmacyApi)

    // See ApiRequestPipeline::setApiBase.
    bool setApiBase(const QUrl &apiBase);
    // Reads still in flight when `owner` is destroyed are aborted (see
    // ApiRequestPipeline::abandonWith); writes run to their end.
    void abandonWith(QObject *owner);

    // --- cart, catalogue and warehouses -------------------------------------
    QCoro::Task<models::CartState> getCart(qint64 pharmacyId);
    QCoro::Task<models::CartState> addItem(qint64 pharmacyId, qint64 warehouseProductId);
    QCoro::Task<models::CartState> updateItem(qint64 cartItemId, qint64 quantity);
    QCoro::Task<models::CartState> deleteItem(qint64 cartItemId);
    // The orders created, one per warehouse of the cart. `paymentMethod` is
    // "cash" or "credit".
    QCoro::Task<QList<QJsonObject>> checkout(QString paymentMethod, qint64 pharmacyId);
    // Every page; "q" only when the trimmed search is not empty.
    QCoro::Task<QList<models::CatalogItem>> listProducts(QString search,
                                                         std::optional<qint64> warehouseId = std::nullopt);
    QCoro::Task<QList<models::WarehouseSummary>> listWarehouses(QString query = {});

    // --- orders, returns and finance ---------------------------------------
    QCoro::Task<QList<QJsonObject>> orders();
    // The orders whose "status" is exactly "delivered".
    QCoro::Task<QList<QJsonObject>> deliveredOrders();
    QCoro::Task<QJsonObject> order(qint64 orderId);
    QCoro::Task<> cancelOrder(qint64 orderId);
    QCoro::Task<QJsonObject> receiptConfirmation(qint64 orderId);
    // A multipart POST with a new "client_operation_id" on every call, so a
    // repeated confirmation is a new operation for the server. A missing
    // token is reported (401) before the known-unreachable refusal.
    QCoro::Task<QJsonObject> submitReceiptConfirmation(qint64 orderId, ReceiptConfirmation confirmation);
    QCoro::Task<QJsonObject> deliveryOtp(qint64 orderId);
    QCoro::Task<QList<QJsonObject>> returns();
    // `items`: {"order_item_id", "quantity", "condition"} per line.
    QCoro::Task<> createReturn(QJsonArray items, qint64 orderId, QString reason);
    QCoro::Task<QJsonObject> pharmacyStatement();
    // The server's credit status; when the server has no such endpoint (404,
    // 405) or answers 2xx with something unreadable, the status computed by
    // buildPharmacyCreditCompatibility from the fallbacks, fetching what
    // was not given.
    QCoro::Task<QJsonObject> creditStatus(PharmacyCreditFallbacks fallbacks = {});

private:
    // The body of a 2xx answer, which must be a JSON object stating at
    // least one of `needed` when given; ApiFormatException otherwise.
    QCoro::Task<QJsonObject> sendForBody(ApiRequest request, QList<const char *> needed = {});
    QCoro::Task<models::CartState> sendForCart(ApiRequest request);

    platform::SecureStore &m_secureStore;
    ApiRequestPipeline m_pipeline;
};

} // namespace korvi::services
