/*
 * Checks how an account profile is read from the server's JSON object. Rows in reading_data pair
 * raw JSON with the expected name, phone, email and roles, and QTest runs reading once per row to
 * compare the four values. A separate case covers roles of the wrong type, which throw instead of
 * falling back.
 */
#include "app/models/json_readers.h"
#include "app/services/account_profile.h"

#include <QJsonDocument>
#include <QTest>

using korvi::services::AccountProfile;

// Reading the profile's "user" object.
class TestAccountProfile final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void reading_data()
    {
        QTest::addColumn<QByteArray>("user");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<std::optional<QString>>("email");
        QTest::addColumn<QStringList>("roles");
        QTest::newRow("everything") << QByteArray(
                                           R"({"name":"زينب","phone":"07700000002","email":"z@korvi.iq",)"
                                           R"("roles":["pharmacy_staff","courier"],"status":"active"})")
                                    << "زينب"
                                    << "07700000002" << std::optional<QString>("z@korvi.iq")
                                    << QStringList{"pharmacy_staff", "courier"};
        // A missing name becomes a fixed display name and a missing phone an empty text, but a
        // missing email stays nullopt so callers can tell it from an empty one.
        QTest::newRow("absent") << QByteArray("{}") << "مستخدم"
                                << "" << std::optional<QString>() << QStringList{};
        QTest::newRow("nulls") << QByteArray(R"({"name":null,"phone":null,"email":null,"roles":null})")
                               << "مستخدم"
                               << "" << std::optional<QString>() << QStringList{};
        // Numbers are read as their digits: 7700000002 is past the 32-bit range and must not be
        // cut or turned into an exponent. The empty email counts as present.
        QTest::newRow("values in their text form")
            << QByteArray(R"({"name":42,"phone":7700000002,"email":"","roles":[1,"x"]})") << "42"
            << "7700000002" << std::optional<QString>("") << QStringList{"1", "x"};
    }

    void reading()
    {
        QFETCH(QByteArray, user);
        QFETCH(QString, name);
        QFETCH(QString, phone);
        QFETCH(std::optional<QString>, email);
        QFETCH(QStringList, roles);
        const AccountProfile profile = AccountProfile::fromJson(QJsonDocument::fromJson(user).object());
        QCOMPARE(profile.name(), name);
        QCOMPARE(profile.phone(), phone);
        QCOMPARE(profile.email(), email);
        QCOMPARE(profile.roles(), roles);
    }

    void rolesThatAreNotAListFail()
    {
        // A bare text is not wrapped into a one-item list.
        QVERIFY_THROWS_EXCEPTION(korvi::json::FormatError,
                                 AccountProfile::fromJson(QJsonObject{{"roles", "pharmacy_staff"}}));
    }
};

QTEST_GUILESS_MAIN(TestAccountProfile)
#include "tst_account_profile.moc"
