/*
 * Answers the API through which a pharmacy browses warehouses, fills its cart, orders, confirms
 * receipt, returns goods and reads its statement and credit. The routes registered through add
 * pass PharmacyRights::run with a permission, and the handler then receives the pharmacy's id as
 * organizationId. Handlers that write check the whole input first and afterwards read the stored
 * state back for the answer. Cart, order and credit work goes through m_ordering, other statements
 * run directly on the same database. Two control routes stand apart: one sets the mode that
 * creditStatus obeys, the other lists the stored confirmations.
 */
#include "devserver/ordering_routes.h"

#include "devserver/multipart_parser.h"
#include "devserver/pharmacy_context.h"
#include "devserver/pharmacy_rights.h"

#include <QDateTime>
#include <QSet>

namespace korvi::devserver {

namespace {

const QString apiBase = QStringLiteral("/api/v1");
const QString invalidInput = QStringLiteral("البيانات المدخلة غير صالحة.");

// Status 422 with the general message and the specific text listed under the field it concerns.
// Business refusals, such as an empty cart, use the same form.
HttpResponse invalid(const QString &field, const QString &text)
{
    return HttpResponse::error(422, invalidInput, {{field, {text}}});
}

HttpResponse orderNotFound()
{
    return HttpResponse::error(404, QStringLiteral("الطلب غير موجود."));
}

// Gives nothing for an id that is not a number, overflows or is below 1, such as "abc" or "0". The
// callers turn that into the same 404 as an unknown record.
std::optional<qint64> pathId(const RouteContext &context)
{
    bool ok = false;
    const qint64 id = context.request.pathParams.value(QStringLiteral("id")).toLongLong(&ok);
    return ok && id > 0 ? std::optional<qint64>(id) : std::nullopt;
}

QDateTime now()
{
    return QDateTime::currentDateTimeUtc();
}

// Offers or warehouses whose Arabic name (or scientific name) contains the search.
QString likePattern(const QString &search)
{
    QString escaped = search;
    // The backslash has to be doubled first; done last, it would also double the ones added before
    // % and _. A search for 5%_a becomes %5\%\_a%, and the statement must name the backslash in
    // its ESCAPE clause.
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('%'), QStringLiteral("\\%"))
        .replace(QLatin1Char('_'), QStringLiteral("\\_"));
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

} // namespace

// Both members work on one database, so what a handler writes directly is seen by m_ordering and
// the other way round.
OrderingRoutes::OrderingRoutes(DevStore &store)
    : m_store(store)
    , m_ordering(store.database())
{}

// The stored lambda captures this, so the object has to outlive the router. Permission and handler
// are copied into it because the arguments are gone by the time a request arrives.
void OrderingRoutes::add(Router &api, const QByteArray &method, const QString &path,
                         const QString &permission, Handler handler)
{
    api.add(
        method, apiBase + path,
        [this, permission, handler](const RouteContext &context) {
            return PharmacyRights::run(m_store, context, permission, [&](qint64 pharmacyId) {
                return (this->*handler)(context, pharmacyId);
            });
        },
        true);
}

// Browsing needs catalog.view. The cart, including reading it, and every request that changes
// something need orders.create. Reading orders, confirmations, returns and finance needs
// orders.view_own. A new route goes through add, so that its handler gets a pharmacy id.
void OrderingRoutes::addTo(Router &api)
{
    const QString catalog = QStringLiteral("catalog.view");
    const QString create = QStringLiteral("orders.create");
    const QString view = QStringLiteral("orders.view_own");
    add(api, "GET", QStringLiteral("/pharmacy/warehouses"), catalog, &OrderingRoutes::warehouses);
    add(api, "GET", QStringLiteral("/catalog/warehouse-products"), catalog, &OrderingRoutes::products);
    add(api, "GET", QStringLiteral("/cart"), create, &OrderingRoutes::cart);
    add(api, "POST", QStringLiteral("/cart/items"), create, &OrderingRoutes::addCartItem);
    add(api, "PATCH", QStringLiteral("/cart/items/{id}"), create, &OrderingRoutes::updateCartItem);
    add(api, "DELETE", QStringLiteral("/cart/items/{id}"), create, &OrderingRoutes::deleteCartItem);
    add(api, "POST", QStringLiteral("/cart/checkout"), create, &OrderingRoutes::checkout);
    add(api, "GET", QStringLiteral("/orders"), view, &OrderingRoutes::orders);
    add(api, "GET", QStringLiteral("/orders/{id}"), view, &OrderingRoutes::order);
    add(api, "POST", QStringLiteral("/orders/{id}/cancel"), create, &OrderingRoutes::cancelOrder);
    add(api, "GET", QStringLiteral("/orders/{id}/receipt-confirmation"), view,
        &OrderingRoutes::receiptConfirmation);
    add(api, "POST", QStringLiteral("/orders/{id}/receipt-confirmation"), create,
        &OrderingRoutes::submitReceiptConfirmation);
    add(api, "GET", QStringLiteral("/orders/{id}/delivery-otp"), view, &OrderingRoutes::deliveryOtp);
    add(api, "GET", QStringLiteral("/returns"), view, &OrderingRoutes::returns);
    add(api, "POST", QStringLiteral("/returns"), create, &OrderingRoutes::createReturn);
    add(api, "GET", QStringLiteral("/finance/pharmacy/statement"), view, &OrderingRoutes::statement);
    add(api, "GET", QStringLiteral("/finance/pharmacy/credit-status"), view, &OrderingRoutes::creditStatus);
}

// These paths are registered directly, so they stand outside the API prefix and their handlers
// receive no pharmacy. What they set and list applies to all pharmacies together.
void OrderingRoutes::addControlTo(Router &control)
{
    control.add("POST", QStringLiteral("/__test/ordering"),
                [this](const RouteContext &context) { return setControl(context); });
    control.add("GET", QStringLiteral("/__test/ordering"),
                [this](const RouteContext &context) { return receivedConfirmations(context); });
}

HttpResponse OrderingRoutes::warehouses(const RouteContext &context, qint64)
{
    const QString search =
        PharmacyContext::queryValue(context.request, QStringLiteral("q")).value_or(QString()).trimmed();
    // The left join keeps a warehouse without products, with counts of 0 and a null price that is
    // answered as 0. Count and lowest price look at offers in stock: with one at 750 and 0 units
    // and one at 900 and 210 units, the answer has 1 product, 210 units and 900. An empty search
    // switches the name condition off.
    auto statement = m_store.database().prepare(
        "SELECT w.id, w.name_ar, w.governorate_name_ar, w.address, "
        "COUNT(p.id) FILTER (WHERE p.available_quantity > 0), COALESCE(SUM(p.available_quantity), 0), "
        "MIN(p.unit_price_iqd) FILTER (WHERE p.available_quantity > 0) "
        "FROM warehouses w LEFT JOIN warehouse_products p ON p.warehouse_id = w.id "
        "WHERE ?1 = '' OR w.name_ar LIKE ?2 ESCAPE '\\' GROUP BY w.id ORDER BY w.id");
    statement.bindText(1, search).bindText(2, likePattern(search));
    Json rows = Json::array();
    while (statement.step()) {
        rows.push_back(
            Json{{"id", statement.columnInt(0)},
                 {"name_ar", toStd(statement.columnText(1))},
                 {"governorate_name_ar",
                  statement.isNull(2) ? Json(nullptr) : Json(toStd(statement.columnText(2)))},
                 {"address", statement.isNull(3) ? Json(nullptr) : Json(toStd(statement.columnText(3)))},
                 {"available_products_count", statement.columnInt(4)},
                 {"available_units_count", statement.columnInt(5)},
                 {"lowest_price_iqd", statement.isNull(6) ? Json(0) : Json(statement.columnInt(6))}});
    }
    return HttpResponse::json(200, OrderingStore::page(context.request, rows, false));
}

HttpResponse OrderingRoutes::products(const RouteContext &context, qint64)
{
    const QString search =
        PharmacyContext::queryValue(context.request, QStringLiteral("q")).value_or(QString()).trimmed();
    const std::optional<QString> warehouse =
        PharmacyContext::queryValue(context.request, QStringLiteral("warehouse_id"));
    // 0 stands for no filter in the statement below. A warehouse_id of 0 in the request is
    // therefore refused and not read as "all warehouses".
    qint64 warehouseId = 0;
    if (warehouse) {
        bool ok = false;
        warehouseId = warehouse->trimmed().toLongLong(&ok);
        if (!ok || warehouseId < 1)
            return invalid(QStringLiteral("warehouse_id"), QStringLiteral("المذخر المطلوب غير صالح."));
    }
    // A scanned code finds the offers of the product that carries it.
    auto statement = m_store.database().prepare(
        "SELECT id FROM warehouse_products WHERE (?1 = 0 OR warehouse_id = ?1) AND (?2 = '' OR name_ar LIKE "
        "?3 "
        "ESCAPE '\\' OR scientific_name_ar LIKE ?3 ESCAPE '\\' OR name_ar IN (SELECT trade_name_ar FROM "
        "central_products WHERE barcode = ?2)) ORDER BY name_ar, warehouse_id, id");
    // The plain search is bound as ?2 for the empty test and the exact barcode match, and its
    // escaped pattern as ?3 for the names. Binding the pattern in both places would break the
    // barcode match.
    statement.bindInt(1, warehouseId).bindText(2, search).bindText(3, likePattern(search));
    Json rows = Json::array();
    // The statement settles filter and order only; the full record of each offer comes from
    // m_ordering, under an id just read from the same table.
    while (statement.step())
        rows.push_back(*m_ordering.warehouseProduct(statement.columnInt(0)));
    return HttpResponse::json(200, OrderingStore::page(context.request, rows, false));
}

HttpResponse OrderingRoutes::cart(const RouteContext &, qint64 organizationId)
{
    return HttpResponse::json(200, m_ordering.cartAnswer(organizationId));
}

HttpResponse OrderingRoutes::addCartItem(const RouteContext &context, qint64 organizationId)
{
    const std::optional<qint64> productId = integerMember(context.body, "warehouse_product_id");
    if (!productId)
        return invalid(QStringLiteral("warehouse_product_id"), QStringLiteral("العرض المطلوب غير محدد."));
    // An absent quantity means 1. One that is present but not an integer becomes 0 and so fails
    // the range check below instead of silently counting as 1.
    const qint64 quantity =
        context.body.contains("quantity") ? integerMember(context.body, "quantity").value_or(0) : 1;
    if (quantity < 1 || quantity > 100000)
        return invalid(QStringLiteral("quantity"), QStringLiteral("الكمية يجب أن تكون رقماً موجباً."));
    // A returned text means the offer was not added; it is passed on as the message for the
    // product field.
    if (const std::optional<QString> refusal = m_ordering.addToCart(organizationId, *productId, quantity))
        return invalid(QStringLiteral("warehouse_product_id"), *refusal);
    Json answer = m_ordering.cartAnswer(organizationId);
    answer["message"] = "تمت إضافة المادة إلى السلة.";
    return HttpResponse::json(201, answer);
}

HttpResponse OrderingRoutes::updateCartItem(const RouteContext &context, qint64 organizationId)
{
    const std::optional<qint64> id = pathId(context);
    // This lookup tells whether the pharmacy has such a cart line and also how much may be
    // ordered. It has to come before setCartQuantity, which is given the line's id but no
    // pharmacy.
    const std::optional<qint64> limit =
        id ? m_ordering.cartLineQuantityLimit(organizationId, *id) : std::nullopt;
    if (!limit)
        return HttpResponse::error(404, QStringLiteral("مادة السلة غير موجودة."));
    const std::optional<qint64> quantity = integerMember(context.body, "quantity");
    if (!quantity || *quantity < 1)
        return invalid(QStringLiteral("quantity"), QStringLiteral("الكمية يجب أن تكون رقماً موجباً."));
    // The limit itself is still allowed: with 230 available, 230 passes and 231 is refused.
    if (*quantity > *limit)
        return invalid(QStringLiteral("quantity"),
                       QStringLiteral("الكمية المطلوبة أكبر من المتوفر لدى المذخر."));
    m_ordering.setCartQuantity(*id, *quantity);
    return HttpResponse::json(200, m_ordering.cartAnswer(organizationId));
}

HttpResponse OrderingRoutes::deleteCartItem(const RouteContext &context, qint64 organizationId)
{
    const std::optional<qint64> id = pathId(context);
    // Only the presence of a limit counts here, not its value, so a line whose limit is 0 can
    // still be removed. As with the update, the lookup ties the line to the pharmacy before a call
    // that takes the id alone.
    if (!id || !m_ordering.cartLineQuantityLimit(organizationId, *id))
        return HttpResponse::error(404, QStringLiteral("مادة السلة غير موجودة."));
    m_ordering.deleteCartLine(*id);
    return HttpResponse::json(200, m_ordering.cartAnswer(organizationId));
}

// All checks come before m_ordering.checkout, so a refused request leaves the cart as it was. The
// context must carry a user id, which is passed on with the orders.
HttpResponse OrderingRoutes::checkout(const RouteContext &context, qint64 organizationId)
{
    const QString method = stringMember(context.body, "payment_method").value_or(QString());
    if (method != u"cash" && method != u"credit")
        return invalid(QStringLiteral("payment_method"),
                       QStringLiteral("طريقة الدفع يجب أن تكون نقداً أو آجلاً."));
    const Json cart = m_ordering.cartAnswer(organizationId).at("cart");
    if (cart.at("items_count").get<qint64>() == 0)
        return invalid(QStringLiteral("cart"), QStringLiteral("السلة فارغة."));
    if (method == u"credit") {
        const OrderingStore::CreditPolicy policy = m_ordering.creditPolicy(organizationId);
        if (!policy.enabled || policy.suspended)
            return invalid(QStringLiteral("payment_method"),
                           QStringLiteral("الشراء الآجل غير متاح لهذه الصيدلية."));
        // Taken from m_ordering and not from the creditStatus route, so the mode set by the
        // control route has no effect on checkout.
        const qint64 available =
            m_ordering.creditStatus(organizationId, now()).at("policy").at("available_iqd").get<qint64>();
        // A cart that uses the available credit up exactly is accepted: with 1500000 available, a
        // total of 1500000 passes and 1500001 does not.
        if (cart.at("total_iqd").get<qint64>() > available)
            return invalid(QStringLiteral("payment_method"),
                           QStringLiteral("قيمة السلة تتجاوز الرصيد الآجل المتاح."));
    }
    Json orders = Json::array();
    // One checkout can give several orders. Each is read back under the pharmacy it was just made
    // for, so a record is expected for every id.
    for (const qint64 id : m_ordering.checkout(organizationId, *context.userId, method, now()))
        orders.push_back(*m_ordering.order(organizationId, id, now()));
    return HttpResponse::json(
        201, Json{{"message", "تم إرسال الطلبات إلى المذاخر."}, {"orders", std::move(orders)}});
}

HttpResponse OrderingRoutes::orders(const RouteContext &context, qint64 organizationId)
{
    Json rows = Json::array();
    // Builds the records of all the pharmacy's orders, in the order orderIds gives, before the
    // requested page is taken from them.
    for (const qint64 id : m_ordering.orderIds(organizationId))
        rows.push_back(*m_ordering.order(organizationId, id, now()));
    return HttpResponse::json(200, OrderingStore::page(context.request, rows, false));
}

HttpResponse OrderingRoutes::order(const RouteContext &context, qint64 organizationId)
{
    const std::optional<qint64> id = pathId(context);
    // The pharmacy's id is part of the lookup, so a malformed id and an order not found for this
    // pharmacy end in the same 404.
    std::optional<Json> record = id ? m_ordering.order(organizationId, *id, now()) : std::nullopt;
    if (!record)
        return orderNotFound();
    return HttpResponse::json(200, *record);
}

HttpResponse OrderingRoutes::cancelOrder(const RouteContext &context, qint64 organizationId)
{
    const std::optional<qint64> id = pathId(context);
    const std::optional<Json> record = id ? m_ordering.order(organizationId, *id, now()) : std::nullopt;
    if (!record)
        return orderNotFound();
    const std::string status = record->at("status").get<std::string>();
    // An order can be cancelled only in these two states. That also stops a second cancellation,
    // which would otherwise return the stock and book the credit again.
    if (status != "submitted" && status != "confirmed")
        return invalid(QStringLiteral("status"), QStringLiteral("لا يمكن إلغاء الطلب في حالته الحالية."));
    // From here on record is the state before the cancellation; its payment method, number and
    // total are still needed below.
    m_ordering.setOrderStatus(*id, QStringLiteral("cancelled"), now());
    // What checkout took from the warehouses' stock goes back to them.
    auto release = m_store.database().prepare(
        "UPDATE warehouse_products SET available_quantity = available_quantity + (SELECT "
        "coalesce(sum(i.quantity), 0) FROM purchase_order_items i WHERE i.order_id = ?1 AND "
        "i.warehouse_product_id = warehouse_products.id) WHERE id IN (SELECT warehouse_product_id FROM "
        "purchase_order_items WHERE order_id = ?1)");
    // The inner sum covers an offer that appears on several lines: 10 and 5 units of it give back
    // 15. Offers that are not in the order are left untouched.
    release.bindInt(1, *id).run();
    // A cash order has no entry to balance. The total goes into the second amount, where payments
    // are booked as well, and so offsets the invoice with the same order number.
    if (record->at("payment_method") == "credit")
        m_ordering.addStatementEntry(
            organizationId, now(), QStringLiteral("إلغاء طلب آجل"), QStringLiteral("order_cancellation"),
            fromStd(record->at("order_number").get<std::string>()), 0, record->at("total_iqd").get<qint64>());
    return HttpResponse::json(
        200, Json{{"message", "تم إلغاء الطلب."}, {"data", *m_ordering.order(organizationId, *id, now())}});
}

HttpResponse OrderingRoutes::receiptConfirmation(const RouteContext &context, qint64 organizationId)
{
    const std::optional<qint64> id = pathId(context);
    if (!id || !m_ordering.order(organizationId, *id, now()))
        return orderNotFound();
    // The table is read by order id alone, so the check above that the order is the pharmacy's has
    // to come first.
    auto statement = m_store.database().prepare("SELECT status, issue_type, notes, created_at, photo_name "
                                                "FROM receipt_confirmations WHERE order_id = ?1 "
                                                "ORDER BY id DESC LIMIT 1");
    statement.bindInt(1, *id);
    // Stays null while nothing is confirmed. The answer is then still a 200, which tells an
    // unconfirmed order from an unknown one.
    Json confirmation = nullptr;
    if (statement.step()) {
        const auto text = [&statement](int column) {
            return statement.isNull(column) ? Json(nullptr) : Json(toStd(statement.columnText(column)));
        };
        confirmation = Json{{"status", text(0)},           {"issue_type", text(1)}, {"notes", text(2)},
                            {"resolution_notes", nullptr}, {"created_at", text(3)}, {"photo_name", text(4)}};
    }
    return HttpResponse::json(200, Json{{"receipt_confirmation", confirmation}});
}

// Takes a multipart form and records how an order was received. The checks run in a fixed order:
// the order, the form, the fields, a repeated operation, the delivery state and an earlier
// confirmation. The answer's body is the one receiptConfirmation gives.
HttpResponse OrderingRoutes::submitReceiptConfirmation(const RouteContext &context, qint64 organizationId)
{
    const std::optional<qint64> id = pathId(context);
    const std::optional<Json> record = id ? m_ordering.order(organizationId, *id, now()) : std::nullopt;
    if (!record)
        return orderNotFound();
    const std::optional<QList<MultipartParser::Part>> parts =
        MultipartParser::parse(context.request.header("content-type"), context.request.body);
    if (!parts)
        return HttpResponse::error(400, QStringLiteral("تعذر قراءة النموذج المرفوع."));
    QHash<QString, QString> fields;
    std::optional<MultipartParser::Part> photo;
    for (const MultipartParser::Part &part : *parts) {
        // A file name is what marks a part as an upload. Uploads under another name than photo are
        // dropped, and of several photos or several fields with one name the last one counts.
        if (part.filename) {
            if (part.name == u"photo")
                photo = part;
        } else {
            fields.insert(part.name, QString::fromUtf8(part.data));
        }
    }
    const QString status = fields.value(QStringLiteral("status"));
    // Compared as sent, without trimming, unlike the other fields, so a trailing space is enough
    // for a refusal.
    if (status != u"accepted" && status != u"reported")
        return invalid(QStringLiteral("status"), QStringLiteral("حالة الاستلام غير صالحة."));
    const QString operationId = fields.value(QStringLiteral("client_operation_id")).trimmed();
    if (operationId.isEmpty())
        return invalid(QStringLiteral("client_operation_id"), QStringLiteral("معرّف العملية مطلوب."));
    const QString issueType = fields.value(QStringLiteral("issue_type")).trimmed();
    const QString notes = fields.value(QStringLiteral("notes")).trimmed();
    // A report needs a known issue type and a note of at least 5 characters after trimming. An
    // acceptance may carry a note, which is stored, but no issue type.
    if (status == u"reported") {
        static const QStringList issueTypes{QStringLiteral("missing_items"), QStringLiteral("damaged_items"),
                                            QStringLiteral("wrong_items"), QStringLiteral("expiry_issue"),
                                            QStringLiteral("other")};
        if (!issueTypes.contains(issueType))
            return invalid(QStringLiteral("issue_type"), QStringLiteral("نوع الملاحظة غير معروف."));
        if (notes.size() < 5)
            return invalid(QStringLiteral("notes"), QStringLiteral("اكتب ملاحظة لا تقل عن 5 أحرف."));
    } else if (!issueType.isEmpty()) {
        return invalid(QStringLiteral("issue_type"),
                       QStringLiteral("تأكيد الاستلام دون ملاحظات لا يحمل نوع ملاحظة."));
    }
    // The same operation sent again is answered with what it recorded.
    auto repeated = m_store.database().prepare(
        "SELECT 1 FROM receipt_confirmations WHERE order_id = ?1 AND client_operation_id = ?2");
    repeated.bindInt(1, *id).bindText(2, operationId);
    // Comes before the delivery and duplicate checks; after them, a client repeating a request
    // whose answer got lost would receive a 409 for its own confirmation. The repeat is answered
    // with 200 in place of 201 and stores nothing, even if its other fields differ.
    if (repeated.step()) {
        HttpResponse answer = receiptConfirmation(context, organizationId);
        return HttpResponse::raw(200, "application/json", answer.body);
    }
    if (record->at("status").get<std::string>() != "delivered")
        return invalid(QStringLiteral("status"), QStringLiteral("لا يمكن تأكيد استلام طلب لم يُسلَّم بعد."));
    auto earlier = m_store.database().prepare("SELECT 1 FROM receipt_confirmations WHERE order_id = ?1");
    earlier.bindInt(1, *id);
    // The operation id is a different one at this point, so this is a second confirmation of the
    // same order. Refusing it keeps the first one unchanged.
    if (earlier.step())
        return HttpResponse::error(409, QStringLiteral("تم توثيق استلام هذا الطلب مسبقاً؛ لا يمكن تغييره."));

    auto insert = m_store.database().prepare(
        "INSERT OR IGNORE INTO receipt_confirmations (organization_id, order_id, client_operation_id, "
        "status, "
        "issue_type, notes, photo_name, photo, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    insert.bindInt(1, organizationId).bindInt(2, *id).bindText(3, operationId).bindText(4, status);
    // Empty texts are stored as NULL, so that reading them back gives a JSON null and not an empty
    // string.
    const auto bindOptional = [&insert](int index, const QString &text) {
        if (text.isEmpty())
            insert.bindNull(index);
        else
            insert.bindText(index, text);
    };
    bindOptional(5, issueType);
    bindOptional(6, notes);
    // Name and content are bound as a pair, so a confirmation has both or neither.
    if (photo) {
        insert.bindText(7, photo->filename.value_or(QString())).bindBlob(8, photo->data);
    } else {
        insert.bindNull(7).bindNull(8);
    }
    insert.bindText(9, now().toString(Qt::ISODateWithMs)).run();
    // Reads the stored row back, so the client sees what the table holds and not an echo of its
    // form. The body is wrapped again because the read answers with 200 and a new record needs
    // 201.
    HttpResponse answer = receiptConfirmation(context, organizationId);
    return HttpResponse::raw(201, "application/json", answer.body);
}

HttpResponse OrderingRoutes::deliveryOtp(const RouteContext &context, qint64 organizationId)
{
    const std::optional<qint64> id = pathId(context);
    const std::optional<Json> record = id ? m_ordering.order(organizationId, *id, now()) : std::nullopt;
    if (!record)
        return orderNotFound();
    // The code is given out only while the order is being prepared or is on its way; before that
    // and after delivery the request is refused.
    if (record->at("status") != "out_for_delivery" && record->at("status") != "preparing")
        return invalid(QStringLiteral("status"),
                       QStringLiteral("لا يوجد رمز تسليم لهذا الطلب في حالته الحالية."));
    auto statement = m_store.database().prepare("SELECT delivery_otp FROM purchase_orders WHERE id = ?1");
    statement.bindInt(1, *id);
    // The order was found above, so a row is expected and the result is not tested. That lookup
    // also ties the order to the pharmacy, which this statement does not do.
    statement.step();
    return HttpResponse::json(200, Json{{"delivery_otp", toStd(statement.columnText(0))},
                                        {"expires_note", "يبقى الرمز صالحاً حتى استلام الطلب."}});
}

HttpResponse OrderingRoutes::returns(const RouteContext &context, qint64 organizationId)
{
    auto statement = m_store.database().prepare(
        "SELECT r.id, r.return_number, o.order_number, r.status, r.created_at, o.warehouse_id, r.reason "
        "FROM warehouse_returns r JOIN purchase_orders o ON o.id = r.order_id WHERE r.organization_id = ?1 "
        "ORDER BY r.id DESC");
    statement.bindInt(1, organizationId);
    Json rows = Json::array();
    while (statement.step()) {
        // Runs once for each return. Names, prices and units come from the order's lines, where
        // they were saved at the time of the order, so later changes to an offer do not alter a
        // return.
        auto lines = m_store.database().prepare(
            "SELECT ri.id, i.product_name_snapshot, ri.quantity, i.unit_price_iqd, i.unit_name_snapshot, "
            "i.factor_to_base_snapshot, ri.condition FROM warehouse_return_items ri JOIN "
            "purchase_order_items i ON "
            "i.id = ri.order_item_id WHERE ri.return_id = ?1 ORDER BY ri.id");
        lines.bindInt(1, statement.columnInt(0));
        Json items = Json::array();
        qint64 credit = 0;
        while (lines.step()) {
            const qint64 quantity = lines.columnInt(2);
            // Adds up quantity times the ordered unit price: 2 units at 750 and 3 at 1000 give a
            // credit of 4500.
            credit += quantity * lines.columnInt(3);
            // One stored quantity fills the three quantity fields. The base quantity multiplies it
            // by the unit's factor: 2 units with a factor of 10 give 20.
            items.push_back(Json{{"id", lines.columnInt(0)},
                                 {"product_name_snapshot", toStd(lines.columnText(1))},
                                 {"quantity", quantity},
                                 {"requested_quantity", quantity},
                                 {"entered_quantity", quantity},
                                 {"requested_base_quantity", quantity * lines.columnInt(5)},
                                 {"unit_name_snapshot", toStd(lines.columnText(4))},
                                 {"factor_to_base_snapshot", lines.columnInt(5)},
                                 {"condition", toStd(lines.columnText(6))}});
        }
        rows.push_back(Json{{"id", statement.columnInt(0)},
                            {"return_number", toStd(statement.columnText(1))},
                            {"order_number", toStd(statement.columnText(2))},
                            {"status", toStd(statement.columnText(3))},
                            {"total_credit_iqd", credit},
                            {"created_at", toStd(statement.columnText(4))},
                            {"reason", toStd(statement.columnText(6))},
                            {"warehouse", m_ordering.warehouseRecord(statement.columnInt(5))},
                            {"warehouse_id", statement.columnInt(5)},
                            {"items", std::move(items)}});
    }
    return HttpResponse::json(200, OrderingStore::page(context.request, rows, false));
}

// Checks the order, the reason and every item before the first insert, so a refused request leaves
// no half-written return. The return starts as requested and gets its number from its row id.
HttpResponse OrderingRoutes::createReturn(const RouteContext &context, qint64 organizationId)
{
    const std::optional<qint64> orderId = integerMember(context.body, "order_id");
    if (!orderId)
        return invalid(QStringLiteral("order_id"), QStringLiteral("الطلب المطلوب غير محدد."));
    const std::optional<Json> record = m_ordering.order(organizationId, *orderId, now());
    if (!record)
        return orderNotFound();
    if (record->at("status") != "delivered")
        return invalid(QStringLiteral("order_id"), QStringLiteral("لا يمكن إرجاع مواد طلب لم يُسلَّم."));
    const QString reason = stringMember(context.body, "reason").value_or(QString()).trimmed();
    if (reason.isEmpty())
        return invalid(QStringLiteral("reason"), QStringLiteral("سبب الإرجاع مطلوب."));
    // An absent member becomes null, which is not an array and is refused together with an empty
    // list.
    const Json items = context.body.value("items", Json());
    if (!items.is_array() || items.empty())
        return invalid(QStringLiteral("items"), QStringLiteral("اختر مادة واحدة على الأقل للإرجاع."));
    // What each line may still give back: the delivered quantity less what
    // earlier returns of it asked for (a rejected return gives nothing back).
    QHash<qint64, qint64> returnable;
    // Besides the quantities, the keys serve as the list of lines that belong to this order; an id
    // that is not among them is refused below.
    for (const Json &line : record->at("items"))
        returnable.insert(line.at("id").get<qint64>(), line.at("quantity").get<qint64>());
    auto earlier = m_store.database().prepare(
        "SELECT ri.order_item_id, sum(ri.quantity) FROM warehouse_return_items ri JOIN warehouse_returns r "
        "ON "
        "r.id = ri.return_id WHERE r.order_id = ?1 AND r.status <> 'rejected' GROUP BY ri.order_item_id");
    earlier.bindInt(1, *orderId);
    // With 10 delivered and 4 in earlier returns, 6 remain, so a request for 7 is refused.
    // Requests still waiting for a decision count as well.
    while (earlier.step()) {
        const qint64 lineId = earlier.columnInt(0);
        if (returnable.contains(lineId))
            returnable[lineId] -= earlier.columnInt(1);
    }
    static const QStringList conditions{QStringLiteral("sealed")};
    QSet<qint64> named;
    for (const Json &item : items) {
        if (!item.is_object())
            return invalid(QStringLiteral("items"), QStringLiteral("مادة الإرجاع غير صالحة."));
        const std::optional<qint64> lineId = integerMember(item, "order_item_id");
        const std::optional<qint64> quantity = integerMember(item, "quantity");
        if (!lineId || !returnable.contains(*lineId))
            return invalid(QStringLiteral("items"), QStringLiteral("مادة الإرجاع ليست من هذا الطلب."));
        // Each entry is compared with the whole remainder, so a repeated line could exceed it in
        // sum: with 6 left, two entries of 6 would both pass.
        if (named.contains(*lineId))
            return invalid(QStringLiteral("items"),
                           QStringLiteral("المادة مذكورة أكثر من مرة في طلب الإرجاع."));
        named.insert(*lineId);
        if (!quantity || *quantity < 1)
            return invalid(QStringLiteral("items"), QStringLiteral("كمية الإرجاع غير صالحة."));
        if (*quantity > returnable.value(*lineId))
            return invalid(QStringLiteral("items"),
                           QStringLiteral("كمية الإرجاع أكبر من المتبقي من الكمية المستلمة: %1.")
                               .arg(qMax<qint64>(0, returnable.value(*lineId))));
        // An absent condition means sealed, while one that is present but not a string gives no
        // value and is refused.
        const std::optional<QString> condition =
            item.contains("condition") ? stringMember(item, "condition") : QStringLiteral("sealed");
        if (!condition || !conditions.contains(*condition))
            return invalid(QStringLiteral("items"), QStringLiteral("حالة العبوة غير معروفة."));
    }
    auto insert = m_store.database().prepare("INSERT INTO warehouse_returns (organization_id, return_number, "
                                             "order_id, status, reason, created_at) "
                                             "VALUES (?1, '', ?2, 'requested', ?3, ?4)");
    insert.bindInt(1, organizationId)
        .bindInt(2, *orderId)
        .bindText(3, reason)
        .bindText(4, now().toString(Qt::ISODateWithMs))
        .run();
    // Has to be read before the line inserts, each of which changes the last row id.
    const qint64 returnId = m_store.database().lastInsertRowId();
    auto numbered =
        m_store.database().prepare("UPDATE warehouse_returns SET return_number = ?2 WHERE id = ?1");
    // Return 12 of pharmacy 1 becomes RT-1-00012. The number stays empty between the insert and
    // this update.
    numbered.bindInt(1, returnId)
        .bindText(2, QStringLiteral("RT-%1-%2").arg(organizationId).arg(returnId, 5, 10, QLatin1Char('0')))
        .run();
    for (const Json &item : items) {
        auto line = m_store.database().prepare("INSERT INTO warehouse_return_items (return_id, "
                                               "order_item_id, quantity, condition) VALUES (?1, ?2, ?3, ?4)");
        // The values are parsed from the body a second time and may be dereferenced because the
        // loop above refused any item without them. The default for the condition matches the one
        // used there.
        line.bindInt(1, returnId)
            .bindInt(2, *integerMember(item, "order_item_id"))
            .bindInt(3, *integerMember(item, "quantity"))
            .bindText(4, stringMember(item, "condition").value_or(QStringLiteral("sealed")))
            .run();
    }
    return HttpResponse::json(201, Json{{"message", "تم إرسال طلب الإرجاع."}, {"data", {{"id", returnId}}}});
}

HttpResponse OrderingRoutes::statement(const RouteContext &, qint64 organizationId)
{
    return HttpResponse::json(200, m_ordering.statement(organizationId));
}

// In the modes 404 and 405 it answers like a server that lacks this route, so that a client's
// handling of that can be tried out. Any other mode gives the real status.
HttpResponse OrderingRoutes::creditStatus(const RouteContext &, qint64 organizationId)
{
    if (m_creditStatusMode == u"404")
        return HttpResponse::error(404, QStringLiteral("المسار المطلوب غير موجود."));
    if (m_creditStatusMode == u"405") {
        HttpResponse response =
            HttpResponse::error(405, QStringLiteral("طريقة الطلب غير مسموحة لهذا المسار."));
        // HTTP requires a 405 to name the methods that are allowed.
        response.setHeader("Allow", "POST");
        return response;
    }
    return HttpResponse::json(200, m_ordering.creditStatus(organizationId, now()));
}

HttpResponse OrderingRoutes::setControl(const RouteContext &context)
{
    const QString mode = stringMember(context.body, "credit_status").value_or(QString());
    if (mode != u"answer" && mode != u"404" && mode != u"405")
        return invalid(QStringLiteral("credit_status"),
                       QStringLiteral("القيمة يجب أن تكون answer أو 404 أو 405."));
    // Lives in the object and not in the database, and applies to the credit status requests of
    // all pharmacies until it is set again. Sending "answer" restores the normal reply.
    m_creditStatusMode = mode;
    return HttpResponse::json(200, Json{{"message", "configured"}});
}

HttpResponse OrderingRoutes::receivedConfirmations(const RouteContext &)
{
    // Lists the confirmations of all pharmacies, oldest first, including the operation id and the
    // photo, which the pharmacy's own route leaves out.
    auto statement = m_store.database().prepare(
        "SELECT organization_id, order_id, client_operation_id, status, issue_type, notes, photo_name, photo "
        "FROM receipt_confirmations ORDER BY id");
    Json list = Json::array();
    while (statement.step()) {
        const auto text = [&statement](int column) {
            return statement.isNull(column) ? Json(nullptr) : Json(toStd(statement.columnText(column)));
        };
        // The photo is sent as Base64 because JSON has no type for raw bytes. It is null when none
        // was uploaded, whereas an uploaded empty file gives an empty text if it was stored as an
        // empty blob.
        list.push_back(Json{{"organization_id", statement.columnInt(0)},
                            {"order_id", statement.columnInt(1)},
                            {"client_operation_id", text(2)},
                            {"status", text(3)},
                            {"issue_type", text(4)},
                            {"notes", text(5)},
                            {"photo_name", text(6)},
                            {"photo_base64", statement.isNull(7)
                                                 ? Json(nullptr)
                                                 : Json(statement.columnBlob(7).toBase64().toStdString())}});
    }
    return HttpResponse::json(200, Json{{"data", std::move(list)}});
}

} // namespace korvi::devserver
