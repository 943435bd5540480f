// Sales made while the server cannot be reached, end to end: they reach the
// server exactly once, the local stock ends equal to the server's, a
// failure at any step of queueing leaves all of the sale or none of it, and
// a run of dropped connections, server errors, time-outs and restarts still
// applies every operation once.
#include "app/services/api_exception.h"
#include "tests/e2e/management/management_client_fixture.h"

#include <QHash>
#include <QRandomGenerator>
#include <QSet>
#include <QtTest>

using korvi::services::ManagementSaleOptions;
using korvi::test::DevServer;
using korvi::test::ManagementDevice;
using korvi::test::outcomeOf;

namespace {

const QList<qint64> kItems{1001, 1002, 1003, 1004};
const QString kPushPath = QStringLiteral("/api/v1/pharmacy/management/sync/sales");

// A tablet line of one base unit of the item, as the point of sale sends it.
QJsonObject lineOf(qint64 itemId, qint64 quantity)
{
    return QJsonObject{{"inventory_item_id", itemId}, {"quantity", quantity}};
}

} // namespace

class TestE2eManagementReliability final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<DevServer> m_server;

    // Client operation ids of the server's sales, with how often each occurs.
    QHash<QString, int> serverSaleIds()
    {
        QHash<QString, int> ids;
        for (const QJsonValue &sale : m_server->serverSales(ManagementDevice::pharmacyId)) {
            const QString id = sale.toObject().value(QStringLiteral("client_operation_id")).toString();
            if (!id.isEmpty())
                ids[id] += 1;
        }
        return ids;
    }

    // A started, reachable device whose copy came from the server.
    void bootstrap(ManagementDevice &d)
    {
        QVERIFY(d.start(true));
        d.synchronize();
        QCOMPARE(d.localStock(kItems.first()), m_server->stockOf(kItems.first()));
    }

    // The end state every scenario must reach: the queued sales on the
    // server once each, nothing left to send, no temporary local rows, and
    // the local stock equal to the server's.
    void verifySettled(ManagementDevice &d, const QSet<QString> &queued, const QHash<QString, int> &before)
    {
        QCOMPARE(d.unsettled().size(), 0);
        const QHash<QString, int> after = serverSaleIds();
        QSet<QString> added;
        for (auto it = after.begin(); it != after.end(); ++it) {
            QVERIFY2(it.value() == 1,
                     qPrintable(
                         QStringLiteral("sale %1 is on the server %2 times").arg(it.key()).arg(it.value())));
            if (!before.contains(it.key()))
                added.insert(it.key());
        }
        QCOMPARE(added, queued);
        for (const QJsonObject &sale : await(d.db().sales())) {
            QVERIFY(sale.value(QStringLiteral("id")).toInteger() > 0);
            QCOMPARE(sale.value(QStringLiteral("offline_sync_state")).toString(), QStringLiteral("synced"));
        }
        for (const QJsonObject &item : await(d.db().inventory()))
            QCOMPARE(item.value(QStringLiteral("offline_sync_state")).toString(), QStringLiteral("synced"));
        for (const qint64 item : kItems)
            QCOMPARE(d.localStock(item), m_server->stockOf(item));
    }

    // Every sale operation the device ever queued, whatever became of it.
    static QSet<QString> everQueuedSales(ManagementDevice &d)
    {
        RawDatabaseFile raw(d.dbPath());
        const QStringList rows = raw.rows(QStringLiteral(
            "SELECT client_operation_id FROM sync_outbox WHERE operation_type = 'sale.create'"));
        return QSet<QString>(rows.begin(), rows.end());
    }

    static qsizetype localSales(ManagementDevice &d)
    {
        qsizetype count = 0;
        for (const QJsonObject &sale : await(d.db().sales()))
            count += sale.value(QStringLiteral("id")).toInteger() < 0 ? 1 : 0;
        return count;
    }

    QSet<QString> queuedSaleIds(ManagementDevice &d)
    {
        QSet<QString> ids;
        for (const korvi::offline::OutboxOperation &operation : d.unsettled())
            ids.insert(operation.clientOperationId);
        return ids;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_server = std::make_unique<DevServer>(DevServer::Seed::Demo);
        QVERIFY2(m_server->isReady(), qPrintable(m_server->errorString()));
    }

    void init()
    {
        QVERIFY(m_server->clearFaults());
        QVERIFY(m_server->clearSync());
        for (const qint64 item : kItems)
            QVERIFY(m_server->setStock(item, 500));
    }

    // Server down, K sales, server up: K sales on the server under the
    // queued ids, each once.
    void offlineSalesReachTheServerOnce()
    {
        constexpr int kSales = 12;
        ManagementDevice d(*m_server);
        bootstrap(d);
        const QHash<QString, int> before = serverSaleIds();
        d.goOffline();
        QVERIFY(d.runtime->serverKnownUnavailable());

        for (int index = 0; index < kSales; ++index) {
            d.clock.advanceMs(1000);
            const auto sold = outcomeOf(d.api->createSale(
                QString(), QString(), 0, {lineOf(kItems[index % 2], 1 + index % 3), lineOf(kItems[2], 1)}));
            QVERIFY(!sold.error);
            QCOMPARE(sold.value->value(QStringLiteral("status")).toString(), QStringLiteral("pending_sync"));
        }
        const QSet<QString> queued = queuedSaleIds(d);
        QCOMPARE(queued.size(), kSales);
        QCOMPARE(d.localStock(kItems[2]), qint64(500 - kSales));
        QCOMPARE(m_server->stockOf(kItems[2]), qint64(500));

        d.recover();
        verifySettled(d, queued, before);
        QCOMPARE(m_server->stockOf(kItems[2]), qint64(500 - kSales));
    }

    // The database fails at one statement of the sale's transaction; after
    // a restart on the same file either nothing of the sale is there or all
    // of it, and what is there reaches the server once.
    void aFailureMidSaleLeavesAllOrNothing_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<bool>("saleKept");
        QTest::newRow("at the outbox row") << QStringLiteral("BEFORE INSERT ON sync_outbox") << false;
        QTest::newRow("at the first item's stock")
            << QStringLiteral("BEFORE INSERT ON cached_inventory") << false;
        QTest::newRow("at the second item's stock")
            << QStringLiteral("BEFORE INSERT ON cached_inventory WHEN NEW.display_id = 1002") << false;
        QTest::newRow("at the local sale") << QStringLiteral("BEFORE INSERT ON cached_sales") << false;
        QTest::newRow("at the stale summaries") << QStringLiteral("BEFORE INSERT ON offline_meta") << false;
        QTest::newRow("after the commit") << QString() << true;
    }

    void aFailureMidSaleLeavesAllOrNothing()
    {
        QFETCH(QString, trigger);
        QFETCH(bool, saleKept);
        ManagementDevice d(*m_server);
        bootstrap(d);
        const QHash<QString, int> before = serverSaleIds();
        d.goOffline();
        if (!trigger.isEmpty()) {
            RawDatabaseFile raw(d.dbPath());
            raw.exec(
                QStringLiteral("CREATE TRIGGER fail_here %1 BEGIN SELECT RAISE(ABORT, 'disk failure'); END")
                    .arg(trigger));
        }

        const auto sold = outcomeOf(
            d.api->createSale(QString(), QString(), 0, {lineOf(kItems[0], 2), lineOf(kItems[1], 3)}));
        QCOMPARE(!sold.error, saleKept);

        // The program ends here and starts again on the same file.
        d.close();
        if (!trigger.isEmpty()) {
            RawDatabaseFile raw(d.folders.applicationSupport() + QLatin1Char('/') +
                                QString::fromLatin1(korvi::offline::OfflineDatabase::fileName));
            raw.exec(QStringLiteral("DROP TRIGGER fail_here"));
        }
        d.open();
        QVERIFY(d.start(false));
        const QSet<QString> queued = queuedSaleIds(d);
        QCOMPARE(queued.size(), saleKept ? 1 : 0);
        QCOMPARE(localSales(d), saleKept ? 1 : 0);
        QCOMPARE(d.localStock(kItems[0]), saleKept ? qint64(498) : qint64(500));
        QCOMPARE(d.localStock(kItems[1]), saleKept ? qint64(497) : qint64(500));

        d.recover();
        verifySettled(d, queued, before);
    }

    // A bounded random run: sales while offline, pushes that are dropped
    // before or after the server applied them, answered with 5xx or too
    // late, and restarts of the program on the same file. At the end every
    // sale is on the server once and the copies agree.
    void randomizedSoak()
    {
        const quint32 seed = 20260310;
        QRandomGenerator random(seed);
        qInfo() << "soak seed" << seed;

        ManagementDevice d(*m_server);
        d.pushLimit = std::chrono::milliseconds(600);
        d.close();
        d.open();
        bootstrap(d);
        const QHash<QString, int> before = serverSaleIds();
        int salesMade = 0;
        QHash<QString, int> events;
        qsizetype faultTurn = 0;

        for (int step = 0; step < 60; ++step) {
            d.clock.advanceMs(1000);
            switch (random.bounded(6)) {
            case 0:
            case 1:
            case 2: {
                // The server is down for this sale.
                d.goOffline();
                const qint64 item = kItems[random.bounded(int(kItems.size()))];
                const auto sold = outcomeOf(d.api->createSale(QString(), QString(), 0, {lineOf(item, 1)}));
                QVERIFY(!sold.error);
                QVERIFY(sold.value->value(QStringLiteral("id")).toInteger() < 0);
                ++salesMade;
                break;
            }
            case 3: {
                // The server answers again, but the push meets a fault.
                static const QStringList faults{QStringLiteral("close_before"),
                                                QStringLiteral("apply_then_close"), QStringLiteral("status"),
                                                QStringLiteral("delay")};
                // In turn, so that every kind meets queued work.
                if (d.unsettled().isEmpty())
                    break;
                const QString fault = faults[faultTurn++ % faults.size()];
                events[fault] += 1;
                QVERIFY(m_server->armFault(DevServer::fault(QStringLiteral("POST"), kPushPath, fault,
                                                            {{"status", 503}, {"delay_ms", 1200}})));
                d.recover();
                QVERIFY(m_server->clearFaults());
                break;
            }
            case 4: {
                const bool wasOffline = d.runtime->serverKnownUnavailable();
                events[QStringLiteral("restart")] += 1;
                d.close();
                d.open();
                QVERIFY(d.start(!wasOffline));
                break;
            }
            default:
                d.recover();
                break;
            }
        }

        for (int round = 0; round < 5 && !d.unsettled().isEmpty(); ++round)
            d.recover();
        const QSet<QString> queued = everQueuedSales(d);
        QCOMPARE(queued.size(), salesMade);
        qInfo() << "soak:" << salesMade << "sales; faults met with work queued and restarts:" << events;
        verifySettled(d, queued, before);
    }
};

QTEST_GUILESS_MAIN(TestE2eManagementReliability)
#include "tst_e2e_management_reliability.moc"
