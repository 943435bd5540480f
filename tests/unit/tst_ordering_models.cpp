/*
 * Parses small JSON bodies into cart, catalogue, warehouse and team records, builds one request
 * body, and computes a credit status from orders and a statement. The reader tests fix three kinds
 * of outcome: unreadable numbers become 0, missing names get an Arabic default, and a wrong
 * container shape throws FormatError. The credit tests pass a list of orders, a statement and a
 * fixed time to one function, then read the open invoices and the policy out of the object it
 * returns. Tables in the _data slots drive the slots of the same name, one call per row, with no
 * state carried between them.
 */
#include "app/models/json_readers.h"
#include "app/models/ordering_models.h"
#include "app/models/team_member.h"
#include "app/services/pharmacy_credit_compatibility.h"
#include "app/services/team_api.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using korvi::json::FormatError;
using korvi::models::CartState;
using korvi::models::CatalogItem;
using korvi::models::TeamMember;
using korvi::models::WarehouseSummary;
using korvi::services::buildPharmacyCreditCompatibility;

namespace {

// Invalid JSON ends up as an empty object, which the readers accept and fill with defaults, so a
// slip in a literal does not fail at this point.
QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// Splits a JSON array into the list of orders the credit function takes. An entry that is not an
// object becomes an empty record, and text that is not an array gives an empty list.
QList<QJsonObject> objects(const char *json)
{
    QList<QJsonObject> list;
    for (const QJsonValue &value : QJsonDocument::fromJson(QByteArray(json)).array())
        list.append(value.toObject());
    return list;
}

// Fixed clock handed to the credit function, so that "overdue" does not depend on the day the
// tests run. The due dates in the rows are chosen around this moment; moving it changes their
// expected states.
const QDateTime now(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC);

} // namespace

// The records of the ordering and team clients, and the credit status the
// device computes when the server has no credit-status endpoint.
class TestOrderingModels final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cartReaders_data()
    {
        // The bodies are wrapped in QByteArray because Qt Test would store a bare literal as a
        // QString, which does not match this column's type.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("count");
        // A null name here means that the row expects no warehouse groups at all; the test stops
        // early on it.
        QTest::addColumn<QString>("groupName");
        QTest::addColumn<QString>("lineName");
        QTest::addColumn<QString>("offerTitle");

        // A response without a cart, or with a null one, is an empty cart and not an error.
        QTest::newRow("no cart") << QByteArray(R"({"message":"x"})") << qint64(0) << qint64(0) << QString()
                                 << QString() << QString();
        QTest::newRow("null cart") << QByteArray(R"({"cart":null})") << qint64(0) << qint64(0) << QString()
                                   << QString() << QString();
        // Amounts and counts may arrive as text, with blanks around them.
        QTest::newRow("total as integer text")
            << QByteArray(R"({"cart":{"total_iqd":"25000","items_count":" 3 "}})") << qint64(25000)
            << qint64(3) << QString() << QString() << QString();
        // Money to the nearest dinar; a count with a fraction is no count.
        QTest::newRow("total with a fraction")
            << QByteArray(R"({"cart":{"total_iqd":25000.5,"items_count":"2.0"}})") << qint64(25001)
            << qint64(0) << QString() << QString() << QString();
        // Text is rounded like a number: 24999.5 gives 25000. The missing count stays 0.
        QTest::newRow("total as a decimal text")
            << QByteArray(R"({"cart":{"total_iqd":" 24999.5 "}})") << qint64(25000) << qint64(0) << QString()
            << QString() << QString();
        // Qt's reader cannot tell 12.0 from 12.
        QTest::newRow("whole real number") << QByteArray(R"({"cart":{"total_iqd":12.0}})") << qint64(12)
                                           << qint64(0) << QString() << QString() << QString();
        // A scalar of the wrong kind counts as 0 and does not throw, unlike the wrong containers
        // in wrongShapesFail.
        QTest::newRow("a word and a flag")
            << QByteArray(R"({"cart":{"total_iqd":"many","items_count":true}})") << qint64(0) << qint64(0)
            << QString() << QString() << QString();
        // The group's total of 900 is not carried up: the cart has no total_iqd of its own, so its
        // total stays 0.
        QTest::newRow("defaults of names")
            << QByteArray(
                   R"({"cart":{"warehouse_groups":[{"total_iqd":900,"items":[{"id":4,"quantity":"3"}]}]}})")
            << qint64(0) << qint64(0) << QStringLiteral("مذخر") << QStringLiteral("مادة دوائية") << QString();
        // Names keep their outer blanks here, whereas the location label of a warehouse trims its
        // parts.
        QTest::newRow("names as written, offer title")
            << QByteArray(R"({"cart":{"warehouse_groups":[{"warehouse":{"name_ar":" مذخر دجلة "},"items":)"
                          R"([{"product":{"name_ar":"باراسيتامول"},"offer":{"title_ar":"10 + 1"}}]}]}})")
            << qint64(0) << qint64(0) << QStringLiteral(" مذخر دجلة ") << QStringLiteral("باراسيتامول")
            << QStringLiteral("10 + 1");
        // An offer given as text is ignored and leaves no title, while a product or warehouse of
        // the wrong type throws.
        QTest::newRow("offer that is not a record")
            << QByteArray(R"({"cart":{"warehouse_groups":[{"items":[{"offer":"10 + 1"}]}]}})") << qint64(0)
            << qint64(0) << QStringLiteral("مذخر") << QStringLiteral("مادة دوائية") << QString();
    }

    void cartReaders()
    {
        QFETCH(QByteArray, body);
        const CartState cart = CartState::fromResponse(QJsonDocument::fromJson(body).object());
        QTEST(cart.totalIqd, "total");
        QTEST(cart.itemsCount, "count");
        QFETCH(QString, groupName);
        // isNull() and not isEmpty(): only a null QString marks a row without groups, so a row
        // could still expect an empty name.
        if (groupName.isNull()) {
            QVERIFY(cart.warehouseGroups.isEmpty());
            return;
        }
        // QCOMPARE leaves the function on failure, so the index [0] below is reached only when
        // there is exactly one group. The item count is checked first for the same reason.
        QCOMPARE(cart.warehouseGroups.size(), 1);
        QCOMPARE(cart.warehouseGroups[0].nameAr, groupName);
        QCOMPARE(cart.warehouseGroups[0].items.size(), 1);
        QTEST(cart.warehouseGroups[0].items[0].nameAr, "lineName");
        QFETCH(QString, offerTitle);
        // A null expected title stands for an absent one, so the comparison is with nullopt and
        // not with an empty text.
        QCOMPARE(cart.warehouseGroups[0].items[0].titleAr,
                 offerTitle.isNull() ? std::nullopt : std::optional<QString>(offerTitle));
    }

    void cartLineFields()
    {
        const CartState cart = CartState::fromResponse(object(
            R"({"cart":{"id":7,"discount_iqd":0,"total_iqd":4500,"items_count":1,"warehouse_groups":[{"total_iqd":4500,)"
            R"("items":[{"id":31,"quantity":3,"unit_price_iqd":"1500","line_total_iqd":4500,"bonus_quantity":1}]}]}})"));
        // The reference points into the cart's own list and is valid only as long as cart lives.
        const auto &line = cart.warehouseGroups[0].items[0];
        QCOMPARE(line.id, 31);
        QCOMPARE(line.quantity, 3);
        QCOMPARE(line.unitPriceIqd, 1500);
        QCOMPARE(line.lineTotalIqd, 4500);
        QCOMPARE(line.bonusQuantity, 1);
        QCOMPARE(cart.warehouseGroups[0].totalIqd, 4500);
    }

    void wrongShapesFail_data()
    {
        QTest::addColumn<QByteArray>("body");
        // Each body is valid JSON with a container of the wrong type. Broken JSON would not do
        // here: it parses to an empty object, which reads as an empty cart without throwing.
        QTest::newRow("cart is a list") << QByteArray(R"({"cart":[]})");
        QTest::newRow("groups is a record") << QByteArray(R"({"cart":{"warehouse_groups":{}}})");
        // Entries inside the list are checked too, not just the list itself.
        QTest::newRow("group is a text") << QByteArray(R"({"cart":{"warehouse_groups":["x"]}})");
        QTest::newRow("product is a text")
            << QByteArray(R"({"cart":{"warehouse_groups":[{"items":[{"product":"x"}]}]}})");
        QTest::newRow("warehouse is a number")
            << QByteArray(R"({"cart":{"warehouse_groups":[{"warehouse":3}]}})");
    }

    void wrongShapesFail()
    {
        QFETCH(QByteArray, body);
        // Passes when FormatError or a type derived from it is thrown; another exception type, or
        // none, fails the row.
        QVERIFY_THROWS_EXCEPTION(FormatError,
                                 CartState::fromResponse(QJsonDocument::fromJson(body).object()));
    }

    void catalogItem()
    {
        // One record mixes the accepted forms: the id and the stock as text, a null bonus that
        // reads as 0, and a strength given as the number 500 that is kept as the text "500".
        const CatalogItem item = CatalogItem::fromJson(object(
            R"({"id":"12","unit_price_iqd":2500,"available_quantity":"40","bonus_quantity":null,)"
            R"("product":{"name_ar":"أموكسيسيلين","scientific_name_ar":"Amoxicillin","strength":500,"dosage_form":"كبسول"},)"
            R"("warehouse":{"name_ar":"مذخر الفرات"}})"));
        QCOMPARE(item.id, 12);
        QCOMPARE(item.nameAr, QStringLiteral("أموكسيسيلين"));
        QCOMPARE(item.warehouseNameAr, QStringLiteral("مذخر الفرات"));
        QCOMPARE(item.unitPriceIqd, 2500);
        QCOMPARE(item.availableQuantity, 40);
        QCOMPARE(item.bonusQuantity, 0);
        QCOMPARE(item.scientificNameAr, QStringLiteral("Amoxicillin"));
        QCOMPARE(item.strength, QStringLiteral("500"));
        QCOMPARE(item.dosageForm, QStringLiteral("كبسول"));
        // An empty record is still a usable item: the names get defaults, while the strength stays
        // absent so that it can be told from an empty text.
        const CatalogItem bare = CatalogItem::fromJson({});
        QCOMPARE(bare.nameAr, QStringLiteral("مادة دوائية"));
        QCOMPARE(bare.warehouseNameAr, QStringLiteral("مذخر"));
        QCOMPARE(bare.strength, std::nullopt);
    }

    void warehouseSummary_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("label");
        // Both parts are trimmed and joined with a bullet.
        QTest::newRow("both")
            << QByteArray(R"({"name_ar":"مذخر دجلة","governorate_name_ar":" بغداد ","address":"الكرادة"})")
            << QStringLiteral("مذخر دجلة") << QStringLiteral("بغداد • الكرادة");
        // An address of blanks counts as absent, so no bullet is left hanging after the
        // governorate.
        QTest::newRow("blank address") << QByteArray(R"({"governorate_name_ar":"البصرة","address":"  "})")
                                       << QStringLiteral("مذخر معتمد") << QStringLiteral("البصرة");
        // With neither part the label falls back to the country. The default name also differs
        // from the shorter one used for cart groups and catalogue items.
        QTest::newRow("neither") << QByteArray(R"({"address":null})") << QStringLiteral("مذخر معتمد")
                                 << QStringLiteral("العراق");
    }

    void warehouseSummary()
    {
        QFETCH(QByteArray, json);
        const WarehouseSummary warehouse = WarehouseSummary::fromJson(QJsonDocument::fromJson(json).object());
        QTEST(warehouse.nameAr, "name");
        QTEST(warehouse.locationLabel(), "label");
        // This record does not depend on the row and is simply checked again each time. Counts are
        // read from text or number, and the price is rounded as money: 1.5 gives 2.
        const WarehouseSummary counts = WarehouseSummary::fromJson(object(
            R"({"id":3,"available_products_count":"12","available_units_count":340,"lowest_price_iqd":1.5})"));
        QCOMPARE(counts.id, 3);
        QCOMPARE(counts.availableProductsCount, 12);
        QCOMPARE(counts.availableUnitsCount, 340);
        QCOMPARE(counts.lowestPriceIqd, 2);
    }

    void teamMember_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<qint64>("membershipId");
        QTest::addColumn<bool>("manageable");
        QTest::addColumn<bool>("isOwner");
        QTest::addColumn<bool>("mustChange");
        // A member is manageable unless the record says otherwise, while the owner and password
        // flags start as false.
        QTest::newRow("empty record") << QByteArray("{}") << qint64(0) << true << false << false;
        QTest::newRow("id as text") << QByteArray(R"({"membership_id":"15"})") << qint64(15) << true << false
                                    << false;
        // An unreadable id becomes 0, the same value as a missing one, and the rest of the member
        // is still read.
        QTest::newRow("id unreadable")
            << QByteArray(R"({"membership_id":"abc"})") << qint64(0) << true << false << false;
        QTest::newRow("manageable false")
            << QByteArray(R"({"manageable":false})") << qint64(0) << false << false << false;
        // The number 0 is not taken as JSON false, so the default of true stands.
        QTest::newRow("manageable 0")
            << QByteArray(R"({"manageable":0})") << qint64(0) << true << false << false;
        // These flags are strict the other way round: neither 1 nor the text "true" switches them
        // on.
        QTest::newRow("flags as 1") << QByteArray(R"({"is_owner":1,"must_change_password":"true"})")
                                    << qint64(0) << true << false << false;
        QTest::newRow("flags true") << QByteArray(R"({"is_owner":true,"must_change_password":true})")
                                    << qint64(0) << true << true << true;
    }

    void teamMember()
    {
        QFETCH(QByteArray, json);
        const TeamMember member = TeamMember::fromJson(QJsonDocument::fromJson(json).object());
        QTEST(member.membershipId, "membershipId");
        QTEST(member.manageable, "manageable");
        QTEST(member.isOwner, "isOwner");
        QTEST(member.mustChangePassword, "mustChange");
    }

    void teamMemberFields()
    {
        // Roles and permissions arrive in mixed forms: the number 3 among the roles becomes the
        // text "3", and a permission is either a bare name or a record with an optional label.
        const TeamMember member = TeamMember::fromJson(object(
            R"({"membership_id":4,"user_id":"9","name":"زينب","phone":"0770","status":"suspended","email":"z@k.iq",)"
            R"("job_title":"صيدلانية","roles":["pharmacy_staff",3],"role_labels":["موظف صيدلية"],)"
            R"("permissions":["orders.view_own",{"name":"catalog.view","label_ar":"الكتالوج"},{"name":"x"}],)"
            R"("last_login_at":"2026-03-01T08:30:00Z"})"));
        QCOMPARE(member.userId, 9);
        QCOMPARE(member.name, QStringLiteral("زينب"));
        QCOMPARE(member.status, QStringLiteral("suspended"));
        QCOMPARE(member.roles, (QStringList{QStringLiteral("pharmacy_staff"), QStringLiteral("3")}));
        QCOMPARE(member.roleLabels, QStringList{QStringLiteral("موظف صيدلية")});
        QCOMPARE(member.permissions.size(), 3);
        QCOMPARE(member.permissions[0].name, QStringLiteral("orders.view_own"));
        // Without a label the permission's name serves as its label, both for a bare text and for
        // a record.
        QCOMPARE(member.permissions[0].label, QStringLiteral("orders.view_own"));
        QCOMPARE(member.permissions[1].label, QStringLiteral("الكتالوج"));
        QCOMPARE(member.permissions[2].label, QStringLiteral("x"));
        QCOMPARE(member.email, QStringLiteral("z@k.iq"));
        QCOMPARE(member.jobTitle, QStringLiteral("صيدلانية"));
        QCOMPARE(member.lastLoginAt, QDateTime(QDate(2026, 3, 1), QTime(8, 30), Qt::UTC));

        // A login time that cannot be parsed is treated as absent, so one bad date does not lose
        // the member.
        const TeamMember bare = TeamMember::fromJson(object(R"({"last_login_at":"yesterday"})"));
        QCOMPARE(bare.name, QStringLiteral("موظف"));
        QCOMPARE(bare.phone, QString());
        QCOMPARE(bare.status, QStringLiteral("active"));
        // A missing user id is nullopt, whereas a missing membership id reads as 0.
        QCOMPARE(bare.userId, std::nullopt);
        QCOMPARE(bare.email, std::nullopt);
        QCOMPARE(bare.lastLoginAt, std::nullopt);
        // Both lists must be lists when present: a single text is not taken as a list of one, and
        // a record is refused as well.
        QVERIFY_THROWS_EXCEPTION(FormatError, TeamMember::fromJson(object(R"({"roles":"owner"})")));
        QVERIFY_THROWS_EXCEPTION(FormatError, TeamMember::fromJson(object(R"({"permissions":{}})")));
    }

    void teamCreateBody()
    {
        // The name, phone and job title are padded with blanks to show that they are trimmed. The
        // passwords are padded to show that they are not, since a blank can be part of a password.
        korvi::services::NewTeamMember member;
        member.organizationId = 3;
        member.name = QStringLiteral("  علي ");
        member.phone = QStringLiteral(" 07701112223 ");
        member.jobTitle = QStringLiteral(" صيدلي ");
        member.password = QStringLiteral(" Pass word1 ");
        member.passwordConfirmation = QStringLiteral(" Pass word1 ");
        // The comparison is byte for byte, so it also fixes the key order. QJsonObject sorts its
        // keys and would put email first, so a body built through it would fail here. The unset
        // email is sent as null.
        QCOMPARE(korvi::services::TeamApi::createBody(member),
                 QByteArray(R"({"organization_type":"pharmacy","organization_id":3,"name":"علي",)"
                            R"("phone":"07701112223","email":null,"job_title":"صيدلي",)"
                            R"("password":" Pass word1 ","password_confirmation":" Pass word1 "})"));
    }

    void creditCompatibility_data()
    {
        QTest::addColumn<QByteArray>("orders");
        QTest::addColumn<QByteArray>("statement");
        // This list and the next run in parallel, with one entry per open invoice in the order of
        // the input orders.
        QTest::addColumn<QList<qint64>>("remaining");
        QTest::addColumn<QStringList>("states");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<qint64>("used");
        QTest::addColumn<qint64>("available");
        QTest::addColumn<bool>("enabled");

        // The overdue state of the invoice makes even a cash order count as credit; the state is
        // trimmed and put in lower case. No limit is given, so the used 5000 doubles as the limit
        // and nothing is available.
        QTest::newRow("cash order with an overdue invoice counts")
            << QByteArray(R"([{"order_number":"A","payment_method":"cash","total_iqd":5000,)"
                          R"("invoice":{"credit_state":" Overdue "}}])")
            << QByteArray("{}") << QList<qint64>{5000} << QStringList{"overdue"} << qint64(5000)
            << qint64(5000) << qint64(0) << true;
        // The method is also matched without regard to case or blanks. With no stated remainder,
        // 100000 - 40000 = 60000 is open, and the due date of 20 March lies after the fixed clock.
        QTest::newRow("credit in capitals; remaining from total and paid")
            << QByteArray(R"([{"order_number":"B","payment_method":" CREDIT ","invoice":{"total_iqd":100000,)"
                          R"("paid_iqd":40000,"due_at":"2026-03-20"}}])")
            << QByteArray("{}") << QList<qint64>{60000} << QStringList{"within_terms"} << qint64(60000)
            << qint64(60000) << qint64(0) << true;
        // The first due time is exactly one day before the clock. The used amount is the sum over
        // both orders, 700 + 300 = 1000.
        QTest::newRow("due yesterday is overdue; no due date is within terms")
            << QByteArray(R"([{"order_number":"C","payment_method":"credit","remaining_iqd":"700",)"
                          R"("due_at":"2026-03-09T12:00:00Z"},{"order_number":"D","payment_method":"credit",)"
                          R"("remaining_iqd":300}])")
            << QByteArray("{}") << QList<qint64>{700, 300} << QStringList{"overdue", "within_terms"}
            << qint64(1000) << qint64(1000) << qint64(0) << true;
        // The first two are left out by status, whatever its capitals; the other two by amount, as
        // 10 - 10 = 0 and 10 - 30 = -20 leave nothing to pay. With no open invoice, credit is also
        // reported as not enabled.
        QTest::newRow("cancelled, rejected and paid orders are not open")
            << QByteArray(R"([{"payment_method":"credit","status":"Cancelled","remaining_iqd":5},)"
                          R"({"payment_method":"credit","status":"rejected","remaining_iqd":5},)"
                          R"({"payment_method":"credit","total_iqd":10,"paid_iqd":10},)"
                          R"({"payment_method":"credit","total_iqd":10,"paid_iqd":30}])")
            << QByteArray("{}") << QList<qint64>{} << QStringList{} << qint64(0) << qint64(0) << qint64(0)
            << false;
        // The limit may be found under "credit" in text form; 500000 - 200000 = 300000 is
        // available.
        QTest::newRow("limit from the credit record; used from open invoices")
            << QByteArray(R"([{"payment_method":"credit","remaining_iqd":200000}])")
            << QByteArray(R"({"credit":{"limit_iqd":"500000"}})") << QList<qint64>{200000}
            << QStringList{"within_terms"} << qint64(500000) << qint64(200000) << qint64(300000) << true;
        // 100000 - 150000 is negative and is held at 0. A stated used amount counts even with no
        // orders, and "yes" reads as true.
        QTest::newRow("used above the limit leaves nothing available")
            << QByteArray("[]")
            << QByteArray(
                   R"({"policy":{"credit_limit_iqd":100000,"used_iqd":150000,"credit_enabled":"yes"}})")
            << QList<qint64>{} << QStringList{} << qint64(100000) << qint64(150000) << qint64(0) << true;
        // Neither word can be read as true or false, so the open invoice decides and credit is
        // enabled.
        QTest::newRow("an unclear flag falls to the next key, then to open invoices")
            << QByteArray(R"([{"payment_method":"credit","remaining_iqd":10}])")
            << QByteArray(R"({"credit_policy":{"credit_enabled":"maybe","enabled":"perhaps"}})")
            << QList<qint64>{10} << QStringList{"within_terms"} << qint64(10) << qint64(10) << qint64(0)
            << true;
        // The balance fills in for both figures, so 45000 - 45000 leaves 0. It does not enable
        // credit: no invoice is open and no flag is given.
        QTest::newRow("no policy: the positive balance is used and the limit")
            << QByteArray("[]") << QByteArray(R"({"summary":{"balance":"45000"}})") << QList<qint64>{}
            << QStringList{} << qint64(45000) << qint64(45000) << qint64(0) << false;
        QTest::newRow("a negative balance counts as nothing")
            << QByteArray("[]") << QByteArray(R"({"summary":{"balance":-45000}})") << QList<qint64>{}
            << QStringList{} << qint64(0) << qint64(0) << qint64(0) << false;
        // The missing limit is rebuilt as 30 + 70 = 100, so that limit, used and available agree.
        QTest::newRow("free amount given: limit is used plus free")
            << QByteArray("[]") << QByteArray(R"({"policy":{"used_iqd":30,"available_iqd":70}})")
            << QList<qint64>{} << QStringList{} << qint64(100) << qint64(30) << qint64(70) << false;
        // The input is 2^63 - 1. Held at 2^62, the amount leaves room for one more of nearly that
        // size before a qint64 sum overflows.
        QTest::newRow("huge remaining is held at 2^62")
            << QByteArray(R"([{"payment_method":"credit","remaining_iqd":"9223372036854775807"}])")
            << QByteArray("{}") << QList<qint64>{qint64(1) << 62} << QStringList{"within_terms"}
            << (qint64(1) << 62) << (qint64(1) << 62) << qint64(0) << true;
    }

    void creditCompatibility()
    {
        QFETCH(QByteArray, orders);
        QFETCH(QByteArray, statement);
        const QJsonObject status =
            buildPharmacyCreditCompatibility(objects(orders.constData()), object(statement.constData()), now);
        const QJsonArray open = status.value(QStringLiteral("open_invoices")).toArray();
        QList<qint64> remaining;
        QStringList states;
        for (const QJsonValue &invoice : open) {
            remaining.append(invoice[QStringLiteral("remaining_iqd")].toInteger());
            // Both keys must carry the same amount. toInteger() gives 0 for a text, so the
            // positive amounts expected by the rows must come back as JSON numbers.
            QCOMPARE(invoice[QStringLiteral("outstanding_iqd")].toInteger(), remaining.last());
            states.append(invoice[QStringLiteral("credit_state")].toString());
        }
        // Comparing whole lists also checks the number of invoices and their order.
        QTEST(remaining, "remaining");
        QTEST(states, "states");
        const QJsonObject policy = status.value(QStringLiteral("policy")).toObject();
        QTEST(policy[QStringLiteral("credit_limit_iqd")].toInteger(), "limit");
        QTEST(policy[QStringLiteral("used_iqd")].toInteger(), "used");
        QTEST(policy[QStringLiteral("available_iqd")].toInteger(), "available");
        QTEST(policy[QStringLiteral("credit_enabled")].toBool(), "enabled");
        // No row gives a suspension flag or due days, so these are the defaults. Comparing with a
        // QJsonValue makes a missing key fail, where toBool() would quietly turn it into false.
        QCOMPARE(policy[QStringLiteral("credit_suspended")], QJsonValue(false));
        QCOMPARE(policy[QStringLiteral("due_days")], QJsonValue(0));
        // The result carries a marker, its source and a notice, so that a reader can tell a
        // computed status from one sent by the server.
        QCOMPARE(status[QStringLiteral("_compatibility_mode")], QJsonValue(true));
        QCOMPARE(status[QStringLiteral("_compatibility_source")],
                 QJsonValue(QStringLiteral("statement_and_orders")));
        QCOMPARE(status[QStringLiteral("_compatibility_notice")].toString(),
                 korvi::services::pharmacyCreditCompatibilityNotice());
    }

    void creditCompatibilityInvoiceRecord()
    {
        // The first order has two invoice numbers, an unreadable due date and an empty state; the
        // second has no invoice at all. The statement holds both policy and credit_policy, and its
        // flag and days are texts.
        const QJsonObject status = buildPharmacyCreditCompatibility(
            objects(
                R"([{"order_number":"PO-1","invoice_number":"O-INV","payment_method":"credit","total_iqd":9,)"
                R"("invoice":{"invoice_number":"INV-1","due_at":"soon","credit_state":""}},)"
                R"({"order_number":"PO-2","payment_method":"credit","total_iqd":5}])"),
            object(
                R"({"policy":{"note":"kept","suspended":"No","payment_due_days":"45"},"credit_policy":{"x":1}})"),
            now);
        const QJsonArray open = status[QStringLiteral("open_invoices")].toArray();
        // The number inside the invoice record wins over "O-INV" on the order.
        QCOMPARE(open[0][QStringLiteral("invoice_number")], QJsonValue(QStringLiteral("INV-1")));
        QCOMPARE(open[0][QStringLiteral("order_number")], QJsonValue(QStringLiteral("PO-1")));
        // An unreadable due date keeps the invoice within terms, and is passed on as received.
        QCOMPARE(open[0][QStringLiteral("due_at")], QJsonValue(QStringLiteral("soon")));
        // The empty state received is not copied; the computed one takes its place.
        QCOMPARE(open[0][QStringLiteral("credit_state")], QJsonValue(QStringLiteral("within_terms")));
        // With no invoice number anywhere, the order number stands in, so the entry still has
        // something to be known by.
        QCOMPARE(open[1][QStringLiteral("invoice_number")], QJsonValue(QStringLiteral("PO-2")));
        // A default QJsonValue is null, not undefined, so the key must be present with a null
        // value; leaving it out would fail.
        QCOMPARE(open[1][QStringLiteral("due_at")], QJsonValue());
        const QJsonObject policy = status[QStringLiteral("policy")].toObject();
        // Keys of the policy that the computation does not use are passed through.
        QCOMPARE(policy[QStringLiteral("note")], QJsonValue(QStringLiteral("kept")));
        // The text "No" reads as false, and the text "45" from payment_due_days becomes the number
        // due_days.
        QCOMPARE(policy[QStringLiteral("credit_suspended")], QJsonValue(false));
        QCOMPARE(policy[QStringLiteral("due_days")], QJsonValue(45));
    }
};

// Nothing here needs a window, so the main without a GUI application is enough.
QTEST_GUILESS_MAIN(TestOrderingModels)
#include "tst_ordering_models.moc"
