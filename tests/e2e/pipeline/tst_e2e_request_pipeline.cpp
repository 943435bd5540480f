/*
 * Sends requests through a real ApiRequestPipeline to a local development server and checks both
 * ends: the answer or error the caller gets, and the server's journal of what arrived. One server
 * and one token are shared by the whole run, while faults and the journal are cleared before each
 * test and data row, so a journal count belongs to that row alone. A test arms its fault or paging
 * first, then builds a pipeline with its own scope and store, runs the send to its outcome and
 * reads the journal last. The journal shows what the caller cannot see: whether a request left at
 * all, was sent twice, or was carried out although the caller got an error.
 */
#include "app/offline/fake_active_scope_access.h"
#include "app/services/transport/api_abandoned_exception.h"
#include "app/services/transport/api_answer_file.h"
#include "app/services/transport/api_format_exception.h"
#include "app/services/transport/api_request_pipeline.h"
#include "platform/memory_secure_store.h"
#include "tests/support/devserver_fixture.h"
#include "tests/unit/offline_runtime_fixture.h"
#include "tests/unit/pipeline_texts.h"
#include "tests/unit/task_outcome.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using korvi::offline::FakeActiveScopeAccess;
using korvi::platform::MemorySecureStore;
using korvi::services::ApiAbandonedException;
using korvi::services::ApiAnswerFile;
using korvi::services::ApiClientPolicy;
using korvi::services::ApiFormatException;
using korvi::services::ApiQuery;
using korvi::services::ApiRequest;
using korvi::services::ApiRequestPipeline;
using korvi::services::ApiResponse;
using korvi::services::MultipartForm;
using korvi::test::DevServer;
using korvi::test::outcomeOf;
using korvi::test::started;
using namespace std::chrono_literals;

namespace {

using namespace korvi::test::pipeline_texts;
// Expected when an answer cannot be used as JSON of the right shape: a success that is not JSON,
// an HTML error page, or a page whose data holds no list.
const QString unreadable = QStringLiteral("تعذر قراءة استجابة الخادم.");
// Journal entries and faults carry the full path, while requests name just "/test/echo", because
// the API base supplies the "/api/v1" part.
const QString echoPath = QStringLiteral("/api/v1/test/echo");
const QString pagesPath = QStringLiteral("/api/v1/test/pages");

// Limits short enough that a test waits little, far below the delays the
// server is told to add, so no outcome depends on timing.
ApiClientPolicy shortLimits()
{
    // 300 ms stands against an added delay of 5000 ms. Reads and writes have separate limits, so
    // both are shortened to serve the rows of either sort.
    ApiClientPolicy policy;
    policy.readLimit = 300ms;
    policy.writeLimit = 300ms;
    return policy;
}

QJsonObject fault(const QString &method, const QString &path, const QString &kind, QJsonObject extra = {})
{
    return DevServer::fault(method, path, kind, std::move(extra));
}

// A read whose 2xx body goes to a file of its own, as the sync bootstrap's.
ApiRequest streamedRead(std::shared_ptr<ApiAnswerFile> answer)
{
    ApiRequest request = ApiRequest::read("/test/echo", ApiQuery{{"q", "دواء"}});
    // The pointer moves into the request, so a caller that hands over its own pointer keeps no
    // share of the file. aStreamedDownloadEndsWithItsOwner depends on this; tests that pass a copy
    // still own the file afterwards.
    request.answerFile = std::move(answer);
    return request;
}

// Sends `request` and notes the thread the caller resumes on, and whether
// it resumed at all.
QCoro::Task<ApiResponse> sendNotingResumption(ApiRequestPipeline &pipeline, ApiRequest request,
                                              QThread *&resumedOn)
{
    // The pipeline is touched here and not after the suspension, so it may be destroyed while this
    // coroutine waits. resumedOn is a reference too, but is written after the wait, so the
    // caller's variable must outlive the task.
    auto sending = pipeline.send(std::move(request));
    ApiResponse response = co_await std::move(sending);
    // Skipped when the awaited send throws as well as when it never resumes, so a pointer still
    // null means that no response was delivered here.
    resumedOn = QThread::currentThread();
    co_return response;
}

} // namespace

// The request pipeline against the local development server: its failure
// table, paged lists, one-shot writes, query encoding and uploads.
class TestE2eRequestPipeline final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<DevServer> m_server;
    // Minted once and reused by all tests. A signed-out client is made by passing an empty string
    // in its place.
    QString m_token;

    // Requests of the given path that reached the server since the journal was cleared.
    QJsonArray seen(const QString &path)
    {
        // Matches on the path alone, whatever the method, and keeps the journal's order, so tests
        // can take entry 0 as the first request.
        QJsonArray matching;
        for (const QJsonValue &entry : m_server->journal()) {
            if (entry.toObject().value(QStringLiteral("path")).toString() == path) {
                matching.append(entry);
            }
        }
        return matching;
    }

    // A pipeline with a scope and store of its own, so nothing set by one test reaches the next.
    // The pipeline is handed the other two members and is therefore declared last: it is built
    // after them and destroyed before them.
    struct Client
    {
        Client(const DevServer &server, const QString &token, ApiClientPolicy policy = {})
            : pipeline(scope, store, std::move(policy))
        {
            // Pharmacy 7 is the source of the pharmacy_id=7 and organization_id=7 that the tests
            // look for in the queries that arrive.
            scope.setPharmacy(7);
            // An empty token is written as it is, which is how failureTable produces a client that
            // is not signed in.
            store.write(QString::fromLatin1(ApiRequestPipeline::tokenKey), token);
            pipeline.setApiBase(QUrl(server.apiUrl()));
        }
        FakeActiveScopeAccess scope;
        MemorySecureStore store;
        ApiRequestPipeline pipeline;
    };

private Q_SLOTS:
    // Qt Test runs this once before the tests and skips them all if it fails, so they can use
    // m_server and m_token without checking them again.
    void initTestCase()
    {
        m_server = std::make_unique<DevServer>(DevServer::Seed::Demo);
        QVERIFY2(m_server->isReady(), qPrintable(m_server->errorString()));
        m_token = m_server->mintToken(QStringLiteral("07700000001"));
        QVERIFY(!m_token.isEmpty());
    }

    // Qt Test calls this before each test function and each data row. Without it a fault left
    // armed could hit the next row, and journal counts would add up across rows. Paging settings
    // are not reset here; pagingTable sets them on each row.
    void init()
    {
        QVERIFY(m_server->clearFaults());
        QVERIFY(m_server->clearJournal());
    }

    // Each row names a request, the conditions it meets and the error expected. The requests
    // column separates errors the pipeline raises by itself (0, nothing was sent) from those that
    // follow a real exchange (1), and a resend would show up there as 2.
    void failureTable_data()
    {
        QTest::addColumn<bool>("mutation");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonObject>("armed");
        QTest::addColumn<bool>("unavailable");
        QTest::addColumn<bool>("token");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("requests");

        // An empty object tells failureTable to arm no fault.
        const QJsonObject none;
        const QJsonObject delayed{{"delay_ms", 5000}};
        const QString validation = QStringLiteral("/api/v1/test/validation");

        // Nothing was sent, so the text can say plainly that the service is unavailable, where a
        // write that did leave has to be reported as unconfirmed.
        QTest::newRow("known unreachable, change")
            << true << echoPath << none << true << true << 503 << writeUnavailable << 0;
        QTest::newRow("known unreachable, read")
            << false << echoPath << none << true << true << 503 << readUnavailable << 0;
        // Both conditions hold here. Getting 503 and not 401 shows that known unavailability is
        // decided before the token is looked at.
        QTest::newRow("known unreachable beats missing token")
            << false << echoPath << none << true << false << 503 << readUnavailable << 0;
        // The 401 comes from the pipeline itself: the journal stays empty.
        QTest::newRow("no token") << false << echoPath << none << false << false << 401 << signedOut << 0;
        // The change did reach the server, so the client cannot know whether it was made, and the
        // text says unconfirmed. The same delay on a read, in the next row, is a plain failure.
        QTest::newRow("time limit, change") << true << echoPath << fault("POST", echoPath, "delay", delayed)
                                            << false << true << 504 << writeUnconfirmed << 1;
        QTest::newRow("time limit, read") << false << echoPath << fault("GET", echoPath, "delay", delayed)
                                          << false << true << 504 << readFailed << 1;
        // Bytes arrive 50 ms apart, well inside the 300 ms limit, so a limit on silence alone
        // would not end this read. The limit has to cover the whole answer.
        QTest::newRow("time limit while the answer trickles")
            << false << echoPath << fault("GET", echoPath, "trickle", {{"interval_ms", 50}}) << false << true
            << 504 << readFailed << 1;
        // The server closes without applying the change, yet the caller gets the same status and
        // text as after a change that was applied, since from the client's side the two look
        // alike.
        QTest::newRow("connection closed, change")
            << true << echoPath << fault("POST", echoPath, "close_before") << false << true << 503
            << writeUnconfirmed << 1;
        // No fault is armed. The validation route itself refuses the empty phone that failureTable
        // sends in each change.
        QTest::newRow("validation: first error in the server's order")
            << true << validation << none << false << true << 422 << QStringLiteral("رقم الهاتف مطلوب") << 1;
        QTest::newRow("error status with message")
            << false << echoPath
            << fault("GET", echoPath, "status", {{"status", 500}, {"body", "{\"message\":\"تعطل الخادم\"}"}})
            << false << true << 500 << QStringLiteral("تعطل الخادم") << 1;
        // Here errors is a list and not an object keyed by field, so it yields no field error and
        // the message is used.
        QTest::newRow("errors as a list: message")
            << false << echoPath
            << fault("GET", echoPath, "status",
                     {{"status", 403}, {"body", "{\"message\":\"ممنوع\",\"errors\":[\"x\"]}"}})
            << false << true << 403 << QStringLiteral("ممنوع") << 1;
        // The body cannot be read, but the server's 502 is still passed on as the status.
        QTest::newRow("error status without JSON")
            << false << echoPath
            << fault("GET", echoPath, "status",
                     {{"status", 502}, {"body", "<html>Bad Gateway</html>"}, {"content_type", "text/html"}})
            << false << true << 502 << unreadable << 1;
        // The body is valid JSON that merely lacks a message, so the general failure text is
        // expected and not the one for unreadable answers.
        QTest::newRow("error without message: fallback")
            << true << echoPath << fault("POST", echoPath, "status", {{"status", 409}, {"body", "{}"}})
            << false << true << 409 << QStringLiteral("تعذر إتمام العملية.") << 1;
    }

    // Runs one row: arms the fault, builds a client in the state the row asks for, sends, then
    // compares the error and the number of requests that arrived.
    void failureTable()
    {
        QFETCH(bool, mutation);
        QFETCH(QString, path);
        QFETCH(QJsonObject, armed);
        QFETCH(bool, unavailable);
        QFETCH(bool, token);
        QFETCH(int, status);
        QFETCH(QString, text);
        QFETCH(int, requests);

        if (!armed.isEmpty()) {
            QVERIFY(m_server->armFault(armed));
        }
        // Short limits only where the server is told to be slow, so a busy
        // machine cannot turn an ordinary answer into a time-out.
        const QString kind = armed.value(QStringLiteral("kind")).toString();
        // With no fault armed the kind is an empty string, so the row keeps the default limits.
        const bool slow = kind == QLatin1String("delay") || kind == QLatin1String("trickle");
        Client client(*m_server, token ? m_token : QString(), slow ? shortLimits() : ApiClientPolicy{});
        client.scope.setServerKnownUnavailable(unavailable);
        // Cuts the prefix the API base already has: "/api/v1/test/echo" becomes "/test/echo".
        const QString relative = path.mid(QStringLiteral("/api/v1").size());
        const ApiRequest request = mutation ? ApiRequest::change("POST", relative, QJsonObject{{"phone", ""}})
                                            : ApiRequest::read(relative);
        const auto outcome = outcomeOf(client.pipeline.send(request));
        QVERIFY(outcome.finished);
        const auto error = outcome.apiError();
        QVERIFY(error);
        QCOMPARE(error->statusCode(), std::optional<int>(status));
        QCOMPARE(error->message(), text);
        // These clients leave changesMarkOutcomeUncertain at its default, so even an unconfirmed
        // write is not flagged. appliedThenClosedIsSentOnce covers the flag when it is set.
        QVERIFY(!error->outcomeUncertain());
        QCOMPARE(seen(path).size(), requests);
    }

    // Refused connection: nothing listens on the port.
    void connectionRefusedRead()
    {
        // Listening on port 0 lets the system pick a free port, and closing the socket again
        // leaves a port number that refuses connections.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 port = closed.serverPort();
        closed.close();
        Client client(*m_server, m_token);
        // Replaces the base address the Client constructor set, so the request goes to the closed
        // port.
        QVERIFY(client.pipeline.setApiBase(QUrl(QStringLiteral("http://127.0.0.1:%1/api/v1").arg(port))));
        const auto error = outcomeOf(client.pipeline.send(ApiRequest::read("/test/echo"))).apiError();
        QVERIFY(error);
        QCOMPARE(error->statusCode(), std::optional<int>(503));
        // The text is readFailed and not readUnavailable, although both come with 503: the scope
        // did not know of an outage, so a connection was really tried.
        QCOMPARE(error->message(), readFailed);
    }

    void successThatIsNotJsonFails()
    {
        QVERIFY(m_server->armFault(fault("GET", echoPath, "non_json")));
        Client client(*m_server, m_token);
        const auto outcome = outcomeOf(client.pipeline.sendForObject(ApiRequest::read("/test/echo")));
        // The failure has a type of its own, so callers can tell a malformed success from a
        // refused request, and apiError() still finds it with a text to show.
        QVERIFY(outcome.failedWith<ApiFormatException>());
        QCOMPARE(outcome.apiError()->message(), unreadable);
        QCOMPARE(seen(echoPath).size(), 1);
    }

    // The server applies the change and drops the connection: the HTTP layer
    // must not send it a second time, and the caller learns it may be done.
    void appliedThenClosedIsSentOnce_data()
    {
        QTest::addColumn<bool>("markingPolicy");
        QTest::addColumn<QByteArray>("verb");
        QTest::newRow("POST") << false << QByteArray("POST");
        // HTTP counts DELETE as idempotent, which lets a client layer retry it by itself after a
        // lost connection. This row makes sure that does not happen.
        QTest::newRow("DELETE without body") << false << QByteArray("DELETE");
        QTest::newRow("POST, client that flags uncertain outcomes") << true << QByteArray("POST");
    }

    void appliedThenClosedIsSentOnce()
    {
        QFETCH(bool, markingPolicy);
        QFETCH(QByteArray, verb);
        QVERIFY(m_server->armFault(fault(QString::fromLatin1(verb), echoPath, "apply_then_close")));
        ApiClientPolicy policy;
        policy.changesMarkOutcomeUncertain = markingPolicy;
        Client client(*m_server, m_token, policy);
        const ApiRequest request =
            verb == "POST" ? ApiRequest::change(verb, "/test/echo", QJsonObject{{"amount_iqd", 2500}})
                           : ApiRequest::change(verb, "/test/echo");
        const auto error = outcomeOf(client.pipeline.send(request)).apiError();
        QVERIFY(error);
        QCOMPARE(error->statusCode(), std::optional<int>(503));
        QCOMPARE(error->message(), writeUnconfirmed);
        // The flag follows the client's policy alone; status and text are the same in all three
        // rows.
        QCOMPARE(error->outcomeUncertain(), markingPolicy);

        const QJsonArray requests = seen(echoPath);
        QCOMPARE(requests.size(), 1);
        // The server did carry the change out, although the caller was given a 503. A second send
        // would have applied it twice.
        QVERIFY(requests.at(0).toObject().value(QStringLiteral("handled")).toBool());
    }

    // Writes sent back to back may share a connection when they ask to;
    // every other write gets one of its own.
    void whichWritesShareAConnection_data()
    {
        QTest::addColumn<bool>("reuse");
        QTest::newRow("writes that may reuse one") << true;
        QTest::newRow("other writes") << false;
    }

    void whichWritesShareAConnection()
    {
        QFETCH(bool, reuse);
        Client client(*m_server, m_token);
        // outcomeOf brings each write to its end before the next one starts, so an open connection
        // is free to be used again. Writes that overlapped could need several connections even
        // with reuse allowed.
        for (int index = 0; index < 3; ++index) {
            ApiRequest request = ApiRequest::change("POST", "/test/echo", QJsonObject{{"n", index}});
            request.reuseConnection = reuse;
            QVERIFY(!outcomeOf(client.pipeline.send(request)).error);
        }
        const QJsonArray requests = seen(echoPath);
        QCOMPARE(requests.size(), 3);
        // A set keeps distinct connection numbers: three writes over one connection leave one
        // element, three over separate connections leave three.
        QSet<qint64> connections;
        for (const QJsonValue &entry : requests)
            connections.insert(entry.toObject().value(QStringLiteral("connection")).toInteger());
        QCOMPARE(connections.size(), reuse ? 1 : 3);
    }

    // A write on the connection an earlier write left open, which the
    // server closes after reading its body (having made the change or not):
    // the HTTP layer must not send it again, and the caller learns it may
    // be done. The next write opens a new connection.
    void aSharedConnectionClosedAfterTheBodyFailsTheWriteOnce_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("handled");
        QTest::newRow("applied, then closed") << QStringLiteral("apply_then_close") << true;
        QTest::newRow("closed before applying") << QStringLiteral("close_before") << false;
    }

    void aSharedConnectionClosedAfterTheBodyFailsTheWriteOnce()
    {
        QFETCH(QString, kind);
        QFETCH(bool, handled);
        // The skip of 1 lets the first write through untouched, so the fault meets the second
        // write, on a connection that is already open.
        QVERIFY(m_server->armFault(fault("POST", echoPath, kind, {{"skip", 1}})));
        Client client(*m_server, m_token);
        const auto write = [&client](int n) {
            ApiRequest request = ApiRequest::change("POST", "/test/echo", QJsonObject{{"n", n}});
            request.reuseConnection = true;
            return outcomeOf(client.pipeline.send(request));
        };
        QVERIFY(!write(1).error);
        const auto error = write(2).apiError();
        QVERIFY(error);
        QCOMPARE(error->statusCode(), std::optional<int>(503));
        QCOMPARE(error->message(), writeUnconfirmed);
        // The fault is spent and the failure leaves the pipeline usable: the next write succeeds
        // without any repair by the caller.
        QVERIFY(!write(3).error);

        const QJsonArray requests = seen(echoPath);
        // One entry for each call to write. A hidden resend of the second would make four.
        QCOMPARE(requests.size(), 3);
        const auto connectionOf = [&requests](int index) {
            return requests.at(index).toObject().value(QStringLiteral("connection")).toInteger();
        };
        QCOMPARE(requests.at(1).toObject().value(QStringLiteral("fault")).toString(), kind);
        QCOMPARE(requests.at(1).toObject().value(QStringLiteral("handled")).toBool(), handled);
        // The body shows that the entry with the fault is the second write itself, and that it had
        // arrived in full before the connection closed.
        QCOMPARE(QJsonDocument::fromJson(
                     requests.at(1).toObject().value(QStringLiteral("body")).toString().toUtf8())
                     .object()
                     .value(QStringLiteral("n"))
                     .toInt(),
                 2);
        // Without this check the test could pass with the second write on a fresh connection,
        // which is not the case it is meant to cover.
        QCOMPARE(connectionOf(1), connectionOf(0));
        QVERIFY(connectionOf(2) != connectionOf(0));
    }

    void queryArrivesByteForByte()
    {
        Client client(*m_server, m_token);
        // Each of these characters changes meaning if left bare in a query: "+" must become %2B or
        // it may be read as a space, "&" %26, "=" %3D, "#" %23 and "%" %25. The Arabic letters
        // travel as percent-encoded UTF-8.
        const QString value = QStringLiteral("a+b & c=d #% دواء");
        // The caller asks for pharmacy 99 but the active scope holds 7. The query that arrives has
        // pharmacy_id=7 in the place of the caller's value, with the organisation pair added at
        // the end.
        const auto outcome = outcomeOf(client.pipeline.sendForObject(
            ApiRequest::read("/test/echo", ApiQuery{{"q", value}, {"pharmacy_id", "99"}})));
        QVERIFY(!outcome.error);
        const QJsonObject echo = outcome.value->value(QStringLiteral("data")).toObject();
        QCOMPARE(echo.value(QStringLiteral("raw_query")).toString(),
                 QStringLiteral("q=a%2Bb%20%26%20c%3Dd%20%23%25%20%D8%AF%D9%88%D8%A7%D8%A1&pharmacy_id=7"
                                "&organization_type=pharmacy&organization_id=7"));
        // The server decodes the query back to the original text, so the encoding was applied
        // exactly once.
        QCOMPARE(echo.value(QStringLiteral("query")).toObject().value(QStringLiteral("q")).toString(), value);
        const QJsonObject headers = echo.value(QStringLiteral("headers")).toObject();
        QCOMPARE(headers.value(QStringLiteral("accept")).toString(), QStringLiteral("application/json"));
        QCOMPARE(headers.value(QStringLiteral("authorization")).toString(), QStringLiteral("present"));
        // One request means one run under the scope; the paging test expects one for each page.
        QCOMPARE(client.scope.scopedRuns(), 1);
    }

    void changeBodyArrivesUnchanged()
    {
        Client client(*m_server, m_token);
        const auto outcome = outcomeOf(client.pipeline.sendForObject(ApiRequest::change(
            "PUT", "/test/echo", QJsonObject{{"name", "باراسيتامول \"500\""}, {"qty", 3}})));
        QVERIFY(!outcome.error);
        const QJsonObject echo = outcome.value->value(QStringLiteral("data")).toObject();
        QCOMPARE(echo.value(QStringLiteral("method")).toString(), QStringLiteral("PUT"));
        QCOMPARE(echo.value(QStringLiteral("body_text")).toString(),
                 QStringLiteral("{\"name\":\"باراسيتامول \\\"500\\\"\",\"qty\":3}"));
        QCOMPARE(
            echo.value(QStringLiteral("headers")).toObject().value(QStringLiteral("content-type")).toString(),
            QStringLiteral("application/json"));
    }

    // Each row sets how the server pages its list. With status 0 the load must yield that many
    // rows; with another status the rows column is not read, and requests tells how far the load
    // got before it stopped.
    void pagingTable_data()
    {
        QTest::addColumn<QJsonObject>("paging");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("status"); // 0: success
        QTest::addColumn<QString>("text");

        const QString repeated =
            QStringLiteral("أعاد الخادم رابط صفحة مكرراً؛ أُوقف التحميل لمنع حلقة لا نهائية.");
        const QString stuck =
            QStringLiteral("لم يتقدم ترقيم صفحات الخادم؛ أُوقف التحميل لمنع تكرار البيانات.");
        const QString outside =
            QStringLiteral("رفض التطبيق رابط الصفحة التالية لأنه خارج مسار واجهة النظام.");
        const QString invalid = QStringLiteral("أعاد الخادم رابط صفحة تالية غير صالح.");
        const QString cap =
            QStringLiteral("تجاوزت الاستجابة الحد الآمن لعدد الصفحات. ضيّق البحث ثم أعد المحاولة.");

        QTest::newRow("flat") << QJsonObject{{"shape", "flat"}} << 25 << 3 << 0 << QString();
        QTest::newRow("resource collection")
            << QJsonObject{{"shape", "resource"}} << 25 << 3 << 0 << QString();
        QTest::newRow("wrapped") << QJsonObject{{"shape", "wrapped"}} << 25 << 3 << 0 << QString();
        // A bare list has no paging data, so all 25 rows come in one answer and no second page is
        // asked for.
        QTest::newRow("plain list") << QJsonObject{{"shape", "plain"}} << 25 << 1 << 0 << QString();
        QTest::newRow("relative link, query only")
            << QJsonObject{{"next", "query_only"}} << 25 << 3 << 0 << QString();
        QTest::newRow("relative link, path")
            << QJsonObject{{"next", "path_only"}} << 25 << 3 << 0 << QString();
        // With no link to follow, the page numbers in the answer have to lead to the next page.
        QTest::newRow("no link, page numbers") << QJsonObject{{"next", "none"}} << 25 << 3 << 0 << QString();
        QTest::newRow("page numbers as text")
            << QJsonObject{{"next", "none"}, {"numbers_as_text", true}} << 25 << 3 << 0 << QString();
        // The server repeats rows across pages, yet 25 are expected, each id once.
        QTest::newRow("rows repeated across pages kept once")
            << QJsonObject{{"duplicate_rows", true}} << 25 << 3 << 0 << QString();
        // One row a page makes 100 pages, the largest load that is accepted. With 101, in the next
        // row, loading stops after request 100 and fails with 508 and does not return a shortened
        // list.
        QTest::newRow("100 pages") << QJsonObject{{"total", 100}, {"per_page", 1}} << 100 << 100 << 0
                                   << QString();
        QTest::newRow("101 pages") << QJsonObject{{"total", 101}, {"per_page", 1}} << 0 << 100 << 508 << cap;
        // The repeat is noticed after the second answer, before a third request is made.
        QTest::newRow("repeated link") << QJsonObject{{"next", "repeat"}} << 0 << 2 << 508 << repeated;
        QTest::newRow("stuck page") << QJsonObject{{"stuck", true}} << 0 << 2 << 508 << stuck;
        // The link is refused after the first answer and not followed, so the server sees one
        // request.
        QTest::newRow("foreign host") << QJsonObject{{"next", "foreign_host"}} << 0 << 1 << 502 << outside;
        QTest::newRow("foreign path") << QJsonObject{{"next", "foreign_path"}} << 0 << 1 << 502 << outside;
        QTest::newRow("unparsable link") << QJsonObject{{"next", "unparsable"}} << 0 << 1 << 502 << invalid;
        QTest::newRow("data a text") << QJsonObject{{"data_type", "string"}} << 0 << 1 << 502 << unreadable;
        // The first page is good and the second is not. The whole load fails; the rows already
        // read are not handed out as if complete.
        QTest::newRow("data an object without a list")
            << QJsonObject{{"data_type", "object"}, {"bad_page", 2}} << 0 << 2 << 502 << unreadable;
    }

    void pagingTable()
    {
        QFETCH(QJsonObject, paging);
        QFETCH(int, rows);
        QFETCH(int, requests);
        QFETCH(int, status);
        QFETCH(QString, text);

        // Set on every row, successful or not, because init() leaves the paging of the row before
        // in place.
        QVERIFY(m_server->setPaging(paging));
        Client client(*m_server, m_token);
        const auto outcome = outcomeOf(client.pipeline.getAllPages("/test/pages", ApiQuery{{"q", "دواء"}}));
        QVERIFY(outcome.finished);
        const QJsonArray pages = seen(pagesPath);
        QCOMPARE(pages.size(), requests);
        // Whatever the link said, every page carries the first request's
        // filter and organisation.
        for (const QJsonValue &page : pages) {
            const QString query = page.toObject().value(QStringLiteral("raw_query")).toString();
            QVERIFY2(query.contains(QStringLiteral("q=%D8%AF%D9%88%D8%A7%D8%A1")) &&
                         query.contains(QStringLiteral("organization_id=7")) &&
                         query.contains(QStringLiteral("pharmacy_id=7")),
                     qPrintable(query));
        }
        // Each page is a scoped run of its own, so a load of three pages counts three.
        QCOMPARE(client.scope.scopedRuns(), requests);
        if (status == 0) {
            QVERIFY(!outcome.error);
            QCOMPARE(outcome.value->size(), rows);
            // The list's length alone would not reveal a row kept twice in place of a missing one.
            // 25 rows with 25 distinct ids rule that out.
            QSet<int> ids;
            for (const QJsonObject &row : *outcome.value) {
                ids.insert(row.value(QStringLiteral("id")).toInt());
            }
            QCOMPARE(ids.size(), rows);
        } else {
            const auto error = outcome.apiError();
            QVERIFY(error);
            QCOMPARE(error->statusCode(), std::optional<int>(status));
            QCOMPARE(error->message(), text);
        }
    }

    void uploadArrivesAsParts()
    {
        Client client(*m_server, m_token);
        // 15 bytes, with line breaks and two bytes that are not valid UTF-8. Treating the content
        // as text could change its length, which the size check below would show.
        const QByteArray pdf("%PDF-1.4\r\n%\xe2\xe3\r\n");
        MultipartForm form;
        form.addField("note", "وصلت كاملة");
        // Left as it is, the quote would end the filename and the line break would start a second
        // Content-Type header inside the part.
        form.addFile("receipt", "فاتورة\"\r\nContent-Type: text/html.pdf", "application/pdf", pdf);
        const auto outcome = outcomeOf(client.pipeline.sendMultipart("/test/upload", form));
        QVERIFY(!outcome.error);
        const QJsonArray parts = outcome.value->object.value(QStringLiteral("data"))
                                     .toObject()
                                     .value(QStringLiteral("parts"))
                                     .toArray();
        QCOMPARE(parts.size(), 2);
        const QJsonObject note = parts.at(0).toObject();
        QCOMPARE(note.value(QStringLiteral("name")).toString(), QStringLiteral("note"));
        QCOMPARE(note.value(QStringLiteral("value")).toString(), QStringLiteral("وصلت كاملة"));
        const QJsonObject file = parts.at(1).toObject();
        QCOMPARE(file.value(QStringLiteral("name")).toString(), QStringLiteral("receipt"));
        QCOMPARE(file.value(QStringLiteral("content_type")).toString(), QStringLiteral("application/pdf"));
        // The quote arrives as %22, the carriage return as %0D and the line feed as %0A. The whole
        // name stays in one header, and the part keeps the type application/pdf.
        QCOMPARE(file.value(QStringLiteral("filename")).toString(),
                 QStringLiteral("فاتورة%22%0D%0AContent-Type: text/html.pdf"));
        QCOMPARE(file.value(QStringLiteral("size")).toInt(), pdf.size());
        QCOMPARE(client.scope.scopedRuns(), 1);
    }

    // A streamed answer is downloaded off the caller's thread; the caller
    // resumes on its own thread, and the file holds the body the server sent
    // for the same request, session and organisation as any other read.
    void aStreamedAnswerReachesItsFileAndItsCaller()
    {
        Client client(*m_server, m_token);
        QTemporaryDir folder;
        const auto answer = std::make_shared<ApiAnswerFile>(folder.path(), 1 << 20);
        QVERIFY(answer->isOpen());
        QThread *resumedOn = nullptr;
        const auto outcome =
            outcomeOf(sendNotingResumption(client.pipeline, streamedRead(answer), resumedOn));
        QVERIFY(!outcome.error);
        QCOMPARE(outcome.value->status, 200);
        // The bytes went to the file, so the response carries the status without a second copy of
        // the body in memory.
        QVERIFY(outcome.value->body.isEmpty());
        QCOMPARE(resumedOn, QThread::currentThread());
        // Nobody but the caller holds the file once its outcome is known.
        QCOMPARE(answer.use_count(), 1);

        QFile file(answer->path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray body = file.readAll();
        // The size the answer reports must match what is on disk when the caller resumes, with
        // nothing still waiting to be written.
        QCOMPARE(body.size(), answer->size());
        const QJsonObject echo =
            QJsonDocument::fromJson(body).object().value(QStringLiteral("data")).toObject();
        QCOMPARE(echo.value(QStringLiteral("headers"))
                     .toObject()
                     .value(QStringLiteral("authorization"))
                     .toString(),
                 QStringLiteral("present"));
        // The caller gave no pharmacy_id, so the scope's values all follow the caller's own q. In
        // queryArrivesByteForByte, where the caller did give one, it is replaced where it stood.
        QCOMPARE(echo.value(QStringLiteral("raw_query")).toString(),
                 QStringLiteral("q=%D8%AF%D9%88%D8%A7%D8%A1&organization_type=pharmacy&organization_id=7"
                                "&pharmacy_id=7"));
        QCOMPARE(client.scope.scopedRuns(), 1);
        QCOMPARE(seen(echoPath).size(), 1);
    }

    // A streamed read fails with the texts of any other read, and only a
    // 2xx body reaches its file.
    void aStreamedAnswerFailsAsAnyOtherRead_data()
    {
        QTest::addColumn<QJsonObject>("armed");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        // Tells whether the file must have stayed empty. The trickled answer fails partway through
        // a body, so its row makes no claim about the size.
        QTest::addColumn<bool>("errorStatus");

        QTest::newRow("error status with message")
            << fault("GET", echoPath, "status", {{"status", 500}, {"body", "{\"message\":\"تعطل الخادم\"}"}})
            << 500 << QStringLiteral("تعطل الخادم") << true;
        QTest::newRow("time limit while the answer trickles")
            << fault("GET", echoPath, "trickle", {{"interval_ms", 50}}) << 504 << readFailed << false;
    }

    void aStreamedAnswerFailsAsAnyOtherRead()
    {
        QFETCH(QJsonObject, armed);
        QFETCH(int, status);
        QFETCH(QString, text);
        QFETCH(bool, errorStatus);
        QVERIFY(m_server->armFault(armed));
        const bool slow = armed.value(QStringLiteral("kind")).toString() == QLatin1String("trickle");
        Client client(*m_server, m_token, slow ? shortLimits() : ApiClientPolicy{});
        QTemporaryDir folder;
        const auto answer = std::make_shared<ApiAnswerFile>(folder.path(), 1 << 20);
        const auto outcome = outcomeOf(client.pipeline.send(streamedRead(answer)));
        // The failed send has already let go of its share, so the caller can drop or reuse the
        // file without waiting for the download.
        QCOMPARE(answer.use_count(), 1);
        const auto error = outcome.apiError();
        QVERIFY(error);
        QCOMPARE(error->statusCode(), std::optional<int>(status));
        QCOMPARE(error->message(), text);
        QVERIFY(!error->outcomeUncertain());
        // Only a 2xx body goes to the file; an error's is read as usual.
        if (errorStatus)
            QCOMPARE(answer->size(), 0);
    }

    // A streamed download whose owner goes (or whose pipeline goes) while
    // its body still arrives ends at once: the caller's continuation never
    // runs, the request fails as abandoned, and the download thread lets
    // the file go, so it is removed with its last owner.
    void aStreamedDownloadEndsWithItsOwner_data()
    {
        QTest::addColumn<bool>("pipelineGoes");
        QTest::newRow("owner destroyed") << false;
        QTest::newRow("pipeline destroyed") << true;
    }

    void aStreamedDownloadEndsWithItsOwner()
    {
        QFETCH(bool, pipelineGoes);
        // One byte every 200 ms: the body takes far longer than this test.
        QVERIFY(m_server->armFault(fault("GET", echoPath, "trickle", {{"interval_ms", 200}})));
        ApiClientPolicy patient;
        // Far beyond the 15 s waits below, so a time-out cannot end the download in place of the
        // lost owner.
        patient.readLimit = 100s;
        // The scope outlives the pipeline, as the runtime's does.
        FakeActiveScopeAccess scope;
        scope.setPharmacy(7);
        MemorySecureStore store;
        store.write(QString::fromLatin1(ApiRequestPipeline::tokenKey), m_token);
        // Held by pointer so that one row can destroy it in the middle of the download, which the
        // Client struct would not allow.
        auto pipeline = std::make_unique<ApiRequestPipeline>(scope, store, patient);
        QVERIFY(pipeline->setApiBase(QUrl(m_server->apiUrl())));
        auto owner = std::make_unique<QObject>();
        // Ties the pipeline's requests to this object: destroying it must end them even though the
        // pipeline itself lives on.
        pipeline->abandonWith(owner.get());
        QTemporaryDir folder;
        auto answer = std::make_shared<ApiAnswerFile>(folder.path(), 1 << 20);
        // Copied now, because the answer is moved away below and the path is needed once the
        // object is gone.
        const QString path = answer->path();
        // Watches the file object without keeping it alive; a shared pointer here would itself
        // stop the file from being removed.
        const std::weak_ptr<ApiAnswerFile> held = answer;
        QThread *resumedOn = nullptr;
        // Starts the read without waiting for its end, so the test can act while it runs. The
        // answer is moved in, leaving the test no share of it.
        const auto read =
            started(sendNotingResumption(*pipeline, streamedRead(std::move(answer)), resumedOn));
        // Destroying the owner before the request has reached the server would test an unsent
        // request, not a running download.
        QTRY_COMPARE_WITH_TIMEOUT(seen(echoPath).size(), 1, 15000);
        // The answer's head and first bytes are on their way.
        QTest::qWait(300);
        QVERIFY(!read->finished);

        if (pipelineGoes)
            pipeline.reset();
        else
            owner.reset();
        // Ends long before the body or the 100 s limit could, so finishing here is due to the
        // owner or pipeline that went.
        QTRY_VERIFY_WITH_TIMEOUT(read->finished, 15000);
        QVERIFY(read->failedWith<ApiAbandonedException>());
        // Still null: the code after the co_await in sendNotingResumption did not run, although
        // the task itself finished with an error.
        QCOMPARE(resumedOn, nullptr);
        // Checked at once and not polled: by the time the read is reported as finished, the last
        // share of the file must already be gone.
        QVERIFY(held.expired());
        QVERIFY(!QFile::exists(path));
    }
};

// Runs the tests under a QCoreApplication, which gives the network code its event loop without
// needing a display. The moc include after it is required because the Q_OBJECT class is defined in
// a source file.
QTEST_GUILESS_MAIN(TestE2eRequestPipeline)
#include "tst_e2e_request_pipeline.moc"
