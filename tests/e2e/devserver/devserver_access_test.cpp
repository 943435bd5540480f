// The devserver refuses what a real server refuses, so that a lenient
// backend cannot hide a client fault: every management and sync action
// needs its right in the pharmacy, a token past its lifetime or of a
// disabled account is refused, an account that must change its password may
// do only that (and sign out), and a discount above the sale's subtotal is
// invalid.
#include "tests/support/devserver_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <memory>

using korvi::test::DevServer;

namespace {

// The id and phone must belong to the same seeded account: updateUser finds it by id and mintToken
// by phone. If they differed, changes to rights or status would not touch the account behind the
// token.
constexpr qint64 kStaffId = 2;
const QString kStaffPhone = QStringLiteral("07700000002");
// Appended to every management path, whereas the /auth paths are called without it.
const QString kPharmacyQuery = QStringLiteral("?organization_type=pharmacy&organization_id=1&pharmacy_id=1");
const QString kManagement = QStringLiteral("/api/v1/pharmacy/management");
const QString kSessionExpired = QStringLiteral("انتهت الجلسة، يرجى تسجيل الدخول مجدداً");
const QString kDisabled = QStringLiteral("هذا الحساب موقوف. راجع إدارة المنصة.");
const QString kChangePassword = QStringLiteral("يجب تغيير كلمة المرور قبل المتابعة.");

// The full set that init grants before each test. It has to cover every right behind a row of the
// table below, or the second, allowed half of that row would be refused again.
const QStringList kStaffRights{"catalog.view",
                               "orders.create",
                               "orders.view_own",
                               "pharmacy.manage",
                               "pharmacy.inventory",
                               "pharmacy.sales",
                               "pharmacy.reports",
                               "pharmacy.replenishment.view",
                               "pharmacy.replenishment.execute",
                               "documents.print"};

// Builds the whole refusal sentence around one right's label. The tests compare it for equality,
// so both the sentence and the label must match the server's text exactly.
QString rightText(const char *label)
{
    return QStringLiteral("لا تملك صلاحية «%1» في هذه الصيدلية.").arg(QString::fromUtf8(label));
}

QList<std::pair<QByteArray, QByteArray>> headersOf(const QString &token)
{
    return {{"Authorization", "Bearer " + token.toUtf8()},
            {"Accept", "application/json"},
            {"Content-Type", "application/json"}};
}

QByteArray body(const char *json)
{
    // Copies up to the terminating null, so the "" used by the GET rows becomes an empty payload.
    return QByteArray(json);
}

} // namespace

// Qt Test runs the private slots as tests and pairs a slot with its _data twin by name. One server
// lives through the whole run, so the tests share its accounts and stock and depend on init to put
// them back.
class DevServerAccessTest final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<DevServer> m_server;

    DevServer::Reply call(const QString &token, const QByteArray &method, const QString &path,
                          const QByteArray &payload = {})
    {
        return m_server->send(method, path, payload, headersOf(token));
    }

private Q_SLOTS:
    // A failure here ends the run before any test, so the other slots can use m_server without
    // checking it.
    void initTestCase()
    {
        m_server = std::make_unique<DevServer>(DevServer::Seed::Demo);
        QVERIFY2(m_server->isReady(), qPrintable(m_server->errorString()));
    }

    // Runs before each test function and also before each data row. It undoes what the previous
    // one left behind: an emptied rights list, a disabled account or a pending password change
    // would otherwise make the next test fail for the wrong reason.
    void init()
    {
        QVERIFY(m_server->updateUser(kStaffId,
                                     QJsonObject{{"status", "active"},
                                                 {"must_change_password", false},
                                                 {"permissions", QJsonArray::fromStringList(kStaffRights)}}));
        // Gives the stock checks a known start, whatever an earlier allowed sale or adjustment did
        // to item 1001.
        QVERIFY(m_server->setStock(1001, 1000));
    }

    void actionsNeedTheirRight_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("message");
        const QString sales = rightText("إدارة مبيعات الصيدلية وفواتيرها");
        const QString inventory = rightText("إدارة مخزون الصيدلية وكتالوجها");
        const QString manage = rightText("الدخول إلى نظام إدارة الصيدلية");
        const QString reports = rightText("عرض تقارير الصيدلية ولوحة المؤشرات");
        // The values must be streamed in the order of the addColumn calls, with matching types.
        // The path "/sales" ends up as /api/v1/pharmacy/management/sales followed by the pharmacy
        // query.
        const auto row = [&](const char *name, const char *method, const QString &path, const char *payload,
                             const QString &message) {
            QTest::newRow(name) << QByteArray(method) << kManagement + path + kPharmacyQuery << body(payload)
                                << message;
        };
        row("sales list", "GET", QStringLiteral("/sales"), "", sales);
        row("inventory list", "GET", QStringLiteral("/inventory"), "", inventory);
        row("reports", "GET", QStringLiteral("/reports"), "", reports);
        // The dashboard falls under the general management right, not the reports right that
        // guards the row above.
        row("dashboard", "GET", QStringLiteral("/dashboard"), "", manage);
        row("profile", "GET", QStringLiteral("/profile"), "", manage);
        row("sale", "POST", QStringLiteral("/sales"),
            R"({"items":[{"inventory_item_id":1001,"quantity":1}],"payment_method":"cash"})", sales);
        row("new item", "POST", QStringLiteral("/inventory"), R"({"product_name":"مادة"})", inventory);
        row("item edit", "PATCH", QStringLiteral("/inventory/1001"), R"({"notes":"x"})", inventory);
        row("stock adjustment", "POST", QStringLiteral("/inventory/1001/adjust-stock"),
            R"({"quantity_delta":1,"movement_type":"purchase"})", inventory);
        row("profile edit", "PATCH", QStringLiteral("/profile"), R"({"phone":"07700000009"})", manage);
        row("bootstrap", "POST", QStringLiteral("/sync/bootstrap"), R"({"device_id":"d1"})", manage);
        // With no operations in the list, the queued rows carry nothing to apply and serve only to
        // reach the rights check.
        row("queued sale", "POST", QStringLiteral("/sync/sales"), R"({"operations":[]})", sales);
        row("queued item change", "POST", QStringLiteral("/sync/inventory"), R"({"operations":[]})",
            inventory);
        row("queued profile edit", "POST", QStringLiteral("/sync/profile"), R"({"operations":[]})", manage);
    }

    // A staff member stripped of every right is refused each action with a
    // message that names the right, and the stock does not move; with the
    // rights back the same request gets past the check.
    void actionsNeedTheirRight()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, payload);
        QFETCH(QString, message);
        // One token serves both calls and is minted before the rights are taken away, so the
        // answers have to follow the account's current rights rather than those it had at sign-in.
        const QString token = m_server->mintToken(kStaffPhone);
        QVERIFY(m_server->updateUser(kStaffId, QJsonObject{{"permissions", QJsonArray()}}));

        const DevServer::Reply refused = call(token, method, path, payload);
        QCOMPARE(refused.status, 403);
        QCOMPARE(refused.json().value(QStringLiteral("message")).toString(), message);
        // Had the refused request been carried out, the sale row would leave 999 here and the
        // adjustment row 1001.
        QCOMPARE(m_server->stockOf(1001), qint64(1000));

        QVERIFY(m_server->updateUser(kStaffId,
                                     QJsonObject{{"permissions", QJsonArray::fromStringList(kStaffRights)}}));
        // (A queued push then meets its own lease check.)
        const DevServer::Reply allowed = call(token, method, path, payload);
        // Only the message is compared, not the status, because a request that passes the rights
        // check may still be turned down for another reason.
        QVERIFY2(allowed.json().value(QStringLiteral("message")).toString() != message,
                 allowed.body.constData());
    }

    // The one right that lets the point of sale read the items it sells.
    void theSalesRightReadsTheInventory()
    {
        const QString token = m_server->mintToken(kStaffPhone);
        // Replaces the whole list, so pharmacy.inventory is gone and the successful read below can
        // only come from the sales right.
        QVERIFY(m_server->updateUser(kStaffId, QJsonObject{{"permissions", QJsonArray{"pharmacy.sales"}}}));
        QCOMPARE(call(token, "GET", kManagement + QStringLiteral("/inventory") + kPharmacyQuery).status, 200);
        // The same right does not extend to writing: changing the stock is still refused.
        QCOMPARE(call(token, "POST",
                      kManagement + QStringLiteral("/inventory/1001/adjust-stock") + kPharmacyQuery,
                      body(R"({"quantity_delta":1,"movement_type":"purchase"})"))
                     .status,
                 403);
    }

    void tokensOfExpiredSessionsAndDisabledAccountsAreRefused()
    {
        const QString me = QStringLiteral("/api/v1/auth/me");
        // Minted while the account is active and used again after it is disabled, which shows that
        // the status is checked on each request.
        const QString fresh = m_server->mintToken(kStaffPhone);
        QCOMPARE(call(fresh, "GET", me).status, 200);

        // Just inside the lifetime, and past it.
        const QString old = m_server->mintToken(kStaffPhone, 30 * 24 * 3600 - 60);
        QCOMPARE(call(old, "GET", me).status, 200);
        // The second argument is the token's age in seconds. Thirty days are 2,592,000 seconds, so
        // this token is one second too old, while the one above, at 2,591,940, has a minute to
        // spare for the call itself.
        const QString expired = m_server->mintToken(kStaffPhone, 30 * 24 * 3600 + 1);
        const DevServer::Reply refused = call(expired, "GET", me);
        QCOMPARE(refused.status, 401);
        QCOMPARE(refused.json().value(QStringLiteral("message")).toString(), kSessionExpired);

        QVERIFY(m_server->updateUser(kStaffId, QJsonObject{{"status", "disabled"}}));
        const QString sales = kManagement + QStringLiteral("/sales") + kPharmacyQuery;
        // Covers an account route and a management route, since both must give the same refusal.
        for (const QString &path : {me, sales}) {
            const DevServer::Reply disabled = call(fresh, "GET", path);
            QCOMPARE(disabled.status, 401);
            QCOMPARE(disabled.json().value(QStringLiteral("message")).toString(), kDisabled);
        }
    }

    // Until the password is changed the account may change it, read its
    // own session (which tells it so) and profile, and sign out here or on
    // its other devices (the account security page does all of these);
    // nothing else.
    void aPasswordThatMustChangeBlocksEverythingElse()
    {
        const QString token = m_server->mintToken(kStaffPhone);
        QVERIFY(m_server->updateUser(kStaffId, QJsonObject{{"must_change_password", true}}));

        const DevServer::Reply read =
            call(token, "GET", kManagement + QStringLiteral("/sales") + kPharmacyQuery);
        QCOMPARE(read.status, 403);
        QCOMPARE(read.json().value(QStringLiteral("message")).toString(), kChangePassword);
        QCOMPARE(call(token, "GET", QStringLiteral("/api/v1/auth/profile")).status, 200);
        QCOMPARE(call(token, "POST", QStringLiteral("/api/v1/auth/logout-other-devices")).status, 200);

        // Also shows that signing out the other devices left this token valid.
        const DevServer::Reply session = call(token, "GET", QStringLiteral("/api/v1/auth/me"));
        QCOMPARE(session.status, 200);
        // The change itself is allowed: its own validation answers.
        QCOMPARE(call(token, "PUT", QStringLiteral("/api/v1/auth/password"), body(R"({})")).status, 422);
        // Has to come after the other calls because it ends the session they use; the same token
        // then gets 401.
        QCOMPARE(call(token, "POST", QStringLiteral("/api/v1/auth/logout")).status, 200);
        QCOMPARE(call(token, "GET", QStringLiteral("/api/v1/auth/me")).status, 401);
    }

    void aDiscountAboveTheSubtotalIsInvalid()
    {
        const QString token = m_server->mintToken(kStaffPhone);
        const QString path = kManagement + QStringLiteral("/sales") + kPharmacyQuery;
        // The staff member holds all rights here, so the refusal comes from validating the amount.
        // One unit of the item is worth far less than the discount of 100,000,000.
        const DevServer::Reply refused =
            call(token, "POST", path,
                 body(R"({"items":[{"inventory_item_id":1001,"quantity":1}],"payment_method":"cash",
                          "discount_iqd":100000000})"));
        QCOMPARE(refused.status, 422);
        // Validation errors are keyed by field name, each with a list of messages, so this also
        // checks that the fault is reported against the discount.
        QCOMPARE(refused.json()
                     .value(QStringLiteral("errors"))
                     .toObject()
                     .value(QStringLiteral("discount_iqd"))
                     .toArray()
                     .first()
                     .toString(),
                 QStringLiteral("لا يمكن أن يزيد الخصم على مجموع البيع."));
        // A recorded sale of one unit would have left 999.
        QCOMPARE(m_server->stockOf(1001), qint64(1000));
    }
};

// Supplies a main without a GUI application, so the test needs no display. The moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(DevServerAccessTest)
#include "devserver_access_test.moc"
