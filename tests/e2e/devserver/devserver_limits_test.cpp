// The server stands in for the real one in every test, so it must neither
// fall over nor wave through what a real one refuses: a body nested past
// any sense, a search text longer than any name, a text too long to store.
// And the account security page, shown to accounts that must change their
// password, is answered in full; a password change ends the account's other
// sessions; a member who may sell gets the offline copy.
#include "tests/support/devserver_fixture.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTest>
#include <QUrl>

#include <memory>

using korvi::test::DevServer;

namespace {

// Appended after a '?' by the code that builds each pharmacy address, so it carries no separator
// of its own, and further parameters are joined to it with '&'.
const QString pharmacyQuery = QStringLiteral("organization_type=pharmacy&organization_id=1&pharmacy_id=1");
const QString management = QStringLiteral("/api/v1/pharmacy/management");
// Two tests share this account, and the second of them replaces its password for the rest of the
// run.
const QString mustChangePhone = QStringLiteral("07700000005");
const QString demoPassword = QStringLiteral("Korvi@2026");
// Compared letter for letter with the server's message, so a change of wording or punctuation
// there has to be made here too.
const QString passwordChangeRequired = QStringLiteral("يجب تغيير كلمة المرور قبل المتابعة.");

// An empty token leaves the Authorization header out altogether, which is how sign-in requests are
// sent as an anonymous client.
QList<std::pair<QByteArray, QByteArray>> headersFor(const QString &token)
{
    QList<std::pair<QByteArray, QByteArray>> headers{{"Accept", "application/json"},
                                                     {"Content-Type", "application/json"}};
    if (!token.isEmpty())
        headers.append({"Authorization", "Bearer " + token.toUtf8()});
    return headers;
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Builds the text by repetition, so the depth costs no recursion here: nested(3, "x") gives
// [[[x]]], and nested(50000) gives 100,000 bytes of balanced brackets. Without an inner text the
// brackets are still valid JSON in form, and depth alone sets them apart from an ordinary body.
QByteArray nested(int depth, const QByteArray &inside = {})
{
    return QByteArray(depth, '[') + inside + QByteArray(depth, ']');
}

// The first sentence the server gives for a field.
QString fieldError(const DevServer::Reply &reply, const QString &field)
{
    // A missing field, or one with no sentences, falls through the chain of conversions to an
    // empty string, so the caller's comparison fails with a readable difference instead of
    // stopping the run.
    return reply.json().value(QStringLiteral("errors")).toObject().value(field).toArray().first().toString();
}

} // namespace

// All tests share one server, and what they store, sell or change stays there; only the journal is
// emptied between them. Qt Test runs the slots in the order they are declared, and that order
// matters for the account that must change its password: the profile test expects the account
// still locked and exactly one other session to end, while the password test leaves it with a new
// password and a live session. Keep the profile test first.
class DevServerLimitsTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void deepBodiesAreAnsweredAndKeptOutOfTheJournal_data();
    void deepBodiesAreAnsweredAndKeptOutOfTheJournal();
    void overLongSearchIsRefusedAtOnce();
    void overLongTextsAreRefusedWithASentence_data();
    void overLongTextsAreRefusedWithASentence();
    void mustChangeAccountReadsItsProfileAndEndsOtherSessions();
    void passwordChangeEndsTheOtherSessions();
    void offlineCopyFollowsTheRightToSell_data();
    void offlineCopyFollowsTheRightToSell();

private:
    // Sends as the owner, so it suits tests about content, not those about another account's
    // rights.
    DevServer::Reply managementSend(const QByteArray &method, const QString &path,
                                    const QByteArray &body = {}, const QString &query = {});
    // Signs in with the demo password, as a second device would.
    QString signIn(const QString &phone);
    // Returns the HTTP status of a read of the token's own account: 200 while the session lives,
    // 401 once it has been ended.
    int sessionStatus(const QString &token);

    std::unique_ptr<DevServer> m_server;
    QString m_ownerToken;
};

void DevServerLimitsTest::initTestCase()
{
    // The tests lean on the demo data: its accounts, an item with id 1001 and stock that a search
    // can find. A failed check in this function makes Qt Test skip every test, so the others need
    // not check the server again.
    m_server = std::make_unique<DevServer>(DevServer::Seed::Demo);
    QVERIFY2(m_server->isReady(), qPrintable(m_server->errorString()));
    m_ownerToken = m_server->mintToken(QStringLiteral("07700000001"));
    QVERIFY(!m_ownerToken.isEmpty());
}

// Runs before each data row as well as each test, which lets a row count journal entries from
// zero.
void DevServerLimitsTest::init()
{
    QVERIFY(m_server->clearJournal());
}

// The path must come without a query, since the '?' is added here. A query passed in must already
// be percent-encoded and have no leading '&': "/inventory" with "q=x" becomes the management
// address, "/inventory?", the pharmacy parameters and "&q=x".
DevServer::Reply DevServerLimitsTest::managementSend(const QByteArray &method, const QString &path,
                                                     const QByteArray &body, const QString &query)
{
    QString target = management + path + u'?' + pharmacyQuery;
    if (!query.isEmpty())
        target += u'&' + query;
    return m_server->send(method, target, body, headersFor(m_ownerToken));
}

QString DevServerLimitsTest::signIn(const QString &phone)
{
    const DevServer::Reply reply = m_server->send(
        "POST", QStringLiteral("/api/v1/auth/login"),
        compact({{QStringLiteral("phone"), phone}, {QStringLiteral("password"), demoPassword}}),
        headersFor({}));
    // Any refusal becomes an empty token, so callers check for that before using it; otherwise
    // headersFor would quietly send their next request unsigned.
    return reply.status == 200 ? reply.json().value(QStringLiteral("token")).toString() : QString();
}

int DevServerLimitsTest::sessionStatus(const QString &token)
{
    return m_server->send("GET", QStringLiteral("/api/v1/auth/me"), {}, headersFor(token)).status;
}

void DevServerLimitsTest::deepBodiesAreAnsweredAndKeptOutOfTheJournal_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("signedIn");

    // 100 KB: fifty thousand brackets each way.
    QTest::newRow("sign-in, brackets alone")
        << QStringLiteral("/api/v1/auth/login") << nested(50000) << false;
    // The readable password is what the journal check looks for: a body too deep to be taken apart
    // field by field must still not leave this text behind.
    QTest::newRow("sign-in, a password beside them")
        << QStringLiteral("/api/v1/auth/login")
        << "{\"phone\":\"07700000001\",\"password\":\"secret\",\"x\":" + nested(50000) + "}" << false;
    // This test sends directly and not through managementSend, so the path carries the pharmacy
    // parameters itself. The password key sits at the innermost level, below all fifty thousand
    // brackets.
    QTest::newRow("a sale") << management + QStringLiteral("/sales?") + pharmacyQuery
                            << "{\"items\":" + nested(50000, "{\"password\":1}") + "}" << true;
}

void DevServerLimitsTest::deepBodiesAreAnsweredAndKeptOutOfTheJournal()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(bool, signedIn);

    const DevServer::Reply reply =
        m_server->send("POST", path, body, headersFor(signedIn ? m_ownerToken : QString()));
    QCOMPARE(reply.status, 422);
    QVERIFY(!reply.json().value(QStringLiteral("message")).toString().isEmpty());
    // A plain read straight after the refusal shows that the server outlived the deep body and
    // still answers.
    QCOMPARE(m_server->send("GET", QStringLiteral("/api/v1")).status, 200);

    const QJsonArray journal = m_server->journal();
    // The two entries are the POST and the read after it, in that order. Another request added
    // above would change this count.
    QCOMPARE(journal.size(), 2);
    const QJsonObject entry = journal.first().toObject();
    QCOMPARE(entry.value(QStringLiteral("status")).toInt(), 422);
    // The body is masked whole, not field by field, so nothing of it depends on the server having
    // understood its structure.
    QCOMPARE(entry.value(QStringLiteral("body")).toString(), QStringLiteral("***"));
    QVERIFY(!QJsonDocument(journal).toJson().contains("secret"));
}

void DevServerLimitsTest::overLongSearchIsRefusedAtOnce()
{
    // Twelve characters with the trailing space, so the loop below stops at exactly 9,000 after
    // 750 repeats. Percent-encoding turns each Arabic letter into six characters and the space
    // into three, which makes about 52,000 characters of address.
    const QString word = QStringLiteral("باراسيتامول ");
    QString longText;
    while (longText.size() < 9000)
        longText += word;
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(longText));

    // The long search and an ordinary read at once, each on its connection:
    // the server answers one request at a time, so the ordinary one waits
    // for whatever the long one costs.
    QNetworkAccessManager network;
    // Returns at once with the reply still pending, so two requests can be under way together.
    // Strict parsing takes the address only if it is already valid, hence the query has to arrive
    // encoded.
    const auto start = [&](const QString &query) {
        QNetworkRequest request(QUrl(m_server->baseUrl() + management + QStringLiteral("/inventory?") +
                                         pharmacyQuery + u'&' + query,
                                     QUrl::StrictMode));
        request.setRawHeader("Authorization", "Bearer " + m_ownerToken.toUtf8());
        request.setRawHeader("Accept", "application/json");
        return network.get(request);
    };
    QElapsedTimer clock;
    clock.start();
    QNetworkReply *longSearch = start(QStringLiteral("q=") + encoded);
    // The encoded value is the first four letters of the long search's word, short enough to be
    // allowed and expected to find stock.
    QNetworkReply *ordinary = start(QStringLiteral("q=%D8%A8%D8%A7%D8%B1%D8%A7"));
    qint64 ordinaryAnsweredMs = -1;
    // Measured from before either request was sent, so the figure includes any time spent waiting
    // behind the long search.
    connect(ordinary, &QNetworkReply::finished, this, [&] { ordinaryAnsweredMs = clock.elapsed(); });
    // The replies advance only while the event loop runs, which this wait provides. Its 30 seconds
    // lie well above the one second demanded below, so a slow server is reported with its measured
    // time and not merely as a timeout.
    QTRY_VERIFY_WITH_TIMEOUT(longSearch->isFinished() && ordinary->isFinished(), 30000);

    QCOMPARE(longSearch->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 422);
    const QJsonObject refusal = QJsonDocument::fromJson(longSearch->readAll()).object();
    QCOMPARE(refusal.value(QStringLiteral("errors")).toObject().value(QStringLiteral("q")).toArray().first(),
             QJsonValue(QStringLiteral("نص البحث أطول من 255 حرفاً.")));
    QCOMPARE(ordinary->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    // Rows in the answer show that the ordinary request was really searched, not just quickly
    // turned away.
    QVERIFY(!QJsonDocument::fromJson(ordinary->readAll())
                 .object()
                 .value(QStringLiteral("data"))
                 .toArray()
                 .isEmpty());
    // A whole search of that text took about 17 s and held the other client.
    QVERIFY2(ordinaryAnsweredMs < 1000, qPrintable(QString::number(ordinaryAnsweredMs)));
    delete longSearch;
    delete ordinary;

    // The longest text taken is still searched.
    const DevServer::Reply longest = managementSend(
        "GET", QStringLiteral("/inventory"), {},
        QStringLiteral("q=") + QString::fromLatin1(QUrl::toPercentEncoding(longText.left(255))));
    QCOMPARE(longest.status, 200);
}

void DevServerLimitsTest::overLongTextsAreRefusedWithASentence_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonObject>("record");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("sentence");

    // A sale and an item that the server accepts as they stand, so that the one text changed in
    // each row is the only reason for a refusal.
    const QJsonObject sale{
        {QStringLiteral("items"), QJsonArray{QJsonObject{{QStringLiteral("inventory_item_id"), 1001},
                                                         {QStringLiteral("quantity"), 1}}}},
        {QStringLiteral("payment_method"), QStringLiteral("cash")},
        {QStringLiteral("discount_iqd"), 0}};
    const QJsonObject item{{QStringLiteral("product_name"), QStringLiteral("قطرة عين")},
                           {QStringLiteral("purchase_price_iqd"), 900},
                           {QStringLiteral("sale_price_iqd"), 1250},
                           {QStringLiteral("stock_quantity"), 1},
                           {QStringLiteral("barcode"), QStringLiteral("6290000099999")}};
    const QString tooLong = QStringLiteral("النص أطول من المسموح: %1 حرفاً على الأكثر.");
    const QString control = QStringLiteral("النص يحوي رموز تحكم غير مسموحة.");
    // Takes the record by value, so each row alters its own copy and the base sale and item stay
    // valid for the next. An existing key such as product_name is overwritten.
    const auto with = [](QJsonObject record, const char *key, const QString &value) {
        record.insert(QLatin1String(key), value);
        return record;
    };

    // Five million letters of two bytes each in UTF-8 make the 10 MB.
    QTest::newRow("sale note of 10 MB")
        << QStringLiteral("/sales") << with(sale, "notes", QString(5'000'000, u'ن'))
        << QStringLiteral("notes") << tooLong.arg(2000);
    QTest::newRow("sale note one past the ceiling")
        << QStringLiteral("/sales") << with(sale, "notes", QString(2001, u'ن')) << QStringLiteral("notes")
        << tooLong.arg(2000);
    // 1,998 letters, a line break and one more letter come to exactly 2,000. An empty field and
    // sentence mark a row that must be accepted; this one also shows that a line break in a note
    // does not count as a forbidden control character.
    QTest::newRow("sale note at the ceiling, with line breaks")
        << QStringLiteral("/sales") << with(sale, "notes", QString(1998, u'ن') + QStringLiteral("\nن"))
        << QString() << QString();
    QTest::newRow("customer name of 256")
        << QStringLiteral("/sales") << with(sale, "customer_name", QString(256, u'ع'))
        << QStringLiteral("customer_name") << tooLong.arg(255);
    QTest::newRow("item name of 100,000")
        << QStringLiteral("/inventory") << with(item, "product_name", QString(100'000, u'م'))
        << QStringLiteral("product_name") << tooLong.arg(255);
    // The NUL stands in the middle of the name and travels as a JSON escape, so the server
    // receives the full text with the character inside it.
    QTest::newRow("item name with NUL")
        << QStringLiteral("/inventory")
        << with(item, "product_name", QStringLiteral("قطرة") + QChar(0) + u'x')
        << QStringLiteral("product_name") << control;
    QTest::newRow("item name with ESC")
        << QStringLiteral("/inventory")
        << with(item, "product_name", QStringLiteral("قطرة") + QChar(0x1b) + QStringLiteral("[2J"))
        << QStringLiteral("product_name") << control;
    // The counterpart of the refused names: at exactly 255 letters the item is stored.
    QTest::newRow("item name of 255")
        << QStringLiteral("/inventory") << with(item, "product_name", QString(255, u'م')) << QString()
        << QString();
}

void DevServerLimitsTest::overLongTextsAreRefusedWithASentence()
{
    QFETCH(QString, path);
    QFETCH(QJsonObject, record);
    QFETCH(QString, field);
    QFETCH(QString, sentence);

    // Every sale, or the items of the new card's barcode (an inventory read
    // gives at most 200 rows).
    const QString query = path == u"/inventory" ? QStringLiteral("barcode=6290000099999") : QString();
    // Asks the server afresh on each call, so calling it before and after the POST compares two
    // real states.
    const auto stored = [&] {
        return managementSend("GET", path, {}, query).json().value(QStringLiteral("data")).toArray().size();
    };
    const qsizetype before = stored();
    const DevServer::Reply reply = managementSend("POST", path, compact(record));
    // Accepted rows end here, and their sale or item remains on the server. Later rows are not
    // disturbed, because each takes its own count beforehand.
    if (field.isEmpty()) {
        QCOMPARE(reply.status, 201);
        return;
    }
    QCOMPARE(reply.status, 422);
    QCOMPARE(fieldError(reply, field), sentence);
    // A refusal must also leave nothing behind: an error answer alone would not show that the
    // record was kept out.
    QCOMPARE(stored(), before);
}

void DevServerLimitsTest::mustChangeAccountReadsItsProfileAndEndsOtherSessions()
{
    const QString here = m_server->mintToken(mustChangePhone);
    const QString elsewhere = m_server->mintToken(mustChangePhone);
    QVERIFY(!here.isEmpty() && !elsewhere.isEmpty());

    const DevServer::Reply profile =
        m_server->send("GET", QStringLiteral("/api/v1/auth/profile"), {}, headersFor(here));
    QCOMPARE(profile.status, 200);
    const QJsonObject user = profile.json().value(QStringLiteral("user")).toObject();
    QCOMPARE(user.value(QStringLiteral("phone")).toString(), mustChangePhone);
    QVERIFY(!user.value(QStringLiteral("name")).toString().isEmpty());

    const DevServer::Reply ended =
        m_server->send("POST", QStringLiteral("/api/v1/auth/logout-other-devices"), {}, headersFor(here));
    QCOMPARE(ended.status, 200);
    // Exactly one, because the account has only the two sessions opened above and the asking one
    // is spared. A session left by an earlier test would raise this number.
    QCOMPARE(ended.json().value(QStringLiteral("revoked_tokens")).toInt(), 1);
    QCOMPARE(sessionStatus(elsewhere), 401);
    QCOMPARE(sessionStatus(here), 200);

    // Everything else still waits for the new password.
    const DevServer::Reply other = m_server->send(
        "GET", management + QStringLiteral("/inventory?") + pharmacyQuery, {}, headersFor(here));
    // 403 and not 401: the session is valid, as the check just above shows, but the account may
    // not go further yet.
    QCOMPARE(other.status, 403);
    QCOMPARE(other.json().value(QStringLiteral("message")).toString(), passwordChangeRequired);
}

void DevServerLimitsTest::passwordChangeEndsTheOtherSessions()
{
    // The account's first session, opened with the temporary password on
    // another computer, and this device's.
    const QString elsewhere = signIn(mustChangePhone);
    const QString here = signIn(mustChangePhone);
    QVERIFY(!elsewhere.isEmpty() && !here.isEmpty());
    const QString ownerSession = signIn(QStringLiteral("07700000001"));
    QVERIFY(!ownerSession.isEmpty());

    const QString newPassword = QStringLiteral("Fresh@2027x");
    const DevServer::Reply changed =
        m_server->send("PUT", QStringLiteral("/api/v1/auth/password"),
                       compact({{QStringLiteral("current_password"), demoPassword},
                                {QStringLiteral("password"), newPassword},
                                {QStringLiteral("password_confirmation"), newPassword}}),
                       headersFor(here));
    QCOMPARE(changed.status, 200);
    // The session that made the change goes on with its old token, so the user need not sign in
    // again.
    QCOMPARE(sessionStatus(here), 200);
    QCOMPARE(sessionStatus(elsewhere), 401);
    // Another account's sessions are not touched.
    QCOMPARE(sessionStatus(ownerSession), 200);
}

void DevServerLimitsTest::offlineCopyFollowsTheRightToSell_data()
{
    QTest::addColumn<QStringList>("permissions");
    QTest::addColumn<int>("status");

    // Either of the first two permissions is enough on its own, while counting stock is not. Each
    // row grants a single permission, so none can hide the effect of another.
    QTest::newRow("may sell only") << QStringList{QStringLiteral("pharmacy.sales")} << 200;
    QTest::newRow("may manage only") << QStringList{QStringLiteral("pharmacy.manage")} << 200;
    QTest::newRow("may count stock only") << QStringList{QStringLiteral("pharmacy.inventory")} << 403;
}

void DevServerLimitsTest::offlineCopyFollowsTheRightToSell()
{
    QFETCH(QStringList, permissions);
    QFETCH(int, status);

    // The token is issued before the permissions are set, so the expected answers hold only if the
    // server judges by the account's rights at the time of the request, not by those it had at
    // sign-in.
    const QString token = m_server->mintToken(QStringLiteral("07700000002"));
    const qint64 userId = m_server->send("GET", QStringLiteral("/api/v1/auth/me"), {}, headersFor(token))
                              .json()
                              .value(QStringLiteral("user"))
                              .toObject()
                              .value(QStringLiteral("id"))
                              .toInteger();
    // A failed sign-in or an answer without a user yields 0, which stops the row before it can
    // update the wrong account.
    QVERIFY(userId > 0);
    // The new list has to replace the old one. The account keeps its permissions from row to row,
    // so if they were merged, the last row would still hold the right to manage and get 200 in
    // place of 403.
    QVERIFY(m_server->updateUser(userId,
                                 {{QStringLiteral("permissions"), QJsonArray::fromStringList(permissions)}}));

    const DevServer::Reply copy = m_server->send("GET",
                                                 management + QStringLiteral("/sync/bootstrap?") +
                                                     pharmacyQuery + QStringLiteral("&device_id=counter-1"),
                                                 {}, headersFor(token));
    QCOMPARE(copy.status, status);
    // A refused copy is checked by its status alone. A granted one must bring both a lease token
    // and stock.
    if (status == 200) {
        const QJsonObject data = copy.json().value(QStringLiteral("data")).toObject();
        QVERIFY(!data.value(QStringLiteral("lease"))
                     .toObject()
                     .value(QStringLiteral("token"))
                     .toString()
                     .isEmpty());
        QVERIFY(!data.value(QStringLiteral("inventory")).toArray().isEmpty());
    }
}

// Runs with an event loop but no display, which the network replies need and a build machine can
// offer. The moc file is included after it because the class with Q_OBJECT is defined in this
// source file, not in a header.
QTEST_GUILESS_MAIN(DevServerLimitsTest)
#include "devserver_limits_test.moc"
