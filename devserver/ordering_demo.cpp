/*
 * Fills the database with demo data for ordering, returns, credit, the team and replenishment,
 * inside one transaction. The steps build on each other: offers are derived from the first
 * pharmacy's items, orders from the offers, returns from the delivered orders, and policies from
 * items and offers. The users, memberships and inventory items they read must therefore be stored
 * before seed is called. Repeated runs are handled by counting rows first or by INSERT OR IGNORE.
 * Values are computed from loop counters and the given day, so the same store and day give the
 * same rows.
 */
#include "devserver/ordering_demo.h"

#include "devserver/ordering_store.h"
#include "devserver/password_hasher.h"
#include "devserver/replenishment_routes.h"

#include <QDateTime>

#include <array>

namespace korvi::devserver {

namespace {

// The texts are UTF-8 literals that become QString on insertion. A null address is stored as NULL,
// which gives the demo a warehouse without one.
struct Warehouse
{
    qint64 id;
    const char *nameAr;
    const char *governorateAr;
    const char *address;
};

// The ids have to stay 1 to 3 without a gap, because seedWarehouses computes the warehouse of an
// offer from the item's position and not from this table.
constexpr std::array<Warehouse, 3> warehouses{{
    {1, "مذخر الرافدين للأدوية", "بغداد", "شارع السعدون، عمارة 14"},
    {2, "مذخر البصرة الطبي", "البصرة", "العشار، قرب ساحة أم البروم"},
    {3, "مذخر الفرات", "النجف", nullptr},
}};

// The order matters: seedOrders takes entry n % 8 and puts odd n on credit, so credit orders are
// confirmed, preparing, delivered or rejected. Delivered needs an odd place, or no order would be
// half paid.
const char *const statuses[] = {"submitted",        "confirmed", "partially_confirmed", "preparing",
                                "out_for_delivery", "delivered", "cancelled",           "rejected"};

// Binds one number as ?1 and gives the first column, or 0 when no row comes back. It serves as the
// guard in front of a seeding step.
qint64 count(SqliteDatabase &db, const char *sql, qint64 organizationId)
{
    auto statement = db.prepare(sql);
    statement.bindInt(1, organizationId);
    return statement.step() ? statement.columnInt(0) : 0;
}

void seedWarehouses(SqliteDatabase &db, qint64 sourcePharmacyId)
{
    // The condition holds for the 1 passed in and merely gives the helper's bound number a place
    // in a count of the whole table. The guard covers the products too: once a warehouse is
    // stored, no offers are added either.
    if (count(db, "SELECT COUNT(*) FROM warehouses WHERE ?1 > 0", 1) > 0)
        return;
    for (const Warehouse &warehouse : warehouses) {
        auto insert = db.prepare(
            "INSERT INTO warehouses (id, name_ar, governorate_name_ar, address) VALUES (?1, ?2, ?3, ?4)");
        insert.bindInt(1, warehouse.id)
            .bindText(2, QString::fromUtf8(warehouse.nameAr))
            .bindText(3, QString::fromUtf8(warehouse.governorateAr));
        if (warehouse.address)
            insert.bindText(4, QString::fromUtf8(warehouse.address));
        else
            insert.bindNull(4);
        insert.run();
    }
    // The demo products as the first pharmacy stocks them, each offered by
    // one warehouse and every other one by a second at another price.
    auto items =
        db.prepare("SELECT name_ar, scientific_name, dosage_form, pack_size, price_iqd FROM inventory_items "
                   "WHERE organization_id = ?1 AND id < ?1 * 1000 + 1000 ORDER BY id");
    // For pharmacy 1 the query takes item ids below 2000. The order by id fixes each item's index,
    // on which warehouse, stock and bonus below depend.
    items.bindInt(1, sourcePharmacyId);
    int index = 0;
    while (items.step()) {
        for (int offer = 0; offer < (index % 2 == 0 ? 2 : 1); ++offer) {
            // The item at index 0 is offered by warehouses 1 and 2, index 1 by warehouse 2 alone,
            // and index 2 by warehouses 3 and 1.
            const qint64 warehouseId = (index + offer) % 3 + 1;
            auto insert = db.prepare(
                "INSERT INTO warehouse_products (warehouse_id, name_ar, scientific_name_ar, strength, "
                "dosage_form, "
                "pack_size, unit_name, unit_price_iqd, available_quantity, bonus_quantity, offer_title_ar) "
                "VALUES (?1, ?2, ?3, NULL, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
            insert.bindInt(1, warehouseId).bindText(2, items.columnText(0));
            for (const auto &[parameter, column] : {std::pair{3, 1}, std::pair{4, 2}, std::pair{5, 3}}) {
                if (items.isNull(column))
                    insert.bindNull(parameter);
                else
                    insert.bindText(parameter, items.columnText(column));
            }
            // Every fourth item, counted from the first, has a bonus on its first offer. Quantity
            // and title are set from the same flag, so an offer has both or neither.
            const bool withBonus = index % 4 == 0 && offer == 0;
            // An item sold at 1000 is offered at 750 first and at 1000 by the second warehouse,
            // with 50 as the lowest price. Index 3 has 230 units available; index 8, 17 and so on
            // have 0, so the demo also shows sold-out offers.
            insert.bindText(6, QStringLiteral("وحدة"))
                .bindInt(7, std::max<qint64>(50, items.columnInt(4) * (3 + offer) / 4))
                .bindInt(8, index % 9 == 8 ? 0 : 200 + index * 10)
                .bindInt(9, withBonus ? 1 : 0);
            if (withBonus)
                insert.bindText(10, QStringLiteral("عرض: 10 + 1 مجاناً"));
            else
                insert.bindNull(10);
            insert.run();
        }
        ++index;
    }
}

// A policy that is already stored wins over the demo one, so a changed limit survives another
// seeding. The 30 due days match the due date seedOrders writes.
void seedCredit(SqliteDatabase &db, qint64 organizationId, qint64 limit)
{
    auto insert = db.prepare(
        "INSERT OR IGNORE INTO credit_policies (organization_id, credit_enabled, credit_suspended, "
        "credit_limit_iqd, due_days) VALUES (?1, 1, 0, ?2, 30)");
    insert.bindInt(1, organizationId).bindInt(2, limit).run();
}

// Orders in every status, half of them on credit; the oldest credit ones are overdue.
void seedOrders(SqliteDatabase &db, qint64 organizationId, int orders, const QDate &today)
{
    if (count(db, "SELECT COUNT(*) FROM purchase_orders WHERE organization_id = ?1", organizationId) > 0)
        return;
    OrderingStore ordering(db);
    // Offers are picked by position in this list and not by id, so gaps between ids do no harm.
    auto offers = db.prepare("SELECT id FROM warehouse_products ORDER BY id");
    QList<qint64> offerIds;
    while (offers.step())
        offerIds.append(offers.columnInt(0));
    if (offerIds.isEmpty())
        return;
    for (int n = 0; n < orders; ++n) {
        // Orders lie three days apart, the newest three days back. Of 26 orders, n = 0 is 78 days
        // old and n = 25 is 3 days old. Credit falls due after 30 days, so n = 1, made 75 days
        // ago, is 45 days overdue.
        const QDateTime created(today.addDays(-(orders - n) * 3), QTime(10, 30), Qt::UTC);
        const bool credit = n % 2 == 1;
        const QString status = QString::fromLatin1(statuses[n % 8]);
        const qint64 firstOffer = offerIds[(n * 5) % offerIds.size()];
        const Json offer = *ordering.warehouseProduct(firstOffer);
        const qint64 warehouseId = offer.at("warehouse_id").get<qint64>();
        auto lines = db.prepare("SELECT id, name_ar, unit_price_iqd, unit_name FROM warehouse_products WHERE "
                                "warehouse_id = ?1 AND id >= ?2 ORDER BY id LIMIT ?3");
        // An order belongs to a single warehouse, so its lines come from the warehouse of the
        // chosen offer, starting at that offer. There is at least that one line and at most three:
        // n = 5 asks for 1 + 5 % 3 = 3.
        lines.bindInt(1, warehouseId).bindInt(2, firstOffer).bindInt(3, 1 + n % 3);
        struct Line
        {
            qint64 id;
            QString name;
            qint64 price;
            QString unit;
            qint64 quantity;
        };
        QList<Line> chosen;
        qint64 total = 0;
        while (lines.step()) {
            // Runs from 10 to 49 and differs between the lines, since chosen.size() is the number
            // of lines taken so far. For n = 5 the three lines get 45, 48 and 11.
            const qint64 quantity = 10 + (n * 7 + int(chosen.size()) * 3) % 40;
            chosen.append(Line{lines.columnInt(0), lines.columnText(1), lines.columnInt(2),
                               lines.columnText(3), quantity});
            total += quantity * lines.columnInt(2);
        }
        const bool settledPart = credit && status == u"delivered";
        // Half of the total, rounded down, is paid on a delivered credit order; with 26 orders
        // these are n = 5, 13 and 21. Other credit orders stay unpaid.
        const qint64 paid = settledPart ? total / 2 : 0;
        auto insert = db.prepare("INSERT INTO purchase_orders (organization_id, order_number, warehouse_id, "
                                 "status, payment_method, total_iqd, "
                                 "paid_iqd, due_at, delivery_otp, created_by, created_at, updated_at) VALUES "
                                 "(?1, '', ?2, ?3, ?4, ?5, ?6, ?7, "
                                 "?8, NULL, ?9, ?9)");
        insert.bindInt(1, organizationId)
            .bindInt(2, warehouseId)
            .bindText(3, status)
            .bindText(4, credit ? QStringLiteral("credit") : QStringLiteral("cash"))
            .bindInt(5, total)
            .bindInt(6, paid);
        if (credit)
            insert.bindText(7, created.addDays(30).toString(Qt::ISODateWithMs));
        else
            insert.bindNull(7);
        insert.bindText(8, QString::number(4000 + n * 37))
            .bindText(9, created.toString(Qt::ISODateWithMs))
            .run();
        // The number contains the row's own id, so the order is first stored with an empty one and
        // then updated. The id has to be read before the item inserts below, which would replace
        // it. Order 7 of pharmacy 1 becomes PO-1-00007.
        const qint64 orderId = db.lastInsertRowId();
        const QString number =
            QStringLiteral("PO-%1-%2").arg(organizationId).arg(orderId, 5, 10, QLatin1Char('0'));
        auto numbered = db.prepare("UPDATE purchase_orders SET order_number = ?2 WHERE id = ?1");
        numbered.bindInt(1, orderId).bindText(2, number).run();
        for (const Line &line : chosen) {
            auto item = db.prepare(
                "INSERT INTO purchase_order_items (order_id, warehouse_product_id, product_name_snapshot, "
                "quantity, unit_price_iqd, line_total_iqd, unit_name_snapshot) VALUES (?1, ?2, ?3, ?4, "
                "?5, ?6, ?7)");
            item.bindInt(1, orderId)
                .bindInt(2, line.id)
                .bindText(3, line.name)
                .bindInt(4, line.quantity)
                .bindInt(5, line.price)
                .bindInt(6, line.quantity * line.price)
                .bindText(7, line.unit)
                .run();
        }
        // A rejected order owes nothing and so gets no invoice. The invoice puts its total in the
        // first amount, the payment puts its sum in the second, and both carry the order number as
        // reference. The payment is dated ten days after the order.
        if (credit && status != u"cancelled" && status != u"rejected") {
            ordering.addStatementEntry(organizationId, created, QStringLiteral("فاتورة شراء آجلة ") + number,
                                       QStringLiteral("purchase_invoice"), number, total, 0);
            if (paid > 0)
                ordering.addStatementEntry(organizationId, created.addDays(10),
                                           QStringLiteral("دفعة على الفاتورة ") + number,
                                           QStringLiteral("payment"), number, 0, paid);
        }
    }
}

void seedReturns(SqliteDatabase &db, qint64 organizationId, const QDate &today)
{
    if (count(db, "SELECT COUNT(*) FROM warehouse_returns WHERE organization_id = ?1", organizationId) > 0)
        return;
    auto delivered =
        db.prepare("SELECT o.id, MIN(i.id) FROM purchase_orders o JOIN purchase_order_items i ON i.order_id "
                   "= o.id WHERE o.organization_id = ?1 AND o.status = 'delivered' GROUP BY o.id ORDER BY "
                   "o.id LIMIT 2");
    // Takes the two oldest delivered orders and the first line of each; without delivered orders
    // nothing is added. For pharmacy 1 these are the orders made with n = 5 and n = 13.
    delivered.bindInt(1, organizationId);
    int n = 0;
    const char *const returnStatuses[] = {"requested", "approved"};
    while (delivered.step()) {
        auto insert = db.prepare(
            "INSERT INTO warehouse_returns (organization_id, return_number, order_id, status, reason, "
            "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
        // The D in RT-1-D1 keeps these numbers apart from those the API gives out, which end in a
        // padded row id.
        insert.bindInt(1, organizationId)
            .bindText(2, QStringLiteral("RT-%1-D%2").arg(organizationId).arg(n + 1))
            .bindInt(3, delivered.columnInt(0))
            .bindText(4, QString::fromLatin1(returnStatuses[n % 2]))
            .bindText(5, n == 0 ? QStringLiteral("عبوات تالفة عند الاستلام")
                                : QStringLiteral("قرب انتهاء الصلاحية"))
            .bindText(6, QDateTime(today.addDays(-2 - n), QTime(12, 0), Qt::UTC).toString(Qt::ISODateWithMs))
            .run();
        auto line = db.prepare(
            "INSERT INTO warehouse_return_items (return_id, order_item_id, quantity, condition) VALUES "
            "(?1, ?2, ?3, 'sealed')");
        // Returns 2 and then 3 units, which is below the 10 units a seeded line has at least. The
        // return's id must be read right after its insert.
        line.bindInt(1, db.lastInsertRowId()).bindInt(2, delivered.columnInt(1)).bindInt(3, 2 + n).run();
        ++n;
    }
}

void seedPolicies(SqliteDatabase &db, qint64 organizationId, const QDate &today)
{
    if (count(db, "SELECT COUNT(*) FROM replenishment_policies WHERE organization_id = ?1", organizationId) >
        0)
        return;
    auto items =
        db.prepare("SELECT id, name_ar FROM inventory_items WHERE organization_id = ?1 AND id < ?1 * 1000 + "
                   "1000 ORDER BY id");
    items.bindInt(1, organizationId);
    int index = 0;
    while (items.step()) {
        auto offer = db.prepare(
            "SELECT id FROM warehouse_products WHERE name_ar = ?1 ORDER BY unit_price_iqd, id LIMIT 1");
        // The cheapest offer of the same name is linked, the lower id deciding between equal
        // prices.
        offer.bindText(1, items.columnText(1));
        // Every seventh item is not linked to an offer, and one is left out of planning.
        const bool linked = index % 7 != 6 && offer.step();
        auto insert = db.prepare(
            "INSERT INTO replenishment_policies (inventory_item_id, organization_id, "
            "warehouse_product_id, safety_stock_quantity, is_excluded, updated_at) VALUES (?1, ?2, ?3, "
            "?4, ?5, ?6)");
        insert.bindInt(1, items.columnInt(0)).bindInt(2, organizationId);
        if (linked)
            insert.bindInt(3, offer.columnInt(0));
        else
            insert.bindNull(3);
        // Safety stock goes through 10, 20, 30, 40 and 50 and starts again. The item at index 3,
        // with 40, is the excluded one.
        insert.bindInt(4, 10 + index % 5 * 10)
            .bindInt(5, index == 3 ? 1 : 0)
            .bindText(6, QDateTime(today, QTime(8, 0), Qt::UTC).toString(Qt::ISODateWithMs))
            .run();
        ++index;
    }
}

} // namespace

void OrderingDemo::seed(DevStore &store, const QString &password, const QDate &today, int passwordIterations)
{
    SqliteDatabase &db = store.database();
    store.database().transaction([&] {
        seedWarehouses(db, 1);
        seedCredit(db, 1, 50000000);
        seedCredit(db, 2, 1500000);
        seedOrders(db, 1, 26, today);
        seedOrders(db, 2, 3, today);
        seedReturns(db, 1, today);
        for (const qint64 pharmacy : {1, 2})
            seedPolicies(db, pharmacy, today);

        // A staff member of the first pharmacy whose account the manager suspended.
        if (!store.userIdByPhone(QStringLiteral("07700000006"))) {
            UserRow user;
            // The fixed id is used again for the membership and the team row below, so the user
            // has to be stored under it first.
            user.id = suspendedMemberId;
            user.name = QStringLiteral("حسن عادل جبار");
            user.phone = QStringLiteral("07700000006");
            // The demo password's digest of another demo account: hashing is
            // deliberately slow, and start-up time matters to every test.
            const std::optional<qint64> staffId = store.userIdByPhone(QStringLiteral("07700000002"));
            const std::optional<PasswordDigest> known = staffId ? store.passwordOf(*staffId) : std::nullopt;
            user.password = known ? *known : PasswordHasher(passwordIterations).hash(password);
            user.roles = QStringList{QStringLiteral("pharmacy_staff")};
            store.insertUserIfMissing(user);
            // The membership itself stays approved; the suspension is recorded in the team row
            // alone.
            store.upsertMembership(
                MembershipRow{suspendedMemberId,
                              1,
                              QStringLiteral("approved"),
                              QStringLiteral("pharmacy_staff"),
                              {QStringLiteral("catalog.view"), QStringLiteral("pharmacy.sales")}});
            // Comes before the general fill below, which reads the same memberships and sets no
            // status. Because both use INSERT OR IGNORE, the row stored first is the one that is
            // kept.
            auto team = db.prepare(
                "INSERT OR IGNORE INTO team_memberships (user_id, organization_id, status, job_title, "
                "created_at) VALUES (?1, 1, 'suspended', 'مساعد صيدلي', ?2)");
            team.bindInt(1, suspendedMemberId)
                .bindText(2, QDateTime(today.addDays(-40), QTime(9, 0), Qt::UTC).toString(Qt::ISODateWithMs))
                .run();
        }
        // Gives each membership a team row and derives ownership and job title from its role:
        // pharmacy_admin makes an owner, any other role does not.
        auto owners = db.prepare(
            "INSERT OR IGNORE INTO team_memberships (user_id, organization_id, is_owner, job_title, "
            "created_at) SELECT user_id, organization_id, role = 'pharmacy_admin', CASE role WHEN "
            "'pharmacy_admin' THEN 'مالك الصيدلية' ELSE 'صيدلي' END, ?1 FROM memberships");
        owners.bindText(1, QDateTime(today.addDays(-90), QTime(9, 0), Qt::UTC).toString(Qt::ISODateWithMs))
            .run();

        // Runs last, when the offers and policies are in place, and only while pharmacy 1 has no
        // suggestion at all.
        if (count(db, "SELECT COUNT(*) FROM replenishment_suggestions WHERE organization_id = ?1", 1) == 0)
            ReplenishmentRoutes::createDraft(db, 1, 30, 30, QDateTime(today, QTime(7, 0), Qt::UTC));
    });
}

} // namespace korvi::devserver
