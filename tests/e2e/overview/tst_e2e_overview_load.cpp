// One dashboard load against the devserver: the five reads together, the
// dates they ask for, and what a refused read leaves in the snapshot.
#include "app/models/json_readers.h"
#include "app/screens/overview/desktop_overview_load.h"
#include "app/ui/formats/number_format.h"
#include "tests/e2e/management/management_client_fixture.h"

#include <QUrlQuery>
#include <QtTest>

using korvi::overview::DesktopOverviewLoadFailure;
using korvi::overview::DesktopSnapshot;
using korvi::test::DevServer;
using korvi::test::ManagementDevice;
using korvi::test::outcomeOf;

namespace {

// Runs the overview loader against one devserver kept for the whole class, with a fresh device and
// API client for each case. A case may first arm refusals on the server, then runs the load to its
// end and checks the snapshot or error it gives, and in some cases the requests the server
// journalled. Faults and journal rows live on the shared server, so they are cleared before each
// case. Faults must be armed before the load, because they act on the requests that follow.
const QString kApi = QStringLiteral("/api/v1/pharmacy/management/");

QUrlQuery queryOf(const QJsonObject &entry)
{
    return QUrlQuery(entry.value(QStringLiteral("raw_query")).toString());
}

// The journal rows of the management reads, oldest first.
QList<QJsonObject> reads(DevServer &server)
{
    QList<QJsonObject> rows;
    for (const QJsonValue &value : server.journal()) {
        const QJsonObject entry = value.toObject();
        // Requests outside the management path are dropped, so the count of five below speaks of
        // management reads alone.
        if (entry.value(QStringLiteral("path")).toString().startsWith(kApi))
            rows.append(entry);
    }
    return rows;
}

// Gives the load failure's text. A null error or another exception type gives an empty string,
// which splits into one line and so fails the three-line check.
QString failureMessage(const std::exception_ptr &error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const DesktopOverviewLoadFailure &failure) {
        return failure.message();
    } catch (...) {
    }
    return {};
}

} // namespace

class TestE2eOverviewLoad : public QObject
{
    Q_OBJECT

private:
    // Declared before the device and client, so it is destroyed after them: the device is built on
    // the server and the client on the device's runtime.
    std::unique_ptr<DevServer> m_server;
    std::unique_ptr<ManagementDevice> m_device;
    std::shared_ptr<korvi::services::PharmacyManagementApi> m_api;

    // The period ends today and counts it: 7 days start at today minus 6.
    korvi::test::TaskOutcome<DesktopSnapshot> load(int days)
    {
        auto task = korvi::overview::loadDesktopSnapshot(m_api, days, QDate::currentDate());
        return outcomeOf(std::move(task));
    }

    // Takes the last part of the path, such as "dashboard". A failed check here returns only from
    // this helper; the test is marked failed but runs on.
    void refuse(const QString &read)
    {
        QVERIFY(m_server->armFault(DevServer::fault(QStringLiteral("GET"), kApi + read,
                                                    QStringLiteral("status"), {{"status", 403}})));
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_server = std::make_unique<DevServer>(DevServer::Seed::Demo);
        QVERIFY2(m_server->isReady(), qPrintable(m_server->errorString()));
    }

    void init()
    {
        m_device = std::make_unique<ManagementDevice>(*m_server);
        QVERIFY(m_device->start(true));
        // The load shares the client the page would hold; this device's
        // own client stays unused.
        m_api = std::make_shared<korvi::services::PharmacyManagementApi>(*m_device->runtime, m_device->store,
                                                                         m_device->limits);
        m_api->setApiBase(QUrl(m_server->apiUrl()));
        QVERIFY(m_server->clearFaults());
        // Cleared after the device has started, so that requests made by its start are not counted
        // as the load's.
        QVERIFY(m_server->clearJournal());
    }

    void cleanup()
    {
        // The client goes first, since it was built on the device's runtime.
        m_api.reset();
        m_device.reset();
    }

    void allReadsGood()
    {
        const auto outcome = load(7);
        // Checked before the value is dereferenced; a failed check leaves the test here.
        QVERIFY(!outcome.error);
        const DesktopSnapshot &snapshot = *outcome.value;
        QCOMPARE(snapshot.days, 7);
        QVERIFY(snapshot.errors.isEmpty());
        QVERIFY(!snapshot.dashboard.isEmpty());
        QVERIFY(snapshot.reports.contains(QStringLiteral("sales")));
        QVERIFY(!snapshot.sales.isEmpty());

        // Five reads, each once; the sales and reports for the period's dates.
        const QList<QJsonObject> rows = reads(*m_server);
        QStringList paths;
        for (const QJsonObject &row : rows)
            paths.append(row.value(QStringLiteral("path")).toString().mid(kApi.size()));
        // Sorted because the order in which the reads reach the server is not part of what is
        // checked.
        paths.sort();
        QCOMPARE(paths, (QStringList{"dashboard", "inventory", "inventory", "reports", "sales"}));
        const QDate today = QDate::currentDate();
        for (const QJsonObject &row : rows) {
            const QString path = row.value(QStringLiteral("path")).toString();
            const QUrlQuery query = queryOf(row);
            if (path.endsWith(u"/sales") || path.endsWith(u"/reports")) {
                QCOMPARE(query.queryItemValue(QStringLiteral("date_from")),
                         today.addDays(-6).toString(Qt::ISODate));
                QCOMPARE(query.queryItemValue(QStringLiteral("date_to")), today.toString(Qt::ISODate));
            }
            if (path.endsWith(u"/inventory")) {
                QCOMPARE(query.queryItemValue(QStringLiteral("limit")), QStringLiteral("40"));
                // The two inventory reads differ by filter, low stock or expiring within 60 days,
                // and either may come first.
                QVERIFY(query.hasQueryItem(QStringLiteral("low_stock")) ||
                        query.queryItemValue(QStringLiteral("expiring_days")) == u"60");
            }
        }
    }

    void periodSetsTheDates()
    {
        const auto outcome = load(30);
        QVERIFY(!outcome.error);
        QCOMPARE(outcome.value->days, 30);
        const QJsonObject sales =
            korvi::test::lastRequest(*m_server, QStringLiteral("GET"), QStringLiteral("/sales"));
        QCOMPARE(queryOf(sales).queryItemValue(QStringLiteral("date_from")),
                 QDate::currentDate().addDays(-29).toString(Qt::ISODate));
    }

    void refusedDashboardLeavesTheRest()
    {
        refuse(QStringLiteral("dashboard"));
        const auto outcome = load(7);
        // One refusal is no failure of the load: it becomes a line in the snapshot's errors.
        QVERIFY(!outcome.error);
        const DesktopSnapshot &snapshot = *outcome.value;
        QVERIFY(snapshot.dashboard.isEmpty());
        QVERIFY(!snapshot.sales.isEmpty());
        QCOMPARE(snapshot.errors.size(), 1);
        QVERIFY2(snapshot.errors.first().startsWith(QStringLiteral("لوحة المؤشرات: ")),
                 qPrintable(snapshot.errors.first()));
        // Some reason must follow the label; the label alone would pass the check above.
        QVERIFY(snapshot.errors.first().size() > QStringLiteral("لوحة المؤشرات: ").size());

        QVERIFY(!snapshot.dashboardRead);
        QVERIFY(snapshot.salesRead);

        // Without the dashboard its tiles are unknown, and the period's
        // total (the report's) does not pass for today's sales.
        const QList<korvi::overview::Metric> tiles =
            korvi::overview::metrics(snapshot, QDateTime::currentDateTime());
        const qint64 reported =
            korvi::json::asInt(korvi::overview::mapOf(snapshot.reports.value(QStringLiteral("sales")))
                                   .value(QStringLiteral("total_iqd")));
        // The report has to hold a real total, or the dash in the tiles would prove nothing about
        // it being kept out.
        QVERIFY(reported > 0);
        QCOMPARE(tiles[5].value, QStringLiteral("—"));
        QCOMPARE(tiles[0].value, QStringLiteral("—"));
    }

    // The inventory reads are still answered here, yet the load gives an error and no partial
    // snapshot.
    void threeRefusedFailTheLoad()
    {
        refuse(QStringLiteral("dashboard"));
        refuse(QStringLiteral("reports"));
        refuse(QStringLiteral("sales"));
        const auto outcome = load(7);
        QVERIFY(outcome.error);
        const QStringList lines = failureMessage(outcome.error).split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 3);
        QStringList labels;
        // Keeps what stands before the first ": ", so the wording of each reason is left open.
        for (const QString &line : lines)
            labels.append(line.section(QStringLiteral(": "), 0, 0));
        labels.sort();
        QStringList expected = {korvi::overview::dashboardReadLabel(), korvi::overview::reportsReadLabel(),
                                korvi::overview::salesReadLabel()};
        expected.sort();
        QCOMPARE(labels, expected);
    }
};

// No widgets are made, so a core application is enough.
QTEST_GUILESS_MAIN(TestE2eOverviewLoad)
#include "tst_e2e_overview_load.moc"
