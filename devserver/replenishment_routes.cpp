/*
 * Turns recent sales and per-item policies into purchase plans and carries a plan from draft to
 * the order cart. calculate() has createDraft() store the computed lines as JSON in one row;
 * plan() reads that row back and adds the totals, and the answers about plans are built from it. A
 * plan starts as draft, may become approved, and ends as cart_created or cancelled; setStatus()
 * writes these steps after its callers have checked the current one. Policies are keyed by
 * inventory item and feed the next calculation. Handlers run through PharmacyRights::run(), so
 * their reads and writes share one transaction.
 */
#include "devserver/replenishment_routes.h"

#include "devserver/pharmacy_context.h"
#include "devserver/pharmacy_rights.h"

#include <QHash>
#include <QUuid>

#include <algorithm>

namespace korvi::devserver {

namespace {

const QString base = QStringLiteral("/api/v1/pharmacy/replenishment");
const QString invalidInput = QStringLiteral("البيانات المدخلة غير صالحة.");

HttpResponse invalid(const QString &field, const QString &text)
{
    return HttpResponse::error(422, invalidInput, {{field, {text}}});
}

HttpResponse planNotFound()
{
    return HttpResponse::error(404, QStringLiteral("خطة الشراء غير موجودة."));
}

QDateTime now()
{
    return QDateTime::currentDateTimeUtc();
}

// Times are stored as UTC text with milliseconds. The sales query compares such texts as strings,
// which follows time order only while both sides use this same format.
QString timeText(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

QString publicIdOf(const RouteContext &context)
{
    return context.request.pathParams.value(QStringLiteral("publicId"));
}

// An integer member within bounds; absent keeps `current`.
std::optional<qint64> boundedMember(const Json &body, const char *key, qint64 current, qint64 low,
                                    qint64 high, bool &bad)
{
    if (!body.contains(key))
        return current;
    // A member that is present but unreadable or out of bounds sets `bad`, unlike an absent one.
    // The flag is not cleared here, so a caller sharing it between calls must check it after each
    // one to know which field failed.
    const std::optional<qint64> value = integerMember(body, key);
    if (!value || *value < low || *value > high) {
        bad = true;
        return std::nullopt;
    }
    return value;
}

// The policy settings added after the first ordering schema: the planning
// mode, the sales window and the largest order. Added where missing so a
// demo file of an older devserver keeps working.
void addPolicySettings(SqliteDatabase &db)
{
    QStringList columns;
    // SQLite has no ADD COLUMN IF NOT EXISTS, so the present columns are listed first; column 1 of
    // table_info is the name. Running this again on an updated table changes nothing.
    auto info = db.prepare("PRAGMA table_info(replenishment_policies)");
    while (info.step())
        columns.append(info.columnText(1));
    if (!columns.contains(QStringLiteral("mode")))
        db.exec("ALTER TABLE replenishment_policies ADD COLUMN mode TEXT NOT NULL DEFAULT 'suggest'");
    if (!columns.contains(QStringLiteral("lookback_days")))
        db.exec("ALTER TABLE replenishment_policies ADD COLUMN lookback_days INTEGER NOT NULL DEFAULT 30");
    if (!columns.contains(QStringLiteral("maximum_order_quantity")))
        db.exec("ALTER TABLE replenishment_policies ADD COLUMN maximum_order_quantity INTEGER");
}

} // namespace

ReplenishmentRoutes::ReplenishmentRoutes(DevStore &store)
    : m_store(store)
    , m_ordering(store.database())
{
    // Runs before a handler can be called, because policy() and updatePolicy() name these columns
    // in their SQL and would fail without them.
    addPolicySettings(store.database());
}

// Wraps a member handler so that it runs only after PharmacyRights::run() has admitted the caller,
// and takes the pharmacy id from there. The stored lambda holds `this`, so this object has to
// outlive the router's use of the route; permission and handler are copied into it.
void ReplenishmentRoutes::add(Router &api, const QByteArray &method, const QString &path,
                              const QString &permission, Handler handler)
{
    api.add(
        method, base + path,
        [this, permission, handler](const RouteContext &context) {
            return PharmacyRights::run(m_store, context, permission, [&](qint64 pharmacyId) {
                return (this->*handler)(context, pharmacyId);
            });
        },
        true);
}

void ReplenishmentRoutes::addTo(Router &api)
{
    // Four separate rights split the work. Cancelling goes with approving, so someone who may only
    // compute drafts cannot withdraw one.
    const QString view = QStringLiteral("pharmacy.replenishment.view");
    const QString manage = QStringLiteral("pharmacy.replenishment.manage");
    const QString approve = QStringLiteral("pharmacy.replenishment.approve");
    const QString execute = QStringLiteral("pharmacy.replenishment.execute");
    add(api, "GET", QStringLiteral("/summary"), view, &ReplenishmentRoutes::summary);
    add(api, "GET", QStringLiteral("/suggestions"), view, &ReplenishmentRoutes::suggestions);
    add(api, "GET", QStringLiteral("/suggestions/{publicId}"), view, &ReplenishmentRoutes::suggestion);
    add(api, "POST", QStringLiteral("/calculate"), manage, &ReplenishmentRoutes::calculate);
    add(api, "POST", QStringLiteral("/suggestions/{publicId}/approve"), approve,
        &ReplenishmentRoutes::approve);
    add(api, "POST", QStringLiteral("/suggestions/{publicId}/cancel"), approve, &ReplenishmentRoutes::cancel);
    add(api, "POST", QStringLiteral("/suggestions/{publicId}/add-to-cart"), execute,
        &ReplenishmentRoutes::addToCart);
    add(api, "GET", QStringLiteral("/policies"), view, &ReplenishmentRoutes::policies);
    add(api, "PATCH", QStringLiteral("/policies/{id}"), manage, &ReplenishmentRoutes::updatePolicy);
}

// Considers each active item that has a policy and is not excluded, then stores the lines as a
// draft. lookbackDays must be at least 1, as it is a divisor; calculate() ensures this. Both day
// counts apply to the whole plan.
QString ReplenishmentRoutes::createDraft(SqliteDatabase &db, qint64 organizationId, qint64 lookbackDays,
                                         qint64 targetCoverageDays, const QDateTime &at)
{
    // Sales inside the window, summed per item in base units. Items without a sale are missing
    // from the map, and value() then gives 0, so their target is just the minimum plus the safety
    // stock.
    QHash<qint64, qint64> sold;
    auto sales =
        db.prepare("SELECT si.inventory_item_id, SUM(si.base_quantity) FROM sale_items si JOIN sales s ON "
                   "s.id = si.sale_id WHERE s.organization_id = ?1 AND s.sold_at >= ?2 GROUP BY 1");
    sales.bindInt(1, organizationId).bindText(2, timeText(at.addDays(-lookbackDays)));
    while (sales.step())
        sold.insert(sales.columnInt(0), sales.columnInt(1));

    // The inner join drops items without a policy row. The warehouse joins are left joins, so an
    // item in need with no linked product still gets a line, with status unavailable and no
    // allocation.
    auto items = db.prepare(
        "SELECT i.id, i.name_ar, i.dosage_form, i.pack_size, i.stock_quantity, i.minimum_stock_quantity, "
        "p.safety_stock_quantity, p.minimum_order_quantity, p.warehouse_product_id, w.id, w.name_ar, "
        "wp.unit_price_iqd, wp.available_quantity, wp.bonus_quantity "
        "FROM inventory_items i JOIN replenishment_policies p ON p.inventory_item_id = i.id "
        "LEFT JOIN warehouse_products wp ON wp.id = p.warehouse_product_id "
        "LEFT JOIN warehouses w ON w.id = wp.warehouse_id "
        "WHERE i.organization_id = ?1 AND i.is_active = 1 AND p.is_excluded = 0 ORDER BY i.name_ar, i.id");
    items.bindInt(1, organizationId);
    Json lines = Json::array();
    while (items.step()) {
        const qint64 usage = sold.value(items.columnInt(0));
        const qint64 stock = items.columnInt(4);
        // Adding lookbackDays - 1 rounds the expected usage up. With 50 sold in 30 days and 20
        // days to cover, (1000 + 29) / 30 gives 34; a minimum of 10 and a safety stock of 5 make
        // the target 49, and a stock of 20 leaves a need of 29.
        const qint64 target = (usage * targetCoverageDays + lookbackDays - 1) / lookbackDays +
                              items.columnInt(5) + items.columnInt(6);
        const qint64 need = target - stock;
        if (need <= 0)
            continue;
        // The policy's smallest order lifts a small need: 29 with a minimum of 50 becomes 50.
        // Items with no need were skipped above, so the minimum alone does not cause an order.
        const qint64 suggested = std::max(need, items.columnInt(7));
        Json allocations = Json::array();
        QString status = QStringLiteral("unavailable");
        if (!items.isNull(8) && items.columnInt(12) > 0) {
            // Capped at what the warehouse has: 50 suggested with 35 available allocates 35, and
            // the line becomes partial below. suggested_quantity still shows 50.
            const qint64 quantity = std::min(suggested, items.columnInt(12));
            const qint64 price = items.columnInt(11);
            // Bonus units come per full ten bought, so the division must precede the
            // multiplication: 35 units at 2 per ten give 3 * 2 = 6, not 7. At a price of 1000 the
            // line costs 35000, and spread over 41 units the effective cost is 853, rounded down.
            const qint64 bonus = items.columnInt(13) > 0 ? quantity / 10 * items.columnInt(13) : 0;
            allocations.push_back(
                Json{{"warehouse", {{"id", items.columnInt(9)}, {"name_ar", toStd(items.columnText(10))}}},
                     {"warehouse_product_id", items.columnInt(8)},
                     {"quantity", quantity},
                     {"bonus_quantity", bonus},
                     {"line_total_iqd", quantity * price},
                     {"effective_unit_cost_iqd", quantity * price / (quantity + bonus)}});
            status = quantity < suggested ? QStringLiteral("partial") : QStringLiteral("suggested");
        }
        const auto text = [&items](int column) {
            return items.isNull(column) ? Json(nullptr) : Json(toStd(items.columnText(column)));
        };
        // The id is the line's position in this plan, from 1; skipped items take no number. Names
        // and amounts are copied into the line, so later changes to the item or the offer do not
        // alter a stored plan.
        lines.push_back(Json{{"id", qint64(lines.size()) + 1},
                             {"inventory_item_id", items.columnInt(0)},
                             {"product",
                              {{"name_ar", toStd(items.columnText(1))},
                               {"strength", nullptr},
                               {"dosage_form", text(2)},
                               {"pack_size", text(3)}}},
                             {"status", toStd(status)},
                             {"current_stock_quantity", stock},
                             {"incoming_quantity", 0},
                             {"target_stock_quantity", target},
                             {"suggested_quantity", suggested},
                             {"allocations", std::move(allocations)}});
    }
    const QString publicId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    auto insert = db.prepare(
        "INSERT INTO replenishment_suggestions (public_id, organization_id, status, lookback_days, "
        "target_coverage_days, items, generated_at, updated_at) VALUES (?1, ?2, 'draft', ?3, ?4, "
        "?5, ?6, ?6)");
    insert.bindText(1, publicId)
        .bindInt(2, organizationId)
        .bindInt(3, lookbackDays)
        .bindInt(4, targetCoverageDays)
        .bindText(5, QString::fromUtf8(dumpJson(lines)))
        .bindText(6, timeText(at))
        .run();
    return publicId;
}

// Builds the answer form of one stored plan, with totals worked out on each read from its saved
// lines. A plan of another pharmacy gives nothing, just like an unknown id, so callers answer 404
// for both.
std::optional<Json> ReplenishmentRoutes::plan(qint64 organizationId, const QString &publicId, bool withItems)
{
    auto statement = m_store.database().prepare(
        "SELECT public_id, status, lookback_days, target_coverage_days, items, generated_at, updated_at FROM "
        "replenishment_suggestions WHERE public_id = ?1 AND organization_id = ?2");
    statement.bindText(1, publicId).bindInt(2, organizationId);
    if (!statement.step())
        return std::nullopt;
    // Text that does not parse counts as a plan without lines. Lines that do parse must carry
    // allocations and their amounts, as createDraft() writes them, because at() throws on a
    // missing key.
    const Json items = parseJson(statement.columnText(4).toUtf8()).value_or(Json::array());
    qint64 total = 0;
    qint64 savings = 0;
    for (const Json &item : items) {
        for (const Json &allocation : item.at("allocations")) {
            total += allocation.at("line_total_iqd").get<qint64>();
            const qint64 quantity = allocation.at("quantity").get<qint64>();
            // Savings value the bonus units at the price paid per unit: 6 bonus units on a line of
            // 35 for 35000 save 6 * 35000 / 35 = 6000. The check keeps a zero quantity from
            // becoming a divisor.
            if (quantity > 0)
                savings += allocation.at("bonus_quantity").get<qint64>() *
                           allocation.at("line_total_iqd").get<qint64>() / quantity;
        }
    }
    Json record{{"public_id", toStd(statement.columnText(0))},
                {"status", toStd(statement.columnText(1))},
                {"lookback_days", statement.columnInt(2)},
                {"target_coverage_days", statement.columnInt(3)},
                {"items_count", items.size()},
                {"estimated_total_iqd", total},
                {"estimated_savings_iqd", savings},
                {"generated_at", toStd(statement.columnText(5))},
                {"updated_at", toStd(statement.columnText(6))}};
    if (withItems)
        record["items"] = items;
    return record;
}

// Matches by public id alone, so callers must first have found the plan through plan() with their
// pharmacy and checked that its status allows the change.
void ReplenishmentRoutes::setStatus(const QString &publicId, const QString &status)
{
    auto statement = m_store.database().prepare(
        "UPDATE replenishment_suggestions SET status = ?2, updated_at = ?3 WHERE public_id = ?1");
    statement.bindText(1, publicId).bindText(2, status).bindText(3, timeText(now())).run();
}

HttpResponse ReplenishmentRoutes::summary(const RouteContext &context, qint64 organizationId)
{
    SqliteDatabase &db = m_store.database();
    // An aggregate without GROUP BY yields one row even over no items, so a single unchecked
    // step() is enough here and for the policy counts. The values are read from the statements
    // when the answer is built.
    auto low =
        db.prepare("SELECT COUNT(*) FROM inventory_items WHERE organization_id = ?1 AND is_active = 1 AND "
                   "stock_quantity <= minimum_stock_quantity");
    low.bindInt(1, organizationId).step();
    // Excluded items are kept out of the unmapped count, so one policy row adds to at most one of
    // the two numbers.
    auto policies = db.prepare(
        "SELECT COUNT(*) FILTER (WHERE warehouse_product_id IS NULL AND is_excluded = 0), "
        "COUNT(*) FILTER (WHERE is_excluded = 1) FROM replenishment_policies WHERE organization_id = ?1");
    policies.bindInt(1, organizationId).step();
    const bool approvedOnly =
        PharmacyContext::queryValue(context.request, QStringLiteral("status")) == QStringLiteral("approved");
    // The flag 0 switches the status filter off, so a status other than approved in the query is
    // ignored. The highest id is taken as the latest plan, and the answer holds null when none
    // matches.
    auto latest = db.prepare("SELECT public_id FROM replenishment_suggestions WHERE organization_id = ?1 AND "
                             "(?2 = 0 OR status = 'approved') ORDER BY id DESC LIMIT 1");
    latest.bindInt(1, organizationId).bindInt(2, approvedOnly ? 1 : 0);
    Json latestPlan = nullptr;
    if (latest.step())
        latestPlan = *plan(organizationId, latest.columnText(0), true);
    return HttpResponse::json(200, Json{{"data",
                                         {{"low_stock_count", low.columnInt(0)},
                                          {"unmapped_inventory_count", policies.columnInt(0)},
                                          {"excluded_inventory_count", policies.columnInt(1)},
                                          {"latest_suggestion", latestPlan}}}});
}

HttpResponse ReplenishmentRoutes::suggestions(const RouteContext &context, qint64 organizationId)
{
    const QString status =
        PharmacyContext::queryValue(context.request, QStringLiteral("status")).value_or(QString());
    auto statement =
        m_store.database().prepare("SELECT public_id FROM replenishment_suggestions WHERE "
                                   "organization_id = ?1 AND (?2 = '' OR status = ?2) ORDER BY id DESC");
    statement.bindInt(1, organizationId).bindText(2, status);
    Json rows = Json::array();
    while (statement.step())
        rows.push_back(*plan(organizationId, statement.columnText(0), false));
    return HttpResponse::json(200, OrderingStore::page(context.request, rows, true));
}

HttpResponse ReplenishmentRoutes::suggestion(const RouteContext &context, qint64 organizationId)
{
    const std::optional<Json> record = plan(organizationId, publicIdOf(context), true);
    if (!record)
        return planNotFound();
    return HttpResponse::json(200, Json{{"data", *record}});
}

HttpResponse ReplenishmentRoutes::calculate(const RouteContext &context, qint64 organizationId)
{
    bool bad = false;
    const std::optional<qint64> lookback = boundedMember(context.body, "lookback_days", 30, 1, 365, bad);
    if (bad)
        return invalid(QStringLiteral("lookback_days"),
                       QStringLiteral("مدة المبيعات يجب أن تكون بين 1 و365 يوماً."));
    const std::optional<qint64> coverage =
        boundedMember(context.body, "target_coverage_days", 30, 1, 180, bad);
    if (bad)
        return invalid(QStringLiteral("target_coverage_days"),
                       QStringLiteral("مدة التغطية يجب أن تكون بين 1 و180 يوماً."));
    // Each call adds a new draft and leaves earlier plans as they are. The answer is read back
    // from the stored row, in the form the other routes give.
    const QString publicId = createDraft(m_store.database(), organizationId, *lookback, *coverage, now());
    return HttpResponse::json(
        201, Json{{"message", "تم احتساب خطة شراء جديدة."}, {"data", *plan(organizationId, publicId, true)}});
}

// The shared step behind approve() and cancel(): load the plan, compare its status with `from`,
// write `to`. A status outside `from` gives 422 with nothing written.
HttpResponse ReplenishmentRoutes::changeStatus(const RouteContext &context, qint64 organizationId,
                                               const QStringList &from, const QString &to,
                                               const char *message)
{
    const QString publicId = publicIdOf(context);
    const std::optional<Json> record = plan(organizationId, publicId, false);
    if (!record)
        return planNotFound();
    if (!from.contains(fromStd(record->at("status").get<std::string>())))
        return invalid(QStringLiteral("status"),
                       QStringLiteral("لا يمكن تنفيذ العملية على الخطة في حالتها الحالية."));
    setStatus(publicId, to);
    return HttpResponse::json(200,
                              Json{{"message", message}, {"data", *plan(organizationId, publicId, true)}});
}

HttpResponse ReplenishmentRoutes::approve(const RouteContext &context, qint64 organizationId)
{
    return changeStatus(context, organizationId, {QStringLiteral("draft")}, QStringLiteral("approved"),
                        "تم اعتماد خطة الشراء.");
}

HttpResponse ReplenishmentRoutes::cancel(const RouteContext &context, qint64 organizationId)
{
    // An approved plan can still be withdrawn, but one already put in the cart or cancelled
    // cannot.
    return changeStatus(context, organizationId, {QStringLiteral("draft"), QStringLiteral("approved")},
                        QStringLiteral("cancelled"), "تم إلغاء خطة الشراء.");
}

HttpResponse ReplenishmentRoutes::addToCart(const RouteContext &context, qint64 organizationId)
{
    const QString publicId = publicIdOf(context);
    const std::optional<Json> record = plan(organizationId, publicId, true);
    if (!record)
        return planNotFound();
    if (record->at("status") != "approved")
        return invalid(QStringLiteral("status"), QStringLiteral("أضف إلى السلة خطة معتمدة فقط."));
    // What the warehouse no longer has, beside what the cart already holds
    // of it, is left out rather than failing the whole plan; the answer
    // says when anything was.
    bool shortened = false;
    for (const Json &item : record->at("items")) {
        for (const Json &allocation : item.at("allocations")) {
            const qint64 productId = allocation.at("warehouse_product_id").get<qint64>();
            // The offer is looked up anew, since stock may have changed after the plan was
            // computed; a product that is gone counts as 0 available.
            const std::optional<Json> offer = m_ordering.warehouseProduct(productId);
            // Summed inside the loop because an earlier allocation may have put the same product
            // into the cart a moment before.
            auto inCart = m_store.database().prepare(
                "SELECT coalesce(sum(quantity), 0) FROM cart_items WHERE organization_id = ?1 AND "
                "warehouse_product_id = ?2");
            inCart.bindInt(1, organizationId).bindInt(2, productId);
            inCart.step();
            // With 40 available and 12 in the cart, 28 are left: a wanted 35 is cut to 28. When
            // the cart holds more than the warehouse has, the room is negative, and the check for
            // a positive quantity below skips the line.
            const qint64 room =
                (offer ? offer->at("available_quantity").get<qint64>() : 0) - inCart.columnInt(0);
            const qint64 wanted = allocation.at("quantity").get<qint64>();
            const qint64 quantity = std::min(wanted, room);
            if (quantity < wanted)
                shortened = true;
            if (quantity > 0 && m_ordering.addToCart(organizationId, productId, quantity))
                shortened = true;
        }
    }
    // Set even when lines were cut or left out. Since adding demands an approved plan, the same
    // one cannot fill the cart a second time.
    setStatus(publicId, QStringLiteral("cart_created"));
    return HttpResponse::json(200, Json{{"message", shortened ? "أضيفت الخطة إلى سلة الطلبات، وخُفّضت بعض "
                                                                "الكميات إلى المتوفر لدى المذاخر."
                                                              : "أضيفت الخطة إلى سلة الطلبات."},
                                        {"data",
                                         {{"suggestion", *plan(organizationId, publicId, true)},
                                          {"cart", m_ordering.cartAnswer(organizationId).at("cart")}}}});
}

// Returns one item together with its policy, or nothing when the item has no policy row or belongs
// to another pharmacy. A link to a warehouse product is shown three ways, as its id, is_linked and
// mapped_to_catalog, all from the same column.
std::optional<Json> ReplenishmentRoutes::policy(qint64 organizationId, qint64 inventoryItemId)
{
    auto statement = m_store.database().prepare(
        "SELECT i.id, i.name_ar, i.stock_quantity, i.minimum_stock_quantity, p.warehouse_product_id, "
        "p.safety_stock_quantity, p.target_coverage_days, p.minimum_order_quantity, p.minimum_expiry_days, "
        "p.is_excluded, p.updated_at, p.mode, p.lookback_days, p.maximum_order_quantity, w.name_ar FROM "
        "inventory_items i JOIN replenishment_policies p ON p.inventory_item_id = i.id "
        "LEFT JOIN warehouse_products wp ON wp.id = p.warehouse_product_id "
        "LEFT JOIN warehouses w ON w.id = wp.warehouse_id WHERE i.id = ?1 AND i.organization_id = ?2");
    statement.bindInt(1, inventoryItemId).bindInt(2, organizationId);
    if (!statement.step())
        return std::nullopt;
    const std::string name = toStd(statement.columnText(1));
    return Json{
        {"id", statement.columnInt(0)},
        {"inventory_item_id", statement.columnInt(0)},
        {"product_name", name},
        {"inventory_item",
         {{"id", statement.columnInt(0)},
          {"product_name", name},
          {"stock_quantity", statement.columnInt(2)},
          {"minimum_stock_quantity", statement.columnInt(3)},
          {"mapped_to_catalog", !statement.isNull(4)}}},
        {"warehouse_product_id", statement.isNull(4) ? Json(nullptr) : Json(statement.columnInt(4))},
        {"is_linked", !statement.isNull(4)},
        {"policy",
         {{"mode", toStd(statement.columnText(11))},
          {"lookback_days", statement.columnInt(12)},
          {"safety_stock_quantity", statement.columnInt(5)},
          {"target_coverage_days", statement.columnInt(6)},
          {"minimum_order_quantity", statement.columnInt(7)},
          {"maximum_order_quantity", statement.isNull(13) ? Json(nullptr) : Json(statement.columnInt(13))},
          {"minimum_expiry_days", statement.columnInt(8)},
          {"is_excluded", statement.columnInt(9) != 0},
          {"preferred_warehouse",
           statement.isNull(14) ? Json::object() : Json{{"name_ar", toStd(statement.columnText(14))}}},
          {"updated_at", toStd(statement.columnText(10))}}}};
}

HttpResponse ReplenishmentRoutes::policies(const RouteContext &context, qint64 organizationId)
{
    auto statement = m_store.database().prepare(
        "SELECT p.inventory_item_id FROM replenishment_policies p JOIN inventory_items i ON i.id = "
        "p.inventory_item_id WHERE p.organization_id = ?1 ORDER BY i.name_ar, i.id");
    statement.bindInt(1, organizationId);
    Json rows = Json::array();
    // policy() filters by the item's pharmacy, the query above by the policy's. The dereference
    // relies on the two agreeing, which updatePolicy() keeps by checking the item's owner before
    // it creates a row.
    while (statement.step())
        rows.push_back(*policy(organizationId, statement.columnInt(0)));
    return HttpResponse::json(200, OrderingStore::page(context.request, rows, true));
}

// Changes the settings that are sent and keeps the rest. The values are merged and checked first,
// and one UPDATE writes them together, so a refusal leaves existing settings as they were.
HttpResponse ReplenishmentRoutes::updatePolicy(const RouteContext &context, qint64 organizationId)
{
    bool ok = false;
    const qint64 itemId = context.request.pathParams.value(QStringLiteral("id")).toLongLong(&ok);
    const std::optional<InventoryItemRow> item = ok ? m_store.inventoryItem(itemId) : std::nullopt;
    if (!item || item->organizationId != organizationId)
        return HttpResponse::error(404, QStringLiteral("المادة غير موجودة."));
    if (!context.body.is_object())
        return invalid(QStringLiteral("policy"), QStringLiteral("بيانات السياسة مطلوبة."));
    // Creates the row with the table's defaults for an item that has none and leaves an existing
    // row alone. policy() uses an inner join, so the dereference below needs this to have run.
    auto seed = m_store.database().prepare("INSERT OR IGNORE INTO replenishment_policies (inventory_item_id, "
                                           "organization_id, updated_at) VALUES (?1, ?2, ?3)");
    seed.bindInt(1, itemId).bindInt(2, organizationId).bindText(3, timeText(now())).run();
    const Json current = policy(organizationId, itemId)->at("policy");
    bool bad = false;
    // Reads one setting, falling back on the stored value. A bad value is thrown as the field's
    // name, which the catch below turns into the 422 for that field, so the checks stop at the
    // first wrong one.
    const auto field = [&](const char *key, qint64 low, qint64 high) {
        const std::optional<qint64> value =
            boundedMember(context.body, key, current.at(key).get<qint64>(), low, high, bad);
        if (bad)
            throw std::invalid_argument(key);
        return *value;
    };
    qint64 safety = 0, coverage = 0, minimumOrder = 0, minimumExpiry = 0, lookback = 0;
    try {
        safety = field("safety_stock_quantity", 0, 1000000);
        coverage = field("target_coverage_days", 1, 365);
        minimumOrder = field("minimum_order_quantity", 1, 1000000);
        minimumExpiry = field("minimum_expiry_days", 0, 3650);
        lookback = field("lookback_days", 7, 365);
    } catch (const std::invalid_argument &error) {
        return invalid(QString::fromLatin1(error.what()), QStringLiteral("القيمة خارج الحدود المسموحة."));
    }
    std::string mode = current.at("mode").get<std::string>();
    if (context.body.contains("mode")) {
        const Json &sent = context.body.at("mode");
        if (!sent.is_string() || (sent != "suggest" && sent != "manual"))
            return invalid(QStringLiteral("mode"), QStringLiteral("وضع السياسة غير معروف."));
        mode = sent.get<std::string>();
    }
    // The largest order: null removes it; it may not fall below the smallest.
    // Kept as a flag and a plain number: GCC 12 at -O3 cannot follow an
    // optional's engaged check here and warns that it may be uninitialised.
    bool hasMaximumOrder = !current.at("maximum_order_quantity").is_null();
    qint64 maximumOrder = hasMaximumOrder ? current.at("maximum_order_quantity").get<qint64>() : 0;
    if (context.body.contains("maximum_order_quantity")) {
        if (context.body.at("maximum_order_quantity").is_null()) {
            hasMaximumOrder = false;
        } else {
            const std::optional<qint64> sent = integerMember(context.body, "maximum_order_quantity");
            if (!sent || *sent < 1 || *sent > 1000000)
                return invalid(QStringLiteral("maximum_order_quantity"),
                               QStringLiteral("القيمة خارج الحدود المسموحة."));
            hasMaximumOrder = true;
            maximumOrder = *sent;
        }
    }
    // Compared after merging, so sending just one of the two is checked against the stored other:
    // with a stored largest order of 50, raising the smallest to 60 is refused, and the error is
    // reported on the maximum.
    if (hasMaximumOrder && maximumOrder < minimumOrder)
        return invalid(QStringLiteral("maximum_order_quantity"),
                       QStringLiteral("الحد الأعلى للطلب يجب ألا يقل عن الحد الأدنى."));
    bool excluded = current.at("is_excluded").get<bool>();
    if (context.body.contains("is_excluded")) {
        if (!context.body.at("is_excluded").is_boolean())
            return invalid(QStringLiteral("is_excluded"), QStringLiteral("القيمة يجب أن تكون نعم أو لا."));
        excluded = context.body.at("is_excluded").get<bool>();
    }
    auto update = m_store.database().prepare(
        "UPDATE replenishment_policies SET safety_stock_quantity = ?2, target_coverage_days = ?3, "
        "minimum_order_quantity = ?4, minimum_expiry_days = ?5, is_excluded = ?6, updated_at = ?7, mode = "
        "?8, "
        "lookback_days = ?9, maximum_order_quantity = ?10 WHERE inventory_item_id = ?1");
    update.bindInt(1, itemId)
        .bindInt(2, safety)
        .bindInt(3, coverage)
        .bindInt(4, minimumOrder)
        .bindInt(5, minimumExpiry)
        .bindInt(6, excluded ? 1 : 0)
        .bindText(7, timeText(now()))
        .bindText(8, fromStd(mode))
        .bindInt(9, lookback);
    // The limit is written on every update: null overwrites an earlier number, which is how
    // removing it takes effect.
    if (hasMaximumOrder)
        update.bindInt(10, maximumOrder);
    else
        update.bindNull(10);
    update.run();
    return HttpResponse::json(
        200, Json{{"message", "تم حفظ سياسة التزويد."}, {"data", *policy(organizationId, itemId)}});
}

} // namespace korvi::devserver
