/*
 * Starts one development server for the whole run and checks over HTTP how it hands out offline
 * leases and accepts operations queued on a device. A bootstrap request yields a lease tied to a
 * user, a device and a pharmacy; a push then sends that lease in a header together with an
 * operation carrying a client-made id. The checks read the verdict from the reply and then ask the
 * server for stock, sales or item cards, so a verdict that does not match the stored state fails.
 * Server state outlives a single test, so init must restore the stock and clear armed faults
 * first, and the expected numbers count down from that starting stock. Later sections arm one-off
 * misbehaviour on the server and confirm that it ends after one request.
 */
#include "tests/support/devserver_fixture.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTest>
#include <QUrl>
#include <QUuid>

#include <memory>

using korvi::test::DevServer;

namespace {

// Paracetamol in the first pharmacy: sold by the tablet (unit 10011), the
// strip of 10 (unit 10012) or the box of 20 (unit 10013).
constexpr qint64 itemId = 1001;
// Unit ids follow the pattern item * 10 + n, here 1001 * 10 + 2; stripLine uses the same pattern
// for items other than this one.
constexpr qint64 stripUnitId = 10012;
// Belongs to the second pharmacy, so a sale of it pushed to the first one must be refused and its
// id must not show up in the first one's bootstrap.
constexpr qint64 otherPharmacyItemId = 2001;
// Handed to the server at start and used again as the expected lifetime, so the expiry checks
// follow when this number changes.
constexpr int leaseTtlSeconds = 120;

// Both ids must name the same pharmacy: the server answers 422 when they disagree. There is no
// leading question mark, so callers add it themselves.
const QString pharmacyQuery = QStringLiteral("organization_type=pharmacy&organization_id=1&pharmacy_id=1");
// Keeps its trailing slash because callers append "bootstrap" or a push category such as "sales"
// directly.
const QString syncPath = QStringLiteral("/api/v1/pharmacy/management/sync/");

// Operations are recognised by this id, so a fresh one keeps a new write from being answered as
// the repeat of an earlier one on the shared server.
QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Builds a line that agrees with itself: 3 strips give quantity 3 and base_quantity 30, because a
// strip holds 10 tablets, and at 1000 a strip the sale totals 3000. The snapshot fields state what
// the device believed about the unit when it sold, which the server compares with its own data.
// Tests that need a contradictory line overwrite single fields afterwards.
QJsonObject stripLine(qint64 strips, qint64 item = itemId)
{
    // For any item but the default one the unit id is computed: 2001 gives 20012, and the made-up
    // id -5 gives -48.
    return {{QStringLiteral("inventory_item_id"), item},
            {QStringLiteral("product_unit_id"), item == itemId ? stripUnitId : item * 10 + 2},
            {QStringLiteral("quantity"), strips},
            {QStringLiteral("entered_quantity"), strips},
            {QStringLiteral("factor_to_base_snapshot"), 10},
            {QStringLiteral("base_quantity"), strips * 10},
            {QStringLiteral("unit_price_iqd"), 1000},
            {QStringLiteral("unit_code_snapshot"), QStringLiteral("strip")},
            {QStringLiteral("unit_name_snapshot"), QStringLiteral("شريط")}};
}

// The time of sale is fixed, so tests can compare it exactly and two sales built from the same
// lines differ in nothing but what the server adds.
QJsonObject salePayload(const QJsonArray &lines, const QJsonValue &paymentMethod = QStringLiteral("cash"))
{
    // With no discount the total is simply the sum of the lines.
    QJsonObject payload{{QStringLiteral("items"), lines},
                        {QStringLiteral("discount_iqd"), 0},
                        {QStringLiteral("sold_at"), QStringLiteral("2026-03-01T09:30:00.000Z")},
                        {QStringLiteral("_local_key"), QStringLiteral("local:-1772357400000000")}};
    // Undefined means the key is left out altogether, which is a different case from a blank
    // string that is sent and then refused.
    if (!paymentMethod.isUndefined())
        payload.insert(QStringLiteral("payment_method"), paymentMethod);
    return payload;
}

// Wraps a payload in the envelope a push expects. The id sits here and not in the payload, whereas
// an online write carries it inside its own body.
QJsonObject operation(const QString &id, const QString &type, const QJsonObject &payload)
{
    return {{QStringLiteral("client_operation_id"), id},
            {QStringLiteral("operation_type"), type},
            {QStringLiteral("client_created_at"), QStringLiteral("2026-03-01T09:30:00.000Z")},
            {QStringLiteral("payload"), payload}};
}

// Puts a single operation into the list the endpoint takes. The device id must match the one the
// lease was issued for, otherwise the whole push is refused.
QByteArray pushBody(const QString &deviceId, const QJsonObject &op)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("device_id"), deviceId},
                                     {QStringLiteral("operations"), QJsonArray{op}}})
        .toJson(QJsonDocument::Compact);
}

// Missing levels turn into empty values in Qt's JSON classes, so a reply without results gives an
// empty object. The status comparison in the caller then fails with a readable message and nothing
// crashes.
QJsonObject firstResult(const DevServer::Reply &reply)
{
    return reply.json().value(QStringLiteral("results")).toArray().at(0).toObject();
}

// Takes the sales list as given and counts by id, so sales left by the seed data or by earlier
// tests do not disturb the result.
int countWithOperationId(const QJsonArray &sales, const QString &id)
{
    int count = 0;
    // The comparison adds 1 or 0. A sale made without an operation id reads as an empty string
    // here and so never matches a generated id.
    for (const QJsonValue sale : sales)
        count += sale.toObject().value(QStringLiteral("client_operation_id")).toString() == id;
    return count;
}

} // namespace

// Qt Test calls the private slots by name: initTestCase once at the start, init before each test
// function and each of its data rows. The server and tokens are therefore shared, while faults,
// sync knobs and the main item's stock start afresh.
class DevServerSyncTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    // A slot whose name ends in _data fills a table, and the slot of the same name without the
    // ending runs once per row. The two names must stay in step or the rows are not found.
    void bootstrapIssuesABoundLeaseWithThePharmacyData_data();
    void bootstrapIssuesABoundLeaseWithThePharmacyData();
    void bootstrapRefusals_data();
    void bootstrapRefusals();
    void pushedSaleAppliesOnceAndRepeatsAsDuplicate();
    void pushedAndOnlineSalesLookAlike();
    void leaseChecks_data();
    void leaseChecks();
    void refusedOperationsApplyNothing_data();
    void refusedOperationsApplyNothing();
    void refusedOperationIsJudgedAgainWhenRepeated();
    void inventoryAndProfileOperationsApply();
    void anOperationIdAppliesOnce_data();
    void anOperationIdAppliesOnce();
    void droppedConnectionsNeverApplyTwice_data();
    void droppedConnectionsNeverApplyTwice();
    void pushKnobsReplaceTheAnswerOnce_data();
    void pushKnobsReplaceTheAnswerOnce();
    void bootstrapKnobsBendTheNextLease();
    void badKnobsAreRefused_data();
    void badKnobsAreRefused();

private:
    // A null device id or an empty token leaves that part out of the request, which is how the
    // refusal rows ask for a missing value.
    DevServer::Reply bootstrap(const QString &token, const QString &deviceId,
                               const QString &query = pharmacyQuery);
    // The lease token of a fresh bootstrap for the staff member on this device.
    QString leaseFor(const QString &deviceId);
    // A null lease sends no lease header at all, while blanks are sent as they are. An empty token
    // falls back to the staff member's.
    DevServer::Reply push(const QString &category, const QByteArray &lease, const QByteArray &body,
                          const QString &token = {}, const QString &query = pharmacyQuery);

    // What one write came to, online or pushed.
    struct WriteAnswer
    {
        // "applied", "duplicate", "conflict" or "failed" (online: applied
        // for a 2xx answer, conflict for 409, failed otherwise).
        QString status;
        // For a pushed write this is the status inside the operation's own result, since the
        // surrounding answer is 200 even for a refusal; for an online write it is the status of
        // the reply itself.
        int httpStatus = 0;
        // Stays 0 when the answer names no record, as a refused write may do.
        qint64 recordId = 0;
    };
    // A write of `type` under the operation id, online or through the push
    // (`lease` set); `value` is the text a set-type write sets.
    WriteAnswer writeOf(const QString &type, const QString &id, const QString &value, const QString &lease);
    // What a write of `type` changes, as text: the stock it moves, the items
    // of the barcode it creates, the shelf or the manager's name it sets.
    QString effectOf(const QString &type, const QString &barcode);

    // Created in initTestCase and kept until the test object goes away, so the tests work against
    // one process and one set of data.
    std::unique_ptr<DevServer> m_server;
    // Used for nearly all requests. This user belongs to the first pharmacy and is turned away
    // with 403 from the second.
    QString m_staffToken;
    // Needed where a lease must come from another user or from the second pharmacy, which the
    // staff member cannot enter.
    QString m_ownerToken;
};

// A failure here makes Qt Test skip the test functions, so they may rely on a running server and
// on two usable tokens without checking again.
void DevServerSyncTest::initTestCase()
{
    // The demo seed supplies the two pharmacies and the item ids the constants refer to; the short
    // lifetime is passed on the command line as a number of seconds.
    m_server = std::make_unique<DevServer>(
        DevServer::Seed::Demo, QStringList{QStringLiteral("--lease-ttl"), QString::number(leaseTtlSeconds)});
    QVERIFY2(m_server->isReady(), qPrintable(m_server->errorString()));
    m_staffToken = m_server->mintToken(QStringLiteral("07700000002"));
    m_ownerToken = m_server->mintToken(QStringLiteral("07700000001"));
    QVERIFY(!m_staffToken.isEmpty() && !m_ownerToken.isEmpty());
}

// Runs before every data row as well, so a fault or knob that one row left armed cannot hit the
// next one. The stock of 500 tablets equals 50 strips, and the expected values below, such as 470
// after 3 strips, are counted from it.
void DevServerSyncTest::init()
{
    QVERIFY(m_server->clearFaults());
    QVERIFY(m_server->clearSync());
    // Resets just this one item. Tests that touch another item read that item's stock themselves.
    QVERIFY(m_server->setStock(itemId, 500));
}

DevServer::Reply DevServerSyncTest::bootstrap(const QString &token, const QString &deviceId,
                                              const QString &query)
{
    QString target = syncPath + QStringLiteral("bootstrap?") + query;
    // Tests for null and not for empty, because "  " must still reach the server, encoded as
    // %20%20, to show that a blank id is refused just like a missing one.
    if (!deviceId.isNull())
        target += QStringLiteral("&device_id=") + QString::fromLatin1(QUrl::toPercentEncoding(deviceId));
    QList<std::pair<QByteArray, QByteArray>> headers{{"Accept", "application/json"}};
    // Leaving the header out, instead of sending an empty bearer value, is what the row expecting
    // 401 relies on.
    if (!token.isEmpty())
        headers.append({"Authorization", "Bearer " + token.toUtf8()});
    return m_server->send("GET", target, {}, headers);
}

// Each call performs a new bootstrap and so obtains its own lease. If the bootstrap is refused the
// result is an empty string, which callers that depend on the lease have to check for.
QString DevServerSyncTest::leaseFor(const QString &deviceId)
{
    const DevServer::Reply reply = bootstrap(m_staffToken, deviceId);
    return reply.json()
        .value(QStringLiteral("data"))
        .toObject()
        .value(QStringLiteral("lease"))
        .toObject()
        .value(QStringLiteral("token"))
        .toString();
}

// Sends the body exactly as given, so a test can repeat the same bytes to act like a device that
// never saw the first answer.
DevServer::Reply DevServerSyncTest::push(const QString &category, const QByteArray &lease,
                                         const QByteArray &body, const QString &token, const QString &query)
{
    QList<std::pair<QByteArray, QByteArray>> headers{
        {"Accept", "application/json"},
        {"Authorization", "Bearer " + (token.isEmpty() ? m_staffToken : token).toUtf8()},
        {"Content-Type", "application/json"}};
    // An empty but non-null value would still be sent. The missing header and the blank header are
    // separate rows in leaseChecks_data.
    if (!lease.isNull())
        headers.append({"X-Korvi-Offline-Lease", lease});
    // The category becomes the last part of the path, for example sync/sales, and decides which
    // operation types are accepted.
    return m_server->send("POST", syncPath + category + u'?' + query, body, headers);
}

// The device id may travel in two ways and both must lead to the same answer, so the rows differ
// in the method alone.
void DevServerSyncTest::bootstrapIssuesABoundLeaseWithThePharmacyData_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::newRow("GET with the device in the query") << QByteArray("GET");
    QTest::newRow("POST with the device in the body") << QByteArray("POST");
}

// Looks at the lease first and then at the data that comes with it: the items, sales, profile and
// the two summaries have to agree with each other.
void DevServerSyncTest::bootstrapIssuesABoundLeaseWithThePharmacyData()
{
    QFETCH(QByteArray, method);
    // Taken before the request, so that the expiry can be held between two clock readings without
    // knowing when the server created the lease.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const QList<std::pair<QByteArray, QByteArray>> headers{
        {"Authorization", "Bearer " + m_staffToken.toUtf8()}, {"Content-Type", "application/json"}};
    // The GET goes through the helper, which puts the device id in the query. The POST is written
    // out by hand because its device id belongs in the JSON body and must not appear in the query.
    const DevServer::Reply reply =
        method == "GET" ? bootstrap(m_staffToken, QStringLiteral("device-a"))
                        : m_server->send("POST", syncPath + QStringLiteral("bootstrap?") + pharmacyQuery,
                                         "{\"device_id\":\"device-a\"}", headers);
    QCOMPARE(reply.status, 200);
    const QJsonObject data = reply.json().value(QStringLiteral("data")).toObject();

    const QJsonObject lease = data.value(QStringLiteral("lease")).toObject();
    QVERIFY(lease.value(QStringLiteral("token")).toString().size() >= 40);
    // Compares the whole object, so an additional key would fail too. The extra parentheses keep
    // the commas inside the braces from splitting the macro's arguments.
    QCOMPARE(lease.value(QStringLiteral("tenant")).toObject(),
             (QJsonObject{{QStringLiteral("type"), QStringLiteral("pharmacy")}, {QStringLiteral("id"), 1}}));
    // The TTL comes from --lease-ttl.
    const QDateTime expires =
        QDateTime::fromString(lease.value(QStringLiteral("expires_at")).toString(), Qt::ISODateWithMs);
    // A text without a zone mark would be parsed as local time and could pass or fail depending on
    // where the test runs, so the UTC form is demanded.
    QVERIFY(expires.isValid() && expires.timeSpec() == Qt::UTC);
    // One second of slack on either side allows for rounding: with 120 seconds the expiry must lie
    // between 119 seconds after the first clock reading and 121 seconds after the second.
    QVERIFY(expires >= before.addSecs(leaseTtlSeconds - 1));
    QVERIFY(expires <= QDateTime::currentDateTimeUtc().addSecs(leaseTtlSeconds + 1));
    QVERIFY(lease.value(QStringLiteral("modules")).toArray().contains(QStringLiteral("sales")));
    // JSON numbers are doubles in Qt. Checking the type shows that the field is there, whereas
    // toInt would turn a missing one into 0.
    QVERIFY(lease.value(QStringLiteral("revocation_epoch")).isDouble());

    // This pharmacy's items, all of them, and none of the other pharmacy's.
    const QJsonArray inventory = data.value(QStringLiteral("inventory")).toArray();
    QSet<qint64> ids;
    for (const QJsonValue item : inventory)
        ids.insert(item.toObject().value(QStringLiteral("id")).toInteger());
    // The first pharmacy's seeded ids run from 1001 to 1032 and the second's lie 1000 higher, so
    // one loop checks that 1001 is present and 2001 absent, and so on. Other ids are tolerated,
    // since tests may have created items.
    for (qint64 id = 1001; id <= 1032; ++id) {
        QVERIFY2(ids.contains(id), qPrintable(QString::number(id)));
        QVERIFY(!ids.contains(id + 1000));
    }
    const QJsonArray sales = data.value(QStringLiteral("sales")).toArray();
    // Without this the loop below would pass on an empty list and prove nothing.
    QVERIFY(!sales.isEmpty());
    for (const QJsonValue sale : sales)
        QVERIFY(sale.toObject().value(QStringLiteral("items")).isArray());
    QCOMPARE(data.value(QStringLiteral("profile")).toObject().value(QStringLiteral("name_ar")).toString(),
             QStringLiteral("صيدلية الشفاء"));
    // Compared with the list in the same answer and not with a fixed number, because other tests
    // add items to the shared server.
    QCOMPARE(data.value(QStringLiteral("dashboard"))
                 .toObject()
                 .value(QStringLiteral("inventory"))
                 .toObject()
                 .value(QStringLiteral("items_count"))
                 .toInt(),
             inventory.size());
    // The sales report follows the same rule: its count must equal the number of sales delivered
    // beside it.
    QCOMPARE(data.value(QStringLiteral("reports"))
                 .toObject()
                 .value(QStringLiteral("sales"))
                 .toObject()
                 .value(QStringLiteral("count"))
                 .toInt(),
             sales.size());
}

// Each row breaks one condition and keeps the others valid, so the status can be traced to that
// condition.
void DevServerSyncTest::bootstrapRefusals_data()
{
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("deviceId");
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("status");

    // A null string makes the helper drop the parameter; the next row sends two blanks and expects
    // the same 422.
    QTest::newRow("no device id") << QStringLiteral("07700000002") << QString() << pharmacyQuery << 422;
    QTest::newRow("blank device id") << QStringLiteral("07700000002") << QStringLiteral("  ") << pharmacyQuery
                                     << 422;
    // The ids agree with each other here, so the request is well formed and fails on membership,
    // hence 403.
    QTest::newRow("not a member of that pharmacy")
        << QStringLiteral("07700000002") << QStringLiteral("d")
        << QStringLiteral("organization_type=pharmacy&organization_id=2&pharmacy_id=2") << 403;
    // Contradictory ids count as a malformed request and give 422, even though the user has no
    // access to pharmacy 2 either.
    QTest::newRow("ids that disagree")
        << QStringLiteral("07700000002") << QStringLiteral("d")
        << QStringLiteral("organization_type=pharmacy&organization_id=1&pharmacy_id=2") << 422;
    QTest::newRow("no token") << QString() << QStringLiteral("d") << pharmacyQuery << 401;
}

void DevServerSyncTest::bootstrapRefusals()
{
    QFETCH(QString, phone);
    QFETCH(QString, deviceId);
    QFETCH(QString, query);
    QFETCH(int, status);
    // An empty phone stands for a caller who is not signed in, so no token is minted and the
    // request goes out without one.
    const QString token = phone.isEmpty() ? QString() : m_server->mintToken(phone);
    const DevServer::Reply reply = bootstrap(token, deviceId, query);
    QCOMPARE(reply.status, status);
    // A refusal must not hand over any part of the data, the lease included, and must give a
    // message that can be shown.
    QVERIFY(!reply.json().contains(QStringLiteral("data")));
    QVERIFY(!reply.json().value(QStringLiteral("message")).toString().isEmpty());
}

// Follows one sale through its first push, an identical repeat and a repeat from a second device.
// Stock, record id and number of sales are checked so that a second application would show in at
// least one of them.
void DevServerSyncTest::pushedSaleAppliesOnceAndRepeatsAsDuplicate()
{
    const QString lease = leaseFor(QStringLiteral("device-a"));
    const QString id = newId();
    // Built once and sent twice, so the repeat is byte for byte the same request.
    const QByteArray body = pushBody(QStringLiteral("device-a"), operation(id, QStringLiteral("sale.create"),
                                                                           salePayload({stripLine(3)})));

    const DevServer::Reply first = push(QStringLiteral("sales"), lease.toUtf8(), body);
    QCOMPARE(first.status, 200);
    const QJsonObject applied = firstResult(first);
    QCOMPARE(applied.value(QStringLiteral("client_operation_id")).toString(), id);
    QCOMPARE(applied.value(QStringLiteral("status")).toString(), QStringLiteral("applied"));
    // The single operation reports 201 as an online sale would, although the push that carries it
    // answers 200.
    QCOMPARE(applied.value(QStringLiteral("http_status")).toInt(), 201);
    const QJsonObject sale = applied.value(QStringLiteral("data")).toObject();
    QCOMPARE(sale.value(QStringLiteral("client_operation_id")).toString(), id);
    // 3 strips at 1000 make 3000, and a cash sale counts as paid in full.
    QCOMPARE(sale.value(QStringLiteral("total_iqd")).toInteger(), 3000);
    QCOMPARE(sale.value(QStringLiteral("paid_iqd")).toInteger(), 3000);
    // The device's own time of sale is kept.
    QCOMPARE(sale.value(QStringLiteral("sold_at")).toString(), QStringLiteral("2026-03-01T09:30:00.000Z"));
    // 500 tablets less 3 strips of 10 leaves 470.
    QCOMPARE(m_server->stockOf(itemId), qint64(470));

    // The lease is not used up by a push; the same one serves again until it expires.
    const DevServer::Reply repeat = push(QStringLiteral("sales"), lease.toUtf8(), body);
    QCOMPARE(repeat.status, 200);
    const QJsonObject duplicate = firstResult(repeat);
    QCOMPARE(duplicate.value(QStringLiteral("status")).toString(), QStringLiteral("duplicate"));
    QCOMPARE(duplicate.value(QStringLiteral("client_operation_id")).toString(), id);
    // The repeat must point to the sale already stored, so that a device which lost the first
    // answer can still link its local sale to the right record.
    QCOMPARE(duplicate.value(QStringLiteral("data")).toObject().value(QStringLiteral("id")),
             sale.value(QStringLiteral("id")));
    QCOMPARE(m_server->stockOf(itemId), qint64(470));
    // Stock alone would not reveal a second sale record that moved no goods, so the records are
    // counted as well.
    QCOMPARE(countWithOperationId(m_server->serverSales(1), id), 1);

    // Idempotency is per pharmacy and operation id: another device of the
    // same pharmacy repeating the id is still a repeat.
    const QString otherLease = leaseFor(QStringLiteral("device-b"));
    // The body has to name device-b because the lease in use was issued to it; naming device-a
    // would end in a lease refusal before the operation is looked at.
    const QByteArray fromOtherDevice =
        pushBody(QStringLiteral("device-b"),
                 operation(id, QStringLiteral("sale.create"), salePayload({stripLine(3)})));
    QCOMPARE(firstResult(push(QStringLiteral("sales"), otherLease.toUtf8(), fromOtherDevice))
                 .value(QStringLiteral("status"))
                 .toString(),
             QStringLiteral("duplicate"));
    QCOMPARE(m_server->stockOf(itemId), qint64(470));
}

// Makes the same sale by both routes and compares what the ordinary sales list shows, so that
// readers of the list need no special case for pushed sales.
void DevServerSyncTest::pushedAndOnlineSalesLookAlike()
{
    const QString lease = leaseFor(QStringLiteral("device-a"));
    const QString id = newId();
    const QJsonObject payload = salePayload({stripLine(1)});
    QCOMPARE(firstResult(push(QStringLiteral("sales"), lease.toUtf8(),
                              pushBody(QStringLiteral("device-a"),
                                       operation(id, QStringLiteral("sale.create"), payload))))
                 .value(QStringLiteral("status"))
                 .toString(),
             QStringLiteral("applied"));

    QJsonObject onlineBody = payload;
    // The device's local key belongs to the queued form of the sale and is not part of an online
    // request.
    onlineBody.remove(QStringLiteral("_local_key"));
    const DevServer::Reply online = m_server->send(
        "POST", QStringLiteral("/api/v1/pharmacy/management/sales?") + pharmacyQuery,
        QJsonDocument(onlineBody).toJson(QJsonDocument::Compact),
        {{"Authorization", "Bearer " + m_staffToken.toUtf8()}, {"Content-Type", "application/json"}});
    QCOMPARE(online.status, 201);
    // Two sales of one strip each: 500 - 10 - 10 = 480, so both routes moved stock alike.
    QCOMPARE(m_server->stockOf(itemId), qint64(480));

    const DevServer::Reply list =
        m_server->send("GET", QStringLiteral("/api/v1/pharmacy/management/sales?") + pharmacyQuery, {},
                       {{"Authorization", "Bearer " + m_staffToken.toUtf8()}});
    QJsonObject pushed;
    QJsonObject direct;
    // The online sale carried no operation id, so it is looked up by the record id from its
    // answer, while the pushed one is found by its operation id.
    const qint64 onlineId =
        online.json().value(QStringLiteral("data")).toObject().value(QStringLiteral("id")).toInteger();
    for (const QJsonValue value : list.json().value(QStringLiteral("data")).toArray()) {
        const QJsonObject sale = value.toObject();
        if (sale.value(QStringLiteral("client_operation_id")).toString() == id)
            pushed = sale;
        if (sale.value(QStringLiteral("id")).toInteger() == onlineId)
            direct = sale;
    }
    // Two sales that were not found would be equal empty objects and slip through the comparisons
    // below.
    QVERIFY(!pushed.isEmpty() && !direct.isEmpty());
    // QJsonObject returns its keys sorted, so this compares which fields exist and not their
    // order.
    QCOMPARE(pushed.keys(), direct.keys());
    // Record id and operation id differ by nature, so the comparison is limited to fields the two
    // sales must share.
    for (const QString &key :
         {QStringLiteral("items"), QStringLiteral("total_iqd"), QStringLiteral("payment_method"),
          QStringLiteral("status"), QStringLiteral("sold_at")})
        QCOMPARE(pushed.value(key), direct.value(key));
    // A missing key would read as undefined and fail this check; the field has to be present with
    // the value null.
    QVERIFY(direct.value(QStringLiteral("client_operation_id")).isNull());
}

// The code tells a device what is wrong: no usable header gives the REQUIRED code, while a lease
// that is unknown, bound elsewhere or expired gives the INVALID code.
void DevServerSyncTest::leaseChecks_data()
{
    QTest::addColumn<QString>("lease");
    QTest::addColumn<QString>("code");

    // LEASE stands for a fresh lease of the staff member on device-a.
    QTest::newRow("no lease header") << QString() << QStringLiteral("OFFLINE_LEASE_REQUIRED");
    QTest::newRow("blank lease header") << QStringLiteral("   ") << QStringLiteral("OFFLINE_LEASE_REQUIRED");
    QTest::newRow("unknown lease") << QStringLiteral("kol_not-a-lease")
                                   << QStringLiteral("OFFLINE_LEASE_INVALID");
    // Words in capitals in the lease column are not sent as they stand; leaseChecks replaces them
    // with a real lease obtained for that case.
    QTest::newRow("lease of another device")
        << QStringLiteral("OTHER_DEVICE") << QStringLiteral("OFFLINE_LEASE_INVALID");
    QTest::newRow("lease of another user")
        << QStringLiteral("OTHER_USER") << QStringLiteral("OFFLINE_LEASE_INVALID");
    QTest::newRow("lease of another pharmacy")
        << QStringLiteral("OTHER_PHARMACY") << QStringLiteral("OFFLINE_LEASE_INVALID");
    QTest::newRow("expired lease") << QStringLiteral("EXPIRED") << QStringLiteral("OFFLINE_LEASE_INVALID");
}

// Prepares a lease that fails in one respect, pushes a valid sale with it and expects the entire
// request to be turned down with nothing sold.
void DevServerSyncTest::leaseChecks()
{
    QFETCH(QString, lease);
    QFETCH(QString, code);

    // Keeps the difference between null and blank, which push turns into no header and a blank
    // header.
    QByteArray header = lease.isNull() ? QByteArray() : lease.toUtf8();
    if (lease == u"OTHER_DEVICE") {
        // A genuine lease of the same user, but the push below names device-a, so the device is
        // the part that does not fit.
        header = leaseFor(QStringLiteral("device-b")).toUtf8();
    } else if (lease == u"OTHER_USER" || lease == u"OTHER_PHARMACY") {
        // The owner belongs to both pharmacies; the staff member only to the first.
        const QString query =
            lease == u"OTHER_USER"
                ? pharmacyQuery
                : QStringLiteral("organization_type=pharmacy&organization_id=2&pharmacy_id=2");
        // Asks for device-a, the same device as the push, which leaves the user or the pharmacy as
        // the sole mismatch.
        const DevServer::Reply owned = bootstrap(m_ownerToken, QStringLiteral("device-a"), query);
        header = owned.json()
                     .value(QStringLiteral("data"))
                     .toObject()
                     .value(QStringLiteral("lease"))
                     .toObject()
                     .value(QStringLiteral("token"))
                     .toString()
                     .toUtf8();
        // If the owner's bootstrap failed, the row would push an empty header and no longer test a
        // foreign lease.
        QVERIFY(!header.isEmpty());
    } else if (lease == u"EXPIRED") {
        header = leaseFor(QStringLiteral("device-a")).toUtf8();
        // Ends the lease at once so the test need not wait out its 120 seconds; it must come after
        // the lease was issued.
        QVERIFY(m_server->expireLeases());
    }
    // The other-pharmacy row pushes as the owner, who may work in the first
    // pharmacy, with the lease the owner got for the second.
    const QString token = lease == u"OTHER_PHARMACY" ? m_ownerToken : m_staffToken;

    const QString id = newId();
    const DevServer::Reply reply =
        push(QStringLiteral("sales"), header,
             pushBody(QStringLiteral("device-a"),
                      operation(id, QStringLiteral("sale.create"), salePayload({stripLine(1)}))),
             token);
    // A lease problem rejects the push as a whole, with the code at the top level and no results
    // list. Faults in a single operation come back as a result inside a 200 answer.
    QCOMPARE(reply.status, 403);
    const QJsonObject body = reply.json();
    QCOMPARE(body.value(QStringLiteral("code")).toString(), code);
    QVERIFY(!body.value(QStringLiteral("message")).toString().isEmpty());
    QVERIFY(!body.contains(QStringLiteral("results")));
    // The sale itself was valid for 10 tablets, so unchanged stock shows that the lease is checked
    // before anything is applied.
    QCOMPARE(m_server->stockOf(itemId), qint64(500));
    QCOMPARE(countWithOperationId(m_server->serverSales(), id), 0);
}

// The two verdicts differ in cause: conflict means the operation does not fit the server's current
// data, failed means the operation itself is not acceptable. The status column repeats this as 409
// or 404 against 422.
void DevServerSyncTest::refusedOperationsApplyNothing_data()
{
    QTest::addColumn<QString>("category");
    QTest::addColumn<QJsonObject>("op");
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("httpStatus");

    // Runs while the table is filled, so each row holds an operation with its own id.
    const auto sale = [](const QJsonObject &payload) {
        return operation(newId(), QStringLiteral("sale.create"), payload);
    };
    // 51 strips are 510 tablets, one strip more than the 500 in stock.
    QTest::newRow("more than the stock")
        << QStringLiteral("sales") << sale(salePayload({stripLine(51)})) << QStringLiteral("conflict") << 409;
    // Each line would fit alone, 300 and 210 tablets, but together they need 510. This fails if
    // lines are checked one by one against the untouched stock.
    QTest::newRow("two lines that together exceed the stock")
        << QStringLiteral("sales") << sale(salePayload({stripLine(30), stripLine(21)}))
        << QStringLiteral("conflict") << 409;
    // The undefined value travels to salePayload, which then omits the key.
    QTest::newRow("no payment method")
        << QStringLiteral("sales") << sale(salePayload({stripLine(1)}, QJsonValue(QJsonValue::Undefined)))
        << QStringLiteral("failed") << 422;
    QTest::newRow("blank payment method")
        << QStringLiteral("sales") << sale(salePayload({stripLine(1)}, QStringLiteral(" ")))
        << QStringLiteral("failed") << 422;
    QTest::newRow("unknown payment method")
        << QStringLiteral("sales") << sale(salePayload({stripLine(1)}, QStringLiteral("barter")))
        << QStringLiteral("failed") << 422;
    QTest::newRow("credit without a customer")
        << QStringLiteral("sales") << sale(salePayload({stripLine(1)}, QStringLiteral("credit")))
        << QStringLiteral("failed") << 422;
    // The line is built consistently with unit 20012, so what is wrong is the item's pharmacy and
    // not its arithmetic.
    QTest::newRow("another pharmacy's item")
        << QStringLiteral("sales") << sale(salePayload({stripLine(1, otherPharmacyItemId)}))
        << QStringLiteral("conflict") << 409;
    // Two strips are 20 tablets; claiming 2 contradicts the line's own factor of 10, and that is a
    // faulty request whatever the server holds.
    QJsonObject wrongBase = stripLine(2);
    wrongBase.insert(QStringLiteral("base_quantity"), 2);
    QTest::newRow("base quantity that does not match")
        << QStringLiteral("sales") << sale(salePayload({wrongBase})) << QStringLiteral("failed") << 422;
    // Here the line is consistent in itself, 2 * 12 = 24, but the server's strip holds 10. The
    // device worked from different unit data, so the outcome is a conflict.
    QJsonObject changedUnit = stripLine(2);
    changedUnit.insert(QStringLiteral("factor_to_base_snapshot"), 12);
    changedUnit.insert(QStringLiteral("base_quantity"), 24);
    QTest::newRow("unit redefined on the server")
        << QStringLiteral("sales") << sale(salePayload({changedUnit})) << QStringLiteral("conflict") << 409;
    // The negative id can match no server record, and the verdict is failed where an item of the
    // other pharmacy gives a conflict.
    QTest::newRow("item created offline, never synced")
        << QStringLiteral("sales") << sale(salePayload({stripLine(1, -5)})) << QStringLiteral("failed")
        << 422;
    // The category in the path limits the operation types, so an inventory operation sent to the
    // sales path is refused whatever its content.
    QTest::newRow("operation of another path")
        << QStringLiteral("sales")
        << operation(newId(), QStringLiteral("inventory.create"),
                     {{QStringLiteral("product_name"), QStringLiteral("x")}})
        << QStringLiteral("failed") << 422;
    // One tablet more than the 500 in stock, which would leave -1.
    QTest::newRow("stock adjusted below zero")
        << QStringLiteral("inventory")
        << operation(newId(), QStringLiteral("inventory.adjust_stock"),
                     {{QStringLiteral("server_id"), itemId},
                      {QStringLiteral("data"),
                       QJsonObject{{QStringLiteral("quantity_delta"), -501},
                                   {QStringLiteral("movement_type"), QStringLiteral("waste")}}}})
        << QStringLiteral("conflict") << 409;
    // Still a conflict by status, but with 404 as its number, so the two columns have to be
    // checked separately.
    QTest::newRow("edit of an item the server lacks")
        << QStringLiteral("inventory")
        << operation(newId(), QStringLiteral("inventory.update"),
                     {{QStringLiteral("server_id"), 999999},
                      {QStringLiteral("data"), QJsonObject{{QStringLiteral("notes"), QStringLiteral("x")}}}})
        << QStringLiteral("conflict") << 404;
    QTest::newRow("new item without a name")
        << QStringLiteral("inventory")
        << operation(newId(), QStringLiteral("inventory.create"),
                     {{QStringLiteral("product_name"), QStringLiteral(" ")}})
        << QStringLiteral("failed") << 422;
    QTest::newRow("profile without a name")
        << QStringLiteral("profile")
        << operation(newId(), QStringLiteral("profile.update"), {{QStringLiteral("name_ar"), QString()}})
        << QStringLiteral("failed") << 422;
}

// Pushes the row's operation under a valid lease, so a refusal can come from the operation alone,
// and then looks for traces in stock, operation log and item cards.
void DevServerSyncTest::refusedOperationsApplyNothing()
{
    QFETCH(QString, category);
    QFETCH(QJsonObject, op);
    QFETCH(QString, status);
    QFETCH(int, httpStatus);

    // Counted beforehand because the log may already hold operations from other tests; what
    // matters is that it does not grow.
    const qint64 appliedBefore = m_server->appliedOperations().size();
    const QString lease = leaseFor(QStringLiteral("device-a"));
    const DevServer::Reply reply = push(category, lease.toUtf8(), pushBody(QStringLiteral("device-a"), op));
    // Per-operation verdicts arrive in a successful answer.
    QCOMPARE(reply.status, 200);
    const QJsonObject result = firstResult(reply);
    // A device matches results to its queue by this id, so refusals must echo it as well.
    QCOMPARE(result.value(QStringLiteral("client_operation_id")).toString(),
             op.value(QStringLiteral("client_operation_id")).toString());
    QCOMPARE(result.value(QStringLiteral("status")).toString(), status);
    QCOMPARE(result.value(QStringLiteral("http_status")).toInt(), httpStatus);
    QVERIFY(!result.value(QStringLiteral("message")).toString().isEmpty());

    QCOMPARE(m_server->stockOf(itemId), qint64(500));
    // Covers the rows whose effect would not show in the main item's stock, such as the nameless
    // item or the profile edit.
    QCOMPARE(m_server->appliedOperations().size(), appliedBefore);
    // An edit of an unknown item must not create it.
    QCOMPARE(m_server->serverItem(999999), QJsonObject());
}

void DevServerSyncTest::refusedOperationIsJudgedAgainWhenRepeated()
{
    // A conflict left nothing behind, so the same operation may apply once
    // the server's state allows it; only applied operations are remembered.
    QVERIFY(m_server->setStock(itemId, 10));
    const QString lease = leaseFor(QStringLiteral("device-a"));
    // Two strips need 20 tablets while 10 are in stock, so the first push must end in a conflict.
    const QByteArray body =
        pushBody(QStringLiteral("device-a"),
                 operation(newId(), QStringLiteral("sale.create"), salePayload({stripLine(2)})));
    QCOMPARE(firstResult(push(QStringLiteral("sales"), lease.toUtf8(), body))
                 .value(QStringLiteral("status"))
                 .toString(),
             QStringLiteral("conflict"));
    // Exactly enough for the sale: the same body now applies and brings the stock to 0, which also
    // shows that selling the last tablet is allowed.
    QVERIFY(m_server->setStock(itemId, 20));
    QCOMPARE(firstResult(push(QStringLiteral("sales"), lease.toUtf8(), body))
                 .value(QStringLiteral("status"))
                 .toString(),
             QStringLiteral("applied"));
    QCOMPARE(m_server->stockOf(itemId), qint64(0));
    // With no stock left, judging the sale afresh would give a conflict. The duplicate verdict
    // shows that a known id is recognised before the stock is looked at.
    QCOMPARE(firstResult(push(QStringLiteral("sales"), lease.toUtf8(), body))
                 .value(QStringLiteral("status"))
                 .toString(),
             QStringLiteral("duplicate"));
}

// Takes a newly created item through an edit and a stock movement and then edits the profile.
// Later steps need the server id returned by the first, so their order is fixed.
void DevServerSyncTest::inventoryAndProfileOperationsApply()
{
    const QString lease = leaseFor(QStringLiteral("device-a"));
    // Sends everything under one lease, which covers inventory and profile pushes as well as
    // sales.
    const auto send = [&](const QString &category, const QJsonObject &op) {
        return firstResult(push(category, lease.toUtf8(), pushBody(QStringLiteral("device-a"), op)));
    };

    const QJsonObject created =
        send(QStringLiteral("inventory"),
             operation(newId(), QStringLiteral("inventory.create"),
                       {{QStringLiteral("product_name"), QStringLiteral("مرهم زنك")},
                        {QStringLiteral("barcode"), QStringLiteral("6290000000017")},
                        {QStringLiteral("stock_quantity"), 12},
                        {QStringLiteral("sale_price_iqd"), 1500},
                        {QStringLiteral("_local_key"), QStringLiteral("local:-1772357400000001")}}));
    QCOMPARE(created.value(QStringLiteral("status")).toString(), QStringLiteral("applied"));
    // The result names the server's id for the new item; the device needs it because later edits
    // refer to the item by that id.
    const qint64 newItem = created.value(QStringLiteral("server_id")).toInteger();
    QCOMPARE(m_server->stockOf(newItem), qint64(12));
    const QJsonObject card = m_server->serverItem(newItem);
    QCOMPARE(card.value(QStringLiteral("product_name")).toString(), QStringLiteral("مرهم زنك"));
    // The operation listed no units, yet the card must have one so the item can be sold.
    QCOMPARE(card.value(QStringLiteral("sale_units")).toArray().size(), 1);

    // Mixes an allowed change with a stock_quantity of 999. The edit as a whole still counts as
    // applied, but the stock must stay at 12.
    const QJsonObject edited =
        send(QStringLiteral("inventory"),
             operation(newId(), QStringLiteral("inventory.update"),
                       {{QStringLiteral("server_id"), newItem},
                        {QStringLiteral("data"),
                         QJsonObject{{QStringLiteral("shelf_location"), QStringLiteral("C-4")},
                                     {QStringLiteral("stock_quantity"), 999}}}}));
    QCOMPARE(edited.value(QStringLiteral("status")).toString(), QStringLiteral("applied"));
    QCOMPARE(m_server->serverItem(newItem).value(QStringLiteral("shelf_location")).toString(),
             QStringLiteral("C-4"));
    // Stock changes only through movements.
    QCOMPARE(m_server->stockOf(newItem), qint64(12));

    // Kept in a variable because it is pushed twice under the same id.
    const QJsonObject adjustment = operation(
        newId(), QStringLiteral("inventory.adjust_stock"),
        {{QStringLiteral("server_id"), newItem},
         {QStringLiteral("data"), QJsonObject{{QStringLiteral("quantity_delta"), -4},
                                              {QStringLiteral("movement_type"), QStringLiteral("waste")}}}});
    QCOMPARE(send(QStringLiteral("inventory"), adjustment).value(QStringLiteral("status")).toString(),
             QStringLiteral("applied"));
    QCOMPARE(send(QStringLiteral("inventory"), adjustment).value(QStringLiteral("status")).toString(),
             QStringLiteral("duplicate"));
    // 12 - 4 = 8; applying the repeat as well would have left 4.
    QCOMPARE(m_server->stockOf(newItem), qint64(8));

    const QJsonObject profile = send(
        QStringLiteral("profile"), operation(newId(), QStringLiteral("profile.update"),
                                             {{QStringLiteral("manager_name"), QStringLiteral("زينب علي")}}));
    QCOMPARE(profile.value(QStringLiteral("status")).toString(), QStringLiteral("applied"));
    // Reads the profile back through the ordinary online endpoint, so the change is seen where
    // other clients would see it.
    const DevServer::Reply read =
        m_server->send("GET", QStringLiteral("/api/v1/pharmacy/management/profile?") + pharmacyQuery, {},
                       {{"Authorization", "Bearer " + m_staffToken.toUtf8()}});
    const QJsonObject stored = read.json().value(QStringLiteral("data")).toObject();
    QCOMPARE(stored.value(QStringLiteral("manager_name")).toString(), QStringLiteral("زينب علي"));
    // Fields the edit did not name stay.
    QCOMPARE(stored.value(QStringLiteral("name_ar")).toString(), QStringLiteral("صيدلية الشفاء"));
}

// Describes each kind of write in both forms, payload for the push and method, path and body for
// the online call, and then sends one of them. Both outcomes are reduced to the same few fields,
// so a test can treat the two routes alike.
DevServerSyncTest::WriteAnswer DevServerSyncTest::writeOf(const QString &type, const QString &id,
                                                          const QString &value, const QString &lease)
{
    QString category;
    QJsonObject payload;
    QByteArray method = "POST";
    QString path;
    QJsonObject body;
    if (type == u"sale.create") {
        category = QStringLiteral("sales");
        // The sale takes one strip, 10 tablets, and leaves value unused, as the stock adjustment
        // does.
        payload = salePayload({stripLine(1)});
        path = QStringLiteral("/sales");
        body = payload;
        body.remove(QStringLiteral("_local_key"));
    } else if (type == u"inventory.create") {
        // Here value serves as the barcode, by which effectOf later counts the created items.
        category = QStringLiteral("inventory");
        payload = QJsonObject{{QStringLiteral("product_name"), QString(QStringLiteral("مرهم ") + value)},
                   {QStringLiteral("barcode"), value},
                   {QStringLiteral("stock_quantity"), 2},
                   {QStringLiteral("sale_price_iqd"), 1500}};
        path = QStringLiteral("/inventory");
        body = payload;
    } else if (type == u"inventory.update" || type == u"inventory.adjust_stock") {
        category = QStringLiteral("inventory");
        // The change itself is the same for both routes. A push wraps it together with the item's
        // id, while an online call has the id in the path and sends the change alone.
        const QJsonObject data =
            type == u"inventory.update"
                ? QJsonObject{{QStringLiteral("shelf_location"), value}}
                : QJsonObject{{QStringLiteral("quantity_delta"), -1},
                              {QStringLiteral("movement_type"), QStringLiteral("waste")}};
        payload = QJsonObject{{QStringLiteral("server_id"), itemId}, {QStringLiteral("data"), data}};
        method = type == u"inventory.update" ? "PATCH" : "POST";
        // Gives /inventory/1001 with PATCH for an edit and /inventory/1001/adjust-stock with POST
        // for a stock movement.
        path = QStringLiteral("/inventory/%1").arg(itemId) +
               (type == u"inventory.update" ? QString() : QStringLiteral("/adjust-stock"));
        body = data;
    } else {
        // Any type not matched above lands here, so a new kind of write needs its own branch
        // before this one.
        category = QStringLiteral("profile");
        payload = QJsonObject{{QStringLiteral("manager_name"), value}};
        method = "PATCH";
        path = QStringLiteral("/profile");
        body = payload;
    }
    WriteAnswer answer;
    // An empty lease selects the online route. A caller that wants a push must make sure the lease
    // is not empty, or it would test the other route unnoticed.
    if (!lease.isEmpty()) {
        const QJsonObject result = firstResult(push(
            category, lease.toUtf8(), pushBody(QStringLiteral("device-a"), operation(id, type, payload))));
        answer.status = result.value(QStringLiteral("status")).toString();
        answer.httpStatus = result.value(QStringLiteral("http_status")).toInt();
        answer.recordId =
            result.value(QStringLiteral("data")).toObject().value(QStringLiteral("id")).toInteger();
        return answer;
    }
    // Online writes carry the operation id inside the body, next to the ordinary fields.
    body.insert(QStringLiteral("client_operation_id"), id);
    const DevServer::Reply reply = m_server->send(
        method, QStringLiteral("/api/v1/pharmacy/management") + path + u'?' + pharmacyQuery,
        QJsonDocument(body).toJson(QJsonDocument::Compact),
        {{"Authorization", "Bearer " + m_staffToken.toUtf8()}, {"Content-Type", "application/json"}});
    answer.httpStatus = reply.status;
    // The online route has no verdict of its own, so one is derived from the status: 201 becomes
    // applied, 409 conflict and 422 failed. A repeat answered with 2xx therefore reads as applied
    // and not as duplicate.
    answer.status = reply.status >= 200 && reply.status < 300 ? QStringLiteral("applied")
                    : reply.status == 409                     ? QStringLiteral("conflict")
                                                              : QStringLiteral("failed");
    answer.recordId =
        reply.json().value(QStringLiteral("data")).toObject().value(QStringLiteral("id")).toInteger();
    return answer;
}

// Returns text for all kinds of write, so that a test can compare before and after without knowing
// what it is comparing.
QString DevServerSyncTest::effectOf(const QString &type, const QString &barcode)
{
    const QList<std::pair<QByteArray, QByteArray>> headers{
        {"Authorization", "Bearer " + m_staffToken.toUtf8()}};
    const QString management = QStringLiteral("/api/v1/pharmacy/management");
    // Both kinds move the stock of the same item, so a sale and an adjustment can be told apart by
    // the amount but not by where they show.
    if (type == u"sale.create" || type == u"inventory.adjust_stock")
        return QString::number(m_server->stockOf(itemId));
    if (type == u"inventory.update")
        return m_server->serverItem(itemId).value(QStringLiteral("shelf_location")).toString();
    // Counts the items with this barcode: one after a single creation, two if the same operation
    // were applied again.
    if (type == u"inventory.create")
        return QString::number(
            m_server
                ->send("GET",
                       management + QStringLiteral("/inventory?barcode=") + barcode + u'&' + pharmacyQuery,
                       {}, headers)
                .json()
                .value(QStringLiteral("data"))
                .toArray()
                .size());
    // Remaining types are taken as profile edits, matching the last branch of writeOf.
    return m_server->send("GET", management + QStringLiteral("/profile?") + pharmacyQuery, {}, headers)
        .json()
        .value(QStringLiteral("data"))
        .toObject()
        .value(QStringLiteral("manager_name"))
        .toString();
}

// Builds ten rows, five kinds of write over two routes.
void DevServerSyncTest::anOperationIdAppliesOnce_data()
{
    QTest::addColumn<bool>("pushed");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("otherType");

    const QStringList types{QStringLiteral("sale.create"), QStringLiteral("inventory.create"),
                            QStringLiteral("inventory.update"), QStringLiteral("inventory.adjust_stock"),
                            QStringLiteral("profile.update")};
    for (const bool pushed : {false, true}) {
        for (const QString &type : types) {
            // The second kind must differ from the first for the id clash to be tested, so the
            // stock adjustment is paired with a sale and the others with the adjustment.
            const QString other = type == u"inventory.adjust_stock"
                                      ? QStringLiteral("sale.create")
                                      : QStringLiteral("inventory.adjust_stock");
            QTest::addRow("%s %s", pushed ? "pushed" : "online", qPrintable(type)) << pushed << type << other;
        }
    }
}

// Every write that carries a client operation id, online or pushed: sent
// again under its id it is answered with what it did and applied no second
// time (a set-type write does not undo a later one), and the same id on
// another kind of write is refused with 409, applying nothing.
void DevServerSyncTest::anOperationIdAppliesOnce()
{
    QFETCH(bool, pushed);
    QFETCH(QString, type);
    QFETCH(QString, otherType);
    // Left empty for the online rows, which is what makes writeOf choose that route.
    const QString lease = pushed ? leaseFor(QStringLiteral("device-a")) : QString();
    QVERIFY(!pushed || !lease.isEmpty());
    const QString id = newId();
    // Makes a 13-digit text that changes every millisecond, so barcodes do not collide between
    // rows. The clock value 1772357400123 keeps its last ten digits and becomes 6292357400123; a
    // small remainder such as 42 is padded to 6290000000042.
    const QString value = QStringLiteral("629%1").arg(QDateTime::currentMSecsSinceEpoch() % 10000000000LL, 10,
                                                      10, QLatin1Char('0'));

    const WriteAnswer first = writeOf(type, id, value, lease);
    QCOMPARE(first.status, QStringLiteral("applied"));
    // Repeating a set-type write would leave the same value and hide a second application. A later
    // write under a new id is therefore put in between.
    const bool setsAValue = type == u"inventory.update" || type == u"profile.update";
    if (setsAValue)
        QCOMPARE(writeOf(type, newId(), value + QStringLiteral("-later"), lease).status,
                 QStringLiteral("applied"));
    // Read after the later write, so for those types it ends in "-later"; if the repeat were
    // applied, the earlier value would return and the comparison below would fail.
    const QString effect = effectOf(type, value);

    const WriteAnswer repeat = writeOf(type, id, value, lease);
    QCOMPARE(repeat.status, pushed ? QStringLiteral("duplicate") : QStringLiteral("applied"));
    // The repeat must lead back to the same record, which a second creation could not do.
    QCOMPARE(repeat.recordId, first.recordId);
    QCOMPARE(effectOf(type, value), effect);

    // Measured right before the clash, because the other kind of write changes a different piece
    // of data in most rows.
    const QString otherEffect = effectOf(otherType, value);
    // Uses the id already spent on the first kind. The altered value would make an edit or a new
    // item visible if it were applied.
    const WriteAnswer other = writeOf(otherType, id, value + QStringLiteral("-other"), lease);
    QCOMPARE(other.status, QStringLiteral("conflict"));
    QCOMPARE(other.httpStatus, 409);
    QCOMPARE(effectOf(otherType, value), otherEffect);
    // The clash must also leave the result of the original write as it was.
    QCOMPARE(effectOf(type, value), effect);
}

// The two rows look identical to a device, a connection closed without an answer, but differ in
// whether the sale was stored. Resending has to end at the same stock in both.
void DevServerSyncTest::droppedConnectionsNeverApplyTwice_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("resent");
    QTest::addColumn<qint64>("stockBeforeResend");

    QTest::newRow("dropped before the sale was applied")
        << QStringLiteral("close_before") << QStringLiteral("applied") << qint64(500);
    // Two strips are 20 tablets, so the stock is already 480 before the resend and must still be
    // 480 after it.
    QTest::newRow("dropped after the sale was applied")
        << QStringLiteral("apply_then_close") << QStringLiteral("duplicate") << qint64(480);
}

void DevServerSyncTest::droppedConnectionsNeverApplyTwice()
{
    QFETCH(QString, fault);
    QFETCH(QString, resent);
    QFETCH(qint64, stockBeforeResend);

    const QString lease = leaseFor(QStringLiteral("device-a"));
    const QString id = newId();
    const QByteArray body = pushBody(QStringLiteral("device-a"), operation(id, QStringLiteral("sale.create"),
                                                                           salePayload({stripLine(2)})));
    // Matches on method and path without the query. It is armed after the lease was fetched and is
    // meant for the one push that follows.
    QVERIFY(m_server->armFault({{QStringLiteral("method"), QStringLiteral("POST")},
                                {QStringLiteral("path"), QString(syncPath + QStringLiteral("sales"))},
                                {QStringLiteral("kind"), fault}}));

    // A raw connection: Qt's own client would quietly re-send the POST.
    const QByteArray target = (syncPath + QStringLiteral("sales?") + pharmacyQuery).toLatin1();
    // The request is written by hand, so Content-Length has to equal the size of the UTF-8 body in
    // bytes; a wrong length would leave the server waiting or cut the JSON short.
    const DevServer::RawReply dropped = m_server->rawExchange(
        "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + m_staffToken.toUtf8() +
        "\r\nX-Korvi-Offline-Lease: " + lease.toUtf8() +
        "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
        "\r\n\r\n" + body);
    // Closing without a single byte leaves the sender unable to tell whether the sale went
    // through, which is the situation under test.
    QVERIFY(dropped.closedByServer);
    QVERIFY(dropped.bytes.isEmpty());
    // Confirms that the fault struck at the intended point, before the resend can cover up the
    // difference.
    QCOMPARE(m_server->stockOf(itemId), stockBeforeResend);

    // Goes through the normal client with the same body and id, as a device does when it retries
    // its queue.
    QCOMPARE(firstResult(push(QStringLiteral("sales"), lease.toUtf8(), body))
                 .value(QStringLiteral("status"))
                 .toString(),
             resent);
    QCOMPARE(m_server->stockOf(itemId), qint64(480));
    // Both ways must end with one sale under this id, whichever of the two attempts stored it.
    QCOMPARE(countWithOperationId(m_server->serverSales(1), id), 1);
}

// The rows fake answers a device must cope with. Except for the last one, the sale is not applied
// while the knob is in effect, so the stock stays at 500.
void DevServerSyncTest::pushKnobsReplaceTheAnswerOnce_data()
{
    QTest::addColumn<QJsonObject>("knob");
    QTest::addColumn<int>("status");
    // What the replaced answer says about the sent operation: "" for no result.
    QTest::addColumn<QString>("resultStatus");
    QTest::addColumn<int>("resultHttpStatus");
    QTest::addColumn<QString>("code");

    const auto knob = [](const char *mode) {
        return QJsonObject{{QStringLiteral("mode"), QString::fromLatin1(mode)}};
    };
    QTest::newRow("2xx without results") << knob("no_results") << 200 << QString() << 0 << QString();
    // The result belongs to an id that was never sent, so from the sender's point of view there is
    // no answer, just as in the row above.
    QTest::newRow("2xx answering a foreign id")
        << knob("foreign_result") << 200 << QString() << 0 << QString();
    // The push succeeds with 200 while the operation inside it reports a server error, so looking
    // at the outer status alone would miss it.
    QJsonObject retryable = knob("result");
    retryable.insert(QStringLiteral("status"), QStringLiteral("failed"));
    retryable.insert(QStringLiteral("http_status"), 503);
    QTest::newRow("result-level 503") << retryable << 200 << QStringLiteral("failed") << 503 << QString();
    // Casing and the trailing blank must arrive unchanged, because the row exists to give clients
    // an untidy code.
    QJsonObject lowerCase = knob("lease_code");
    lowerCase.insert(QStringLiteral("code"), QStringLiteral("offline_lease_invalid "));
    QTest::newRow("lease code in lower case with a blank")
        << lowerCase << 403 << QString() << 0 << QStringLiteral("offline_lease_invalid ");
    QJsonObject revoked = knob("lease_code");
    revoked.insert(QStringLiteral("code"), QStringLiteral("OFFLINE_LEASE_REVOKED"));
    QTest::newRow("other lease code")
        << revoked << 403 << QString() << 0 << QStringLiteral("OFFLINE_LEASE_REVOKED");
    // Limited to inventory pushes, so a sales push must pass untouched and be applied with 201.
    QJsonObject elsewhere = knob("no_results");
    elsewhere.insert(QStringLiteral("category"), QStringLiteral("inventory"));
    QTest::newRow("knob for another push path")
        << elsewhere << 200 << QStringLiteral("applied") << 201 << QString();
}

void DevServerSyncTest::pushKnobsReplaceTheAnswerOnce()
{
    QFETCH(QJsonObject, knob);
    QFETCH(int, status);
    QFETCH(QString, resultStatus);
    QFETCH(int, resultHttpStatus);
    QFETCH(QString, code);

    const QString lease = leaseFor(QStringLiteral("device-a"));
    const QString id = newId();
    const QByteArray body = pushBody(QStringLiteral("device-a"), operation(id, QStringLiteral("sale.create"),
                                                                           salePayload({stripLine(1)})));
    // Armed after the lease has been fetched, so that the sale is the next request.
    QVERIFY(m_server->armSync(knob));

    const DevServer::Reply reply = push(QStringLiteral("sales"), lease.toUtf8(), body);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.json().value(QStringLiteral("code")).toString(), code);
    // Remains empty when no result carries the sent id, and then reads as an empty status and 0,
    // which is what those rows expect.
    QJsonObject answered;
    for (const QJsonValue value : reply.json().value(QStringLiteral("results")).toArray()) {
        // Even a foreign result must name some id; an empty one would be a different kind of
        // malformed answer.
        QVERIFY(!value.toObject().value(QStringLiteral("client_operation_id")).toString().isEmpty());
        if (value.toObject().value(QStringLiteral("client_operation_id")).toString() == id)
            answered = value.toObject();
    }
    QCOMPARE(answered.value(QStringLiteral("status")).toString(), resultStatus);
    QCOMPARE(answered.value(QStringLiteral("http_status")).toInt(), resultHttpStatus);
    const bool applied = resultStatus == u"applied";
    // One strip lowers 500 to 490 in the row where the knob does not apply; replaced answers must
    // leave the stock alone.
    QCOMPARE(m_server->stockOf(itemId), qint64(applied ? 490 : 500));

    // The knob served one request; the operation now goes through as usual.
    QCOMPARE(firstResult(push(QStringLiteral("sales"), lease.toUtf8(), body))
                 .value(QStringLiteral("status"))
                 .toString(),
             applied ? QStringLiteral("duplicate") : QStringLiteral("applied"));
    // Whether the sale was stored by the first or the second push, it must exist once.
    QCOMPARE(countWithOperationId(m_server->serverSales(1), id), 1);
}

// Each knob is armed, used by one bootstrap and then followed by an ordinary one, which shows that
// the effect does not linger.
void DevServerSyncTest::bootstrapKnobsBendTheNextLease()
{
    // Every call is a new bootstrap and so may use up an armed knob; the calls below must not be
    // merged or reordered.
    const auto leaseOf = [this] {
        return bootstrap(m_staffToken, QStringLiteral("device-a"))
            .json()
            .value(QStringLiteral("data"))
            .toObject()
            .value(QStringLiteral("lease"))
            .toObject();
    };

    QVERIFY(m_server->armSync({{QStringLiteral("mode"), QStringLiteral("tenant_mismatch")}}));
    QVERIFY(leaseOf().value(QStringLiteral("tenant")).toObject().value(QStringLiteral("id")).toInt() != 1);
    // The second bootstrap names the right pharmacy again.
    QCOMPARE(leaseOf().value(QStringLiteral("tenant")).toObject().value(QStringLiteral("id")).toInt(), 1);

    QVERIFY(m_server->armSync({{QStringLiteral("mode"), QStringLiteral("short_lease")},
                               {QStringLiteral("expires_in_seconds"), 10}}));
    const QDateTime before = QDateTime::currentDateTimeUtc();
    // Stored because the lease is inspected more than once, and a second call would already return
    // a normal one.
    const QJsonObject shortLease = leaseOf();
    const QDateTime expires =
        QDateTime::fromString(shortLease.value(QStringLiteral("expires_at")).toString(), Qt::ISODateWithMs);
    // Inside the 15 s margin a device keeps before a lease ends.
    QVERIFY(expires > before);
    // A 10-second lease fits under this limit, while the usual 120 seconds would not, so the check
    // fails if the knob had no effect.
    QVERIFY(expires <= QDateTime::currentDateTimeUtc().addSecs(15));

    // Measured against the earlier clock reading, which is still a valid lower bound because this
    // lease was issued later.
    const QDateTime normal =
        QDateTime::fromString(leaseOf().value(QStringLiteral("expires_at")).toString(), Qt::ISODateWithMs);
    QVERIFY(normal >= before.addSecs(leaseTtlSeconds - 1));
}

// The field column names the key the server must complain about, so a refusal for some other
// reason does not pass.
void DevServerSyncTest::badKnobsAreRefused_data()
{
    QTest::addColumn<QJsonObject>("knob");
    QTest::addColumn<QString>("field");

    QTest::newRow("unknown mode") << QJsonObject{{QStringLiteral("mode"), QStringLiteral("explode")}}
                                  << QStringLiteral("mode");
    QTest::newRow("zero count") << QJsonObject{{QStringLiteral("mode"), QStringLiteral("no_results")},
                                               {QStringLiteral("count"), 0}}
                                << QStringLiteral("count");
    // 30 seconds is refused although 10 is accepted above, since a lease of that length would not
    // count as short.
    QTest::newRow("lease not short") << QJsonObject{{QStringLiteral("mode"), QStringLiteral("short_lease")},
                                                    {QStringLiteral("expires_in_seconds"), 30}}
                                     << QStringLiteral("expires_in_seconds");
    QTest::newRow("unknown push path") << QJsonObject{{QStringLiteral("mode"), QStringLiteral("no_results")},
                                                      {QStringLiteral("category"), QStringLiteral("orders")}}
                                       << QStringLiteral("category");
}

// A mistyped knob must fail loudly, otherwise a test would run without its fault and pass for the
// wrong reason.
void DevServerSyncTest::badKnobsAreRefused()
{
    QFETCH(QJsonObject, knob);
    QFETCH(QString, field);
    // Posts to the control endpoint directly, because the status and the error fields of the
    // refusal are needed here.
    const DevServer::Reply reply =
        m_server->send("POST", QStringLiteral("/__test/sync"), QJsonDocument(knob).toJson(),
                       {{"Content-Type", "application/json"}});
    QCOMPARE(reply.status, 422);
    QVERIFY(reply.json().value(QStringLiteral("errors")).toObject().contains(field));
    // Nothing was armed.
    const QString lease = leaseFor(QStringLiteral("device-a"));
    // An ordinary sale goes through under a fresh lease, so the refused knob did not alter the
    // answer.
    QCOMPARE(firstResult(
                 push(QStringLiteral("sales"), lease.toUtf8(),
                      pushBody(QStringLiteral("device-a"), operation(newId(), QStringLiteral("sale.create"),
                                                                     salePayload({stripLine(1)})))))
                 .value(QStringLiteral("status"))
                 .toString(),
             QStringLiteral("applied"));
}

// Runs on a core application without a display, which is enough for network tests. The generated
// moc code is included below because the class with Q_OBJECT is defined in this source and not in
// a header.
QTEST_GUILESS_MAIN(DevServerSyncTest)
#include "devserver_sync_test.moc"
