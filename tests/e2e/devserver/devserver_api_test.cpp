/*
 * Exercises a running dev server over HTTP and compares status codes, headers and JSON bodies with
 * fixed expectations. One server with demo data starts in initTestCase() and is shared, while
 * init() empties its journal and faults before each test row, so journal entries can be counted
 * from zero. Ordinary requests use send(); rawExchange() is used where exact bytes or the closing
 * of the connection matter. Tests of startup failures, default routes and termination launch their
 * own process, which leaves the shared server running. A method ending in _data supplies the rows
 * that its namesake fetches.
 */
#include "tests/support/devserver_fixture.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <memory>

using korvi::test::DevServer;

namespace {

// Held as UTF-8 bytes and compared in full with the 401 message, so a change of wording or
// punctuation on the server fails the test.
const QByteArray sessionExpired = QStringLiteral("انتهت الجلسة، يرجى تسجيل الدخول مجدداً").toUtf8();

// Input that is not valid JSON, or is not an object, gives an empty object here. A bad body
// therefore shows up as a failed comparison in the caller instead of a parse error.
QJsonObject parse(const QByteArray &bytes)
{
    return QJsonDocument::fromJson(bytes).object();
}

// Builds the headers of a signed-in JSON client. Tests that need another content type or a broken
// Authorization value write their own header list instead.
QList<std::pair<QByteArray, QByteArray>> bearer(const QString &token)
{
    return {{"Authorization", "Bearer " + token.toUtf8()}, {"Accept", "application/json"}};
}

// Follows next links the way a client would, collecting row ids.
QList<int> walkPages(DevServer &server, const QString &shape, int *pages)
{
    // Ids are kept in the order they arrive and repeats are not removed, so comparing the result
    // with 1..25 catches skipped, duplicated and reordered rows alike.
    QList<int> ids;
    // The first address is made absolute to match the links the server sends back, because the
    // loop removes the origin in the same way from both.
    QString next = server.baseUrl() + QStringLiteral("/api/v1/test/pages");
    *pages = 0;
    // The limit of 10 pages turns a next link that points back to itself into a wrong page count
    // instead of an endless loop.
    while (!next.isEmpty() && *pages < 10) {
        // send() is given a path, so the origin is cut off by length. This relies on the link
        // beginning with baseUrl(); a relative or foreign link would lose the wrong characters.
        const DevServer::Reply reply = server.send("GET", next.mid(server.baseUrl().size()));
        const QJsonObject body = reply.json();
        ++*pages;
        // Flat, resource and plain replies keep their rows in the top-level "data". The wrapped
        // shape nests a whole page object under "data", so its rows are at data.data and its link
        // at data.next_page_url.
        QJsonObject envelope = body;
        if (shape == u"wrapped")
            envelope = body.value(QStringLiteral("data")).toObject();
        for (const QJsonValue row : envelope.value(QStringLiteral("data")).toArray())
            ids.append(row.toObject().value(QStringLiteral("id")).toInt());
        // The resource shape carries its link in links.next. For the others a missing or null
        // next_page_url becomes an empty string, which ends the loop; that is how the plain list
        // stops after one page.
        if (shape == u"resource")
            next = body.value(QStringLiteral("links")).toObject().value(QStringLiteral("next")).toString();
        else
            next = envelope.value(QStringLiteral("next_page_url")).toString();
    }
    return ids;
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot with a _data partner runs
// once per row, with init() called before each of those runs.
class DevServerApiTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void probeAnswersGetAndHead();
    void sessionCheckRefusesWithoutValidToken_data();
    void sessionCheckRefusesWithoutValidToken();
    void sessionCheckAnswersTheUserAndOrganisations_data();
    void sessionCheckAnswersTheUserAndOrganisations();
    void unknownRoutesAndMethodsAnswerJsonErrors_data();
    void unknownRoutesAndMethodsAnswerJsonErrors();
    void malformedJsonIsRejected();
    void queryArrivesByteForByte_data();
    void queryArrivesByteForByte();
    void percentEncodedPathIsDecoded();
    void echoHidesTheAuthorizationValue();
    void journalRecordsRequestsWithoutSecrets();
    void validationErrorsKeepTheirOrder();
    void uploadReportsTheParts();
    void everyPageShapeCanBeWalked_data();
    void everyPageShapeCanBeWalked();
    void brokenPagingCases_data();
    void brokenPagingCases();
    void pipelinedRequestsAreAnsweredInOrder();
    void testControlsExistOnlyWhenAskedFor_data();
    void testControlsExistOnlyWhenAskedFor();
    void terminatesCleanlyOnSigterm();
    void startupFailuresExitWithAnError_data();
    void startupFailuresExitWithAnError();

private:
    // Created in initTestCase() rather than in a constructor, so a failed start is reported as a
    // test failure with its error text. It lives as long as the test object.
    std::unique_ptr<DevServer> m_server;
    // Token of the demo owner, minted once and reused where a test needs some valid session. Two
    // tests also search replies and the journal for this exact text.
    QString m_ownerToken;
};

// A failed check here makes Qt Test skip the test functions, so they can use m_server and
// m_ownerToken without checking them again.
void DevServerApiTest::initTestCase()
{
    m_server = std::make_unique<DevServer>(DevServer::Seed::Demo);
    QVERIFY2(m_server->isReady(), qPrintable(m_server->errorString()));
    // Checks that the server is reached through the loopback address. The port is left open
    // because it differs between runs.
    QVERIFY(m_server->apiUrl().startsWith(QStringLiteral("http://127.0.0.1:")));
    m_ownerToken = m_server->mintToken(QStringLiteral("07700000001"));
    QVERIFY(!m_ownerToken.isEmpty());
}

// Without this reset, journal sizes and indexes such as journal[0] would depend on which tests ran
// earlier. Paging settings are not reset by name here, so the paging tests call setPaging()
// themselves before reading a page.
void DevServerApiTest::init()
{
    QVERIFY(m_server->clearJournal());
    QVERIFY(m_server->clearFaults());
}

void DevServerApiTest::probeAnswersGetAndHead()
{
    const DevServer::Reply get = m_server->send("GET", QStringLiteral("/api/v1"));
    QCOMPARE(get.status, 200);
    QVERIFY(get.header("Content-Type").startsWith("application/json"));
    QVERIFY(get.json().contains(QStringLiteral("status")));

    // A HEAD reply must describe the GET reply without sending it: the body is empty, yet
    // Content-Length equals the number of bytes the GET just returned.
    const DevServer::Reply head = m_server->send("HEAD", QStringLiteral("/api/v1"));
    QCOMPARE(head.status, 200);
    QVERIFY(head.body.isEmpty());
    QCOMPARE(head.header("Content-Length").toLongLong(), get.body.size());
}

void DevServerApiTest::sessionCheckRefusesWithoutValidToken_data()
{
    // An empty value means that no Authorization header is sent at all. "Bearer " with nothing
    // after it is not empty, so that row does send a header, one without a token.
    QTest::addColumn<QByteArray>("authorization");
    QTest::newRow("no header") << QByteArray();
    QTest::newRow("unknown token") << QByteArray("Bearer not-a-token");
    QTest::newRow("empty bearer") << QByteArray("Bearer ");
    QTest::newRow("other scheme") << QByteArray("Basic MDc3MDAwMDAwMDE6S29ydmlAMjAyNg==");
}

void DevServerApiTest::sessionCheckRefusesWithoutValidToken()
{
    QFETCH(QByteArray, authorization);
    QList<std::pair<QByteArray, QByteArray>> headers{{"Accept", "application/json"}};
    // Keeps "header absent" apart from "header present but useless"; both have to end in the same
    // 401.
    if (!authorization.isEmpty())
        headers.append({"Authorization", authorization});
    const DevServer::Reply reply = m_server->send("GET", QStringLiteral("/api/v1/auth/me"), {}, headers);
    QCOMPARE(reply.status, 401);
    QCOMPARE(reply.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
    const QJsonObject body = reply.json();
    QCOMPARE(body.value(QStringLiteral("message")).toString().toUtf8(), sessionExpired);
    // A client can tell a refused session from failed validation by the "errors" object, so a 401
    // must not contain one.
    QVERIFY(!body.contains(QStringLiteral("errors")));
}

void DevServerApiTest::sessionCheckAnswersTheUserAndOrganisations_data()
{
    // Ids are organisation ids. The owner is approved in 1 and 2, the staff member in 1, and the
    // applicant has no approved organisation and is waiting for 2.
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("role");
    QTest::addColumn<QList<int>>("approvedIds");
    QTest::addColumn<QList<int>>("pendingIds");
    QTest::addColumn<bool>("mustChangePassword");

    QTest::newRow("owner in both pharmacies")
        << QStringLiteral("07700000001") << QStringLiteral("pharmacy_admin") << QList<int>{1, 2}
        << QList<int>{} << false;
    QTest::newRow("staff of one") << QStringLiteral("07700000002") << QStringLiteral("pharmacy_staff")
                                  << QList<int>{1} << QList<int>{} << false;
    QTest::newRow("applicant still pending")
        << QStringLiteral("07700000003") << QStringLiteral("pharmacy_staff") << QList<int>{} << QList<int>{2}
        << true;
}

void DevServerApiTest::sessionCheckAnswersTheUserAndOrganisations()
{
    QFETCH(QString, phone);
    QFETCH(QString, role);
    QFETCH(QList<int>, approvedIds);
    QFETCH(QList<int>, pendingIds);
    QFETCH(bool, mustChangePassword);

    // The token is minted for the phone number directly, so this test needs no password and also
    // works for the user who must still change theirs.
    const QString token = m_server->mintToken(phone);
    QVERIFY(!token.isEmpty());
    const DevServer::Reply reply =
        m_server->send("GET", QStringLiteral("/api/v1/auth/me"), {}, bearer(token));
    QCOMPARE(reply.status, 200);
    const QJsonObject user = reply.json().value(QStringLiteral("user")).toObject();
    QCOMPARE(user.value(QStringLiteral("phone")).toString(), phone);
    // isDouble() is true for a JSON number only, so an id sent as text such as "1" fails here.
    QVERIFY(user.value(QStringLiteral("id")).isDouble());
    QVERIFY(!user.value(QStringLiteral("name")).toString().isEmpty());
    QCOMPARE(user.value(QStringLiteral("status")).toString(), QStringLiteral("active"));
    QCOMPARE(user.value(QStringLiteral("roles")).toArray(), QJsonArray{role});
    // Compared as QJsonValue because toBool() would turn a missing key into false and let two of
    // the three rows pass without the field.
    QCOMPARE(user.value(QStringLiteral("must_change_password")), QJsonValue(mustChangePassword));
    const QJsonArray permissions = user.value(QStringLiteral("permissions")).toArray();
    // Only approved memberships grant permissions.
    QCOMPARE(permissions.contains(QStringLiteral("pharmacy.manage")), !approvedIds.isEmpty());
    // The permission follows the role and not mere membership: approved staff have pharmacy.manage
    // but must not have this one.
    QCOMPARE(permissions.contains(QStringLiteral("staff.manage_organization")), role == u"pharmacy_admin");

    QList<int> approved;
    QList<int> pending;
    const QJsonArray organizations = reply.json()
                                         .value(QStringLiteral("approval"))
                                         .toObject()
                                         .value(QStringLiteral("organizations"))
                                         .toArray();
    for (const QJsonValue value : organizations) {
        const QJsonObject organization = value.toObject();
        QCOMPARE(organization.value(QStringLiteral("type")).toString(), QStringLiteral("pharmacy"));
        QVERIFY(!organization.value(QStringLiteral("name")).toString().isEmpty());
        QCOMPARE(organization.value(QStringLiteral("role")).toString(), role);
        QVERIFY(organization.value(QStringLiteral("permissions")).isArray());
        const int id = organization.value(QStringLiteral("id")).toInt();
        // Both the organisation and the membership have to be in order. An approved pharmacy with
        // an inactive membership counts as pending, as does the reverse.
        const bool isApproved =
            organization.value(QStringLiteral("status")).toString() == u"approved" &&
            organization.value(QStringLiteral("membership_status")).toString() == u"active";
        (isApproved ? approved : pending).append(id);
    }
    // Lists are compared element by element, so the order of the organisations matters too: the
    // owner must get 1 before 2.
    QCOMPARE(approved, approvedIds);
    QCOMPARE(pending, pendingIds);
}

void DevServerApiTest::unknownRoutesAndMethodsAnswerJsonErrors_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    // For a 405 this is the exact Allow header, including order and spacing. For a 404 it is
    // empty, meaning the header must be absent or blank.
    QTest::addColumn<QByteArray>("allow");

    QTest::newRow("unknown path") << QByteArray("GET") << QStringLiteral("/api/v1/nothing-here") << 404
                                  << QByteArray();
    QTest::newRow("trailing segment")
        << QByteArray("GET") << QStringLiteral("/api/v1/auth/me/extra") << 404 << QByteArray();
    QTest::newRow("outside the api") << QByteArray("GET") << QStringLiteral("/") << 404 << QByteArray();
    // GET routes also list HEAD, whereas the validation route accepts POST alone.
    QTest::newRow("wrong method on probe")
        << QByteArray("POST") << QStringLiteral("/api/v1") << 405 << QByteArray("GET, HEAD");
    QTest::newRow("wrong method on session check")
        << QByteArray("DELETE") << QStringLiteral("/api/v1/auth/me") << 405 << QByteArray("GET, HEAD");
    QTest::newRow("wrong method on validation")
        << QByteArray("GET") << QStringLiteral("/api/v1/test/validation") << 405 << QByteArray("POST");
}

void DevServerApiTest::unknownRoutesAndMethodsAnswerJsonErrors()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QByteArray, allow);

    const DevServer::Reply reply = m_server->send(method, path);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
    const QJsonObject body = reply.json();
    // The wording is left free, but there must be some text, so that a client has something to
    // show for errors raised by routing.
    QVERIFY(!body.value(QStringLiteral("message")).toString().isEmpty());
    QVERIFY(!body.contains(QStringLiteral("errors")));
    QCOMPARE(reply.header("Allow"), allow);
}

// The body stops after the colon, so it cannot be parsed. The public echo route needs no token,
// which leaves the broken JSON as the reason for the refusal.
void DevServerApiTest::malformedJsonIsRejected()
{
    const DevServer::Reply reply = m_server->send("POST", QStringLiteral("/api/v1/test/public-echo"),
                                                  "{\"phone\": ", {{"Content-Type", "application/json"}});
    QCOMPARE(reply.status, 400);
    QVERIFY(!reply.json().value(QStringLiteral("message")).toString().isEmpty());
}

void DevServerApiTest::queryArrivesByteForByte_data()
{
    QTest::addColumn<QByteArray>("rawQuery");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("decoded");

    // Contains the characters with a meaning in a query (+, &, =, #, %), plus blanks and Arabic
    // letters. Left unencoded, the & would split the value and the + would be read as a space.
    const QString awkward = QStringLiteral("a+b & c=d #% دواء");
    QTest::newRow("every delimiter encoded")
        << (QByteArray("q=") + QUrl::toPercentEncoding(awkward)) << QStringLiteral("q") << awkward;
    QTest::newRow("plus is a space") << QByteArray("q=a+b") << QStringLiteral("q") << QStringLiteral("a b");
    // Keys are decoded like values. The second pair must stay separate, so looking up the decoded
    // key gives "1" and not "1&page=2".
    QTest::newRow("encoded key") << QByteArray("%D8%A7%D8%B3%D9%85=1&page=2") << QStringLiteral("اسم")
                                 << QStringLiteral("1");
    // For page=1&page=3 the decoded query holds 3, while the raw query still shows both.
    QTest::newRow("last repeat wins")
        << QByteArray("page=1&page=3") << QStringLiteral("page") << QStringLiteral("3");
}

void DevServerApiTest::queryArrivesByteForByte()
{
    QFETCH(QByteArray, rawQuery);
    QFETCH(QString, key);
    QFETCH(QString, decoded);

    // The query is pure ASCII after encoding, so the Latin-1 conversion keeps one character per
    // byte, and comparing through toLatin1() below is exact.
    const DevServer::Reply reply =
        m_server->send("GET", QStringLiteral("/api/v1/test/public-echo?") + QString::fromLatin1(rawQuery));
    QCOMPARE(reply.status, 200);
    const QJsonObject data = reply.json().value(QStringLiteral("data")).toObject();
    QCOMPARE(data.value(QStringLiteral("raw_query")).toString().toLatin1(), rawQuery);
    QCOMPARE(data.value(QStringLiteral("query")).toObject().value(key).toString(), decoded);

    // Exactly one entry is expected because init() emptied the journal before this row. The
    // recorded query must be the undecoded text as well.
    const QJsonArray journal = m_server->journal();
    QCOMPARE(journal.size(), 1);
    QCOMPARE(journal[0].toObject().value(QStringLiteral("raw_query")).toString().toLatin1(), rawQuery);
}

// Here %70 is the letter p, so the path must resolve to public-echo. The request is written as raw
// bytes so that no URL class can normalise the escape before it is sent.
void DevServerApiTest::percentEncodedPathIsDecoded()
{
    const DevServer::RawReply reply = m_server->rawExchange(
        "GET /api/v1/test/%70ublic-echo HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QVERIFY(reply.closedByServer);
    QVERIFY(reply.bytes.startsWith("HTTP/1.1 200 "));
    QVERIFY(reply.bytes.contains("\"path\":\"/api/v1/test/public-echo\""));
}

void DevServerApiTest::echoHidesTheAuthorizationValue()
{
    // Unlike public-echo, this route demands a token, so the same path is first tried without one.
    const DevServer::Reply refused = m_server->send("GET", QStringLiteral("/api/v1/test/echo"));
    QCOMPARE(refused.status, 401);

    const DevServer::Reply reply =
        m_server->send("PATCH", QStringLiteral("/api/v1/test/echo"), "{\"b\":1,\"a\":[true]}",
                       {{"Authorization", "Bearer " + m_ownerToken.toUtf8()},
                        {"Content-Type", "application/json"},
                        {"X-Korvi-Trace", "abc"}});
    QCOMPARE(reply.status, 200);
    // Searches the whole reply and not just the headers object, so the token may not appear in any
    // field.
    QVERIFY(!reply.body.contains(m_ownerToken.toUtf8()));
    const QJsonObject data = reply.json().value(QStringLiteral("data")).toObject();
    QCOMPARE(data.value(QStringLiteral("method")).toString(), QStringLiteral("PATCH"));
    const QJsonObject headers = data.value(QStringLiteral("headers")).toObject();
    // The echo states that the header was there without giving its value. Other headers come back
    // unchanged, under lower-case names.
    QCOMPARE(headers.value(QStringLiteral("authorization")).toString(), QStringLiteral("present"));
    QCOMPARE(headers.value(QStringLiteral("x-korvi-trace")).toString(), QStringLiteral("abc"));
    QCOMPARE(data.value(QStringLiteral("body")).toObject().value(QStringLiteral("a")).toArray(),
             QJsonArray{true});
    // The text form must keep the sent order, b before a. The parsed object cannot show this
    // because QJsonObject sorts its keys.
    QCOMPARE(data.value(QStringLiteral("body_text")).toString(), QStringLiteral("{\"b\":1,\"a\":[true]}"));
}

void DevServerApiTest::journalRecordsRequestsWithoutSecrets()
{
    // A distinctive value, so finding it anywhere in the journal can only mean that it was copied
    // from one of the two bodies below.
    const QByteArray password = "Secret-Pass-2026";
    QCOMPARE(m_server->send("GET", QStringLiteral("/api/v1/auth/me?x=1"), {}, bearer(m_ownerToken)).status,
             200);
    // The replies to this call and the next are not checked; they are sent to leave a password in
    // a JSON body and in a form body, which have to be masked in different formats.
    m_server->send("POST", QStringLiteral("/api/v1/auth/login"),
                   "{\"phone\":\"07700000001\",\"password\":\"" + password + "\",\"device_name\":\"t\"}",
                   {{"Content-Type", "application/json"}});
    m_server->send("PUT", QStringLiteral("/api/v1/auth/password"), "password=" + password,
                   {{"Content-Type", "application/x-www-form-urlencoded"}});
    // Control routes are used here but never journaled.
    QVERIFY(m_server->mintToken(QStringLiteral("07700000002")).size() > 0);

    // Three entries: GET, POST and PUT in sending order. Minting a token in between adds none, so
    // indexes 0 and 1 below are the session check and the login.
    const QJsonArray journal = m_server->journal();
    QCOMPARE(journal.size(), 3);
    // Serialising the whole journal lets one search cover all fields of all entries, including any
    // added later.
    const QByteArray everything = QJsonDocument(journal).toJson();
    QVERIFY(!everything.contains(m_ownerToken.toUtf8()));
    QVERIFY(!everything.contains(password));

    const QJsonObject me = journal[0].toObject();
    QCOMPARE(me.value(QStringLiteral("method")).toString(), QStringLiteral("GET"));
    QCOMPARE(me.value(QStringLiteral("path")).toString(), QStringLiteral("/api/v1/auth/me"));
    QCOMPARE(me.value(QStringLiteral("raw_query")).toString(), QStringLiteral("x=1"));
    QCOMPARE(me.value(QStringLiteral("authorization_present")), QJsonValue(true));
    QCOMPARE(me.value(QStringLiteral("status")).toInt(), 200);
    // "handled" is compared as a QJsonValue so that a missing key fails. The same goes for "fault"
    // below: isNull() is false for an absent key, so it must be present and null.
    QCOMPARE(me.value(QStringLiteral("handled")), QJsonValue(true));
    QVERIFY(me.value(QStringLiteral("fault")).isNull());

    const QJsonObject login = journal[1].toObject();
    QCOMPARE(login.value(QStringLiteral("authorization_present")), QJsonValue(false));
    // A weak lower bound: the login body contains the password plus other text, so its recorded
    // size must exceed the password's length.
    QVERIFY(login.value(QStringLiteral("body_size")).toInt() > password.size());
    // The journal stores the body as a string that itself holds JSON, so it is parsed a second
    // time. Only the password is masked; the phone stays readable.
    const QJsonObject loginBody = parse(login.value(QStringLiteral("body")).toString().toUtf8());
    QCOMPARE(loginBody.value(QStringLiteral("password")).toString(), QStringLiteral("***"));
    QCOMPARE(loginBody.value(QStringLiteral("phone")).toString(), QStringLiteral("07700000001"));
    // Sequence numbers must rise with arrival order, which lets a reader sort entries without
    // relying on the array.
    QVERIFY(journal[0].toObject().value(QStringLiteral("seq")).toInteger() <
            login.value(QStringLiteral("seq")).toInteger());
}

void DevServerApiTest::validationErrorsKeepTheirOrder()
{
    // An empty object leaves both required fields out, so each gets its own list with a single
    // message.
    const DevServer::Reply reply = m_server->send("POST", QStringLiteral("/api/v1/test/validation"), "{}",
                                                  {{"Content-Type", "application/json"}});
    QCOMPARE(reply.status, 422);
    const QJsonObject errors = reply.json().value(QStringLiteral("errors")).toObject();
    QCOMPARE(errors.value(QStringLiteral("phone")).toArray(), QJsonArray{QStringLiteral("رقم الهاتف مطلوب")});
    QCOMPARE(errors.value(QStringLiteral("name")).toArray(), QJsonArray{QStringLiteral("الاسم مطلوب")});
    // QJsonObject sorts keys, so the wire order is checked on the bytes.
    const qsizetype phone = reply.body.indexOf("\"phone\"");
    const qsizetype name = reply.body.indexOf("\"name\"");
    // indexOf() gives -1 for a missing key. Requiring phone > 0 and name > phone covers both
    // presence and order.
    QVERIFY(phone > 0 && name > phone);
}

void DevServerApiTest::uploadReportsTheParts()
{
    const QByteArray boundary = "korvi-boundary-7f3a";
    const QByteArray file(1500, 'x');
    // Each delimiter is CRLF, two dashes and the boundary, and the last one ends with two more
    // dashes. The CRLF before a delimiter belongs to the delimiter and not to the data.
    const QByteArray body =
        "--" + boundary +
        "\r\nContent-Disposition: form-data; name=\"notes\"\r\n\r\n"
        "وصل كامل\r\n--" +
        boundary +
        "\r\nContent-Disposition: form-data; name=\"receipt\"; filename=\"receipt.jpg\"\r\n"
        "Content-Type: image/jpeg\r\n\r\n" +
        file + "\r\n--" + boundary + "--\r\n";
    const QList<std::pair<QByteArray, QByteArray>> headers{
        {"Content-Type", "multipart/form-data; boundary=" + boundary}};

    // The same upload without a token must be refused, which shows that the later 200 comes from
    // the added header and not from the body.
    QCOMPARE(m_server->send("POST", QStringLiteral("/api/v1/test/upload"), body, headers).status, 401);

    QList<std::pair<QByteArray, QByteArray>> signedIn = headers;
    signedIn.append({"Authorization", "Bearer " + m_ownerToken.toUtf8()});
    const DevServer::Reply reply =
        m_server->send("POST", QStringLiteral("/api/v1/test/upload"), body, signedIn);
    QCOMPARE(reply.status, 200);
    const QJsonArray parts =
        reply.json().value(QStringLiteral("data")).toObject().value(QStringLiteral("parts")).toArray();
    QCOMPARE(parts.size(), 2);
    const QJsonObject notes = parts[0].toObject();
    QCOMPARE(notes.value(QStringLiteral("name")).toString(), QStringLiteral("notes"));
    // A plain field reports an explicit null filename and its text as "value", while the file part
    // reports a filename, type and size.
    QVERIFY(notes.value(QStringLiteral("filename")).isNull());
    QCOMPARE(notes.value(QStringLiteral("value")).toString(), QStringLiteral("وصل كامل"));
    const QJsonObject receipt = parts[1].toObject();
    QCOMPARE(receipt.value(QStringLiteral("name")).toString(), QStringLiteral("receipt"));
    QCOMPARE(receipt.value(QStringLiteral("filename")).toString(), QStringLiteral("receipt.jpg"));
    QCOMPARE(receipt.value(QStringLiteral("content_type")).toString(), QStringLiteral("image/jpeg"));
    // The size must be exactly 1500. A parser that kept the CRLF before the closing delimiter
    // would report 1502.
    QCOMPARE(receipt.value(QStringLiteral("size")).toInt(), file.size());
}

void DevServerApiTest::everyPageShapeCanBeWalked_data()
{
    QTest::addColumn<QString>("shape");
    QTest::newRow("flat") << QStringLiteral("flat");
    QTest::newRow("resource collection") << QStringLiteral("resource");
    QTest::newRow("wrapped") << QStringLiteral("wrapped");
    QTest::newRow("plain list") << QStringLiteral("plain");
}

// 25 rows at 10 per page make pages of 10, 10 and 5, so the three paged shapes take three
// requests. The plain list has no next link and must deliver all 25 at once.
void DevServerApiTest::everyPageShapeCanBeWalked()
{
    QFETCH(QString, shape);
    QVERIFY(m_server->setPaging(
        {{QStringLiteral("shape"), shape}, {QStringLiteral("total"), 25}, {QStringLiteral("per_page"), 10}}));
    int pages = 0;
    const QList<int> ids = walkPages(*m_server, shape, &pages);
    QList<int> expected;
    for (int id = 1; id <= 25; ++id)
        expected.append(id);
    QCOMPARE(ids, expected);
    QCOMPARE(pages, shape == u"plain" ? 1 : 3);
}

void DevServerApiTest::brokenPagingCases_data()
{
    // Each row names one field of one page and the value the server must send there, so an odd
    // paging reply is pinned down before clients are tested against it.
    QTest::addColumn<QJsonObject>("config");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("key");
    // "BASE" stands for the server's origin.
    QTest::addColumn<QJsonValue>("expected");

    // The normal setting of three pages. The lambda copies it and adds a single oddity, so rows
    // cannot affect one another.
    const QJsonObject three{{QStringLiteral("total"), 25}, {QStringLiteral("per_page"), 10}};
    const auto with = [&](const char *key, const QJsonValue &value) {
        QJsonObject config = three;
        config.insert(QString::fromLatin1(key), value);
        return config;
    };
    // Page 2 links to page 2 again, which would trap a client that follows links blindly.
    QTest::newRow("repeated next link")
        << with("next", QStringLiteral("repeat")) << 2 << QStringLiteral("next_page_url")
        << QJsonValue(QStringLiteral("BASE/api/v1/test/pages?page=2"));
    // Page 2 is requested but the reply claims to be page 1. The next row checks that this mode
    // gives no next link either.
    QTest::newRow("stuck page number")
        << with("stuck", true) << 2 << QStringLiteral("current_page") << QJsonValue(1);
    QTest::newRow("stuck page sends no link")
        << with("stuck", true) << 1 << QStringLiteral("next_page_url") << QJsonValue(QJsonValue::Null);
    QTest::newRow("foreign host") << with("next", QStringLiteral("foreign_host")) << 1
                                  << QStringLiteral("next_page_url")
                                  << QJsonValue(QStringLiteral(
                                         "http://pages.example.invalid/api/v1/test/pages?page=2"));
    QTest::newRow("foreign path") << with("next", QStringLiteral("foreign_path")) << 1
                                  << QStringLiteral("next_page_url")
                                  << QJsonValue(QStringLiteral("BASE/api/v1/test/other-pages?page=2"));
    QTest::newRow("relative query") << with("next", QStringLiteral("query_only")) << 1
                                    << QStringLiteral("next_page_url")
                                    << QJsonValue(QStringLiteral("?page=2"));
    QTest::newRow("relative path") << with("next", QStringLiteral("path_only")) << 1
                                   << QStringLiteral("next_page_url")
                                   << QJsonValue(QStringLiteral("/api/v1/test/pages?page=2"));
    // Page 1 of 3 sends null although more rows exist, so a client would have to continue from the
    // page numbers.
    QTest::newRow("no link, numbers only") << with("next", QStringLiteral("none")) << 1
                                           << QStringLiteral("next_page_url") << QJsonValue(QJsonValue::Null);
    // The expected value is the text "2"; a QJsonValue holding the number 2 is not equal to it.
    QTest::newRow("numbers as text") << with("numbers_as_text", true) << 2 << QStringLiteral("current_page")
                                     << QJsonValue(QStringLiteral("2"));
    // 150 rows at one per page give 150 pages. Page 101 must still link to 102, so there is no
    // cut-off at 100.
    QTest::newRow("more than 100 pages")
        << QJsonObject{{QStringLiteral("total"), 150}, {QStringLiteral("per_page"), 1}} << 101
        << QStringLiteral("next_page_url") << QJsonValue(QStringLiteral("BASE/api/v1/test/pages?page=102"));
    QTest::newRow("data as text") << with("data_type", QStringLiteral("string")) << 1
                                  << QStringLiteral("data") << QJsonValue(QStringLiteral("not a list"));
    QTest::newRow("data as number") << with("data_type", QStringLiteral("number")) << 1
                                    << QStringLiteral("data") << QJsonValue(42);
    QTest::newRow("bad data only on its page")
        << with("data_type", QStringLiteral("null")) << 2 << QStringLiteral("current_page") << QJsonValue(2);
}

void DevServerApiTest::brokenPagingCases()
{
    QFETCH(QJsonObject, config);
    QFETCH(int, page);
    QFETCH(QString, key);
    QFETCH(QJsonValue, expected);

    QVERIFY(m_server->setPaging(config));
    const DevServer::Reply reply =
        m_server->send("GET", QStringLiteral("/api/v1/test/pages?page=%1").arg(page));
    QCOMPARE(reply.status, 200);
    // Taken as a QJsonValue to keep its type. An absent key is Undefined and differs from Null, so
    // rows expecting null require the key to be there.
    QJsonValue actual = reply.json().value(key);
    // The origin contains a port that changes between runs, so it is filled in here. Text without
    // BASE, such as "?page=2", passes through unchanged.
    if (expected.isString())
        expected = expected.toString().replace(QStringLiteral("BASE"), m_server->baseUrl());
    QCOMPARE(actual, expected);
}

// The POST body is the 7 characters of {"k":2} plus a line feed, which makes the Content-Length of
// 8. Changing the body means changing that number, or the server would wait for more bytes or cut
// the body short.
void DevServerApiTest::pipelinedRequestsAreAnsweredInOrder()
{
    // Two requests in one write: the second must wait for the first and the
    // connection must close only after the second, as it asked.
    const DevServer::RawReply reply = m_server->rawExchange(
        "GET /api/v1/test/public-echo?n=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
        "POST /api/v1/test/public-echo?n=2 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
        "Content-Length: 8\r\nConnection: close\r\n\r\n{\"k\":2}\n");
    QVERIFY(reply.closedByServer);
    QCOMPARE(reply.bytes.count("HTTP/1.1 200 OK"), 2);
    // Each echo contains its own query, so the positions of n=1 and n=2 in the received bytes
    // reveal the order of the answers.
    const qsizetype first = reply.bytes.indexOf("\"raw_query\":\"n=1\"");
    const qsizetype second = reply.bytes.indexOf("\"raw_query\":\"n=2\"");
    QVERIFY(first > 0 && second > first);
    // The first request did not ask to close, so its answer keeps the connection alive; the second
    // did ask.
    QVERIFY(reply.bytes.contains("Connection: keep-alive"));
    QVERIFY(reply.bytes.contains("Connection: close"));
    QVERIFY(reply.bytes.contains("\"body\":{\"k\":2}"));
}

void DevServerApiTest::testControlsExistOnlyWhenAskedFor_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::newRow("token minting") << QByteArray("POST") << QStringLiteral("/__test/tokens");
    QTest::newRow("journal") << QByteArray("GET") << QStringLiteral("/__test/journal");
    QTest::newRow("faults") << QByteArray("POST") << QStringLiteral("/__test/faults");
    QTest::newRow("echo") << QByteArray("GET") << QStringLiteral("/api/v1/test/public-echo");
    QTest::newRow("paging") << QByteArray("GET") << QStringLiteral("/api/v1/test/pages");
}

// Starts the server with no arguments and expects 404 for routes that the shared server offers. A
// 405 would mean that the path is registered after all.
void DevServerApiTest::testControlsExistOnlyWhenAskedFor()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);

    QProcess process;
    DevServer::endWithTest(process);
    process.start(qEnvironmentVariable("KORVI_DEVSERVER"), QStringList{});
    QVERIFY(process.waitForStarted(10000));
    // Waits for a first line or for an early exit, so a server that dies at startup fails at once
    // instead of using up the ten seconds.
    QTRY_VERIFY_WITH_TIMEOUT(process.canReadLine() || process.state() == QProcess::NotRunning, 10000);
    const QByteArray line = process.readLine().trimmed();
    QVERIFY2(line.startsWith("KORVI_DEVSERVER_LISTENING http://127.0.0.1:"), line.constData());
    const QString base = QString::fromLatin1(line.mid(line.indexOf("http://")));

    QNetworkAccessManager network;
    // Makes one asynchronous request look synchronous by running a local event loop until the
    // reply finishes. Without a response, as after a refused connection or a timeout, the status
    // attribute is unset and the result is 0.
    const auto statusOf = [&](const QByteArray &verb, const QString &target) {
        QNetworkReply *reply = network.sendCustomRequest(QNetworkRequest(QUrl(base + target)), verb);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // With the reply as context object, the timer is dropped when the reply is deleted. On
        // timeout abort() makes the reply finish, which also ends the loop.
        QTimer::singleShot(10000, reply, &QNetworkReply::abort);
        // A reply that has already finished will not emit finished again, so entering the loop
        // then would block.
        if (!reply->isFinished())
            loop.exec();
        const int code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply->deleteLater();
        return code;
    };
    // Asked first to prove that the server works, so the 404 that follows speaks about the route
    // and not about a broken server.
    QCOMPARE(statusOf("GET", QStringLiteral("/api/v1")), 200);
    QCOMPARE(statusOf(method, path), 404);

    process.terminate();
    QVERIFY(process.waitForFinished(10000));
}

// Uses a server of its own because terminating the shared one would break the tests after it. An
// exit code of 0 is required, not merely that the process is gone.
void DevServerApiTest::terminatesCleanlyOnSigterm()
{
    DevServer server;
    QVERIFY2(server.isReady(), qPrintable(server.errorString()));
    QCOMPARE(server.terminate(), 0);
}

void DevServerApiTest::startupFailuresExitWithAnError_data()
{
    // PORT and DIR inside the arguments are placeholders filled in by the test. The second column
    // is a fragment of the error text, so the rest of the wording may change.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("stderrPart");

    // The port is the one the shared server is already listening on.
    QTest::newRow("port in use") << QStringList{QStringLiteral("--port"), QStringLiteral("PORT")}
                                 << QByteArray("cannot listen");
    // Only the temporary folder exists, not "missing" below it, so the database file cannot be
    // created.
    QTest::newRow("database folder missing")
        << QStringList{QStringLiteral("--database"), QStringLiteral("DIR/missing/korvi.db")}
        << QByteArray("cannot open database");
    QTest::newRow("unknown argument")
        << QStringList{QStringLiteral("--frobnicate")} << QByteArray("unknown argument");
    QTest::newRow("lease without a lifetime")
        << QStringList{QStringLiteral("--lease-ttl"), QStringLiteral("0")} << QByteArray("--lease-ttl needs");
    QTest::newRow("demo items without the demo")
        << QStringList{QStringLiteral("--demo-items"), QStringLiteral("100")} << QByteArray("needs --demo");
}

void DevServerApiTest::startupFailuresExitWithAnError()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, stderrPart);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Iterates by reference because the placeholders are replaced in place. Arguments containing
    // neither word stay as they are.
    for (QString &argument : arguments) {
        argument.replace(QStringLiteral("PORT"), QString::number(m_server->port()));
        argument.replace(QStringLiteral("DIR"), dir.path());
    }
    QProcess process;
    DevServer::endWithTest(process);
    process.start(qEnvironmentVariable("KORVI_DEVSERVER"), arguments);
    // The process has to end by itself. One that started serving in spite of the bad argument
    // would run into this timeout.
    QVERIFY(process.waitForFinished(10000));
    // Checked before the exit code, which has no meaning after a crash.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY(process.exitCode() != 0);
    // The listening line tells a waiting caller that the server is ready, so it must not appear on
    // standard output when startup fails.
    QVERIFY(!process.readAllStandardOutput().contains("KORVI_DEVSERVER_LISTENING"));
    QVERIFY(process.readAllStandardError().contains(stderrPart));
}

// Provides a main() with a QCoreApplication and no GUI. The class is declared in a .cpp file, so
// the generated .moc has to be included after it.
QTEST_GUILESS_MAIN(DevServerApiTest)
#include "devserver_api_test.moc"
