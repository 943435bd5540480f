/*
 * Drives a demo-seeded DevServer through its pharmacy management routes and checks status codes,
 * filters, paging, report sums and the effect of writes. One server is started before the first
 * test and shared by the others except the last, which starts its own. Requests mostly go through
 * three small helpers that add the base path, the pharmacy parameters and the bearer token. Sales,
 * items and profile edits stay on the shared server from test to test, so tests use dates of their
 * own or compare figures taken before and after. The stock of one item is reset before every test
 * row, and the stock figures rely on it.
 */
#include "tests/support/devserver_fixture.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTest>
#include <QUrl>

#include <memory>

using korvi::test::DevServer;

namespace {

// Prefix of the request targets. The helpers take paths relative to it, such as "/sales", while
// m_server->send needs the whole target.
const QString base = QStringLiteral("/api/v1/pharmacy/management");
// Names the pharmacy a request acts for. get() and write() append it themselves; a test that needs
// another pharmacy, or none, has to build its target by hand, because a second set of these
// parameters would clash with this one.
const QString pharmacyQuery = QStringLiteral("organization_type=pharmacy&organization_id=1&pharmacy_id=1");

// Paracetamol tablets: strips of 10 (unit 10012), tablets (unit 10011).
constexpr qint64 itemId = 1001;

// A local time written as the UTC text a client sends.
QString localTime(const QDate &date, const QTime &time)
{
    // The result depends on the time zone of the machine running the test: at UTC+3, 2020-03-11
    // 00:00 becomes 2020-03-10T21:00:00.000Z. Calendar-day checks therefore hold only when the
    // server cuts days in the same zone as this process.
    return QDateTime(date, time, Qt::LocalTime).toUTC().toString(Qt::ISODateWithMs);
}

// Builds a cash sale with one line for itemId. The line names no unit and no price, so the
// quantity is in tablets and the price is the server's, 100 dinars each. Without soldAt the sale
// has no "sold_at" and counts as made today, which the dashboard test relies on.
QJsonObject tabletSale(qint64 tablets, const QString &soldAt = {})
{
    QJsonObject sale{
        {QStringLiteral("items"), QJsonArray{QJsonObject{{QStringLiteral("inventory_item_id"), itemId},
                                                         {QStringLiteral("quantity"), tablets}}}},
        {QStringLiteral("payment_method"), QStringLiteral("cash")},
        {QStringLiteral("discount_iqd"), 0}};
    if (!soldAt.isEmpty())
        sale.insert(QStringLiteral("sold_at"), soldAt);
    return sale;
}

// Collects the ids as a set, so comparisons made with it ignore order and repeated rows. Tests
// that care about order compare arrays or string lists instead. A record without an id adds 0.
QSet<qint64> idsOf(const QJsonArray &records)
{
    QSet<qint64> ids;
    for (const QJsonValue record : records)
        ids.insert(record.toObject().value(QStringLiteral("id")).toInteger());
    return ids;
}

} // namespace

// Qt Test runs the slots in declaration order: initTestCase() once, then init() before every test
// function and every data row. A slot ending in _data fills the table for the test of the same
// name. Order matters to the state left on the server: writesApplyAndAnswerTheRecord() renames the
// pharmacy, for example, so later tests must not expect the seeded name.
class DevServerManagementTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void readsNeedAPharmacyTheUserBelongsTo_data();
    void readsNeedAPharmacyTheUserBelongsTo();
    void salesFilterByLocalCalendarDays_data();
    void salesFilterByLocalCalendarDays();
    void inventoryFilters_data();
    void inventoryFilters();
    void inventoryLimitAndFilterErrors();
    void inventoryPagesCoverTheListOnce();
    void reportsSummariseThePeriod();
    void reportsCountOnlyCompletedSales_data();
    void reportsCountOnlyCompletedSales();
    void dashboardCountsTodaysSales();
    void writesApplyAndAnswerTheRecord();
    void unitSalesFollowTheItemsCurrentUnits();
    void refusedWritesChangeNothing_data();
    void refusedWritesChangeNothing();
    void twentyThousandDemoItemsAreServed();

private:
    // Sends a GET with the pharmacy parameters and headers filled in; query holds further
    // parameters, already percent-encoded and without a leading '&'.
    DevServer::Reply get(const QString &path, const QString &query = {});
    // Sends body as JSON to a management path, with the same parameters and headers as get(). The
    // status is left for the caller to check.
    DevServer::Reply write(const QByteArray &method, const QString &path, const QJsonObject &body);
    // Returns the "data" array of a GET. It suits the list routes; the dashboard answers without a
    // "data" member and has to be read through get().
    QJsonArray dataList(const QString &path, const QString &query = {});

    // Created in initTestCase() and kept until the test object is destroyed, so what one test
    // writes is still there for the next.
    std::unique_ptr<DevServer> m_server;
    QString m_token;
    // Built once from the minted token and sent by get() and write(). Leaving it out of a request
    // is how the 401 case is made.
    QList<std::pair<QByteArray, QByteArray>> m_headers;
};

void DevServerManagementTest::initTestCase()
{
    m_server = std::make_unique<DevServer>(DevServer::Seed::Demo);
    // A failed check here ends initTestCase(), and Qt Test then runs none of the tests. The server
    // has to be ready before a token can be asked of it.
    QVERIFY2(m_server->isReady(), qPrintable(m_server->errorString()));
    m_token = m_server->mintToken(QStringLiteral("07700000002"));
    QVERIFY(!m_token.isEmpty());
    m_headers = {{"Authorization", "Bearer " + m_token.toUtf8()},
                 {"Accept", "application/json"},
                 {"Content-Type", "application/json"}};

    // Three sales around midnight of 10 March 2020 (local time), far from the
    // demo's recent history.
    for (const QString &soldAt :
         {localTime(QDate(2020, 3, 9), QTime(12, 0)), localTime(QDate(2020, 3, 10), QTime(23, 59)),
          localTime(QDate(2020, 3, 11), QTime(0, 0))}) {
        // Gives the sale enough stock whatever amount the seed put on the item. init() has not run
        // yet at this point, so its refill cannot be counted on.
        QVERIFY(m_server->setStock(itemId, 1000));
        QCOMPARE(write("POST", QStringLiteral("/sales"), tabletSale(3, soldAt)).status, 201);
    }
}

void DevServerManagementTest::init()
{
    // Puts the item back to 1000 tablets before every test and data row. Expectations are worked
    // out from that figure: a sale of 45 must leave 955, and one of 1001 must be refused by a
    // single tablet.
    QVERIFY(m_server->setStock(itemId, 1000));
}

DevServer::Reply DevServerManagementTest::get(const QString &path, const QString &query)
{
    // The path must not carry a '?' of its own, since the parameters are started here and the
    // caller's query is joined on behind them.
    QString target = base + path + u'?' + pharmacyQuery;
    if (!query.isEmpty())
        target += u'&' + query;
    return m_server->send("GET", target, {}, m_headers);
}

DevServer::Reply DevServerManagementTest::write(const QByteArray &method, const QString &path,
                                                const QJsonObject &body)
{
    return m_server->send(method, base + path + u'?' + pharmacyQuery,
                          QJsonDocument(body).toJson(QJsonDocument::Compact), m_headers);
}

QJsonArray DevServerManagementTest::dataList(const QString &path, const QString &query)
{
    const DevServer::Reply reply = get(path, query);
    // A status other than 200 is only logged; the test goes on, and a reply without a "data" array
    // comes back as an empty list. The logged body tells a refused request from a list that is
    // really empty.
    if (reply.status != 200)
        qWarning("%s answered %d: %s", qPrintable(path), reply.status, reply.body.constData());
    return reply.json().value(QStringLiteral("data")).toArray();
}

void DevServerManagementTest::readsNeedAPharmacyTheUserBelongsTo_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("status");

    // This pharmacy exists but the signed-in user is not a member, so the answer is 403. Number 9
    // below does not exist at all and gives 404, and naming no pharmacy gives 422. Five paths with
    // three cases each make 15 rows.
    const QString otherPharmacy =
        QStringLiteral("organization_type=pharmacy&organization_id=2&pharmacy_id=2");
    for (const QString &path :
         {QStringLiteral("/sales"), QStringLiteral("/inventory"), QStringLiteral("/reports"),
          QStringLiteral("/dashboard"), QStringLiteral("/profile")}) {
        QTest::addRow("%s without the pharmacy", qPrintable(path)) << path << QString() << 422;
        QTest::addRow("%s of a pharmacy the user is not in", qPrintable(path))
            << path << otherPharmacy << 403;
        QTest::addRow("%s of an unknown pharmacy", qPrintable(path))
            << path << QStringLiteral("organization_type=pharmacy&organization_id=9&pharmacy_id=9") << 404;
    }
}

void DevServerManagementTest::readsNeedAPharmacyTheUserBelongsTo()
{
    QFETCH(QString, path);
    QFETCH(QString, query);
    QFETCH(int, status);
    // Calls send() directly, because get() would add the user's own pharmacy and hide the case
    // under test.
    const DevServer::Reply reply = m_server->send("GET", base + path + u'?' + query, {}, m_headers);
    QCOMPARE(reply.status, status);
    // A refusal must not carry any records next to its error status.
    QVERIFY(!reply.json().contains(QStringLiteral("data")));
    // The pharmacy is a valid one here and only the headers are missing, so the 401 comes from the
    // missing sign-in and not from the parameters.
    QCOMPARE(m_server->send("GET", base + path + u'?' + pharmacyQuery).status, 401);
}

void DevServerManagementTest::salesFilterByLocalCalendarDays_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("expectedTimes");

    // These are the same three localTime() calls that initTestCase() posted. The test compares
    // "sold_at" as text, so the two places must be changed together.
    const QString ninth = localTime(QDate(2020, 3, 9), QTime(12, 0));
    const QString tenth = localTime(QDate(2020, 3, 10), QTime(23, 59));
    const QString eleventh = localTime(QDate(2020, 3, 11), QTime(0, 0));
    // Both bounds are whole days and both are included: from and to on 10 March take in 23:59 of
    // that day, while 00:00 on the 11th already belongs to the next.
    QTest::newRow("one day: the minute before midnight counts, midnight does not")
        << QStringLiteral("date_from=2020-03-10&date_to=2020-03-10") << QStringList{tenth};
    QTest::newRow("from a day on, newest first")
        << QStringLiteral("date_from=2020-03-10&date_to=2020-03-31") << QStringList{eleventh, tenth};
    QTest::newRow("up to a day") << QStringLiteral("date_from=2020-01-01&date_to=2020-03-09")
                                 << QStringList{ninth};
    // Taken as a moment, 18:00 would shut out the sale made at 00:00 on the 11th. Only the date
    // part counts, so the sale is still expected.
    QTest::newRow("date-time bounds use their date")
        << QStringLiteral("date_from=2020-03-11T18:00:00&date_to=2020-03-11") << QStringList{eleventh};
    QTest::newRow("range with nothing in it")
        << QStringLiteral("date_from=2020-04-01&date_to=2020-04-30") << QStringList{};
}

void DevServerManagementTest::salesFilterByLocalCalendarDays()
{
    QFETCH(QString, query);
    QFETCH(QStringList, expectedTimes);
    QStringList times;
    for (const QJsonValue sale : dataList(QStringLiteral("/sales"), query))
        times.append(sale.toObject().value(QStringLiteral("sold_at")).toString());
    // Comparing lists rather than sets also checks the order, newest sale first.
    QCOMPARE(times, expectedTimes);
}

void DevServerManagementTest::inventoryFilters_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QList<qint64>>("expected");
    // Filters whose answer depends on the seeded data are checked against
    // their rule over the whole unfiltered list instead: "all", "low_stock"
    // or "expiring_30".
    QTest::addColumn<QString>("rule");

    // The Arabic text is percent-encoded because the query is put into the request target as it
    // stands. Two items carry the name, 1001 and 1026.
    QTest::newRow("Arabic name") << QStringLiteral("q=") + QString::fromLatin1(QUrl::toPercentEncoding(
                                                               QStringLiteral("باراسيتامول")))
                                 << QList<qint64>{1001, 1026} << QString();
    QTest::newRow("English name in capitals")
        << QStringLiteral("q=PARACETAMOL") << QList<qint64>{1001, 1026} << QString();
    QTest::newRow("scientific name") << QStringLiteral("q=omeprazole") << QList<qint64>{1003} << QString();
    // Two encoded spaces count as no search text, so the whole list is expected. The "all" rule
    // supplies the ids, since an empty expected list with no rule would mean that nothing should
    // match.
    QTest::newRow("blank query filters nothing")
        << QStringLiteral("q=%20%20") << QList<qint64>{} << QStringLiteral("all");
    QTest::newRow("item barcode") << QStringLiteral("barcode=6261234000110") << QList<qint64>{1001}
                                  << QString();
    QTest::newRow("barcode of one of its units")
        << QStringLiteral("barcode=6261234000127") << QList<qint64>{1001} << QString();
    // This is the barcode of item 1001 without its last digit. A prefix match would find the item;
    // the expected answer is an empty list.
    QTest::newRow("barcode is exact")
        << QStringLiteral("barcode=626123400011") << QList<qint64>{} << QString();
    QTest::newRow("low stock") << QStringLiteral("low_stock=1") << QList<qint64>{}
                               << QStringLiteral("low_stock");
    QTest::newRow("expiring within 30 days, expired included")
        << QStringLiteral("expiring_days=30") << QList<qint64>{} << QStringLiteral("expiring_30");
}

void DevServerManagementTest::inventoryFilters()
{
    QFETCH(QString, query);
    QFETCH(QList<qint64>, expected);
    QFETCH(QString, rule);

    // Rows with fixed ids are complete at this point. Rows with a rule start from an empty set,
    // which the loop below fills from the unfiltered list.
    QSet<qint64> wanted(expected.cbegin(), expected.cend());
    if (!rule.isEmpty()) {
        const QJsonArray all = dataList(QStringLiteral("/inventory"));
        // The last day that still counts as expiring. It is worked out at run time, as the
        // server's answer moves with the current date too.
        const QDate horizon = QDate::currentDate().addDays(30);
        for (const QJsonValue value : all) {
            const QJsonObject item = value.toObject();
            const qint64 stock = item.value(QStringLiteral("stock_quantity")).toInteger();
            const qint64 minimum = item.value(QStringLiteral("minimum_stock_quantity")).toInteger();
            const QDate expiry =
                QDate::fromString(item.value(QStringLiteral("expiry_date")).toString(), Qt::ISODate);
            // A minimum of 0 means the item is not watched, even at stock 0. With a minimum of 10,
            // a stock of 10 is low and 11 is not. An item without an expiry date parses to an
            // invalid QDate and is left out; one that has already expired lies before the horizon
            // and is kept.
            const bool keep = rule == u"low_stock"     ? minimum >= 1 && stock <= minimum
                              : rule == u"expiring_30" ? expiry.isValid() && expiry <= horizon
                                                       : true;
            if (keep)
                wanted.insert(item.value(QStringLiteral("id")).toInteger());
        }
        // Keeps the comparison meaningful. An empty set would also match a server that finds
        // nothing, and a set as large as the whole list would match one that ignores the filter.
        // The seed must therefore hold both matching and other items.
        QVERIFY(!wanted.isEmpty());
        QVERIFY(rule == u"all" || wanted.size() < all.size());
    }
    QCOMPARE(idsOf(dataList(QStringLiteral("/inventory"), query)), wanted);
}

void DevServerManagementTest::inventoryLimitAndFilterErrors()
{
    QCOMPARE(dataList(QStringLiteral("/inventory"), QStringLiteral("limit=5")).size(), 5);
    // The limit applies after the filter, so three rows come back only if the seed has at least
    // three items low on stock.
    QCOMPARE(dataList(QStringLiteral("/inventory"), QStringLiteral("limit=3&low_stock=1")).size(), 3);
    for (const QString &bad : {QStringLiteral("limit=0"), QStringLiteral("limit=ten"),
                               QStringLiteral("expiring_days=-1"), QStringLiteral("expiring_days=soon")}) {
        const DevServer::Reply reply = get(QStringLiteral("/inventory"), bad);
        QCOMPARE(reply.status, 422);
        // The error must name the parameter at fault and no other. The expected key is the text
        // before '=', so "limit=ten" gives "limit".
        QCOMPARE(reply.json().value(QStringLiteral("errors")).toObject().keys(),
                 QStringList{bad.section(u'=', 0, 0)});
    }
}

// The list in pages of `limit` rows: every item once, in the list's order,
// each page saying which it is and how many items the list holds.
void DevServerManagementTest::inventoryPagesCoverTheListOnce()
{
    const QJsonArray whole = dataList(QStringLiteral("/inventory"), QStringLiteral("limit=200"));
    // More than 20 items make at least three pages of 10, so there is a middle page to check.
    // Fewer than 200 shows that the reply was not cut off at the limit and really is the whole
    // list.
    QVERIFY(whole.size() > 20 && whole.size() < 200);
    QJsonArray paged;
    const int perPage = 10;
    // Divides rounding up: 32 items give (32 + 9) / 10 = 4 pages, and 40 items give 4 as well.
    const int lastPage = int((whole.size() + perPage - 1) / perPage);
    // Goes one page past the end on purpose. That page must answer 200 with no rows and the same
    // totals, not an error.
    for (int page = 1; page <= lastPage + 1; ++page) {
        const DevServer::Reply reply =
            get(QStringLiteral("/inventory"), QStringLiteral("limit=%1&page=%2").arg(perPage).arg(page));
        QCOMPARE(reply.status, 200);
        const QJsonObject meta = reply.json().value(QStringLiteral("meta")).toObject();
        QCOMPARE(meta.value(QStringLiteral("current_page")).toInteger(), page);
        QCOMPARE(meta.value(QStringLiteral("per_page")).toInteger(), perPage);
        QCOMPARE(meta.value(QStringLiteral("total")).toInteger(), whole.size());
        QCOMPARE(meta.value(QStringLiteral("last_page")).toInteger(), lastPage);
        const QJsonArray rows = reply.json().value(QStringLiteral("data")).toArray();
        // Rows left for this page, held between 0 and 10. With 32 items, page 1 has 10, page 4 has
        // 32 - 30 = 2, and page 5 would come to -8 and so has 0.
        QCOMPARE(rows.size(), qBound(0, int(whole.size()) - (page - 1) * perPage, perPage));
        for (const QJsonValue &row : rows)
            paged.append(row);
    }
    // Equal arrays mean no item is missing, repeated or out of place between pages.
    QCOMPARE(paged, whole);
    // A short list says its whole count without a page asked for.
    QCOMPARE(get(QStringLiteral("/inventory"), QStringLiteral("limit=200"))
                 .json()
                 .value(QStringLiteral("meta"))
                 .toObject()
                 .value(QStringLiteral("total"))
                 .toInteger(),
             whole.size());
    for (const QString &bad :
         {QStringLiteral("page=0"), QStringLiteral("page=two"), QStringLiteral("page=-3")}) {
        const DevServer::Reply reply = get(QStringLiteral("/inventory"), bad);
        QCOMPARE(reply.status, 422);
        QCOMPARE(reply.json().value(QStringLiteral("errors")).toObject().keys(),
                 QStringList{QStringLiteral("page")});
    }
}

void DevServerManagementTest::reportsSummariseThePeriod()
{
    // The period takes in the sales of 9 March at noon and 10 March at 23:59. The third, at
    // midnight of the 11th, lies just outside. The sums hold only while no other test adds sales
    // on these two days.
    const DevServer::Reply reply =
        get(QStringLiteral("/reports"), QStringLiteral("date_from=2020-03-09&date_to=2020-03-10"));
    QCOMPARE(reply.status, 200);
    const QJsonObject report = reply.json().value(QStringLiteral("data")).toObject();
    QCOMPARE(report.value(QStringLiteral("period")).toObject(),
             (QJsonObject{{QStringLiteral("from"), QStringLiteral("2020-03-09")},
                          {QStringLiteral("to"), QStringLiteral("2020-03-10")}}));
    const QJsonObject sales = report.value(QStringLiteral("sales")).toObject();
    // Two sales of 3 tablets at 100 dinars, bought at 75.
    QCOMPARE(sales.value(QStringLiteral("count")).toInt(), 2);
    QCOMPARE(sales.value(QStringLiteral("total_iqd")).toInteger(), 600);
    QCOMPARE(sales.value(QStringLiteral("outstanding_iqd")).toInteger(), 0);
    // Profit is the takings less the purchase cost of what was sold: 6 tablets at 75 cost 450,
    // which leaves 150.
    QCOMPARE(sales.value(QStringLiteral("gross_profit_iqd")).toInteger(), 600 - 450);
    // One entry per day that had sales, oldest first, unlike the sales list, which starts with the
    // newest.
    QCOMPARE(report.value(QStringLiteral("daily_sales")).toArray().size(), 2);
    QCOMPARE(
        report.value(QStringLiteral("daily_sales")).toArray().at(0).toObject().value(QStringLiteral("date")),
        QJsonValue(QStringLiteral("2020-03-09")));
    const QJsonArray top = report.value(QStringLiteral("top_items")).toArray();
    // Both sales are of the same item, so they fold into one entry with 3 + 3 = 6 tablets.
    QCOMPARE(top.size(), 1);
    QCOMPARE(top.at(0).toObject().value(QStringLiteral("total_quantity")).toInt(), 6);
    QCOMPARE(report.value(QStringLiteral("payment_methods"))
                 .toArray()
                 .at(0)
                 .toObject()
                 .value(QStringLiteral("payment_method")),
             QJsonValue(QStringLiteral("cash")));
    // Stock lists are of today, whatever the period.
    QVERIFY(!report.value(QStringLiteral("inventory"))
                 .toObject()
                 .value(QStringLiteral("low_stock"))
                 .toArray()
                 .isEmpty());

    // Dates are accepted with the year first; a day-first date is refused rather than ignored.
    QCOMPARE(get(QStringLiteral("/reports"), QStringLiteral("date_to=10-03-2020")).status, 422);
}

void DevServerManagementTest::reportsCountOnlyCompletedSales_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("counted");
    // Day of June 2019 the row puts its sale on. Staged sales stay on the server, so two rows
    // sharing a day would see each other's sale in the report. A new row needs a day of its own.
    QTest::addColumn<int>("day");

    QTest::newRow("completed") << QStringLiteral("completed") << true << 3;
    // A sale with an empty status counts like a completed one. The next row shows that case and
    // surrounding blanks do not matter either.
    QTest::newRow("no status") << QString() << true << 4;
    QTest::newRow("capitals and blanks") << QStringLiteral(" Completed ") << true << 5;
    QTest::newRow("cancelled") << QStringLiteral("cancelled") << false << 6;
    QTest::newRow("cancelled in capitals") << QStringLiteral("CANCELLED") << false << 7;
}

// One credit sale of 9,999 alone on its day: a cancelled one is in no figure
// of the report, as it is in no list the clients total.
void DevServerManagementTest::reportsCountOnlyCompletedSales()
{
    QFETCH(QString, status);
    QFETCH(bool, counted);
    QFETCH(int, day);
    const QDate date(2019, 6, day);
    // Staged through the fixture and not posted to the sales route, so that the test can set the
    // status and the total directly. Nothing is paid, which makes the outstanding sum equal the
    // whole 9999.
    const QJsonArray staged = m_server->stageSales(
        1,
        {QJsonObject{{QStringLiteral("sale_number"), QStringLiteral("S-2019-%1").arg(day)},
                     {QStringLiteral("customer_name"), QStringLiteral("زبون آجل")},
                     {QStringLiteral("total_iqd"), 9999},
                     {QStringLiteral("paid_iqd"), 0},
                     {QStringLiteral("payment_method"), QStringLiteral("credit")},
                     {QStringLiteral("status"), status},
                     {QStringLiteral("sold_at"), localTime(date, QTime(10, 0))}}},
        false);
    QCOMPARE(staged.size(), 1);

    const QString dayText = date.toString(Qt::ISODate);
    // One arg() call fills both %1 places, so the period starts and ends on the same day.
    const DevServer::Reply reply =
        get(QStringLiteral("/reports"), QStringLiteral("date_from=%1&date_to=%1").arg(dayText));
    QCOMPARE(reply.status, 200);
    const QJsonObject report = reply.json().value(QStringLiteral("data")).toObject();
    const QJsonObject sales = report.value(QStringLiteral("sales")).toObject();
    QCOMPARE(sales.value(QStringLiteral("count")).toInt(), counted ? 1 : 0);
    QCOMPARE(sales.value(QStringLiteral("total_iqd")).toInteger(), counted ? 9999 : 0);
    QCOMPARE(sales.value(QStringLiteral("outstanding_iqd")).toInteger(), counted ? 9999 : 0);
    // With its only sale left out, the day gets no entry at all, not an entry of zero.
    QCOMPARE(report.value(QStringLiteral("daily_sales")).toArray().size(), counted ? 1 : 0);
    QCOMPARE(report.value(QStringLiteral("payment_methods")).toArray().size(), counted ? 1 : 0);
}

void DevServerManagementTest::dashboardCountsTodaysSales()
{
    const QJsonObject before = get(QStringLiteral("/dashboard")).json();
    // The dashboard puts its sections at the top level of the reply, with no "data" around them.
    QVERIFY(!before.contains(QStringLiteral("data")));
    // Figures are taken before the sale because the seed and earlier tests may already have sold
    // something today. Only the difference is checked: one more sale, and 4 tablets at 100 = 400
    // dinars more.
    const QJsonObject todayBefore = before.value(QStringLiteral("sales_today")).toObject();

    QCOMPARE(write("POST", QStringLiteral("/sales"), tabletSale(4)).status, 201);
    const QJsonObject after = get(QStringLiteral("/dashboard")).json();
    const QJsonObject todayAfter = after.value(QStringLiteral("sales_today")).toObject();
    QCOMPARE(todayAfter.value(QStringLiteral("count")).toInt(),
             todayBefore.value(QStringLiteral("count")).toInt() + 1);
    QCOMPARE(todayAfter.value(QStringLiteral("total_iqd")).toInteger(),
             todayBefore.value(QStringLiteral("total_iqd")).toInteger() + 400);
    // Both stock counts must agree with the lists a client would fetch. The first comparison needs
    // the pharmacy to hold no more than 200 items, the most one page returns.
    const QJsonObject inventory = after.value(QStringLiteral("inventory")).toObject();
    QCOMPARE(inventory.value(QStringLiteral("items_count")).toInt(),
             dataList(QStringLiteral("/inventory"), QStringLiteral("limit=200")).size());
    QCOMPARE(inventory.value(QStringLiteral("low_stock_count")).toInt(),
             dataList(QStringLiteral("/inventory"), QStringLiteral("low_stock=1")).size());
    for (const char *key : {"active_count", "delivered_count", "cancelled_count"})
        QVERIFY(after.value(QStringLiteral("orders")).toObject().contains(QString::fromLatin1(key)));
}

void DevServerManagementTest::writesApplyAndAnswerTheRecord()
{
    // A sale in boxes of 20 and loose tablets: 2 boxes + 5 tablets = 45 tablets.
    QJsonObject sale{
        {QStringLiteral("items"), QJsonArray{QJsonObject{{QStringLiteral("inventory_item_id"), itemId},
                                                         {QStringLiteral("product_unit_id"), 10013},
                                                         {QStringLiteral("quantity"), 2}},
                                             QJsonObject{{QStringLiteral("inventory_item_id"), itemId},
                                                         {QStringLiteral("quantity"), 5}}}},
        {QStringLiteral("payment_method"), QStringLiteral("credit")},
        {QStringLiteral("customer_name"), QStringLiteral("أبو علي")},
        {QStringLiteral("paid_iqd"), 1000},
        {QStringLiteral("discount_iqd"), 500}};
    const DevServer::Reply sold = write("POST", QStringLiteral("/sales"), sale);
    QCOMPARE(sold.status, 201);
    const QJsonObject record = sold.json().value(QStringLiteral("data")).toObject();
    // Two boxes at 2000 and five tablets at 100 come to 4500. Less the discount of 500 the total
    // is 4000, and with 1000 paid 3000 stays outstanding.
    QCOMPARE(record.value(QStringLiteral("subtotal_iqd")).toInteger(), 2 * 2000 + 5 * 100);
    QCOMPARE(record.value(QStringLiteral("total_iqd")).toInteger(), 4000);
    QCOMPARE(record.value(QStringLiteral("paid_iqd")).toInteger(), 1000);
    QCOMPARE(record.value(QStringLiteral("outstanding_iqd")).toInteger(), 3000);
    const QJsonArray lines = record.value(QStringLiteral("items")).toArray();
    // Stock is kept in tablets, so the line for 2 boxes is recorded as 2 * 20 = 40. Lines come
    // back in the order they were sent.
    QCOMPARE(lines.at(0).toObject().value(QStringLiteral("base_quantity")).toInteger(), 40);
    QCOMPARE(lines.at(0).toObject().value(QStringLiteral("unit_code_snapshot")).toString(),
             QStringLiteral("box"));
    QCOMPARE(lines.at(1).toObject().value(QStringLiteral("line_total_iqd")).toInteger(), 500);
    QVERIFY(!record.value(QStringLiteral("sale_number")).toString().isEmpty());
    QCOMPARE(m_server->stockOf(itemId), qint64(1000 - 45));

    const DevServer::Reply created =
        write("POST", QStringLiteral("/inventory"),
              {{QStringLiteral("product_name"), QStringLiteral("قطرة أنف ملحية")},
               {QStringLiteral("barcode"), QStringLiteral("6290000000024")},
               {QStringLiteral("purchase_price_iqd"), 900},
               {QStringLiteral("sale_price_iqd"), 1250},
               {QStringLiteral("stock_quantity"), 6},
               {QStringLiteral("minimum_stock_quantity"), 10},
               {QStringLiteral("expiry_date"), QStringLiteral("2027-05-01")}});
    QCOMPARE(created.status, 201);
    const qint64 newItem =
        created.json().value(QStringLiteral("data")).toObject().value(QStringLiteral("id")).toInteger();
    // The new item starts with 6 in stock against a minimum of 10, so the low-stock filter must
    // list it straight away.
    QVERIFY(idsOf(dataList(QStringLiteral("/inventory"), QStringLiteral("low_stock=1"))).contains(newItem));

    // An explicit null clears a field. Fields not sent keep their value: the stock is still 6 when
    // the adjustment below is made.
    const DevServer::Reply edited = write("PATCH", QStringLiteral("/inventory/%1").arg(newItem),
                                          {{QStringLiteral("sale_price_iqd"), 1500},
                                           {QStringLiteral("barcode"), QJsonValue::Null},
                                           {QStringLiteral("expiry_date"), QJsonValue::Null}});
    QCOMPARE(edited.status, 200);
    const QJsonObject card = edited.json().value(QStringLiteral("data")).toObject();
    QVERIFY(card.value(QStringLiteral("barcode")).isNull());
    QVERIFY(card.value(QStringLiteral("expiry_date")).isNull());
    // Units follow the new price.
    QCOMPARE(card.value(QStringLiteral("sale_units"))
                 .toArray()
                 .at(0)
                 .toObject()
                 .value(QStringLiteral("unit_price_iqd")),
             QJsonValue(1500));

    // The delta is added to the present stock and does not replace it: 6 + 24 = 30.
    const DevServer::Reply adjusted = write("POST", QStringLiteral("/inventory/%1/adjust-stock").arg(newItem),
                                            {{QStringLiteral("quantity_delta"), 24},
                                             {QStringLiteral("movement_type"), QStringLiteral("purchase")},
                                             {QStringLiteral("notes"), QStringLiteral("فاتورة 118")}});
    QCOMPARE(adjusted.status, 200);
    QCOMPARE(adjusted.json()
                 .value(QStringLiteral("data"))
                 .toObject()
                 .value(QStringLiteral("stock_quantity"))
                 .toInt(),
             30);

    const DevServer::Reply profile =
        write("PATCH", QStringLiteral("/profile"),
              {{QStringLiteral("name_ar"), QStringLiteral("صيدلية الشفاء الجديدة")},
               {QStringLiteral("phone"), QStringLiteral("07700001111")},
               {QStringLiteral("internal_notes"), QString()}});
    QCOMPARE(profile.status, 200);
    // Reads the profile again with a GET, so the check is on what was stored and not on an echo of
    // the request. The address was not sent and must still hold its seeded text.
    const QJsonObject stored =
        get(QStringLiteral("/profile")).json().value(QStringLiteral("data")).toObject();
    QCOMPARE(stored.value(QStringLiteral("name_ar")).toString(), QStringLiteral("صيدلية الشفاء الجديدة"));
    QCOMPARE(stored.value(QStringLiteral("phone")).toString(), QStringLiteral("07700001111"));
    QCOMPARE(stored.value(QStringLiteral("address")).toString(), QStringLiteral("الكرادة داخل، شارع 62"));
}

void DevServerManagementTest::unitSalesFollowTheItemsCurrentUnits()
{
    // Uses a fresh item, so that price changes do not touch item 1001, whose price of 100 other
    // tests count on.
    const DevServer::Reply created = write("POST", QStringLiteral("/inventory"),
                                           {{QStringLiteral("product_name"), QStringLiteral("مرهم جلدي")},
                                            {QStringLiteral("purchase_price_iqd"), 500},
                                            {QStringLiteral("sale_price_iqd"), 1000},
                                            {QStringLiteral("stock_quantity"), 50}});
    QCOMPARE(created.status, 201);
    const qint64 item =
        created.json().value(QStringLiteral("data")).toObject().value(QStringLiteral("id")).toInteger();
    // The base unit's id follows from the item's id: item 1001 has unit 10011, its tablet. The
    // sale has to name the unit explicitly for this test to show that unit prices are looked up
    // anew.
    const qint64 baseUnit = item * 10 + 1;
    // The unit's price is the server's when the line names none.
    const auto soldPrice = [&](qint64 unit) {
        const DevServer::Reply sold = write(
            "POST", QStringLiteral("/sales"),
            {{QStringLiteral("items"), QJsonArray{QJsonObject{{QStringLiteral("inventory_item_id"), item},
                                                              {QStringLiteral("product_unit_id"), unit},
                                                              {QStringLiteral("quantity"), 1}}}},
             {QStringLiteral("payment_method"), QStringLiteral("cash")}});
        // A refused sale comes back as its status made negative, so one number can hold either
        // result: 409 becomes -409, which cannot be mistaken for a price. The cast keeps both
        // return statements the same type, as the lambda's deduced return type requires.
        if (sold.status != 201)
            return qint64(-sold.status);
        return sold.json()
            .value(QStringLiteral("data"))
            .toObject()
            .value(QStringLiteral("items"))
            .toArray()
            .at(0)
            .toObject()
            .value(QStringLiteral("unit_price_iqd"))
            .toInteger();
    };

    // Each sale reads the units as they are now, whatever an earlier sale saw.
    QCOMPARE(soldPrice(baseUnit), qint64(1000));
    // Changes the price between two sales of the same unit. A server holding on to the units it
    // read for the first sale would still charge 1000 afterwards.
    QCOMPARE(
        write("PATCH", QStringLiteral("/inventory/%1").arg(item), {{QStringLiteral("sale_price_iqd"), 1250}})
            .status,
        200);
    QCOMPARE(soldPrice(baseUnit), qint64(1250));
    // The item was created without further units, so the next id is not one it can be sold in.
    QCOMPARE(soldPrice(baseUnit + 1), qint64(-409));
    // Two sales of one piece went through, 50 - 2 = 48. The refused one must not have taken any
    // stock.
    QCOMPARE(m_server->stockOf(item), qint64(48));
}

void DevServerManagementTest::refusedWritesChangeNothing_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonObject>("body");
    QTest::addColumn<int>("status");
    // The only key expected under "errors". Left empty where the test does not look at that part
    // of the reply.
    QTest::addColumn<QString>("field");

    // One tablet more than the 1000 that init() puts in stock.
    QTest::newRow("sale over the stock")
        << QByteArray("POST") << QStringLiteral("/sales") << tabletSale(1001) << 409 << QString();
    QJsonObject noMethod = tabletSale(1);
    noMethod.remove(QStringLiteral("payment_method"));
    QTest::newRow("sale without a payment method") << QByteArray("POST") << QStringLiteral("/sales")
                                                   << noMethod << 422 << QStringLiteral("payment_method");
    QJsonObject negativeDiscount = tabletSale(1);
    negativeDiscount.insert(QStringLiteral("discount_iqd"), -1);
    QTest::newRow("negative discount") << QByteArray("POST") << QStringLiteral("/sales") << negativeDiscount
                                       << 422 << QStringLiteral("discount_iqd");
    QTest::newRow("sale without lines")
        << QByteArray("POST") << QStringLiteral("/sales")
        << QJsonObject{{QStringLiteral("payment_method"), QStringLiteral("cash")},
                       {QStringLiteral("items"), QJsonArray{}}}
        << 422 << QStringLiteral("items");
    // The error key carries the position of the line, counted from 0, so a client can mark the
    // right row of the sale.
    QJsonObject belowMinimum = tabletSale(0);
    QTest::newRow("zero quantity") << QByteArray("POST") << QStringLiteral("/sales") << belowMinimum << 422
                                   << QStringLiteral("items.0.quantity");
    // The barcode belongs to item 1001. This is a conflict with stored data, hence 409 where
    // malformed values give 422, but it still names the field.
    QTest::newRow("barcode already in use")
        << QByteArray("POST") << QStringLiteral("/inventory")
        << QJsonObject{{QStringLiteral("product_name"), QStringLiteral("نسخة")},
                       {QStringLiteral("barcode"), QStringLiteral("6261234000110")}}
        << 409 << QStringLiteral("barcode");
    // The text has the right shape, but February has no 30th day, so checking the pattern alone
    // would let it through.
    QTest::newRow("impossible expiry date")
        << QByteArray("POST") << QStringLiteral("/inventory")
        << QJsonObject{{QStringLiteral("product_name"), QStringLiteral("مادة")},
                       {QStringLiteral("expiry_date"), QStringLiteral("2027-02-30")}}
        << 422 << QStringLiteral("expiry_date");
    QTest::newRow("negative price") << QByteArray("PATCH") << QStringLiteral("/inventory/1001")
                                    << QJsonObject{{QStringLiteral("sale_price_iqd"), -5}} << 422
                                    << QStringLiteral("sale_price_iqd");
    // Answers 404, as if the item did not exist, whereas asking for the other pharmacy by its own
    // parameters gives 403.
    QTest::newRow("edit of another pharmacy's item")
        << QByteArray("PATCH") << QStringLiteral("/inventory/2001")
        << QJsonObject{{QStringLiteral("notes"), QStringLiteral("x")}} << 404 << QString();
    // Taking 1001 from the 1000 set by init() would leave -1.
    QTest::newRow("stock below zero")
        << QByteArray("POST") << QStringLiteral("/inventory/1001/adjust-stock")
        << QJsonObject{{QStringLiteral("quantity_delta"), -1001},
                       {QStringLiteral("movement_type"), QStringLiteral("waste")}}
        << 409 << QString();
    QTest::newRow("unknown movement type")
        << QByteArray("POST") << QStringLiteral("/inventory/1001/adjust-stock")
        << QJsonObject{{QStringLiteral("quantity_delta"), 1},
                       {QStringLiteral("movement_type"), QStringLiteral("gift")}}
        << 422 << QStringLiteral("movement_type");
    QTest::newRow("zero movement") << QByteArray("POST") << QStringLiteral("/inventory/1001/adjust-stock")
                                   << QJsonObject{{QStringLiteral("quantity_delta"), 0},
                                                  {QStringLiteral("movement_type"),
                                                   QStringLiteral("adjustment")}}
                                   << 422 << QStringLiteral("quantity_delta");
    // The name is two blanks, which counts as no name.
    QTest::newRow("profile without a name")
        << QByteArray("PATCH") << QStringLiteral("/profile")
        << QJsonObject{{QStringLiteral("name_ar"), QStringLiteral("  ")}} << 422 << QStringLiteral("name_ar");
}

void DevServerManagementTest::refusedWritesChangeNothing()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QJsonObject, body);
    QFETCH(int, status);
    QFETCH(QString, field);

    // Takes the state before the write, partly from the fixture and partly over the API. This has
    // to be done per row, since earlier tests have already added sales and items and changed the
    // profile.
    const qint64 salesBefore = m_server->serverSales().size();
    const QJsonObject itemBefore = m_server->serverItem(itemId);
    const QJsonObject profileBefore = get(QStringLiteral("/profile")).json();
    const qint64 itemsBefore = dataList(QStringLiteral("/inventory"), QStringLiteral("limit=200")).size();

    const DevServer::Reply reply = write(method, path, body);
    QCOMPARE(reply.status, status);
    QVERIFY(!reply.json().value(QStringLiteral("message")).toString().isEmpty());
    // Comparing the whole key list also makes sure that no other field is blamed.
    if (!field.isEmpty())
        QCOMPARE(reply.json().value(QStringLiteral("errors")).toObject().keys(), QStringList{field});

    QCOMPARE(m_server->serverSales().size(), salesBefore);
    // Compares the whole record of item 1001, so a changed stock, price or barcode shows up alike.
    QCOMPARE(m_server->serverItem(itemId), itemBefore);
    QCOMPARE(get(QStringLiteral("/profile")).json(), profileBefore);
    QCOMPARE(dataList(QStringLiteral("/inventory"), QStringLiteral("limit=200")).size(), itemsBefore);
}

void DevServerManagementTest::twentyThousandDemoItemsAreServed()
{
    // Runs a second server for this test alone. With 20000 items on the shared one, the tests that
    // fetch the whole list with limit=200 could not hold.
    DevServer large(DevServer::Seed::Demo, {QStringLiteral("--demo-items"), QStringLiteral("20000")});
    QVERIFY2(large.isReady(), qPrintable(large.errorString()));
    // A different user from the one in initTestCase(), who is refused the second pharmacy. This
    // one has to read both.
    const QString token = large.mintToken(QStringLiteral("07700000001"));
    const QList<std::pair<QByteArray, QByteArray>> headers{{"Authorization", "Bearer " + token.toUtf8()}};

    // The total is read from the dashboard because an inventory reply holds 200 rows at most.
    const DevServer::Reply dashboard =
        large.send("GET", base + QStringLiteral("/dashboard?") + pharmacyQuery, {}, headers);
    QCOMPARE(dashboard.json()
                 .value(QStringLiteral("inventory"))
                 .toObject()
                 .value(QStringLiteral("items_count"))
                 .toInt(),
             20000);
    // The second pharmacy keeps its own 32.
    const DevServer::Reply other = large.send(
        "GET", base + QStringLiteral("/dashboard?organization_type=pharmacy&organization_id=2&pharmacy_id=2"),
        {}, headers);
    QCOMPARE(other.json()
                 .value(QStringLiteral("inventory"))
                 .toObject()
                 .value(QStringLiteral("items_count"))
                 .toInt(),
             32);

    const DevServer::Reply page =
        large.send("GET", base + QStringLiteral("/inventory?limit=500&") + pharmacyQuery, {}, headers);
    // A limit above the maximum is cut down to 200 and not refused, unlike limit=0, which gives
    // 422.
    QCOMPARE(page.json().value(QStringLiteral("data")).toArray().size(), 200);
    // A generated item is found by its own barcode.
    const DevServer::Reply found = large.send(
        "GET",
        base + QStringLiteral("/inventory?barcode=") +
            large.serverItem(1010000).value(QStringLiteral("barcode")).toString() + u'&' + pharmacyQuery,
        {}, headers);
    // The barcode is read from the server's own record, so the test does not depend on how
    // barcodes are generated. The set must hold this id alone; a barcode shared with another item
    // would add a second.
    QCOMPARE(idsOf(found.json().value(QStringLiteral("data")).toArray()), QSet<qint64>{1010000});
}

// Starts the tests without a GUI, so no display is needed. The .moc include below is required
// because the class with Q_OBJECT is declared in this .cpp and not in a header.
QTEST_GUILESS_MAIN(DevServerManagementTest)
#include "devserver_management_test.moc"
