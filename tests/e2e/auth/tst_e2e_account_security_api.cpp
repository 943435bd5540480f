/*
 * Drives AccountSecurityApi over HTTP against one DevServer that is started once and shared by all
 * the tests here. A test signs in through AuthApi, which leaves the token in a secure store that
 * the account client reads too, so the sign-in has to come first. Faults armed on the server
 * replace its answers, and its journal shows which requests really arrived. Both are reset before
 * each test, but accounts and tokens are not, so a changed password or a leftover token is still
 * there for the tests that follow.
 */
#include "app/models/json_readers.h"
#include "app/offline/fake_active_scope_access.h"
#include "app/services/account_security_api.h"
#include "app/services/transport/api_format_exception.h"
#include "app/services/auth_api.h"
#include "platform/clock.h"
#include "platform/memory_secure_store.h"
#include "tests/support/devserver_fixture.h"
#include "tests/unit/task_outcome.h"

#include <QJsonArray>
#include <QTest>

using korvi::offline::FakeActiveScopeAccess;
using korvi::platform::FakeClock;
using korvi::platform::MemorySecureStore;
using korvi::services::AccountProfile;
using korvi::services::AccountSecurityApi;
using korvi::services::AuthApi;
using korvi::test::DevServer;
using korvi::test::outcomeOf;

namespace {

// The password the seeded accounts start with; signedIn() uses it unless a test passes another
// one.
const QString password = QStringLiteral("Korvi@2026");
const QString profilePath = QStringLiteral("/api/v1/auth/profile");
const QString otherDevicesPath = QStringLiteral("/api/v1/auth/logout-other-devices");

// Describes one replaced answer: `count` 1 arms it for a single request, and `body` goes out as
// given, so a test can send malformed or non-JSON content with a success status.
QJsonObject fault(const QString &method, const QString &path, int status, const QByteArray &body)
{
    return QJsonObject{{"method", method}, {"path", path},     {"kind", "status"},
                       {"count", 1},       {"status", status}, {"body", QString::fromUtf8(body)}};
}

} // namespace

// The account security client against the local backend: profile, password
// change and the sign-out of other devices.
class TestE2eAccountSecurityApi final : public QObject
{
    Q_OBJECT

private:
    // A device signed in through the sign-in client, and the account client on
    // the same secure store.
    struct Device
    {
        // Both clients get the same `scope` and `store`, so the token that `auth` saves at sign-in
        // is the one `account` sends.
        explicit Device(const DevServer &server)
            : auth(scope, store, clock)
            , account(scope, store)
        {
            // A pharmacy is active on purpose: without one, the check in
            // profileOfTheSignedInUser() that no request ran inside a scope would prove little.
            scope.setPharmacy(1);
            auth.setApiBase(QUrl(server.apiUrl()));
            account.setApiBase(QUrl(server.apiUrl()));
        }
        // Declared before the clients, since members are built in declaration order and the
        // constructors of `auth` and `account` take `scope`, `store` and `clock`.
        FakeActiveScopeAccess scope;
        MemorySecureStore store;
        FakeClock clock;
        AuthApi auth;
        AccountSecurityApi account;
    };

    std::unique_ptr<DevServer> m_server;

    // Returns null when the sign-in fails, so callers check the pointer before using it.
    // forcedPasswordChange() also uses the null as its proof that the server refuses a password.
    std::unique_ptr<Device> signedIn(const QString &phone, const QString &typed = password)
    {
        auto device = std::make_unique<Device>(*m_server);
        if (outcomeOf(device->auth.login(phone, typed)).error)
            return nullptr;
        return device;
    }

    // Counts journal entries by path alone, whatever their method, since init() or the test itself
    // last cleared the journal. Requests answered by an armed fault count too.
    int requestsTo(const QString &path)
    {
        int count = 0;
        for (const QJsonValue &entry : m_server->journal())
            count += entry.toObject().value(QStringLiteral("path")).toString() == path;
        return count;
    }

    // Asks the server directly instead of through a client, so the result depends on the token
    // alone and not on a device's store or scope.
    bool serverAccepts(const QString &token)
    {
        return m_server
                   ->send("GET", QStringLiteral("/api/v1/auth/me"), {},
                          {{"Authorization", "Bearer " + token.toUtf8()}})
                   .status == 200;
    }

private Q_SLOTS:
    // If the server is not ready, the failed check here makes Qt Test skip the test functions
    // instead of failing each one.
    void initTestCase()
    {
        m_server = std::make_unique<DevServer>(DevServer::Seed::Demo);
        QVERIFY2(m_server->isReady(), qPrintable(m_server->errorString()));
    }

    // Runs before each data row as well as each plain test, so a fault that one row armed but did
    // not use up cannot reach the next.
    void init()
    {
        QVERIFY(m_server->clearFaults());
        QVERIFY(m_server->clearJournal());
    }

    void profileOfTheSignedInUser()
    {
        const auto device = signedIn(QStringLiteral("07700000001"));
        QVERIFY(device);
        const auto outcome = outcomeOf(device->account.profile());
        QVERIFY(!outcome.error);
        const AccountProfile &profile = *outcome.value;
        QCOMPARE(profile.name(), QStringLiteral("أحمد كريم العبيدي"));
        QCOMPARE(profile.phone(), QStringLiteral("07700000001"));
        // An account without an address reads as no value, not as an empty string.
        QCOMPARE(profile.email(), std::nullopt);
        QCOMPARE(profile.roles(), QStringList{QStringLiteral("pharmacy_admin")});
        // Account requests never take the pharmacy scope.
        QCOMPARE(device->scope.scopedRuns(), 0);
    }

    // Two failures with different origins: a success whose `data` lacks the profile fields fails
    // while being read, and a server known to be unavailable is refused on the device with a 503.
    void profileFailures()
    {
        const auto device = signedIn(QStringLiteral("07700000001"));
        QVERIFY(device);
        QVERIFY(m_server->armFault(fault("GET", profilePath, 200, R"({"data":{}})")));
        QVERIFY(outcomeOf(device->account.profile()).failedWith<korvi::json::FormatError>());

        device->scope.setServerKnownUnavailable(true);
        const auto refused = outcomeOf(device->account.profile()).apiError();
        QVERIFY(refused);
        QCOMPARE(refused->statusCode(), std::optional<int>(503));
        QCOMPARE(refused->message(), QStringLiteral("الخادم غير متاح حالياً. أعد المحاولة بعد عودة الاتصال."));
        // The one request is the faulted read above; the refused second call added none.
        QCOMPARE(requestsTo(profilePath), 1);
    }

    void passwordValidation_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<QString>("text");
        // Two fields are wrong here, and the text for the current password wins over the one for
        // the short new password.
        QTest::newRow("wrong current password, short new one: the first field's text")
            << QStringLiteral("nope") << QStringLiteral("short") << QStringLiteral("short")
            << QStringLiteral("كلمة المرور الحالية غير صحيحة.");
        // "Ab1@" has 4 characters, below the minimum of 8; the current password and the
        // confirmation are right, so the length is the only fault.
        QTest::newRow("too short") << password << QStringLiteral("Ab1@") << QStringLiteral("Ab1@")
                                   << QStringLiteral("يجب أن تتكون كلمة المرور الجديدة من 8 أحرف على الأقل.");
        QTest::newRow("confirmation differs")
            << password << QStringLiteral("Korvi@2027") << QStringLiteral("Korvi@2028")
            << QStringLiteral("تأكيد كلمة المرور غير مطابق.");
        QTest::newRow("same as before") << password << password << password
                                        << QStringLiteral("يجب أن تختلف كلمة المرور الجديدة عن الحالية.");
    }

    void passwordValidation()
    {
        QFETCH(QString, current);
        QFETCH(QString, chosen);
        QFETCH(QString, confirmation);
        QFETCH(QString, text);
        // Each row signs in anew with the seeded password, which would fail if an earlier row had
        // changed it despite its error.
        const auto device = signedIn(QStringLiteral("07700000002"));
        QVERIFY(device);
        const auto error =
            outcomeOf(device->account.changePassword(current, chosen, confirmation)).apiError();
        QVERIFY(error);
        QCOMPARE(error->statusCode(), std::optional<int>(422));
        QCOMPARE(error->message(), text);
        // A 422 is a definite refusal, so the caller may say that the password was not changed.
        QVERIFY(!error->outcomeUncertain());
    }

    // A user who must change the password does so; the server takes the new
    // one, and a restart from the cache no longer demands the change.
    void forcedPasswordChange()
    {
        const auto device = signedIn(QStringLiteral("07700000005"));
        QVERIFY(device);
        // Kept for the whole test: the cached session is looked up with this token both before and
        // after the change.
        const QString token = *device->auth.readToken();
        QVERIFY(device->auth.restoreCachedSession(token)->mustChangePassword());

        // Two blanks in front, one behind and Arabic letters, so that trimming or a wrong encoding
        // on the way would show up in the sign-ins below.
        const QString chosen = QStringLiteral("  جديدة@2026 ");
        QVERIFY(!outcomeOf(device->account.changePassword(password, chosen, chosen)).error);
        // The same token still restores the session, so the change updated the cached copy and did
        // not need a new sign-in.
        QVERIFY(!device->auth.restoreCachedSession(token)->mustChangePassword());

        // Sent exactly as typed: the blanks are part of the new password.
        QVERIFY(!signedIn(QStringLiteral("07700000005"), password));
        QVERIFY(!signedIn(QStringLiteral("07700000005"), chosen.trimmed()));
        const auto again = signedIn(QStringLiteral("07700000005"), chosen);
        QVERIFY(again);
        // This session comes from a fresh sign-in, so it shows that the server itself dropped the
        // demand, not just the first device's cache.
        QVERIFY(!again->auth.restoreCachedSession(*again->auth.readToken())->mustChangePassword());
    }

    void signOutOfOtherDevices()
    {
        const QString phone = QStringLiteral("07700000002");
        const auto device = signedIn(phone);
        QVERIFY(device);
        // The minted tokens stand for two more devices of the same user; the third one belongs to
        // another user and must survive.
        const QString first = m_server->mintToken(phone);
        const QString second = m_server->mintToken(phone);
        const QString someoneElse = m_server->mintToken(QStringLiteral("07700000001"));

        const auto outcome = outcomeOf(device->account.logoutOtherDevices());
        QVERIFY(!outcome.error);
        // A lower bound, because the passwordValidation() rows sign in to this account too and may
        // leave tokens behind; the exact count depends on which tests ran before.
        QVERIFY(*outcome.value >= 2);
        QVERIFY(!serverAccepts(first));
        QVERIFY(!serverAccepts(second));
        QVERIFY(serverAccepts(*device->auth.readToken()));
        QVERIFY(serverAccepts(someoneElse));

        const auto repeated = outcomeOf(device->account.logoutOtherDevices());
        // The first call left no other token of this user, so repeating it succeeds with a count
        // of 0 and is no error.
        QCOMPARE(*repeated.value, qint64(0));
    }

    // The count may come as a number or as text, so 3 and "3" both give 3. A missing or unreadable
    // count gives 0 instead of an error, as the answer is still a JSON object that reports
    // success.
    void revokedCountReading_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("count");
        QTest::newRow("number") << QByteArray(R"({"revoked_tokens":3})") << qint64(3);
        QTest::newRow("text") << QByteArray(R"({"revoked_tokens":"3"})") << qint64(3);
        QTest::newRow("absent") << QByteArray(R"({"message":"ok"})") << qint64(0);
        QTest::newRow("not an integer") << QByteArray(R"({"revoked_tokens":"three"})") << qint64(0);
    }

    void revokedCountReading()
    {
        QFETCH(QByteArray, body);
        QFETCH(qint64, count);
        const auto device = signedIn(QStringLiteral("07700000001"));
        QVERIFY(device);
        // The fault answers in place of the real sign-out, so the count can come only from the
        // row's body. It is armed after the sign-in and names a different path, so the login is
        // untouched.
        QVERIFY(m_server->armFault(fault("POST", otherDevicesPath, 200, body)));
        const auto outcome = outcomeOf(device->account.logoutOtherDevices());
        QVERIFY(!outcome.error);
        QCOMPARE(*outcome.value, count);
    }

    // A success that is not a JSON object is no count of signed-out devices.
    void signOutOfOtherDevicesAnsweredByAPage_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("html") << QByteArray("<html>portal</html>");
        QTest::newRow("a list") << QByteArray("[3]");
        QTest::newRow("empty") << QByteArray();
    }

    // The counterpart of revokedCountReading(): here the body is no JSON object at all, so the
    // call must fail instead of reporting 0 devices.
    void signOutOfOtherDevicesAnsweredByAPage()
    {
        QFETCH(QByteArray, body);
        const auto device = signedIn(QStringLiteral("07700000001"));
        QVERIFY(device);
        QVERIFY(m_server->armFault(fault("POST", otherDevicesPath, 200, body)));
        const auto outcome = outcomeOf(device->account.logoutOtherDevices());
        QVERIFY(outcome.failedWith<korvi::services::ApiFormatException>());
        // The format error is also reachable as an API error, so a caller that shows API messages
        // gets this text without handling the type separately.
        QCOMPARE(outcome.apiError()->message(), QStringLiteral("تعذر قراءة استجابة الخادم."));
    }

    void changesRefusedWhileKnownUnreachable()
    {
        const auto device = signedIn(QStringLiteral("07700000001"));
        QVERIFY(device);
        // The sign-in above was journaled, and the last check needs an empty journal to prove that
        // neither call sent anything.
        QVERIFY(m_server->clearJournal());
        // Set only after the sign-in, because a login is itself refused while the server is known
        // to be unavailable.
        device->scope.setServerKnownUnavailable(true);
        const QString refusal =
            QStringLiteral("الخادم غير متاح حالياً؛ لم تُرسل العملية. أعد المحاولة بعد عودة الاتصال.");
        // Both writes are refused with the text that says the operation was not sent, unlike the
        // read in profileFailures(), whose text only reports the server as unavailable.
        const auto changed = outcomeOf(device->account.changePassword(password, "Korvi@2099", "Korvi@2099"));
        QCOMPARE(changed.apiError()->message(), refusal);
        const auto others = outcomeOf(device->account.logoutOtherDevices());
        QCOMPARE(others.apiError()->statusCode(), std::optional<int>(503));
        QCOMPARE(others.apiError()->message(), refusal);
        QVERIFY(m_server->journal().isEmpty());
    }
};

// Runs the tests under a QCoreApplication, which gives the network code an event loop without
// needing a display. The .moc include below is required because the Q_OBJECT class is defined in
// this source file.
QTEST_GUILESS_MAIN(TestE2eAccountSecurityApi)
#include "tst_e2e_account_security_api.moc"
