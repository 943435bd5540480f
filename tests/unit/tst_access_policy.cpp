/*
 * Checks which modules and permissions a user gets, and how a session is read from server JSON and
 * from its cached form. The policy tests pass roles, permissions and the authoritative flag
 * straight to KorviAccessPolicy. The session tests start from JSON text, build an AuthSession and
 * ask it for pharmacies, labels and permissions. The cases pin exact lists, counts and Arabic
 * texts, so a change to the policy tables or the fallback texts has to be made here as well.
 */
#include "app/models/auth_session.h"
#include "app/models/json_readers.h"
#include "app/security/korvi_access_policy.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace {

// Splits at blanks, so an entry that itself contains a blank cannot be written this way.
QStringList list(const char *spaceSeparated)
{
    return QString::fromLatin1(spaceSeparated).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Text that does not parse gives an empty object, which AuthSession accepts and fills with
// defaults, so a typo here shows up only through the values checked later.
QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

// These are both the modules tried in every row and the expected result for super_admin. A module
// missing here is not tested by modules().
const QStringList kModules = list("overview operations inventory sales customers catalog warehouses cart "
                                  "replenishment procurement orders returns statement credit reports team "
                                  "profile commercial_api_readiness printing printers offline account");

} // namespace

// Qt Test runs a function ending in _data first and then calls its namesake once per row. Each
// function builds its own sessions, so their order does not matter.
class TestAccessPolicy final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Which of the desktop modules each access profile opens.
    void modules_data()
    {
        QTest::addColumn<QStringList>("roles");
        QTest::addColumn<QStringList>("permissions");
        QTest::addColumn<bool>("authoritative");
        QTest::addColumn<QStringList>("open");

        // The baseline: offline and account have no rule and therefore appear in every row below.
        QTest::newRow("no roles, no permissions")
            << QStringList() << QStringList() << false << list("offline account");
        QTest::newRow("pharmacy admin")
            << list("pharmacy_admin") << QStringList() << false
            << list("overview operations inventory sales customers catalog warehouses cart replenishment "
                    "procurement orders returns statement credit reports team profile "
                    "commercial_api_readiness "
                    "printing printers offline account");
        // Differs from the admin row by two modules: team and commercial_api_readiness stay
        // closed.
        QTest::newRow("pharmacy staff")
            << list("pharmacy_staff") << QStringList() << false
            << list("overview operations inventory sales customers catalog warehouses cart replenishment "
                    "procurement orders returns statement credit reports profile printing printers offline "
                    "account");
        QTest::newRow("courier") << list("courier") << QStringList() << false
                                 << list("printing printers offline account");
        QTest::newRow("support") << list("support") << QStringList() << false
                                 << list("orders returns statement credit offline account");
        // With the flag set the admin role adds nothing, and pharmacy.reports alone decides. It
        // opens customers as well as reports.
        QTest::newRow("authoritative list ignores bundles")
            << list("pharmacy_admin") << list("pharmacy.reports") << true
            << list("customers reports offline account");
        // The other way into customers: pharmacy.sales opens it too, while reports stays closed.
        QTest::newRow("sales without reports")
            << QStringList() << list("pharmacy.sales") << true << list("sales customers offline account");
        // The role is put in by replacement because list() would split off its blank. Roles are
        // compared as they stand, unlike permissions, which are trimmed.
        QTest::newRow("role with a leading blank matches no bundle")
            << list("x").replaceInStrings(QStringLiteral("x"), QStringLiteral(" pharmacy_admin"))
            << QStringList() << false << list("offline account");
        // The flag is set and the permission list is empty, yet all modules open: super_admin does
        // not depend on its bundle being added.
        QTest::newRow("super admin opens everything")
            << list("super_admin") << QStringList() << true << kModules;
    }

    void modules()
    {
        QFETCH(QStringList, roles);
        QFETCH(QStringList, permissions);
        QFETCH(bool, authoritative);
        QFETCH(QStringList, open);
        // Comparing for equality catches both errors, a module wrongly open and one wrongly
        // closed. The first mismatch ends the row and names the module.
        for (const QString &module : kModules) {
            QVERIFY2(KorviAccessPolicy::canOpenModule(module, permissions, authoritative, roles) ==
                         open.contains(module),
                     qPrintable(module));
        }
    }

    void unknownModules()
    {
        // Without a rule a module is open; super_admin opens ids outside the catalogue too.
        QVERIFY(KorviAccessPolicy::canOpenModule(QStringLiteral("no_such_module"), {}, false, {}));
        QVERIFY(KorviAccessPolicy::canOpenModule(QStringLiteral("no_such_module"), {}, false,
                                                 list("super_admin")));
        // These two are open to everyone because no rule exists for them; adding one would change
        // the baseline of every row above.
        QVERIFY(!KorviAccessPolicy::moduleRule(QStringLiteral("offline")).has_value());
        QVERIFY(!KorviAccessPolicy::moduleRule(QStringLiteral("account")).has_value());
    }

    void effectivePermissions()
    {
        // super_admin: exactly the 30 labelled keys, unknown ones dropped.
        const QStringList all = KorviAccessPolicy::effectivePermissions(list("made.up"), list("super_admin"));
        // The count is fixed on purpose of being exact: labelling another permission changes it.
        // The next comparison also fixes the order.
        QCOMPARE(all.size(), 30);
        QCOMPARE(all, KorviAccessPolicy::allPermissionKeys());
        QVERIFY(!all.contains(QStringLiteral("made.up")));

        // Trimmed, empty entries dropped, then the bundle, without duplicates.
        const QStringList padded = {QStringLiteral("  reports.export "), QString(),
                                    QStringLiteral("documents.print")};
        // The expected list starts with the user's own two permissions in their given order.
        // Bundle keys follow in bundle order, and a key already present is not repeated.
        QStringList expected = {QStringLiteral("reports.export"), QStringLiteral("documents.print")};
        for (const QString &key : KorviAccessPolicy::roleBundle(QStringLiteral("pharmacy_staff"))) {
            if (!expected.contains(key))
                expected.append(key);
        }
        QCOMPARE(KorviAccessPolicy::effectivePermissions(padded, list("pharmacy_staff")), expected);
        // The authoritative flag leaves out the bundle but not the tidying: the blanks and the
        // empty entry still go.
        QCOMPARE(KorviAccessPolicy::effectivePermissions(padded, list("pharmacy_staff"), true),
                 list("reports.export documents.print"));
    }

    void labels()
    {
        QCOMPARE(KorviAccessPolicy::roleLabel(QStringLiteral("courier")), QStringLiteral("مندوب توصيل"));
        // A key without a label comes back unchanged, and the leading blank is enough to make
        // courier unknown.
        QCOMPARE(KorviAccessPolicy::roleLabel(QStringLiteral(" courier")), QStringLiteral(" courier"));
        QCOMPARE(KorviAccessPolicy::permissionLabel(QStringLiteral("documents.print")),
                 QStringLiteral("طباعة المستندات التشغيلية المسموح بعرضها"));
        QCOMPARE(KorviAccessPolicy::permissionLabel(QStringLiteral("x.y")), QStringLiteral("x.y"));
        QCOMPARE(KorviAccessPolicy::allRoleKeys().size(), 8);
    }

    void approvedPharmacies()
    {
        // Ten organizations go in and three come out. The text id "7" repeats 7, and the first
        // entry keeps its name. Entry 8 is suspended; 0, -3 and "abc" are not positive numbers; 20
        // is pending and 21 is a warehouse. A missing membership_status does not exclude 7 or 5.
        const AuthSession session = AuthSession::fromJson(object(R"({
            "token": "t", "user": {"id": 4, "roles": ["pharmacy_staff"]},
            "approval": {"organizations": [
                {"type": "pharmacy", "status": "approved", "id": 7, "name": "  صيدلية النور  "},
                {"type": "pharmacy", "status": "approved", "id": "7", "name": "أخرى"},
                {"type": "pharmacy", "status": "approved", "id": 8, "membership_status": "suspended"},
                {"type": "pharmacy", "status": "approved", "id": "12", "membership_status": "active"},
                {"type": "pharmacy", "status": "approved", "id": 0},
                {"type": "pharmacy", "status": "approved", "id": -3},
                {"type": "pharmacy", "status": "approved", "id": "abc"},
                {"type": "pharmacy", "status": "pending", "id": 20},
                {"type": "warehouse", "status": "approved", "id": 21},
                {"type": "pharmacy", "status": "approved", "id": 5}
            ]}})"));
        // The order is that of the input, not of the ids. Names are trimmed, and a missing one is
        // made from the id, as for 12 and 5.
        const QList<ApprovedPharmacyMembership> expected = {{7, QStringLiteral("صيدلية النور")},
                                                            {12, QStringLiteral("صيدلية رقم 12")},
                                                            {5, QStringLiteral("صيدلية رقم 5")}};
        QCOMPARE(session.approvedPharmacies(), expected);

        // Several pharmacies: none is active until one is chosen.
        QVERIFY(!session.approvedPharmacyId().has_value());
        // Selection returns a new session; the original is const and still has no active pharmacy.
        const AuthSession chosen = session.selectPharmacy(12);
        QCOMPARE(chosen.approvedPharmacyId().value_or(0), 12);
        QCOMPARE(chosen.approvedPharmacyName().value_or(QString()), QStringLiteral("صيدلية رقم 12"));
        // Pharmacy 8 is approved, but its membership is suspended, so it is not among the choices.
        QVERIFY_THROWS_EXCEPTION(InvalidPharmacyChoice, session.selectPharmacy(8));
        // When a copy is given both a new id and the clear flag, clearing wins.
        QVERIFY(
            !chosen.copyWith({.selectedPharmacyId = 5, .clearSelectedPharmacy = true}).selectedPharmacyId());
        // A field not named in the copy keeps its value, here the selected pharmacy 12.
        QCOMPARE(chosen.copyWith({.mustChangePassword = true}).selectedPharmacyId().value_or(0), 12);
    }

    void singlePharmacyWinsOverSelection()
    {
        const AuthSession session = AuthSession::fromJson(object(R"({"approval": {"organizations": [
            {"type": "pharmacy", "status": "approved", "id": 3, "name": "واحدة"}]}})"));
        // Id 99 matches no membership. With a single approved pharmacy the selection is not
        // consulted, so the answer stays 3.
        QCOMPARE(session.copyWith({.selectedPharmacyId = 99}).approvedPharmacyId().value_or(0), 3);
        QVERIFY(!session.canUsePharmacyManagement()); // no pharmacy role or permission
    }

    void readsLeniently()
    {
        // The user has no id of its own, so the outer user_id is taken, and its text "42" is read
        // as a number. A permission may be plain text or an object with a name; the object without
        // a name and the empty text are dropped.
        const AuthSession session = AuthSession::fromJson(object(R"({"user_id": "42", "user": {
            "permissions": [{"name": "pharmacy.sales"}, {"label": "x"}, "", "reports.export"],
            "must_change_password": "true", "permissions_authoritative": true, "roles": ["courier", "support"]}})"));
        QCOMPARE(session.userId().value_or(0), 42);
        QCOMPARE(session.name(), QStringLiteral("مستخدم"));
        QCOMPARE(session.status(), QStringLiteral("active"));
        QCOMPARE(session.token(), QString());
        QCOMPARE(session.permissions(), list("pharmacy.sales reports.export"));
        // Only a JSON true counts; the text "true" does not.
        QVERIFY(!session.mustChangePassword());
        // With several roles the first one gives the label; without roles, as in the next check, a
        // general text is used.
        QCOMPARE(session.primaryRoleLabel(), QStringLiteral("مندوب توصيل"));
        QCOMPARE(AuthSession::fromJson({}).primaryRoleLabel(), QStringLiteral("مستخدم الصيدلية"));
        // An unreadable id is absent rather than 0, so it cannot pass for a real user.
        QVERIFY(!AuthSession::fromJson(object(R"({"user": {"id": "x"}})")).userId().has_value());
    }

    void rejectsWrongStructure_data()
    {
        // Lenient reading stops at containers: a list where an object belongs, or the reverse, is
        // refused. Each row is valid JSON, so the failure comes from AuthSession and not from the
        // parser.
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("user is a list") << QByteArray(R"({"user": []})");
        QTest::newRow("approval is text") << QByteArray(R"({"approval": "x"})");
        QTest::newRow("organizations is an object") << QByteArray(R"({"approval": {"organizations": {}}})");
        QTest::newRow("organization is text") << QByteArray(R"({"approval": {"organizations": ["x"]}})");
        QTest::newRow("roles is text") << QByteArray(R"({"user": {"roles": "admin"}})");
        QTest::newRow("permissions is a number") << QByteArray(R"({"user": {"permissions": 3}})");
    }

    void rejectsWrongStructure()
    {
        QFETCH(QByteArray, json);
        // The type matters too: another kind of exception fails the row.
        QVERIFY_THROWS_EXCEPTION(korvi::json::FormatError,
                                 AuthSession::fromJson(QJsonDocument::fromJson(json).object()));
    }

    void cacheRoundTripKeepsThePermissionSet()
    {
        // A session whose list is not authoritative must come back from the
        // cache with the same effective permissions, or its scope would change.
        const AuthSession session = AuthSession::fromJson(object(R"({"token": "abc", "user": {
            "name": "سارة", "roles": ["pharmacy_staff"], "permissions": ["reports.export"]},
            "approval": {"organizations": [{"type": "pharmacy", "status": "approved", "id": 3}]}})"));
        // The role and the listed permission are kept apart in the session, and the effective set
        // joins them. Comparing that set before and after shows whether the cache kept role, list
        // and flag consistent.
        const QJsonObject cached = session.toCacheJson();
        // The source has no user id, and the cache must leave the key out rather than write a
        // placeholder.
        QVERIFY(!cached.value(QStringLiteral("user")).toObject().contains(QStringLiteral("id")));
        const AuthSession restored = AuthSession::fromJson(cached);
        QCOMPARE(restored.effectivePermissions(), session.effectivePermissions());
        QCOMPARE(restored.token(), QStringLiteral("abc"));
        QCOMPARE(restored.name(), QStringLiteral("سارة"));
        QCOMPARE(restored.approvedPharmacyId().value_or(0), 3);
        // No selection is invented on the way back; pharmacy 3 is active simply because it is the
        // only one.
        QVERIFY(!restored.selectedPharmacyId().has_value());
        QVERIFY(restored.canPrintDocuments());
        QVERIFY(restored.canExportReports());
        QVERIFY(restored.canUsePharmacyManagement());
    }
};

// Runs with a core application only, so no display is needed. The moc include below is required
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestAccessPolicy)
#include "tst_access_policy.moc"
