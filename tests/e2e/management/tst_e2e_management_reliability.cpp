// Sales made while the server cannot be reached, end to end: they reach the
// server exactly once, the local stock ends equal to the server's, a
// failure at any step of queueing leaves all of the sale or none of it, and
// a run of dropped connections, server errors, time-outs and restarts still
// applies every operation once.
#include "app/models/failure_text.h"
#include "app/services/transport/api_exception.h"
#include "tests/e2e/management/management_client_fixture.h"

#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSet>
#include <QtTest>

using korvi::offline::OfflineRuntime;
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
    // The soak's seed while it runs, printed when it fails.
    quint32 m_seed = 0;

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
        const QList<korvi::offline::OutboxOperation> left = d.unsettled();
        QVERIFY2(left.isEmpty(), qPrintable(QStringLiteral("%1 left, the first %2 (%3, attempt %4): %5")
                                                .arg(left.size())
                                                .arg(left.value(0).clientOperationId, left.value(0).status)
                                                .arg(left.value(0).attemptCount)
                                                .arg(left.value(0).lastError.value_or(QString()))));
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

    // The fault a push meets, by name: a redirect and an HTML page stand
    // for a proxy or captive portal answering in the server's place.
    static QJsonObject pushFault(const QString &name)
    {
        if (name == u"redirect")
            return DevServer::fault(QStringLiteral("POST"), kPushPath, QStringLiteral("status"),
                                    {{"status", 302}});
        if (name == u"html")
            return DevServer::fault(QStringLiteral("POST"), kPushPath, QStringLiteral("non_json"), {});
        return DevServer::fault(QStringLiteral("POST"), kPushPath, name,
                                {{"status", 503}, {"delay_ms", 1200}});
    }

    static int sendingCount(ManagementDevice &d)
    {
        RawDatabaseFile raw(d.dbPath());
        return raw.rows(QStringLiteral("SELECT count(*) FROM sync_outbox WHERE status = 'sending'"))
            .value(0)
            .toInt();
    }

    // Starts a recovery whose pushes are held up by the server, and waits
    // until one is on its way (or the run has ended without any).
    std::shared_ptr<korvi::test::TaskOutcome<void>> startSlowRecovery(ManagementDevice &d)
    {
        (void)m_server->armFault(DevServer::fault(QStringLiteral("POST"), kPushPath, QStringLiteral("delay"),
                                                  {{"delay_ms", 1200}}));
        d.probe->setAnswer(true);
        auto recovery = korvi::test::started(d.runtime->checkReachabilityNow(true));
        // Either moment is worth testing.
        (void)QTest::qWaitFor(
            [&] { return sendingCount(d) > 0 || (recovery->finished && !d.runtime->syncRunning()); }, 30000);
        return recovery;
    }

    // The program dies: the database and outbox stay on disk exactly as the
    // last committed transaction left them (with full synchronous writes,
    // what a crash leaves), taken while a push may be in flight and the
    // server may already have applied it. Nothing the old process did after
    // that moment is kept.
    void crash(ManagementDevice &d, bool duringAPush)
    {
        if (duringAPush && !d.unsettled().isEmpty())
            startSlowRecovery(d);
        const QString path = d.dbPath();
        const QString kept = path + QStringLiteral(".at-crash");
        QVERIFY(committedCopy(path, kept));
        // What the old process does from here on reaches the server (as a
        // push the server applied before the crash does) but not the files.
        QVERIFY(QTest::qWaitFor([&d] { return !d.runtime->syncRunning(); }, 60000));
        d.close();
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(path + suffix);
        QVERIFY(QFile::rename(kept, path));
        QVERIFY(m_server->clearFaults());
        d.open();
        startLikeTheProgram(d, true);
    }

    // Starts the device as the program starts a signed-in session: the
    // first check, then a run.
    static void startLikeTheProgram(ManagementDevice &d, bool reachable)
    {
        QVERIFY(d.start(reachable));
        QVERIFY(!outcomeOf(d.runtime->startSignedInSession()).error);
        QVERIFY(QTest::qWaitFor([&d] { return !d.runtime->syncRunning(); }, 60000));
        d.settle();
    }

    // What another connection sees committed, copied page by page.
    static bool committedCopy(const QString &from, const QString &to)
    {
        sqlite3 *source = nullptr;
        sqlite3 *target = nullptr;
        bool copied = false;
        if (sqlite3_open_v2(from.toUtf8().constData(), &source, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
            sqlite3_open(to.toUtf8().constData(), &target) == SQLITE_OK) {
            sqlite3_busy_timeout(source, 5000);
            if (sqlite3_backup *backup = sqlite3_backup_init(target, "main", source, "main")) {
                copied = sqlite3_backup_step(backup, -1) == SQLITE_DONE;
                copied = sqlite3_backup_finish(backup) == SQLITE_OK && copied;
            }
        }
        sqlite3_close(target);
        sqlite3_close(source);
        return copied;
    }

    // Signs out, or switches to the other pharmacy, while a push is under
    // way, then comes back to the first pharmacy.
    void leaveDuringAPush(ManagementDevice &d, bool signOut)
    {
        if (d.unsettled().isEmpty()) {
            d.recover();
            return;
        }
        const auto recovery = startSlowRecovery(d);
        const auto away = signOut ? korvi::test::started(d.runtime->deactivateSession())
                                  : korvi::test::started(d.runtime->activatePharmacy(
                                        ManagementDevice::otherPharmacyId, ManagementDevice::permissions(),
                                        d.token, ManagementDevice::userId));
        QVERIFY(QTest::qWaitFor([&] { return away->finished; }, 60000));
        QVERIFY2(!away->error, qPrintable(korvi::userMessageOf(away->error).value_or(QStringLiteral("?"))));
        const auto back = korvi::test::started(d.runtime->activatePharmacy(
            d.pharmacy, ManagementDevice::permissions(), d.token, ManagementDevice::userId));
        QVERIFY(QTest::qWaitFor([&] { return back->finished && recovery->finished; }, 60000));
        QVERIFY(!back->error);
        QVERIFY(m_server->clearFaults());
        d.settle();
        QCOMPARE(d.runtime->activeScopeKey(),
                 OfflineRuntime::buildScopeKey(ManagementDevice::permissions(), d.pharmacy, d.token,
                                               ManagementDevice::userId));
    }

    // While the server is known to answer and no run is going, every
    // pending operation has a run booked.
    static void verifyNothingStranded(ManagementDevice &d, int step, int kind)
    {
        d.settle();
        if (d.runtime->serverKnownUnavailable() || d.runtime->syncRunning())
            return;
        const QList<korvi::offline::OutboxOperation> pending = await(d.db().pendingAll(true));
        if (pending.isEmpty())
            return;
        QVERIFY2(d.runtime->retryBooked(),
                 qPrintable(QStringLiteral("step %1 (kind %2) left a due operation with no run booked: %3 %4")
                                .arg(step)
                                .arg(kind)
                                .arg(pending.first().nextRetryAt.value_or(QStringLiteral("no retry time")),
                                     pending.first().lastError.value_or(QString()))));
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
        // A stock row is written whole or changed in place: both fail.
        QTest::addColumn<QStringList>("triggers");
        QTest::addColumn<bool>("saleKept");
        QTest::newRow("at the outbox row") << QStringList{"BEFORE INSERT ON sync_outbox"} << false;
        QTest::newRow("at the first item's stock")
            << QStringList{"BEFORE INSERT ON cached_inventory", "BEFORE UPDATE ON cached_inventory"} << false;
        QTest::newRow("at the second item's stock")
            << QStringList{"BEFORE INSERT ON cached_inventory WHEN NEW.display_id = 1002",
                           "BEFORE UPDATE ON cached_inventory WHEN NEW.display_id = 1002"}
            << false;
        QTest::newRow("at the local sale") << QStringList{"BEFORE INSERT ON cached_sales"} << false;
        QTest::newRow("at the stale summaries") << QStringList{"BEFORE INSERT ON offline_meta"} << false;
        QTest::newRow("after the commit") << QStringList() << true;
    }

    void aFailureMidSaleLeavesAllOrNothing()
    {
        QFETCH(QStringList, triggers);
        QFETCH(bool, saleKept);
        ManagementDevice d(*m_server);
        bootstrap(d);
        const QHash<QString, int> before = serverSaleIds();
        d.goOffline();
        if (!triggers.isEmpty()) {
            RawDatabaseFile raw(d.dbPath());
            for (qsizetype index = 0; index < triggers.size(); ++index) {
                raw.exec(QStringLiteral("CREATE TRIGGER fail_here_%1 %2 BEGIN SELECT RAISE(ABORT, 'disk "
                                        "failure'); END")
                             .arg(index)
                             .arg(triggers[index]));
            }
        }

        const auto sold = outcomeOf(
            d.api->createSale(QString(), QString(), 0, {lineOf(kItems[0], 2), lineOf(kItems[1], 3)}));
        QCOMPARE(!sold.error, saleKept);

        // The program ends here and starts again on the same file.
        d.close();
        if (!triggers.isEmpty()) {
            RawDatabaseFile raw(d.folders.applicationSupport() + QLatin1Char('/') +
                                QString::fromLatin1(korvi::offline::OfflineDatabase::fileName));
            for (qsizetype index = 0; index < triggers.size(); ++index)
                raw.exec(QStringLiteral("DROP TRIGGER fail_here_%1").arg(index));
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

    // An outage longer than the lease: the run that follows bootstraps
    // before it pushes, and the push does not get through. The server's
    // copy must not bring back the stock sold offline: the list shows none
    // left, and a second sale is refused here rather than queued to end as
    // a conflict.
    void stockSoldOfflineStaysSoldAcrossALeaseExpiry()
    {
        // A server of one-minute leases: the device's clock outlasts one.
        auto shortLeases =
            std::make_unique<DevServer>(DevServer::Seed::Demo, QStringList{"--lease-ttl", "60"});
        QVERIFY2(shortLeases->isReady(), qPrintable(shortLeases->errorString()));
        std::swap(m_server, shortLeases);
        const auto restore = qScopeGuard([&] { std::swap(m_server, shortLeases); });

        const qint64 item = kItems[3];
        QVERIFY(m_server->setStock(item, 2));
        ManagementDevice d(*m_server);
        bootstrap(d);
        const QHash<QString, int> before = serverSaleIds();
        d.goOffline();
        QVERIFY(!outcomeOf(d.api->createSale(QString(), QString(), 0, {lineOf(item, 2)})).error);
        QVERIFY(QTest::qWaitFor([&d] { return !d.runtime->syncRunning(); }, 60000));

        // Ahead of the server by more than a lease, the device bootstraps
        // and finds every new lease already ended: nothing is pushed.
        d.clock.advanceMs(61 * 1000);
        d.recover();
        QCOMPARE(m_server->stockOf(item), qint64(2));
        QCOMPARE(d.localStock(item), qint64(0));

        d.clock.advanceMs(5000);
        d.goOffline();
        const auto listed = outcomeOf(d.api->inventory());
        QVERIFY(!listed.error);
        qint64 shown = -1;
        for (const QJsonObject &record : *listed.value) {
            if (record.value(QStringLiteral("id")).toInteger() == item)
                shown = record.value(QStringLiteral("stock_quantity")).toInteger();
        }
        QCOMPARE(shown, qint64(0));
        const auto second = outcomeOf(d.api->createSale(QString(), QString(), 0, {lineOf(item, 1)}));
        QVERIFY(second.error);
        QCOMPARE(korvi::userMessageOf(second.error).value_or(QString()),
                 QStringLiteral("الكمية المحلية غير كافية لإتمام البيع."));

        // The clocks agree again: the sale goes through once.
        const QSet<QString> queued = queuedSaleIds(d);
        QCOMPARE(queued.size(), 1);
        QVERIFY(QTest::qWaitFor([&d] { return !d.runtime->syncRunning(); }, 60000));
        d.clock.setNow(QDateTime::currentDateTimeUtc());
        d.recover();
        verifySettled(d, queued, before);
        QCOMPARE(m_server->stockOf(item), qint64(0));
    }

    // A bounded random run: sales while offline, pushes that are dropped
    // before or after the server applied them, answered with 5xx, a
    // redirect, an HTML page or too late, restarts of the program on the
    // same file (orderly ones and crashes that leave the files as they were
    // at a random moment of a push), leases that expire during an outage,
    // and a sign-out or a pharmacy switch while a push is under way. After
    // every step a due operation has a run booked whenever the server is
    // reachable; at the end every sale is on the server once and the copies
    // agree. KORVI_SOAK_SEED and KORVI_SOAK_STEPS choose the run.
    void randomizedSoak()
    {
        m_seed = quint32(qEnvironmentVariable("KORVI_SOAK_SEED", QStringLiteral("20260310")).toUInt());
        const int steps = qEnvironmentVariable("KORVI_SOAK_STEPS", QStringLiteral("60")).toInt();
        QVERIFY(steps > 0);
        QRandomGenerator random(m_seed);
        qInfo() << "soak seed" << m_seed << "steps" << steps;

        ManagementDevice d(*m_server);
        d.pushLimit = std::chrono::milliseconds(600);
        d.close();
        d.open();
        bootstrap(d);
        const QHash<QString, int> before = serverSaleIds();
        int salesMade = 0;
        QHash<QString, int> events;
        qsizetype faultTurn = 0;

        for (int step = 0; step < steps; ++step) {
            d.clock.advanceMs(1000);
            const int kind = int(random.bounded(12));
            switch (kind) {
            case 0:
            case 1:
            case 2:
            case 3:
            case 4: {
                // The server is down for this sale.
                d.goOffline();
                const qint64 item = kItems[random.bounded(int(kItems.size()))];
                const auto sold = outcomeOf(d.api->createSale(QString(), QString(), 0, {lineOf(item, 1)}));
                QVERIFY2(!sold.error, qPrintable(korvi::userMessageOf(sold.error).value_or(QString())));
                QVERIFY(sold.value->value(QStringLiteral("id")).toInteger() < 0);
                ++salesMade;
                break;
            }
            case 5: {
                // The server answers again, but the push meets a fault.
                static const QStringList faults{
                    QStringLiteral("close_before"), QStringLiteral("apply_then_close"),
                    QStringLiteral("status"),       QStringLiteral("delay"),
                    QStringLiteral("redirect"),     QStringLiteral("html")};
                // In turn, so that every kind meets queued work.
                if (d.unsettled().isEmpty())
                    break;
                const QString fault = faults[faultTurn++ % faults.size()];
                events[fault] += 1;
                QVERIFY(m_server->armFault(pushFault(fault)));
                d.recover();
                QVERIFY(m_server->clearFaults());
                break;
            }
            case 6: {
                const bool wasOffline = d.runtime->serverKnownUnavailable();
                events[QStringLiteral("restart")] += 1;
                d.close();
                d.open();
                startLikeTheProgram(d, !wasOffline);
                break;
            }
            case 7:
                events[QStringLiteral("crash")] += 1;
                crash(d, random.bounded(2) == 0);
                break;
            case 8:
                // The outage outlasts the lease: the next push is refused
                // for it, and the run bootstraps (a refresh of the copy)
                // before it pushes again.
                events[QStringLiteral("lease expired")] += 1;
                d.goOffline();
                QVERIFY(m_server->expireLeases());
                break;
            case 9:
                events[QStringLiteral("sign-out")] += 1;
                leaveDuringAPush(d, true);
                break;
            case 10:
                events[QStringLiteral("switch")] += 1;
                leaveDuringAPush(d, false);
                break;
            default:
                d.recover();
                break;
            }
            verifyNothingStranded(d, step, kind);
        }

        // The drain: time passes, so every retry delay elapses and the
        // runs it books take place, then the server is reached once more.
        for (int round = 0; round < 8 && !d.unsettled().isEmpty(); ++round) {
            d.probe->setAnswer(true);
            d.scheduler.advance(std::chrono::seconds(901));
            QVERIFY(QTest::qWaitFor([&d] { return !d.runtime->syncRunning(); }, 60000));
            d.settle();
            d.recover();
        }
        const QSet<QString> queued = everQueuedSales(d);
        QCOMPARE(queued.size(), salesMade);
        qInfo() << "soak:" << salesMade << "sales; events:" << events;
        verifySettled(d, queued, before);
    }

    void cleanup()
    {
        if (m_seed && QTest::currentTestFailed())
            qWarning("the soak failed with KORVI_SOAK_SEED=%u KORVI_SOAK_STEPS=%s", m_seed,
                     qPrintable(qEnvironmentVariable("KORVI_SOAK_STEPS", QStringLiteral("60"))));
        m_seed = 0;
    }
};

QTEST_GUILESS_MAIN(TestE2eManagementReliability)
#include "tst_e2e_management_reliability.moc"
