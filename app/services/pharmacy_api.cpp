/*
 * Carries a pharmacy's cart, order, return and finance calls to the backend. A call builds a
 * request, hands it to the shared pipeline and turns the answer into models or raw JSON; cart
 * calls pass through sendForCart() and sendForBody(), and lists through getAllPages(). Two methods
 * do more on the device: submitReceiptConfirmation() checks the token and the photo before it
 * sends, and creditStatus() can build its answer from the statement and the orders. The coroutines
 * take their parameters by value, so these stay valid across a suspension.
 */
#include "app/services/pharmacy_api.h"

#include "app/models/json_readers.h"
#include "app/offline/offline_runtime.h"
#include "app/services/pharmacy_credit_compatibility.h"
#include "app/services/transport/api_exception.h"
#include "app/services/transport/api_response_reader.h"
#include "platform/secure_store.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace korvi::services {

namespace {

// The suffix brings its own slash: order 42 with "/cancel" gives "/orders/42/cancel", and without
// a suffix "/orders/42".
QString orderPath(qint64 orderId, const QString &suffix = {})
{
    return QStringLiteral("/orders/") + QString::number(orderId) + suffix;
}

QString cartItemPath(qint64 cartItemId)
{
    return QStringLiteral("/cart/items/") + QString::number(cartItemId);
}

ApiRequest forPharmacy(ApiRequest request, qint64 pharmacyId)
{
    request.pharmacyId = pharmacyId;
    return request;
}

// An absent or null key gives an empty list. A value that is not a list, or a single element that
// is not an object, throws, so a caller never gets a list with rows silently left out: [{}, 3]
// fails as a whole.
QList<QJsonObject> objectsOf(const QJsonObject &body, const QString &key)
{
    QList<QJsonObject> list;
    const QJsonValue value = body.value(key);
    if (value.isUndefined() || value.isNull())
        return list;
    if (!value.isArray())
        throw json::FormatError(key.toStdString() + " is not a list");
    for (const QJsonValue &element : value.toArray()) {
        if (!element.isObject())
            throw json::FormatError("an element of " + key.toStdString() + " is not an object");
        list.append(element.toObject());
    }
    return list;
}

// Keeps the order of the rows. An exception from one row's fromJson() ends the whole read.
template<typename T> QList<T> readAll(const QList<QJsonObject> &rows)
{
    QList<T> list;
    list.reserve(rows.size());
    for (const QJsonObject &row : rows)
        list.append(T::fromJson(row));
    return list;
}

} // namespace

// Takes both the scope and the store from the one OfflineRuntime, so they belong together; the
// other constructor lets a caller pass its own.
PharmacyApi::PharmacyApi()
    : PharmacyApi(offline::OfflineRuntime::instance(), offline::OfflineRuntime::instance().secureStore())
{}

// Both references must outlive this object. The store is kept here as well as given to the
// pipeline because submitReceiptConfirmation() reads the token itself.
PharmacyApi::PharmacyApi(offline::ActiveScopeAccess &scope, platform::SecureStore &secureStore)
    : m_secureStore(secureStore)
    , m_pipeline(scope, secureStore)
{}

bool PharmacyApi::setApiBase(const QUrl &apiBase)
{
    return m_pipeline.setApiBase(apiBase);
}

void PharmacyApi::abandonWith(QObject *owner)
{
    m_pipeline.abandonWith(owner);
}

// needed holds bare pointers that are read after the await, so pass string literals or text that
// lives as long.
QCoro::Task<QJsonObject> PharmacyApi::sendForBody(ApiRequest request, QList<const char *> needed)
{
    // A 2xx body that is not a JSON object, or one without what the
    // operation reads, is an unreadable answer: its defaults (an empty
    // cart, a statement of zeros) would pass for the server's figures.
    auto task = m_pipeline.sendForObject(std::move(request));
    const QJsonObject body = co_await std::move(task);
    // With an empty list any JSON object is accepted, "{}" included; receiptConfirmation() relies
    // on this.
    if (!needed.isEmpty())
        ApiResponseReader::requireMembers(body, needed, m_pipeline.policy());
    co_return body;
}

// The cart methods share this path, so a change also returns the cart as the server now sees it,
// and the caller need not ask for it again.
QCoro::Task<models::CartState> PharmacyApi::sendForCart(ApiRequest request)
{
    auto task = sendForBody(std::move(request), {"cart"});
    const QJsonObject body = co_await std::move(task);
    co_return models::CartState::fromResponse(body);
}

QCoro::Task<models::CartState> PharmacyApi::getCart(qint64 pharmacyId)
{
    auto task = sendForCart(forPharmacy(ApiRequest::read(QStringLiteral("/cart")), pharmacyId));
    co_return co_await std::move(task);
}

QCoro::Task<models::CartState> PharmacyApi::addItem(qint64 pharmacyId, qint64 warehouseProductId)
{
    // Adds one unit; another quantity is set afterwards through updateItem(). The pharmacy goes
    // both into the body and onto the request.
    const QJsonObject body{{QStringLiteral("pharmacy_id"), pharmacyId},
                           {QStringLiteral("warehouse_product_id"), warehouseProductId},
                           {QStringLiteral("quantity"), 1}};
    auto task = sendForCart(forPharmacy(
        ApiRequest::change(QByteArrayLiteral("POST"), QStringLiteral("/cart/items"), body), pharmacyId));
    co_return co_await std::move(task);
}

// The cart item's id is enough to name the line, so no pharmacy is set. The quantity is sent as
// given, with no range check here.
QCoro::Task<models::CartState> PharmacyApi::updateItem(qint64 cartItemId, qint64 quantity)
{
    auto task = sendForCart(ApiRequest::change(QByteArrayLiteral("PATCH"), cartItemPath(cartItemId),
                                               QJsonObject{{QStringLiteral("quantity"), quantity}}));
    co_return co_await std::move(task);
}

// Sends no body, but the answer must still carry the cart; a success without one is treated as
// unreadable.
QCoro::Task<models::CartState> PharmacyApi::deleteItem(qint64 cartItemId)
{
    auto task = sendForCart(ApiRequest::change(QByteArrayLiteral("DELETE"), cartItemPath(cartItemId)));
    co_return co_await std::move(task);
}

QCoro::Task<QList<QJsonObject>> PharmacyApi::checkout(QString paymentMethod, qint64 pharmacyId)
{
    const QJsonObject body{{QStringLiteral("pharmacy_id"), pharmacyId},
                           {QStringLiteral("payment_method"), paymentMethod}};
    auto task = sendForBody(
        forPharmacy(ApiRequest::change(QByteArrayLiteral("POST"), QStringLiteral("/cart/checkout"), body),
                    pharmacyId),
        {"orders"});
    // One checkout may return several orders. A missing "orders" is refused before this point, so
    // it does not pass for a checkout that made none.
    const QJsonObject answer = co_await std::move(task);
    co_return objectsOf(answer, QStringLiteral("orders"));
}

QCoro::Task<QList<models::CatalogItem>> PharmacyApi::listProducts(QString search,
                                                                  std::optional<qint64> warehouseId)
{
    ApiQuery query;
    // The filter is left out when the text is blank, so "  " lists the same products as an empty
    // search.
    if (const QString trimmed = search.trimmed(); !trimmed.isEmpty())
        query.set(QStringLiteral("q"), trimmed);
    // Tests whether an id was given, not its value: an id of 0 is still sent as a filter.
    if (warehouseId)
        query.set(QStringLiteral("warehouse_id"), QString::number(*warehouseId));
    auto task = m_pipeline.getAllPages(QStringLiteral("/catalog/warehouse-products"), std::move(query));
    const QList<QJsonObject> rows = co_await std::move(task);
    co_return readAll<models::CatalogItem>(rows);
}

QCoro::Task<QList<models::WarehouseSummary>> PharmacyApi::listWarehouses(QString search)
{
    ApiQuery query;
    if (const QString trimmed = search.trimmed(); !trimmed.isEmpty())
        query.set(QStringLiteral("q"), trimmed);
    auto task = m_pipeline.getAllPages(QStringLiteral("/pharmacy/warehouses"), std::move(query));
    const QList<QJsonObject> rows = co_await std::move(task);
    co_return readAll<models::WarehouseSummary>(rows);
}

QCoro::Task<QList<QJsonObject>> PharmacyApi::orders()
{
    auto task = m_pipeline.getAllPages(QStringLiteral("/orders"));
    co_return co_await std::move(task);
}

// Filters on the device after loading all pages of orders, so it costs as much as orders() however
// few were delivered.
QCoro::Task<QList<QJsonObject>> PharmacyApi::deliveredOrders()
{
    auto task = orders();
    const QList<QJsonObject> all = co_await std::move(task);
    QList<QJsonObject> delivered;
    for (const QJsonObject &order : all) {
        // Compares exact text: "Delivered", or an order without a status, is left out.
        if (order.value(QStringLiteral("status")) == QJsonValue(QStringLiteral("delivered")))
            delivered.append(order);
    }
    co_return delivered;
}

// An answer without its id or order number is refused instead of being handed on as an order with
// blanks.
QCoro::Task<QJsonObject> PharmacyApi::order(qint64 orderId)
{
    auto task = sendForBody(ApiRequest::read(orderPath(orderId)), {"id", "order_number"});
    co_return co_await std::move(task);
}

QCoro::Task<> PharmacyApi::cancelOrder(qint64 orderId)
{
    // Its answer is not read: a 2xx is the whole news.
    auto task = m_pipeline.send(ApiRequest::change(
        QByteArrayLiteral("POST"), orderPath(orderId, QStringLiteral("/cancel")), QJsonObject{}));
    co_await std::move(task);
}

QCoro::Task<QJsonObject> PharmacyApi::receiptConfirmation(qint64 orderId)
{
    auto task = sendForBody(ApiRequest::read(orderPath(orderId, QStringLiteral("/receipt-confirmation"))));
    co_return co_await std::move(task);
}

QCoro::Task<QJsonObject> PharmacyApi::submitReceiptConfirmation(qint64 orderId,
                                                                ReceiptConfirmation confirmation)
{
    // The token is checked before anything else: a signed-out device is told
    // so even while the server is known to be unreachable.
    if (m_secureStore.read(QString::fromLatin1(ApiRequestPipeline::tokenKey)).value_or(QString()).isEmpty())
        throw ApiException(QStringLiteral("انتهت جلسة الدخول. سجّل الدخول من جديد."), 401);

    MultipartForm form;
    form.addField(QStringLiteral("status"), confirmation.status);
    // The id is made once per call and is part of the form, written as 36 characters without
    // braces.
    form.addField(QStringLiteral("client_operation_id"), QUuid::createUuid().toString(QUuid::WithoutBraces));
    // The issue type is sent exactly as given and dropped when empty. Notes are trimmed first, so
    // notes of spaces alone are dropped too.
    if (confirmation.issueType && !confirmation.issueType->isEmpty())
        form.addField(QStringLiteral("issue_type"), *confirmation.issueType);
    if (const QString notes = confirmation.notes.value_or(QString()).trimmed(); !notes.isEmpty())
        form.addField(QStringLiteral("notes"), notes);
    if (confirmation.photoPath) {
        QFile photo(*confirmation.photoPath);
        // The photo is opened before anything is sent, so a file that cannot be opened stops the
        // confirmation instead of sending it without its photo. The error carries no status, as no
        // server was asked.
        if (!photo.open(QIODevice::ReadOnly))
            throw ApiException(QStringLiteral("تعذر قراءة صورة الاستلام من الجهاز؛ لم يُرسل التأكيد."),
                               std::nullopt);
        // Sends the bare file name, not the path on the device. The whole photo is read into
        // memory here.
        form.addFile(QStringLiteral("photo"), QFileInfo(*confirmation.photoPath).fileName(),
                     QByteArrayLiteral("application/octet-stream"), photo.readAll());
    }
    auto task = m_pipeline.sendMultipart(orderPath(orderId, QStringLiteral("/receipt-confirmation")),
                                         std::move(form));
    // The object is handed back without a check of its members, so a caller must allow for keys
    // that are absent.
    const ApiResponse response = co_await std::move(task);
    co_return response.object;
}

QCoro::Task<QJsonObject> PharmacyApi::deliveryOtp(qint64 orderId)
{
    auto task =
        sendForBody(ApiRequest::read(orderPath(orderId, QStringLiteral("/delivery-otp"))), {"delivery_otp"});
    co_return co_await std::move(task);
}

QCoro::Task<QList<QJsonObject>> PharmacyApi::returns()
{
    auto task = m_pipeline.getAllPages(QStringLiteral("/returns"));
    co_return co_await std::move(task);
}

QCoro::Task<> PharmacyApi::createReturn(QJsonArray items, qint64 orderId, QString reason)
{
    const QJsonObject body{{QStringLiteral("order_id"), orderId},
                           {QStringLiteral("reason"), reason},
                           {QStringLiteral("items"), items}};
    // Its answer is not read: a 2xx is the whole news.
    auto task =
        m_pipeline.send(ApiRequest::change(QByteArrayLiteral("POST"), QStringLiteral("/returns"), body));
    co_await std::move(task);
}

// Both members are required, since creditStatus() also builds its fallback from this answer.
QCoro::Task<QJsonObject> PharmacyApi::pharmacyStatement()
{
    auto task =
        sendForBody(ApiRequest::read(QStringLiteral("/finance/pharmacy/statement")), {"summary", "entries"});
    co_return co_await std::move(task);
}

// Asks the credit endpoint first and, if the backend does not offer it or says nothing useful,
// builds the answer from the statement and the orders. Pass those in fallbacks when they are
// already loaded, and the two extra requests are saved.
QCoro::Task<QJsonObject> PharmacyApi::creditStatus(PharmacyCreditFallbacks fallbacks)
{
    ApiRequest request = ApiRequest::read(QStringLiteral("/finance/pharmacy/credit-status"));
    // Lets an error status come back as a response, so that 404 and 405 can be looked at below
    // instead of arriving as exceptions.
    request.acceptErrorStatus = true;
    auto task = m_pipeline.send(std::move(request));
    const ApiResponse response = co_await std::move(task);
    const bool success = response.status >= 200 && response.status <= 299;
    // Without its policy and invoices the answer says nothing of the credit line.
    const bool unreadable =
        !response.bodyIsObject || (json::isAbsent(response.object.value(QStringLiteral("policy"))) &&
                                   json::isAbsent(response.object.value(QStringLiteral("open_invoices"))));
    // A 404 or 405 takes the fallback whatever its body says. A 200 with "{}" takes it too, while
    // a 200 with just "open_invoices" is used as it is. A 500 skips this block and is left to
    // ensureOk().
    if (response.status == 404 || response.status == 405 || (success && unreadable)) {
        QJsonObject statement;
        if (fallbacks.statement) {
            statement = *fallbacks.statement;
        } else {
            // The statement is loaded before the orders, one after the other. If either request
            // fails, its exception goes to the caller and no partial credit status is returned.
            auto statementTask = pharmacyStatement();
            statement = co_await std::move(statementTask);
        }
        QList<QJsonObject> orderList;
        if (fallbacks.orders) {
            orderList = *fallbacks.orders;
        } else {
            auto ordersTask = orders();
            orderList = co_await std::move(ordersTask);
        }
        co_return buildPharmacyCreditCompatibility(orderList, statement);
    }
    // Needed because acceptErrorStatus let errors through: without it the body of a 403 or 500
    // would be returned as a credit status.
    ApiResponseReader::ensureOk(response, m_pipeline.policy());
    co_return response.object;
}

} // namespace korvi::services
