/*
 * Arms faults on a running devserver, sends requests that should or should not meet them, and
 * checks what the client receives and, in many tests, what the server's journal records. One
 * server serves the whole run, so its faults and journal are emptied before each test function and
 * data row; journal positions such as at(0) count from there. Where the exact bytes or the closing
 * of the connection matter, requests go out as HTTP text built by hand; the others go through the
 * fixture's send().
 */
#include "tests/support/devserver_fixture.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTest>

#include <memory>

using korvi::test::DevServer;

namespace {

const QString echoPath = QStringLiteral("/api/v1/test/public-echo");

// Holds only the three keys that each fault here has. Kinds that need more, such as delay_ms or
// interval_ms, and the optional count and skip are inserted by the caller.
QJsonObject fault(const QString &kind, const QString &method = QStringLiteral("POST"),
                  const QString &path = echoPath)
{
    return {
        {QStringLiteral("method"), method}, {QStringLiteral("path"), path}, {QStringLiteral("kind"), kind}};
}

// Content-Length is counted from the body's bytes, so {"n":1} gives 7. The extra headers must be
// whole lines, each ending in CRLF, because the blank line that ends the head follows them
// directly. Without a Connection header the HTTP/1.1 connection stays open after the answer, which
// the test with two requests on one connection needs.
QByteArray rawPost(const QByteArray &path, const QByteArray &body, const QByteArray &extraHeaders = {})
{
    return "POST " + path +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n" + extraHeaders + "\r\n" + body;
}

// Cuts after the first blank line, whose two CRLFs are the 4 bytes skipped. An answer whose head
// never ended gives an empty body, the same as one with no body at all.
QByteArray bodyOf(const QByteArray &rawResponse)
{
    const qsizetype end = rawResponse.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : rawResponse.mid(end + 4);
}

} // namespace

class DevServerFaultsTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void closeBeforeDropsTheRequestUnhandled();
    void applyThenCloseAppliesOnceWithoutAnswer();
    void replacedAnswers_data();
    void replacedAnswers();
    void aStatusAnswerCarriesItsLocation();
    void delayHoldsTheAnswerBack();
    void aHeldAnswerDroppedWithItsConnectionIsJournalled();
    void trickleSendsTheBodyByteByByte();
    void faultsMatchMethodAndPathOnly_data();
    void faultsMatchMethodAndPathOnly();
    void countLimitsHowOftenAFaultApplies();
    void skippedRequestsPassAndTheJournalNamesTheirConnection();
    void clearingDisarmsEveryFault();
    void badFaultRequestsAreRefused_data();
    void badFaultRequestsAreRefused();

private:
    // Made once in initTestCase() and shared by every test function, so whatever a test leaves
    // armed or journalled stays until init() removes it.
    std::unique_ptr<DevServer> m_server;
    // Sent as the bearer token to /api/v1/test/echo; the public echo route is called without it.
    QString m_token;
};

// When a check fails here, Qt Test runs none of the test functions, so they use m_server without
// testing it for null.
void DevServerFaultsTest::initTestCase()
{
    m_server = std::make_unique<DevServer>(DevServer::Seed::Demo);
    QVERIFY2(m_server->isReady(), qPrintable(m_server->errorString()));
    m_token = m_server->mintToken(QStringLiteral("07700000002"));
    QVERIFY(!m_token.isEmpty());
}

// Qt Test calls this before each test function and again before each data row. A fault that its
// row never met, as in the "other method" row, would otherwise catch a request of a later test.
void DevServerFaultsTest::init()
{
    QVERIFY(m_server->clearFaults());
    QVERIFY(m_server->clearJournal());
}

// The client gets no byte, yet the journal must keep the request with its body, marked as not
// handled.
void DevServerFaultsTest::closeBeforeDropsTheRequestUnhandled()
{
    QVERIFY(m_server->armFault(fault(QStringLiteral("close_before"))));
    const DevServer::RawReply dropped = m_server->rawExchange(rawPost(echoPath.toLatin1(), "{\"n\":1}"));
    // The request does not ask for the connection to be closed, so the close seen here is the
    // fault's doing.
    QVERIFY(dropped.closedByServer);
    QVERIFY(dropped.bytes.isEmpty());

    const QJsonArray journal = m_server->journal();
    QCOMPARE(journal.size(), 1);
    const QJsonObject entry = journal[0].toObject();
    QCOMPARE(entry.value(QStringLiteral("fault")).toString(), QStringLiteral("close_before"));
    QCOMPARE(entry.value(QStringLiteral("handled")), QJsonValue(false));
    // A null status must really be in the entry: a missing key reads as undefined, for which
    // isNull() is false.
    QVERIFY(entry.value(QStringLiteral("status")).isNull());
    QCOMPARE(entry.value(QStringLiteral("body")).toString(), QStringLiteral("{\"n\":1}"));
}

// For the client this looks the same as close_before. Only the journal tells them apart: here the
// request was handled, and the entry holds the status of the answer that never went out.
void DevServerFaultsTest::applyThenCloseAppliesOnceWithoutAnswer()
{
    QVERIFY(m_server->armFault(fault(QStringLiteral("apply_then_close"), QStringLiteral("POST"),
                                     QStringLiteral("/api/v1/test/echo"))));
    const DevServer::RawReply dropped = m_server->rawExchange(rawPost(
        "/api/v1/test/echo", "{\"op\":\"sale\"}", "Authorization: Bearer " + m_token.toUtf8() + "\r\n"));
    QVERIFY(dropped.closedByServer);
    QVERIFY(dropped.bytes.isEmpty());

    const QJsonArray journal = m_server->journal();
    QCOMPARE(journal.size(), 1);
    const QJsonObject entry = journal[0].toObject();
    QCOMPARE(entry.value(QStringLiteral("fault")).toString(), QStringLiteral("apply_then_close"));
    QCOMPARE(entry.value(QStringLiteral("handled")), QJsonValue(true));
    QCOMPARE(entry.value(QStringLiteral("status")).toInt(), 200);
}

// Each row gives the fault to arm and the status, content type and start of the body that the
// client must then see.
void DevServerFaultsTest::replacedAnswers_data()
{
    QTest::addColumn<QJsonObject>("armed");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("bodyStart");

    QJsonObject unavailable = fault(QStringLiteral("status"));
    unavailable.insert(QStringLiteral("status"), 503);
    unavailable.insert(QStringLiteral("body"), QStringLiteral("{\"message\":\"الخادم في صيانة\"}"));
    unavailable.insert(QStringLiteral("content_type"), QStringLiteral("application/json"));
    // The expected text is converted to UTF-8 because the body is compared as bytes.
    QTest::newRow("status with JSON") << unavailable << 503 << QByteArray("application/json")
                                      << QStringLiteral("{\"message\":\"الخادم في صيانة\"}").toUtf8();

    // The body is cut-off JSON on purpose: the server must send the armed text as it stands, under
    // the armed content type, without parsing it.
    QJsonObject plain = fault(QStringLiteral("status"));
    plain.insert(QStringLiteral("status"), 500);
    plain.insert(QStringLiteral("body"), QStringLiteral("[1,2"));
    plain.insert(QStringLiteral("content_type"), QStringLiteral("text/plain"));
    QTest::newRow("status with broken body")
        << plain << 500 << QByteArray("text/plain") << QByteArray("[1,2");

    // This kind takes no further fields; the status, type and page are the server's own.
    QTest::newRow("non-JSON page") << fault(QStringLiteral("non_json")) << 200
                                   << QByteArray("text/html; charset=utf-8") << QByteArray("<!DOCTYPE html>");
}

void DevServerFaultsTest::replacedAnswers()
{
    QFETCH(QJsonObject, armed);
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, bodyStart);

    QVERIFY(m_server->armFault(armed));
    const DevServer::Reply reply =
        m_server->send("POST", echoPath, "{}", {{"Content-Type", "application/json"}});
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.header("Content-Type"), contentType);
    // Only the start is compared, since the row for the non-JSON page names just its doctype and
    // not the rest.
    QVERIFY2(reply.body.startsWith(bodyStart), reply.body.constData());

    const QJsonObject entry = m_server->journal().at(0).toObject();
    QCOMPARE(entry.value(QStringLiteral("fault")).toString(), armed.value(QStringLiteral("kind")).toString());
    QCOMPARE(entry.value(QStringLiteral("status")).toInt(), status);
    // A replaced answer means that the route's handler did not run, unlike apply_then_close.
    QCOMPARE(entry.value(QStringLiteral("handled")), QJsonValue(false));
}

// A redirect elsewhere, as a portal answers: the Location goes out as armed.
void DevServerFaultsTest::aStatusAnswerCarriesItsLocation()
{
    QJsonObject redirect = fault(QStringLiteral("status"));
    redirect.insert(QStringLiteral("status"), 302);
    redirect.insert(QStringLiteral("location"), QStringLiteral("http://127.0.0.1:9/login"));
    QVERIFY(m_server->armFault(redirect));
    // Reading raw bytes shows the redirect itself, with no client in between that could follow it.
    const DevServer::RawReply reply =
        m_server->rawExchange(rawPost(echoPath.toLatin1(), "{}", "Connection: close\r\n"));
    QVERIFY2(reply.bytes.startsWith("HTTP/1.1 302"), reply.bytes.constData());
    // The line breaks on both sides pin the whole header line, so a Location with anything added
    // to it fails.
    QVERIFY2(reply.bytes.contains("\r\nLocation: http://127.0.0.1:9/login\r\n"), reply.bytes.constData());
}

void DevServerFaultsTest::delayHoldsTheAnswerBack()
{
    QJsonObject armed = fault(QStringLiteral("delay"), QStringLiteral("GET"), QStringLiteral("/api/v1"));
    armed.insert(QStringLiteral("delay_ms"), 150);
    QVERIFY(m_server->armFault(armed));

    // Started after arming, so that the time measured covers the delayed request and not the
    // arming.
    QElapsedTimer clock;
    clock.start();
    const DevServer::Reply reply = m_server->send("GET", QStringLiteral("/api/v1"));
    // Only the lower bound is certain; the upper one depends on the machine.
    QVERIFY(clock.elapsed() >= 150);
    QCOMPARE(reply.status, 200);
    // A delay changes only when the answer leaves: the body is still the route's own.
    QCOMPARE(reply.json().value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
    const QJsonObject entry = m_server->journal().at(0).toObject();
    QCOMPARE(entry.value(QStringLiteral("fault")).toString(), QStringLiteral("delay"));
    QCOMPARE(entry.value(QStringLiteral("delayed_answer")).toString(), QStringLiteral("sent"));
    QVERIFY(m_server->delayedAnswersEnded());
}

// Uses its own socket because the client has to leave while the answer is still held. The journal
// entry must move from "held" to "dropped", and delayedAnswersEnded() must turn true only with
// that change.
void DevServerFaultsTest::aHeldAnswerDroppedWithItsConnectionIsJournalled()
{
    QJsonObject armed = fault(QStringLiteral("delay"), QStringLiteral("GET"), QStringLiteral("/api/v1"));
    armed.insert(QStringLiteral("delay_ms"), 60000);
    QVERIFY(m_server->armFault(armed));

    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), m_server->port());
    QVERIFY(socket.waitForConnected(10000));
    socket.write("GET /api/v1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QVERIFY(socket.waitForBytesWritten(10000));
    // Written bytes have left the client, but the server may not have read them yet, so the
    // journal is polled.
    QTRY_COMPARE(m_server->journal().size(), 1);
    QCOMPARE(m_server->journal().at(0).toObject().value(QStringLiteral("delayed_answer")).toString(),
             QStringLiteral("held"));
    QVERIFY(!m_server->delayedAnswersEnded());

    // The client gives up long before the answer would go.
    socket.abort();
    // The server notices the lost connection in its own time. The wait is far shorter than the
    // armed 60 seconds, so the answer cannot have ended by being sent.
    QTRY_VERIFY(m_server->delayedAnswersEnded());
    QCOMPARE(m_server->journal().at(0).toObject().value(QStringLiteral("delayed_answer")).toString(),
             QStringLiteral("dropped"));
    // Answers never held back say nothing of it.
    QCOMPARE(m_server->send("GET", QStringLiteral("/api/v1")).status, 200);
    // The second GET was not held: a fault armed without a count is spent on its first request.
    // The key must be present with a null value, since a missing one would not compare equal.
    QCOMPARE(m_server->journal().at(1).toObject().value(QStringLiteral("delayed_answer")),
             QJsonValue(QJsonValue::Null));
}

// The body {"status":"ok"} has 15 bytes, so at 5 ms each the exchange must take at least 14 * 5 =
// 70 ms.
void DevServerFaultsTest::trickleSendsTheBodyByteByByte()
{
    QJsonObject armed = fault(QStringLiteral("trickle"), QStringLiteral("GET"), QStringLiteral("/api/v1"));
    armed.insert(QStringLiteral("interval_ms"), 5);
    QVERIFY(m_server->armFault(armed));

    QElapsedTimer clock;
    clock.start();
    const DevServer::RawReply reply =
        m_server->rawExchange("GET /api/v1 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    const qint64 elapsed = clock.elapsed();
    QVERIFY(reply.bytes.startsWith("HTTP/1.1 200 OK\r\n"));
    const QByteArray body = bodyOf(reply.bytes);
    QCOMPARE(body, QByteArray("{\"status\":\"ok\"}"));
    // The head announces the full length even though the body follows in pieces, so a client can
    // tell a slow answer from a finished one.
    QVERIFY(reply.bytes.contains(QByteArray("Content-Length: " + QByteArray::number(body.size()) + "\r\n")));
    // One byte per interval: the last byte cannot leave before (n - 1) intervals.
    QVERIFY(elapsed >= (body.size() - 1) * 5);
}

// The fault is armed for POST on echoPath; the last column says whether the row's request must
// meet it. The path has to match as a whole, so a longer path that begins with it passes.
void DevServerFaultsTest::faultsMatchMethodAndPathOnly_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("faulted");

    QTest::newRow("same method and path") << QByteArray("POST") << echoPath << true;
    QTest::newRow("query is ignored") << QByteArray("POST") << echoPath + QStringLiteral("?page=2") << true;
    QTest::newRow("other method") << QByteArray("PUT") << echoPath << false;
    QTest::newRow("other path") << QByteArray("POST") << QStringLiteral("/api/v1/test/validation") << false;
    QTest::newRow("longer path") << QByteArray("POST") << echoPath + QStringLiteral("/x") << false;
}

void DevServerFaultsTest::faultsMatchMethodAndPathOnly()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, target);
    QFETCH(bool, faulted);

    QVERIFY(m_server->armFault(fault(QStringLiteral("non_json"))));
    const DevServer::Reply reply =
        m_server->send(method, target, "{}", {{"Content-Type", "application/json"}});
    // Only the content type is looked at, as the mark of the non_json page. The rows that pass may
    // be answered with whatever status their own route gives.
    QCOMPARE(reply.header("Content-Type").startsWith("text/html"), faulted);
}

// With a count of 2 the first two requests are dropped and the third is answered. All three are
// journalled, the last with a null fault.
void DevServerFaultsTest::countLimitsHowOftenAFaultApplies()
{
    QJsonObject armed = fault(QStringLiteral("close_before"));
    armed.insert(QStringLiteral("count"), 2);
    QVERIFY(m_server->armFault(armed));
    const QByteArray request = rawPost(echoPath.toLatin1(), "{}", "Connection: close\r\n");
    QVERIFY(m_server->rawExchange(request).bytes.isEmpty());
    QVERIFY(m_server->rawExchange(request).bytes.isEmpty());
    QVERIFY(m_server->rawExchange(request).bytes.startsWith("HTTP/1.1 200 OK"));

    const QJsonArray journal = m_server->journal();
    QCOMPARE(journal.size(), 3);
    QVERIFY(journal[2].toObject().value(QStringLiteral("fault")).isNull());
}

// Two requests on one connection, the first let through: the fault meets
// the second, and the journal shows both came over the same connection.
void DevServerFaultsTest::skippedRequestsPassAndTheJournalNamesTheirConnection()
{
    QJsonObject armed = fault(QStringLiteral("close_before"));
    armed.insert(QStringLiteral("skip"), 1);
    QVERIFY(m_server->armFault(armed));
    // Both requests go out in one piece. Neither asks for the connection to close, so the server
    // goes on to the second one after answering the first.
    const DevServer::RawReply both = m_server->rawExchange(rawPost(echoPath.toLatin1(), "{\"n\":1}") +
                                                           rawPost(echoPath.toLatin1(), "{\"n\":2}"));
    QVERIFY(both.closedByServer);
    // Exactly one answer: the first request's answer must arrive before the fault closes the
    // connection on the second.
    QCOMPARE(both.bytes.count("HTTP/1.1 200 OK"), 1);
    // A third request on a new connection passes, since the fault was spent on the second.
    QVERIFY(m_server->rawExchange(rawPost(echoPath.toLatin1(), "{}", "Connection: close\r\n"))
                .bytes.startsWith("HTTP/1.1 200 OK"));

    const QJsonArray journal = m_server->journal();
    QCOMPARE(journal.size(), 3);
    QVERIFY(journal[0].toObject().value(QStringLiteral("fault")).isNull());
    QCOMPARE(journal[1].toObject().value(QStringLiteral("fault")).toString(), QStringLiteral("close_before"));
    const qint64 connection = journal[0].toObject().value(QStringLiteral("connection")).toInteger();
    // A missing number would read as 0, and two missing ones would then compare as the same
    // connection.
    QVERIFY(connection > 0);
    QCOMPARE(journal[1].toObject().value(QStringLiteral("connection")).toInteger(), connection);
    QVERIFY(journal[2].toObject().value(QStringLiteral("connection")).toInteger() != connection);
}

// Two faults on different routes are armed, so clearing only the latest one, or only one route,
// would show in one of the two requests.
void DevServerFaultsTest::clearingDisarmsEveryFault()
{
    QVERIFY(m_server->armFault(fault(QStringLiteral("close_before"))));
    QVERIFY(m_server->armFault(
        fault(QStringLiteral("non_json"), QStringLiteral("GET"), QStringLiteral("/api/v1"))));
    QVERIFY(m_server->clearFaults());
    QCOMPARE(m_server->send("POST", echoPath, "{}", {{"Content-Type", "application/json"}}).status, 200);
    QCOMPARE(m_server->send("GET", QStringLiteral("/api/v1")).header("Content-Type"),
             QByteArray("application/json; charset=utf-8"));
}

// Each row is wrong in one field, and the second column names the field that the refusal must
// report.
void DevServerFaultsTest::badFaultRequestsAreRefused_data()
{
    QTest::addColumn<QJsonObject>("armed");
    QTest::addColumn<QString>("field");

    QTest::newRow("unknown kind") << fault(QStringLiteral("explode")) << QStringLiteral("kind");
    QTest::newRow("delay without its length") << fault(QStringLiteral("delay")) << QStringLiteral("delay_ms");
    QTest::newRow("trickle without interval")
        << fault(QStringLiteral("trickle")) << QStringLiteral("interval_ms");
    QJsonObject badStatus = fault(QStringLiteral("status"));
    badStatus.insert(QStringLiteral("status"), 42);
    QTest::newRow("impossible status") << badStatus << QStringLiteral("status");
    // The status 302 is a valid one, so the number given as location is the only thing to refuse.
    QJsonObject badLocation = fault(QStringLiteral("status"));
    badLocation.insert(QStringLiteral("status"), 302);
    badLocation.insert(QStringLiteral("location"), 9);
    QTest::newRow("location not a text") << badLocation << QStringLiteral("location");
    QJsonObject zeroCount = fault(QStringLiteral("close_before"));
    zeroCount.insert(QStringLiteral("count"), 0);
    QTest::newRow("zero count") << zeroCount << QStringLiteral("count");
    QJsonObject negativeSkip = fault(QStringLiteral("close_before"));
    negativeSkip.insert(QStringLiteral("skip"), -1);
    QTest::newRow("negative skip") << negativeSkip << QStringLiteral("skip");
    QTest::newRow("relative path") << fault(QStringLiteral("close_before"), QStringLiteral("POST"),
                                            QStringLiteral("api/v1"))
                                   << QStringLiteral("path");
}

void DevServerFaultsTest::badFaultRequestsAreRefused()
{
    QFETCH(QJsonObject, armed);
    QFETCH(QString, field);

    // Posts to the control route directly instead of through armFault(), because the test needs
    // the refusal's status and its errors object.
    const DevServer::Reply reply =
        m_server->send("POST", QStringLiteral("/__test/faults"), QJsonDocument(armed).toJson(),
                       {{"Content-Type", "application/json"}});
    QCOMPARE(reply.status, 422);
    QVERIFY(reply.json().value(QStringLiteral("errors")).toObject().contains(field));
    // Nothing was armed: the route still answers normally.
    QCOMPARE(m_server->send("POST", echoPath, "{}", {{"Content-Type", "application/json"}}).status, 200);
}

// Runs the tests under a QCoreApplication, which gives the sockets and timers an event loop
// without needing a display.
QTEST_GUILESS_MAIN(DevServerFaultsTest)
#include "devserver_faults_test.moc"
