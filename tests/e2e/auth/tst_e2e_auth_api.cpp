/*
 * Drives AuthApi over HTTP against one shared DevServer and checks three things together: what the
 * caller gets, what stays in the secure store and which requests reached the server. Each test
 * works on a Client of its own, with an empty store and a clock that moves only when told to, so a
 * restart days later needs no waiting. Server answers are replaced by arming faults, normally
 * after signedIn() has logged in and cleared the journal. The rule running through the tests is
 * that a server's clear refusal erases the saved sign-in, while an outage or an unreadable answer
 * leaves it in place.
 */
#include "app/offline/fake_active_scope_access.h"
#include "app/services/transport/api_format_exception.h"
#include "app/services/transport/api_transport_exception.h"
#include "app/services/auth_api.h"
#include "platform/clock.h"
#include "platform/memory_secure_store.h"
#include "tests/support/devserver_fixture.h"
#include "tests/unit/task_outcome.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using korvi::offline::FakeActiveScopeAccess;
using korvi::platform::FakeClock;
using korvi::platform::MemorySecureStore;
using korvi::services::ApiFormatException;
using korvi::services::ApiTransportException;
using korvi::services::AuthApi;
using korvi::test::DevServer;
using korvi::test::outcomeOf;

namespace {

const QString password = QStringLiteral("Korvi@2026");
const QString loginPath = QStringLiteral("/api/v1/auth/login");
const QString mePath = QStringLiteral("/api/v1/auth/me");
const QString logoutPath = QStringLiteral("/api/v1/auth/logout");
// The client's own refusal for an account whose sign-in is valid but which has no active
// membership in an approved pharmacy.
const QString noAccess =
    QStringLiteral("هذا الحساب لا يملك عضوية نشطة في صيدلية معتمدة لاستخدام تطبيق الإدارة.");
// The trust window in seconds, 604800. Tests multiply by 1000 for advanceMs(), and qint64 keeps
// that product clear of int limits.
const qint64 week = 7 * 24 * 3600;

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

// `extra` carries the fields that depend on the kind, such as the status and body from answer(),
// or a `count` for a fault that must hit several requests.
QJsonObject fault(const QString &method, const QString &path, const QString &kind, QJsonObject extra = {})
{
    return DevServer::fault(method, path, kind, std::move(extra));
}

// The extra fields for a fault of kind "status". The body is passed on as text, so it need not be
// valid JSON.
QJsonObject answer(int status, const QByteArray &body)
{
    return QJsonObject{{"status", status}, {"body", QString::fromUtf8(body)}};
}

} // namespace

// The sign-in client against the local backend: sign-in, the session cache
// and its trust window, the session check and sign-out.
class TestE2eAuthApi final : public QObject
{
    Q_OBJECT

private:
    // One device that has never signed in: nothing is stored until a test calls login(), so an
    // empty store after a failure means that the failure left nothing behind.
    struct Client
    {
        explicit Client(const DevServer &server)
            : api(scope, store, clock)
        {
            // Sign-in never runs inside a pharmacy scope, even when one is active.
            scope.setPharmacy(1);
            api.setApiBase(QUrl(server.apiUrl()));
        }
        FakeActiveScopeAccess scope;
        MemorySecureStore store;
        // Starts at 2026-01-01T09:00:00.000Z, the time that signInStoresTokenAndSession() expects
        // as the moment of confirmation.
        FakeClock clock;
        AuthApi api;
    };

    std::unique_ptr<DevServer> m_server;

    // The journal entries for one path, in journal order. A request whose connection the server
    // dropped is listed too, which is how signOut() can count its attempt.
    QList<QJsonObject> seen(const QString &path)
    {
        QList<QJsonObject> matching;
        for (const QJsonValue &entry : m_server->journal()) {
            if (entry.toObject().value(QStringLiteral("path")).toString() == path)
                matching.append(entry.toObject());
        }
        return matching;
    }

    // A signed-in client; the journal is cleared afterwards.
    std::unique_ptr<Client> signedIn(const QString &phone = QStringLiteral("07700000001"))
    {
        auto client = std::make_unique<Client>(*m_server);
        const auto outcome = outcomeOf(client->api.login(phone, password));
        // The login's own entry is removed so that later counts start at zero. If that fails the
        // client is useless for counting, so it is treated like a failed sign-in.
        if (outcome.error || !m_server->clearJournal())
            return nullptr;
        return client;
    }

    // Sends the token directly, so the answer tells whether the server still honours it, whatever
    // the client has stored or erased.
    bool serverAccepts(const QString &token)
    {
        return m_server
                   ->send("GET", mePath, {},
                          {{"Authorization", "Bearer " + token.toUtf8()}, {"Accept", "application/json"}})
                   .status == 200;
    }

    // True only when token, cached session and confirmation time are all present. One missing
    // entry makes it false, so a false result does not prove that all three are gone.
    static bool holdsSignIn(MemorySecureStore &store)
    {
        return store.read(key(AuthApi::tokenKey)) && store.read(key(AuthApi::cachedSessionKey)) &&
               store.read(key(AuthApi::cachedSessionVerifiedAtKey));
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_server = std::make_unique<DevServer>(DevServer::Seed::Demo);
        QVERIFY2(m_server->isReady(), qPrintable(m_server->errorString()));
    }

    void init()
    {
        // A fault left over from the previous row would otherwise answer this row's sign-in.
        QVERIFY(m_server->clearFaults());
        QVERIFY(m_server->clearJournal());
    }

    void signInStoresTokenAndSession()
    {
        Client client(*m_server);
        // Blanks around the phone number are removed before sending, as the journaled body below
        // shows. The password gets no such treatment; see the row with the trailing blank in
        // signInRefusals_data().
        const auto outcome = outcomeOf(client.api.login(QStringLiteral("  07700000002 "), password));
        QVERIFY(!outcome.error);
        const AuthSession &session = *outcome.value;
        QCOMPARE(session.userId(), std::optional<qint64>(2));
        QCOMPARE(session.approvedPharmacyId(), std::optional<qint64>(1));
        QVERIFY(!session.token().isEmpty());

        QCOMPARE(client.api.readToken(), std::optional<QString>(session.token()));
        // The confirmation time is the device clock's, in UTC with milliseconds. restoreSession()
        // later measures the trust window from this value.
        QCOMPARE(client.store.read(key(AuthApi::cachedSessionVerifiedAtKey)),
                 std::optional<QString>(QStringLiteral("2026-01-01T09:00:00.000Z")));
        QVERIFY(serverAccepts(session.token()));
        // Signing in ran nothing inside the pharmacy scope, although the Client constructor made
        // one active.
        QCOMPARE(client.scope.scopedRuns(), 0);

        const QList<QJsonObject> logins = seen(loginPath);
        QCOMPARE(logins.size(), 1);
        // A login carries no token.
        QCOMPARE(logins[0].value(QStringLiteral("authorization_present")), QJsonValue(false));
        const QJsonObject body =
            QJsonDocument::fromJson(logins[0].value(QStringLiteral("body")).toString().toUtf8()).object();
        QCOMPARE(body.value(QStringLiteral("phone")).toString(), QStringLiteral("07700000002"));
        QCOMPARE(body.value(QStringLiteral("device_name")).toString(),
                 QStringLiteral("korvi-pharma-management"));
        // Only the presence of the password is checked here; that it is sent unaltered is covered
        // by the refusal rows.
        QVERIFY(body.contains(QStringLiteral("password")));

        // The stored session restores as the same user and pharmacy.
        const auto restored = client.api.restoreCachedSession(session.token());
        QVERIFY(restored);
        // Permissions are compared because they decide what the user may do offline, where the
        // cached session is the only source.
        QCOMPARE(restored->effectivePermissions(), session.effectivePermissions());
    }

    void signInRefusals_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QJsonObject>("armed");
        QTest::addColumn<bool>("unavailable");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("logins");
        // Sign-outs of a token the server issued but the device must not keep.
        QTest::addColumn<int>("signOuts");

        const QString owner = QStringLiteral("07700000001");
        const QString wrong = QStringLiteral("رقم الهاتف أو كلمة المرور غير صحيحة.");
        // Differs from the right password only in the case of its first letter.
        QTest::newRow("wrong password")
            << owner << QStringLiteral("korvi@2026") << QJsonObject() << false << 422 << wrong << 1 << 0;
        QTest::newRow("password sent as typed, blank included")
            << owner << password + QLatin1Char(' ') << QJsonObject() << false << 422 << wrong << 1 << 0;
        // Refused on the device: no login is sent, and the text says that a new sign-in needs the
        // server.
        QTest::newRow("server known unreachable")
            << owner << password << QJsonObject() << true << 503
            << QStringLiteral("الخادم غير متاح حالياً. يتطلب تسجيل دخول جديد اتصالاً بالخادم.") << 0 << 0;
        // The answer even holds a token, but only its message is used: nothing is stored, and no
        // sign-out is sent for that token.
        QTest::newRow("201 is not a sign-in")
            << owner << password
            << fault("POST", loginPath, "status", answer(201, R"({"token":"t","message":"تم الإنشاء"})"))
            << false << 201 << QStringLiteral("تم الإنشاء") << 1 << 0;
        // The body has no `message`, so the client falls back to its general text.
        QTest::newRow("error without message")
            << owner << password << fault("POST", loginPath, "status", answer(500, "{}")) << false << 500
            << QStringLiteral("حدث خطأ غير متوقع.") << 1 << 0;
        // The server accepts these credentials and issues a token; the client then refuses with
        // 403 because of the missing membership. The token is already valid by then, hence the one
        // sign-out.
        QTest::newRow("user of no pharmacy") << QStringLiteral("07700000004") << password << QJsonObject()
                                             << false << 403 << noAccess << 1 << 1;
        QTest::newRow("membership still pending") << QStringLiteral("07700000003") << password
                                                  << QJsonObject() << false << 403 << noAccess << 1 << 1;
    }

    void signInRefusals()
    {
        QFETCH(QString, phone);
        QFETCH(QString, typed);
        QFETCH(QJsonObject, armed);
        QFETCH(bool, unavailable);
        QFETCH(int, status);
        QFETCH(QString, text);
        QFETCH(int, logins);
        QFETCH(int, signOuts);
        // An empty object stands for "no fault", so the real server answers the row.
        if (!armed.isEmpty())
            QVERIFY(m_server->armFault(armed));
        // A new client instead of signedIn(), so that the store starts empty and the login under
        // test is the only one in the journal.
        Client client(*m_server);
        client.scope.setServerKnownUnavailable(unavailable);

        const auto error = outcomeOf(client.api.login(phone, typed)).apiError();
        QVERIFY(error);
        QCOMPARE(error->statusCode(), std::optional<int>(status));
        QCOMPARE(error->message(), text);
        // Neither a token nor a session may remain after any refusal, including those where the
        // server had issued a token.
        QVERIFY(client.store.contents().isEmpty());
        QCOMPARE(seen(loginPath).size(), logins);
        // The refused account's new token was sent back, and the server knew it.
        const QList<QJsonObject> signedOut = seen(logoutPath);
        QCOMPARE(signedOut.size(), signOuts);
        for (const QJsonObject &request : signedOut) {
            QCOMPARE(request.value(QStringLiteral("authorization_present")), QJsonValue(true));
            QCOMPARE(request.value(QStringLiteral("status")).toInt(), 200);
        }
    }

    // A dropped connection arrives as a transport exception, apart from the API errors of
    // signInRefusals(), so a caller can tell "no answer" from "refused".
    void signInConnectionFailureReachesTheCaller()
    {
        QVERIFY(m_server->armFault(fault("POST", loginPath, "close_before")));
        Client client(*m_server);
        const auto outcome = outcomeOf(client.api.login(QStringLiteral("07700000001"), password));
        QVERIFY(outcome.failedWith<ApiTransportException>());
        QVERIFY(client.store.contents().isEmpty());
    }

    // Restart after the clock moved by `seconds` since the last confirmation.
    void restartAgainstTheTrustWindow_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<bool>("fromCache");
        // Both limits are inclusive. Exactly 604800 s after the confirmation the cache still
        // counts, and 604801 s sends the client to the server. A confirmation up to 300 s in the
        // future is tolerated, for a clock that was set back slightly.
        QTest::newRow("exactly 7 days later") << week << true;
        QTest::newRow("7 days and 1 s later") << week + 1 << false;
        QTest::newRow("confirmation 300 s ahead of the clock") << qint64(-300) << true;
        QTest::newRow("confirmation 301 s ahead of the clock") << qint64(-301) << false;
    }

    void restartAgainstTheTrustWindow()
    {
        QFETCH(qint64, seconds);
        QFETCH(bool, fromCache);
        const auto client = signedIn();
        QVERIFY(client);
        // A negative value turns the clock back: with -300 the device shows 08:55:00 while the
        // stored confirmation says 09:00:00.
        client->clock.advanceMs(seconds * 1000);
        const QString now = client->clock.now().toString(Qt::ISODateWithMs);

        const auto outcome = outcomeOf(client->api.restoreSession());
        QVERIFY(!outcome.error);
        // Two layers: the outer value means that the task finished, the inner one that there is a
        // session.
        QVERIFY(outcome.value && *outcome.value);
        QCOMPARE((*outcome.value)->userId(), std::optional<qint64>(1));
        QCOMPARE(client->api.restoredFromCache(), fromCache);
        // Inside the window the restart is silent; outside it exactly one session check is sent.
        QCOMPARE(seen(mePath).size(), fromCache ? 0 : 1);
        // A server confirmation moves the trust window to now.
        QCOMPARE(*client->store.read(key(AuthApi::cachedSessionVerifiedAtKey)) == now, !fromCache);
    }

    void sessionCheckOutcomes_data()
    {
        QTest::addColumn<QJsonObject>("armed");
        QTest::addColumn<bool>("revokeFirst");
        QTest::addColumn<bool>("session");
        // Above 0 is the status of an API error, and -1 stands for an answer that could not be
        // read as a session.
        QTest::addColumn<int>("errorStatus"); // 0: no error
        QTest::addColumn<bool>("signInKept");

        const QJsonObject none;
        // The rows form three groups. A confirmation keeps the sign-in. A clear refusal (401, 403
        // or a user without access) erases it and gives no session but no error either. Everything
        // else raises an error and keeps it, as it says nothing about the user.
        QTest::newRow("confirmed") << none << false << true << 0 << true;
        QTest::newRow("token revoked: 401") << none << true << false << 0 << false;
        QTest::newRow("403") << fault("GET", mePath, "status", answer(403, R"({"message":"محظور"})")) << false
                             << false << 0 << false;
        // A well-formed answer with an empty organisation list: the server knows the user but
        // grants no access, so this counts as a refusal. The row with [7] below is malformed
        // instead and therefore keeps the sign-in.
        QTest::newRow("user without access")
            << fault(
                   "GET", mePath, "status",
                   answer(200,
                          R"({"user":{"id":1,"roles":["pharmacy_admin"]},"approval":{"organizations":[]}})"))
            << false << false << 0 << false;
        QTest::newRow("500 keeps everything")
            << fault("GET", mePath, "status", answer(500, R"({"message":"تعطل الخادم"})")) << false << false
            << 500 << true;
        QTest::newRow("success that is not JSON keeps everything")
            << fault("GET", mePath, "non_json") << false << false << -1 << true;
        // Answers that describe no session are no word on it.
        QTest::newRow("empty object keeps everything")
            << fault("GET", mePath, "status", answer(200, "{}")) << false << false << -1 << true;
        QTest::newRow("user that is not an object keeps everything")
            << fault("GET", mePath, "status", answer(200, R"({"user":"x","approval":{}})")) << false << false
            << -1 << true;
        QTest::newRow("user without id keeps everything")
            << fault("GET", mePath, "status", answer(200, R"({"user":{"roles":["pharmacy_admin"]}})"))
            << false << false << -1 << true;
        QTest::newRow("junk organisations keep everything")
            << fault("GET", mePath, "status",
                     answer(200, R"({"user":{"id":1},"approval":{"organizations":[7]}})"))
            << false << false << -1 << true;
    }

    void sessionCheckOutcomes()
    {
        QFETCH(QJsonObject, armed);
        QFETCH(bool, revokeFirst);
        QFETCH(bool, session);
        QFETCH(int, errorStatus);
        QFETCH(bool, signInKept);
        const auto client = signedIn();
        QVERIFY(client);
        // The chosen pharmacy is stored by hand to show that it is erased or kept together with
        // the sign-in.
        client->store.write(key(AuthApi::activePharmacyKey), QStringLiteral("2"));
        // Revoked by a direct request, because logout() would also empty the store and leave no
        // token to check. The 401 then comes from the real server, not from a fault.
        if (revokeFirst) {
            QCOMPARE(m_server
                         ->send("POST", logoutPath, {},
                                {{"Authorization", "Bearer " + client->api.readToken()->toUtf8()}})
                         .status,
                     200);
        }
        if (!armed.isEmpty())
            QVERIFY(m_server->armFault(armed));
        // Sent even while the server is thought to be unreachable.
        client->scope.setServerKnownUnavailable(true);

        const auto outcome = outcomeOf(client->api.validateSession());
        if (errorStatus == 0) {
            QVERIFY(!outcome.error);
            // No session is a normal result here, so the empty inner value comes without an error.
            QCOMPARE(outcome.value->has_value(), session);
        } else if (errorStatus > 0) {
            const auto error = outcome.apiError();
            QVERIFY(error);
            QCOMPARE(error->statusCode(), std::optional<int>(errorStatus));
            // The row with status 500 is the only one that gets here, so its text can be fixed.
            QCOMPARE(error->message(), QStringLiteral("تعطل الخادم"));
        } else {
            QVERIFY(outcome.failedWith<ApiFormatException>());
        }
        QCOMPARE(holdsSignIn(client->store), signInKept);
        QCOMPARE(client->store.read(key(AuthApi::activePharmacyKey)).has_value(), signInKept);
        // One request per check, in spite of the unavailable flag set above and with no second try
        // after an error.
        QCOMPARE(seen(mePath).size(), 1);
        QCOMPARE(client->scope.scopedRuns(), 0);
    }

    // Outside the trust window a failing server gives no session at start,
    // and the saved sign-in waits for the next start.
    void restartWithFailingServerKeepsTheSignIn_data()
    {
        QTest::addColumn<QJsonObject>("armed");
        // The body is readable, so this row differs from the dropped connection in that the server
        // did answer.
        QTest::newRow("500") << fault("GET", mePath, "status", answer(500, R"({"message":"x"})"));
        // Qt sends a read again once after a kept-alive connection closed
        // without an answer; the server is gone for both attempts.
        QTest::newRow("connection dropped") << fault("GET", mePath, "close_before", {{"count", 3}});
    }

    void restartWithFailingServerKeepsTheSignIn()
    {
        QFETCH(QJsonObject, armed);
        const auto client = signedIn();
        QVERIFY(client);
        const QString verifiedAt = *client->store.read(key(AuthApi::cachedSessionVerifiedAtKey));
        // One second past the window, so the cache alone no longer suffices and the server has to
        // be asked.
        client->clock.advanceMs((week + 1) * 1000);
        QVERIFY(m_server->armFault(armed));

        const auto outcome = outcomeOf(client->api.restoreSession());
        QVERIFY(!outcome.error);
        // The task succeeds but holds no session. The failure is swallowed here, while
        // validateSession() reports the same 500 to its caller.
        QVERIFY(outcome.value && !*outcome.value);
        QVERIFY(!client->api.restoredFromCache());
        QVERIFY(holdsSignIn(client->store));
        // The time must not move: if it did, the next start would trust the cache for another week
        // without any confirmation.
        QCOMPARE(*client->store.read(key(AuthApi::cachedSessionVerifiedAtKey)), verifiedAt);
    }

    void signOut_data()
    {
        QTest::addColumn<QJsonObject>("armed");
        QTest::addColumn<bool>("revokedOnServer");
        // Signing out succeeds on the device in all three rows. They differ only in whether the
        // server got to revoke the token.
        QTest::newRow("server answers") << QJsonObject() << true;
        QTest::newRow("server drops the connection") << fault("POST", logoutPath, "close_before") << false;
        QTest::newRow("server fails") << fault("POST", logoutPath, "status", answer(500, "{}")) << false;
    }

    void signOut()
    {
        QFETCH(QJsonObject, armed);
        QFETCH(bool, revokedOnServer);
        const auto client = signedIn();
        QVERIFY(client);
        // Read beforehand, since logout() empties the store and the token is needed for the last
        // check.
        const QString token = *client->api.readToken();
        // Added so that the empty store below also proves the chosen pharmacy is forgotten.
        client->store.write(key(AuthApi::activePharmacyKey), QStringLiteral("1"));
        if (!armed.isEmpty())
            QVERIFY(m_server->armFault(armed));

        const auto outcome = outcomeOf(client->api.logout());
        QVERIFY(!outcome.error);
        QVERIFY(client->store.contents().isEmpty());
        // The sign-out is tried once, even when it fails.
        QCOMPARE(seen(logoutPath).size(), 1);
        // After a failed request the token stays valid on the server, although the device no
        // longer has it.
        QCOMPARE(serverAccepts(token), !revokedOnServer);
    }

    // With `true`, logout() clears the device and leaves the server alone, so the token still
    // works there afterwards.
    void localSignOutSendsNothing()
    {
        const auto client = signedIn();
        QVERIFY(client);
        const QString token = *client->api.readToken();
        QVERIFY(!outcomeOf(client->api.logout(true)).error);
        QVERIFY(client->store.contents().isEmpty());
        QVERIFY(seen(logoutPath).isEmpty());
        QVERIFY(serverAccepts(token));
    }
};

// Gives the tests a QCoreApplication and so an event loop for the network, without a display.
QTEST_GUILESS_MAIN(TestE2eAuthApi)
#include "tst_e2e_auth_api.moc"
