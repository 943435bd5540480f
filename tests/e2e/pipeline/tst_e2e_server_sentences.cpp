// What each backend client shows when the server refuses: the server's
// sentence when it is Arabic, else an Arabic sentence for what failed. An
// English message, an empty one or an HTML page from the server never
// reaches the pharmacist, whichever client read it.
#include "app/models/failure_text.h"
#include "app/offline/fake_active_scope_access.h"
#include "app/services/account_security_api.h"
#include "app/services/auth_api.h"
#include "app/services/korvi_commercial_read_api.h"
#include "app/services/pharmacy_api.h"
#include "app/services/team_api.h"
#include "platform/clock.h"
#include "platform/memory_secure_store.h"
#include "tests/e2e/management/management_client_fixture.h"
#include "tests/e2e/ordering/ordering_client_fixture.h"
#include "tests/unit/task_outcome.h"

#include <QTest>

#include <functional>
#include <memory>

using korvi::offline::FakeActiveScopeAccess;
using korvi::platform::MemorySecureStore;
using korvi::services::AccountSecurityApi;
using korvi::services::AuthApi;
using korvi::services::KorviCommercialReadApi;
using korvi::services::KorviReadResult;
using korvi::services::PharmacyApi;
using korvi::services::TeamApi;
using korvi::test::DevServer;

namespace {

// The 403 row sends this sentence with a space on each side and expects it back without them, so a
// client that reads the body must trim the text and must not reword it.
const QString arabicRefusal = QStringLiteral("لا تملك صلاحية الاطلاع على هذه البيانات.");

// The sentence a failed task leaves for the screen; empty when it did not fail so.
template<typename T> QString shownSentence(QCoro::Task<T> task)
{
    // outcomeOf runs the task and hands back its error instead of throwing it. A client that took
    // the refusal for a success leaves no error and ends in the empty return below.
    const auto outcome = korvi::test::outcomeOf(std::move(task));
    if (!outcome.finished || !outcome.error)
        return QString();
    // An error that carries no sentence for the user also gives empty text, so its technical
    // message is not mistaken for something the screen shows.
    return korvi::userMessageOf(outcome.error).value_or(QString());
}

// One refusal as the server is told to send it; arm() turns the three fields into a fault.
struct Answer
{
    int status = 0;
    QByteArray body;
    QByteArray contentType = "application/json";
};

} // namespace

// One server serves the whole run. The data function crosses the clients with the answers, and
// each row goes through shownBy(), which builds a fresh client, arms the answer and makes one
// call. The row then judges only the text that came back, so a new client needs a branch in
// shownBy() and its name in the data function's list.
class TestE2eServerSentences final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<DevServer> m_server;
    QString m_token;

    // Arms the answer for the next request to `path`.
    bool arm(const QString &method, const QString &path, const Answer &answer)
    {
        // The fault's values are text, so the bytes are decoded first: UTF-8 for the body, which
        // may be Arabic, and Latin-1 for the content type. On false, shownBy() gives up without
        // making its call.
        return m_server->armFault(
            DevServer::fault(method, path, QStringLiteral("status"),
                             {{"status", answer.status},
                              {"body", QString::fromUtf8(answer.body)},
                              {"content_type", QString::fromLatin1(answer.contentType)}}));
    }

    // Runs one client's request against the armed answer; what it shows.
    QString shownBy(const QString &client, const Answer &answer)
    {
        // Each branch arms the answer last, just before its call, so that requests made while a
        // client is set up cannot use it up. The English words returned when a step fails reach
        // the Arabic check as the shown sentence and are printed there.
        if (client == u"pharmacy") {
            korvi::test::OrderingDevice<PharmacyApi> device(*m_server);
            if (!arm("GET", "/api/v1/finance/pharmacy/statement", answer))
                return QStringLiteral("not armed");
            return shownSentence(device.client.pharmacyStatement());
        }
        if (client == u"team") {
            korvi::test::OrderingDevice<TeamApi> device(*m_server);
            if (!arm("GET", "/api/v1/team", answer))
                return QStringLiteral("not armed");
            return shownSentence(device.client.list());
        }
        if (client == u"account") {
            FakeActiveScopeAccess scope;
            MemorySecureStore store;
            // This client finds its token in the store, so the token is written before the request
            // is made.
            store.write(QString::fromLatin1(korvi::services::ApiRequestPipeline::tokenKey), m_token);
            AccountSecurityApi api(scope, store);
            api.setApiBase(QUrl(m_server->apiUrl()));
            if (!arm("GET", "/api/v1/auth/profile", answer))
                return QStringLiteral("not armed");
            return shownSentence(api.profile());
        }
        if (client == u"auth") {
            FakeActiveScopeAccess scope;
            // The store stays empty here, because a login is sent before there is any token to
            // keep.
            MemorySecureStore store;
            korvi::platform::FakeClock clock;
            AuthApi api(scope, store, clock);
            api.setApiBase(QUrl(m_server->apiUrl()));
            if (!arm("POST", "/api/v1/auth/login", answer))
                return QStringLiteral("not armed");
            return shownSentence(api.login(QStringLiteral("07700000001"), QStringLiteral("password")));
        }
        if (client == u"management") {
            korvi::test::ManagementDevice device(*m_server);
            if (!device.start(true))
                return QStringLiteral("not started");
            if (!arm("GET", "/api/v1/pharmacy/management/catalog/suggestions", answer))
                return QStringLiteral("not armed");
            // The call has run to its end before close(), since the request needs the device's api
            // object while it runs.
            const QString shown = shownSentence(device.api->listCatalogSuggestions());
            device.close();
            return shown;
        }
        if (client == u"commercial read") {
            FakeActiveScopeAccess scope;
            KorviCommercialReadApi api(scope);
            // This client takes the bare origin, not the API address the others get: its endpoint
            // paths already begin with /api/v1, as the comparison below shows.
            api.setOrigin(QUrl(m_server->baseUrl()));
            if (!arm("GET", "/api/v1/finance/pharmacy/statement", answer))
                return QStringLiteral("not armed");
            // A refused endpoint does not fail the probe as a whole. The refusal is found in the
            // note of that endpoint's result, so shownSentence() would see no error here.
            const auto outcome = korvi::test::outcomeOf(api.runReadOnlyProbe(m_token));
            if (!outcome.value)
                return QString();
            // Only the statement path was armed, so the results for other endpoints say nothing
            // about this refusal and are passed over.
            for (const KorviReadResult &result : *outcome.value) {
                if (result.endpoint.path == u"/api/v1/finance/pharmacy/statement")
                    return result.note;
            }
            return QString();
        }
        return QStringLiteral("no such client");
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Started once and shared by the rows, so a row must not leave a fault behind for the
        // next.
        m_server = std::make_unique<DevServer>(DevServer::Seed::Demo);
        QVERIFY2(m_server->isReady(), qPrintable(m_server->errorString()));
        m_token = m_server->mintToken(QStringLiteral("07700000001"));
        QVERIFY(!m_token.isEmpty());
    }

    // Runs after each data row. An answer that a row armed but did not use would otherwise meet
    // the next client asking for the same path.
    void cleanup() { QVERIFY(m_server->clearFaults()); }

    void cleanupTestCase() { m_server.reset(); }

    // Every client against every kind of refusal.
    void theShownSentenceIsArabic_data()
    {
        QTest::addColumn<QString>("client");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        // Empty: any Arabic sentence; else exactly this one.
        QTest::addColumn<QString>("expected");

        const QByteArray json = "application/json";
        // Only the 403 row names an exact sentence; the others leave it empty because each client
        // words the failure itself.
        const struct
        {
            const char *name;
            int status;
            QByteArray body;
            QByteArray contentType;
            QString expected;
        } answers[] = {
            {"500 English", 500, R"({"message":"Server Error"})", json, {}},
            {"500 HTML",
             500,
             "<!DOCTYPE html><html><head><title>Server Error</title></head><body>Whoops</body></html>",
             "text/html",
             {}},
            {"422 English",
             422,
             R"({"message":"The given data was invalid.","errors":{"phone":["The phone field is required."]}})",
             json,
             {}},
            {"403 Arabic", 403, QStringLiteral(R"({"message":" %1 "})").arg(arabicRefusal).toUtf8(), json,
             arabicRefusal},
            {"401", 401, R"({"message":"Unauthenticated."})", json, {}},
            {"429 empty message", 429, R"({"message":""})", json, {}},
        };
        // Six clients and six answers make 36 rows, with names such as "team: 401". The exact
        // sentence is compared in five of them, the 403 rows of the clients that read the body.
        for (const char *client : {"pharmacy", "team", "account", "auth", "management", "commercial read"}) {
            for (const auto &answer : answers) {
                QString expected = answer.expected;
                // The probe reads no body: it names the status in its own words.
                if (QLatin1String(client) == u"commercial read")
                    expected.clear();
                QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(client, answer.name)))
                    << QString::fromLatin1(client) << answer.status << answer.body << answer.contentType
                    << expected;
            }
        }
    }

    void theShownSentenceIsArabic()
    {
        QFETCH(QString, client);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(QString, expected);
        const QString shown = shownBy(client, Answer{status, body, contentType});
        QVERIFY2(korvi::readsAsArabic(shown), qPrintable(shown));
        // Checked after the Arabic test, so a wrong text is first printed in full by the line
        // above.
        if (!expected.isEmpty())
            QCOMPARE(shown, expected);
        // An Arabic sentence with the server's English attached must fail too. "Server Error"
        // stands in both 500 bodies, and "Unauth" catches the 401 message.
        QVERIFY2(!shown.contains(QLatin1String("Server Error")) && !shown.contains(QLatin1String("Unauth")),
                 qPrintable(shown));
    }
};

QTEST_MAIN(TestE2eServerSentences)
#include "tst_e2e_server_sentences.moc"
