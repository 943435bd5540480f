/*
 * Issues warehouse stock receipts and posts them into a pharmacy's inventory. createDocument
 * writes a receipt as 'issued' with its lines; preview finds it by its code and reports, line by
 * line, whether an inventory item exists or has to be set up. apply walks the same lines, adds
 * stock to existing items or creates pending ones, records the batches and marks the receipt
 * 'applied'. It also stores its answer, so a repeated request can get the first result without
 * posting twice. Both routes describe the receipt through receiptJson, and refusals travel as a
 * thrown RouteRefusal.
 */
#include "devserver/stock_receipt_routes.h"

#include "devserver/pharmacy_context.h"

#include <QRegularExpression>
#include <QSet>
#include <QUuid>

namespace korvi::devserver {

namespace {

const QString base = QStringLiteral("/api/v1/pharmacy/management/stock-receipts");
const QString inventoryRight = QStringLiteral("pharmacy.inventory");
const QString invalidInput = QStringLiteral("البيانات المدخلة غير صالحة.");

// Throws instead of returning, so code after a failed check is not reached and may dereference the
// values that were checked.
[[noreturn]] void refuse(int status, const QString &message, const FieldErrors &errors = {})
{
    throw RouteRefusal{HttpResponse::error(status, message, errors)};
}

// Shorthand for a 422 with the general message and one error text under the given field.
[[noreturn]] void refuseField(const QString &field, const QString &text)
{
    refuse(422, invalidInput, {{field, {text}}});
}

// Accepts the prefix "KPR1-" followed by 32 upper-case letters or digits. Lower case fails, so
// callers that take user input convert it first.
bool isDocumentCode(const QString &code)
{
    static const QRegularExpression pattern(QStringLiteral("^KPR1-[A-Z0-9]{32}$"));
    return pattern.match(code).hasMatch();
}

// A line's values as stored.
struct Line
{
    qint64 id = 0;
    QString lineKey;
    // Empty when the stored column is NULL; the line is then matched to an item by its barcode
    // alone.
    std::optional<qint64> productId;
    QString productName;
    // An empty string stands for a NULL barcode.
    QString barcode;
    qint64 quantity = 0;
    qint64 purchasePriceIqd = 0;
    Json batches;
};

// Reads the lines in id order, which is the order createDocument inserted them, so preview and
// apply go through them in the same sequence.
QList<Line> linesOf(SqliteDatabase &db, qint64 receiptId)
{
    auto statement =
        db.prepare("SELECT id, line_key, central_product_id, product_name, barcode, "
                   "received_base_quantity, purchase_price_iqd, batches FROM stock_receipt_lines "
                   "WHERE receipt_id = ?1 ORDER BY id");
    statement.bindInt(1, receiptId);
    QList<Line> lines;
    while (statement.step()) {
        Line line;
        line.id = statement.columnInt(0);
        line.lineKey = statement.columnText(1);
        if (!statement.isNull(2))
            line.productId = statement.columnInt(2);
        line.productName = statement.columnText(3);
        line.barcode = statement.isNull(4) ? QString() : statement.columnText(4);
        line.quantity = statement.columnInt(5);
        line.purchasePriceIqd = statement.columnInt(6);
        // Text that does not parse becomes an empty array, and the line is then treated as having
        // no batches.
        line.batches = parseJson(statement.columnText(7).toUtf8()).value_or(Json::array());
        lines.append(line);
    }
    return lines;
}

// The earliest expiry among the line's batches, empty when none has one.
QString nearestExpiry(const Json &batches)
{
    QString nearest;
    for (const Json &batch : batches) {
        const QString expiry = stringMember(batch, "expiry_date").value_or(QString());
        // ISO dates sort as text in calendar order, so "2030-03-01" < "2030-11-15" needs no date
        // parsing.
        if (!expiry.isEmpty() && (nearest.isEmpty() || expiry < nearest))
            nearest = expiry;
    }
    return nearest;
}

} // namespace

StockReceiptRoutes::StockReceiptRoutes(DevStore &store)
    : m_store(store)
    , m_catalog(store.database())
{}

// The registered handlers capture this, so the object has to outlive the router that holds them.
void StockReceiptRoutes::addTo(Router &api)
{
    // The trailing true sets requiresToken. apply relies on a signed-in user, since it
    // dereferences context.userId without a test.
    api.add(
        "POST", base + QStringLiteral("/preview"),
        [this](const RouteContext &context) {
            return runGuarded(m_store, context, {inventoryRight},
                              [&](qint64 organizationId) { return preview(context, organizationId); });
        },
        true);
    api.add(
        "POST", base + QStringLiteral("/{id}/apply"),
        [this](const RouteContext &context) {
            return runGuarded(m_store, context, {inventoryRight},
                              [&](qint64 organizationId) { return apply(context, organizationId); });
        },
        true);
}

// Registers a route for creating receipts on demand. It leaves requiresToken at false, so the
// pharmacy comes from the body and not from a user.
void StockReceiptRoutes::addControlTo(Router &control)
{
    control.add("POST", QStringLiteral("/__test/stock-receipts"), [this](const RouteContext &context) {
        const std::optional<qint64> organizationId = integerMember(context.body, "organization_id");
        if (!organizationId)
            return HttpResponse::error(422, QStringLiteral("organization_id is required"));
        try {
            Json created;
            // The receipt and its lines are written in one transaction: if the third line is
            // refused, the header and the first two lines are rolled back too. The refusal is
            // rethrown after the rollback and becomes the response in the catch below.
            m_store.database().transaction([&] {
                created = createDocument(
                    m_store, *organizationId, stringMember(context.body, "code").value_or(QString()),
                    stringMember(context.body, "order_number").value_or(QString()),
                    context.body.is_object() ? context.body.value("lines", Json::array()) : Json::array());
            });
            return HttpResponse::json(201, created);
        } catch (const RouteRefusal &refusal) {
            return refusal.response;
        }
    });
}

// Writes a receipt and its lines and returns the new id and code. An empty code, order number or
// list of lines is filled with a default. It opens no transaction of its own, so the caller should
// wrap it to avoid a partial receipt after a refusal.
Json StockReceiptRoutes::createDocument(DevStore &store, qint64 organizationId, QString code,
                                        const QString &orderNumber, const Json &lines)
{
    SqliteDatabase &db = store.database();
    CatalogStore catalog(db);
    if (code.isEmpty())
        code = QStringLiteral("KPR1-") + QUuid::createUuid().toString(QUuid::Id128).toUpper();
    if (!isDocumentCode(code))
        refuseField(QStringLiteral("code"), QStringLiteral("رمز الوثيقة غير صالح."));

    Json wanted = lines;
    if (!wanted.is_array() || wanted.empty()) {
        // One product the pharmacy stocks and the first one it does not.
        wanted = Json::array();
        // Together the two samples cover both branches of apply: adding to an existing item and
        // creating a new one. Either query may find nothing, which leaves one sample line or none.
        auto stocked =
            db.prepare("SELECT p.id FROM central_products p WHERE EXISTS (SELECT 1 FROM inventory_items "
                       "i WHERE i.organization_id = ?1 AND i.central_product_id = p.id) ORDER BY p.id "
                       "LIMIT 1");
        stocked.bindInt(1, organizationId);
        if (stocked.step())
            wanted.push_back(
                Json{{"product_id", stocked.columnInt(0)}, {"quantity", 40}, {"purchase_price_iqd", 75}});
        // The barcode comparison also excludes a product whose barcode is already on an inventory
        // item that lacks the link to the central product.
        auto fresh =
            db.prepare("SELECT p.id FROM central_products p WHERE NOT EXISTS (SELECT 1 FROM "
                       "inventory_items i WHERE i.organization_id = ?1 AND (i.central_product_id = p.id OR "
                       "i.barcode = p.barcode)) ORDER BY p.id LIMIT 1");
        fresh.bindInt(1, organizationId);
        if (fresh.step())
            wanted.push_back(
                Json{{"product_id", fresh.columnInt(0)}, {"quantity", 24}, {"purchase_price_iqd", 900}});
    }

    auto warehouse = db.prepare("SELECT id FROM warehouses ORDER BY id LIMIT 1");
    // Without a warehouse the column stays NULL, and receiptJson reports the warehouse as null.
    const std::optional<qint64> warehouseId =
        warehouse.step() ? std::optional<qint64>(warehouse.columnInt(0)) : std::nullopt;
    auto insert = db.prepare("INSERT INTO stock_receipts (organization_id, code, order_number, warehouse_id, "
                             "status, created_at) VALUES (?1, ?2, ?3, ?4, 'issued', ?5)");
    insert.bindInt(1, organizationId).bindText(2, code);
    if (orderNumber.isEmpty())
        insert.bindText(3, QStringLiteral("PO-%1").arg(QDateTime::currentMSecsSinceEpoch() % 1000000));
    else
        insert.bindText(3, orderNumber);
    if (warehouseId)
        insert.bindInt(4, *warehouseId);
    else
        insert.bindNull(4);
    insert.bindText(5, CatalogStore::now());
    // A failed insert becomes a 422 on the code field. The control route catches RouteRefusal, not
    // the runtime_error that SQLite failures raise.
    try {
        insert.run();
    } catch (const std::runtime_error &) {
        refuseField(QStringLiteral("code"), QStringLiteral("رمز الوثيقة مستخدم."));
    }
    // Has to be read before the lines are inserted, because each insert replaces the connection's
    // last row id.
    const qint64 receiptId = db.lastInsertRowId();

    int index = 0;
    for (const Json &wantedLine : wanted) {
        ++index;
        const std::optional<qint64> productId = integerMember(wantedLine, "product_id");
        const std::optional<Json> product = productId ? catalog.product(*productId) : std::nullopt;
        const qint64 quantity = integerMember(wantedLine, "quantity").value_or(0);
        const qint64 price = integerMember(wantedLine, "purchase_price_iqd").value_or(0);
        // A missing quantity counts as 0 and is refused, while a missing price counts as 0 and is
        // accepted. A found product implies that productId has a value, which the insert below
        // depends on.
        if (!product || quantity <= 0 || quantity > PharmacyLedger::quantityCeiling || price < 0)
            refuseField(QStringLiteral("lines"), QStringLiteral("سطر الوثيقة غير صالح."));
        Json batches = wantedLine.value("batches", Json());
        if (!batches.is_array()) {
            // Two batches: most of the quantity and a remainder expiring sooner.
            const QDate today = QDate::currentDate();
            // Integer division sets the remainder: 40 splits into 30 and 10, 24 into 18 and 6.
            // Below 4 the quarter is 0, so a quantity of 3 stays in a single batch.
            const qint64 first = quantity - quantity / 4;
            batches = Json::array();
            batches.push_back(
                Json{{"batch_number", toStd(QStringLiteral("B%1-%2").arg(receiptId).arg(index))},
                     {"quantity", first},
                     {"expiry_date", toStd(today.addDays(540).toString(Qt::ISODate))}});
            // Skips an empty second batch. When there is one, it expires in 300 days against 540,
            // so it supplies the line's nearest expiry.
            if (quantity - first > 0)
                batches.push_back(
                    Json{{"batch_number", toStd(QStringLiteral("B%1-%2R").arg(receiptId).arg(index))},
                         {"quantity", quantity - first},
                         {"expiry_date", toStd(today.addDays(300).toString(Qt::ISODate))}});
        }
        auto line =
            db.prepare("INSERT INTO stock_receipt_lines (receipt_id, line_key, central_product_id, "
                       "product_name, barcode, received_base_quantity, purchase_price_iqd, batches) VALUES "
                       "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
        // The name and barcode are copied from the catalog into the line, so the receipt keeps
        // them if the catalog changes later. The key, such as "line-1", is what apply uses to find
        // the set-up values for this line.
        line.bindInt(1, receiptId)
            .bindText(2, QStringLiteral("line-%1").arg(index))
            .bindInt(3, *productId)
            .bindText(4, fromStd(product->value("trade_name_ar", std::string())));
        if (product->at("barcode").is_string())
            line.bindText(5, fromStd(product->at("barcode").get<std::string>()));
        else
            line.bindNull(5);
        line.bindInt(6, quantity).bindInt(7, price).bindText(8, QString::fromUtf8(dumpJson(batches)));
        line.run();
    }
    return Json{{"id", receiptId}, {"code", toStd(code)}};
}

// Builds the receipt as preview and apply return it. The id must belong to an existing receipt,
// which both callers have looked up beforehand; the pharmacy is used to find the matching
// inventory items.
Json StockReceiptRoutes::receiptJson(qint64 receiptId, qint64 organizationId)
{
    SqliteDatabase &db = m_store.database();
    auto statement =
        db.prepare("SELECT r.code, r.order_number, r.status, r.applied_at, r.created_at, w.id, "
                   "w.name_ar FROM stock_receipts r LEFT JOIN warehouses w ON w.id = r.warehouse_id "
                   "WHERE r.id = ?1");
    statement.bindInt(1, receiptId);
    statement.step();
    Json receipt = Json::object();
    receipt["id"] = receiptId;
    receipt["code"] = toStd(statement.columnText(0));
    receipt["order_number"] = statement.isNull(1) ? Json(nullptr) : Json(toStd(statement.columnText(1)));
    receipt["status"] = toStd(statement.columnText(2));
    receipt["applied_at"] = statement.isNull(3) ? Json(nullptr) : Json(toStd(statement.columnText(3)));
    receipt["created_at"] = toStd(statement.columnText(4));
    receipt["warehouse"] =
        statement.isNull(5) ? Json(nullptr)
                            : Json{{"id", statement.columnInt(5)}, {"name", toStd(statement.columnText(6))}};

    // Once a receipt is applied no line asks for set-up, even if its item can no longer be found.
    const bool applied = statement.columnText(2) == u"applied";
    Json items = Json::array();
    qint64 total = 0;
    qint64 newCount = 0;
    for (const Line &line : linesOf(db, receiptId)) {
        // Looked up at the time of the call, so the stock shown is current and not a value saved
        // with the receipt. apply builds its answer after posting, and its quantities therefore
        // include the received goods.
        const std::optional<InventoryItemRow> item =
            m_catalog.itemFor(organizationId, line.productId, line.barcode);
        const bool requiresSetup = !applied && !item;
        // The total adds up the lines' base quantities: sample lines of 40 and 24 give 64.
        total += line.quantity;
        newCount += requiresSetup ? 1 : 0;
        const QString expiry = nearestExpiry(line.batches);
        items.push_back(Json{
            {"line_key", toStd(line.lineKey)},
            {"product_id", line.productId ? Json(*line.productId) : Json(nullptr)},
            {"product_name", toStd(line.productName)},
            {"barcode", line.barcode.isEmpty() ? Json(nullptr) : Json(toStd(line.barcode))},
            {"requires_setup", requiresSetup},
            {"received_base_quantity", line.quantity},
            {"purchase_price_iqd", line.purchasePriceIqd},
            {"nearest_expiry_date", expiry.isEmpty() ? Json(nullptr) : Json(toStd(expiry))},
            {"existing_stock_quantity", item ? item->stockQuantity : 0},
            {"inventory_item_id", item ? Json(item->id) : Json(nullptr)},
            {"batches", line.batches},
        });
    }
    receipt["items_count"] = items.size();
    receipt["received_base_quantity"] = total;
    receipt["requires_setup_count"] = newCount;
    receipt["items"] = std::move(items);
    return receipt;
}

// Looks up a scanned code for this pharmacy. Surrounding spaces and lower case are tolerated. A
// malformed code is a 422 before the database is asked; an unknown code and one of another
// pharmacy give the same 404.
HttpResponse StockReceiptRoutes::preview(const RouteContext &context, qint64 organizationId)
{
    const QString code =
        stringMember(context.body, "barcode_payload").value_or(QString()).trimmed().toUpper();
    if (!isDocumentCode(code))
        refuseField(QStringLiteral("barcode_payload"), QStringLiteral("صيغة باركود وثيقة المذخر غير صحيحة."));
    auto statement =
        m_store.database().prepare("SELECT id FROM stock_receipts WHERE code = ?1 AND organization_id = ?2");
    statement.bindText(1, code).bindInt(2, organizationId);
    if (!statement.step())
        refuse(404, QStringLiteral("لم يتم العثور على وثيقة المذخر لهذه الصيدلية."));
    return HttpResponse::json(200, Json{{"receipt", receiptJson(statement.columnInt(0), organizationId)}});
}

// Posts a receipt into the inventory once. The order matters: the receipt must belong to the
// pharmacy, a repeated request is settled before anything is written, and the status changes after
// the lines have been posted.
HttpResponse StockReceiptRoutes::apply(const RouteContext &context, qint64 organizationId)
{
    SqliteDatabase &db = m_store.database();
    bool ok = false;
    const qint64 receiptId = context.request.pathParams.value(QStringLiteral("id")).toLongLong(&ok);
    auto statement =
        db.prepare("SELECT status, client_operation_id, apply_answer FROM stock_receipts WHERE id = ?1 "
                   "AND organization_id = ?2");
    // An id that is not a number is bound as 0, but the check below stops before stepping, so it
    // ends in the same 404 as an unknown receipt.
    statement.bindInt(1, ok ? receiptId : 0).bindInt(2, organizationId);
    if (!ok || !statement.step())
        refuse(404, QStringLiteral("لم يتم العثور على وثيقة المذخر لهذه الصيدلية."));
    // Normalized before it is compared and stored, so " AB1 " and "ab1" count as the same
    // operation.
    const QString operationId =
        stringMember(context.body, "client_operation_id").value_or(QString()).trimmed().toLower();
    if (operationId.isEmpty())
        refuseField(QStringLiteral("client_operation_id"), QStringLiteral("معرّف عملية الاعتماد مطلوب."));
    if (statement.columnText(0) == u"applied") {
        // The same operation again (its answer was lost): the first answer.
        if (!statement.isNull(1) && statement.columnText(1) == operationId)
            return HttpResponse::json(200,
                                      parseJson(statement.columnText(2).toUtf8()).value_or(Json::object()));
        // Reached when another operation applied the receipt: after "ab1" succeeded, a request
        // with "cd2" gets 409 and posts nothing.
        refuse(409, QStringLiteral("هذه الوثيقة مرحّلة مسبقاً."));
    }

    // The set-up values of the new products, by line key.
    QHash<QString, Json> setups;
    // A missing list is allowed, since a receipt whose lines all match existing items needs no
    // set-up values. A body that is not an object gives null here and is refused by the array
    // check.
    const Json items = context.body.is_object() ? context.body.value("items", Json::array()) : Json();
    if (!items.is_array())
        refuseField(QStringLiteral("items"), QStringLiteral("قائمة المواد غير صالحة."));
    for (const Json &entry : items) {
        const std::optional<QString> key = stringMember(entry, "line_key");
        // Entries without a key are ignored, and of two entries with the same key the later one
        // wins. Keys are lower-cased here and again at the lookup.
        if (key)
            setups.insert(key->trimmed().toLower(), entry);
    }

    const PharmacyLedger::Actor actor{organizationId, *context.userId, QString()};
    // The lambda ends the reading statement before the posting starts. The code goes to addStock
    // along with the quantity.
    const QString code = [&] {
        auto codeRead = db.prepare("SELECT code FROM stock_receipts WHERE id = ?1");
        codeRead.bindInt(1, receiptId);
        codeRead.step();
        return codeRead.columnText(0);
    }();
    Json created = Json::array();
    Json updated = Json::array();
    for (const Line &line : linesOf(db, receiptId)) {
        // Searched inside the loop, so the lookup runs against the inventory as the earlier lines
        // left it.
        std::optional<InventoryItemRow> item =
            m_catalog.itemFor(organizationId, line.productId, line.barcode);
        if (item) {
            if (!m_catalog.addStock(actor, item->id, line.quantity, QStringLiteral("purchase"), code))
                refuseField(QStringLiteral("items"), QStringLiteral("الكمية الناتجة تتجاوز الحد المسموح."));
            // The row is read again because item was loaded before addStock; passing that older
            // copy to updateItem could put the old quantity back. The receipt's purchase price
            // replaces the item's price, with no averaging.
            InventoryItemRow row = *m_catalog.management().item(organizationId, item->id);
            row.purchasePriceIqd = line.purchasePriceIqd;
            m_catalog.management().updateItem(row);
            updated.push_back(item->id);
        } else {
            // A line without an entry gets a null value, so the price is missing and the check
            // below refuses it. The message names the product, which tells the user which line to
            // complete.
            const Json setup = setups.value(line.lineKey.toLower());
            const std::optional<qint64> price = integerMember(setup, "sale_price_iqd");
            const QString shelf = stringMember(setup, "shelf_location").value_or(QString()).trimmed();
            if (!price || *price <= 0 || shelf.isEmpty())
                refuseField(
                    QStringLiteral("items"),
                    QStringLiteral("سعر البيع وموقع الرف مطلوبان لكل مادة جديدة: %1").arg(line.productName));
            const std::optional<Json> product =
                line.productId ? m_catalog.product(*line.productId) : std::nullopt;
            // The new item starts inactive. Name, barcode and purchase price come from the
            // receipt; sale price and shelf come from the request.
            Json fields{{"product_name", toStd(line.productName)},
                        {"sale_price_iqd", *price},
                        {"purchase_price_iqd", line.purchasePriceIqd},
                        {"shelf_location", toStd(shelf)},
                        {"is_active", false}};
            if (!line.barcode.isEmpty())
                fields["barcode"] = toStd(line.barcode);
            if (product) {
                // Each pair is the catalog key and the item field it fills. Values that are not
                // strings, null among them, are left out of the fields.
                for (const auto &[from, to] :
                     {std::pair{"scientific_name_ar", "scientific_name"},
                      std::pair{"dosage_form", "dosage_form"}, std::pair{"pack_size", "pack_size"}}) {
                    if (product->at(from).is_string())
                        fields[to] = product->at(from);
                }
            }
            const QString expiry = nearestExpiry(line.batches);
            // The item has one expiry date, so it takes the earliest of the batches; the
            // individual dates are kept in the batch rows.
            if (!expiry.isEmpty())
                fields["expiry_date"] = toStd(expiry);
            // The callback fills row values that are not among the fields above: the link to the
            // central product, the pending set-up state and the receipt marker.
            const LedgerOutcome outcome = m_catalog.createItem(
                actor, fields, line.quantity, QStringLiteral("purchase"), [&](InventoryItemRow &row) {
                    row.centralProductId = line.productId;
                    row.requiresSetup = true;
                    row.setupStatus = QStringLiteral("pending");
                    row.receiptManaged = true;
                });
            // Passes the ledger's own status, message and field errors on to the client.
            if (outcome.kind != LedgerOutcome::Kind::Applied)
                refuse(outcome.httpStatus, outcome.message, outcome.errors);
            // Loads the new item so that the batch rows below have an item id in both branches.
            item = m_catalog.management().item(organizationId, outcome.recordId);
            created.push_back(outcome.recordId);
        }
        for (const Json &batch : line.batches) {
            auto insert =
                db.prepare("INSERT INTO inventory_batches (organization_id, inventory_item_id, "
                           "batch_number, quantity, expiry_date, receipt_id, created_at) VALUES (?1, ?2, "
                           "?3, ?4, ?5, ?6, ?7)");
            insert.bindInt(1, organizationId).bindInt(2, item->id);
            const QString number = stringMember(batch, "batch_number").value_or(QString());
            const QString expiry = stringMember(batch, "expiry_date").value_or(QString());
            // An absent number or expiry is stored as NULL instead of an empty string, and a
            // missing quantity as 0.
            number.isEmpty() ? insert.bindNull(3) : insert.bindText(3, number);
            insert.bindInt(4, integerMember(batch, "quantity").value_or(0));
            expiry.isEmpty() ? insert.bindNull(5) : insert.bindText(5, expiry);
            insert.bindInt(6, receiptId).bindText(7, CatalogStore::now());
            insert.run();
        }
    }

    // Runs before the answer is built, because receiptJson reads the status from the database: the
    // returned receipt then says 'applied' and asks for no set-up.
    auto mark =
        db.prepare("UPDATE stock_receipts SET status = 'applied', client_operation_id = ?2, applied_by = "
                   "?3, applied_at = ?4 WHERE id = ?1");
    mark.bindInt(1, receiptId)
        .bindText(2, operationId)
        .bindInt(3, *context.userId)
        .bindText(4, CatalogStore::now());
    mark.run();
    const Json answer{{"message", "تم اعتماد الوثيقة وترحيل المخزون بنجاح."},
                      {"data",
                       {{"receipt", receiptJson(receiptId, organizationId)},
                        {"created_item_ids", created},
                        {"updated_item_ids", updated}}}};
    // Saved as the exact JSON returned now. A later request with the same operation id gets this
    // text, not a receipt rebuilt from stock that may have moved since.
    auto store = db.prepare("UPDATE stock_receipts SET apply_answer = ?2 WHERE id = ?1");
    store.bindInt(1, receiptId).bindText(2, QString::fromUtf8(dumpJson(answer)));
    store.run();
    return HttpResponse::json(200, answer);
}

} // namespace korvi::devserver
