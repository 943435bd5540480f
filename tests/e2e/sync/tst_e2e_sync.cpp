#include "app/models/iso_time.h"
#include "app/offline/http_reachability_probe.h"
#include "app/offline/offline_database.h"
#include "app/offline/offline_database_exception.h"
#include "app/offline/offline_runtime.h"
#include "app/offline/offline_sync_engine.h"
#include "app/offline/offline_sync_exception.h"
#include "platform/clock.h"
#include "platform/connectivity_source.h"
#include "platform/memory_secure_store.h"
#include "platform/scheduler.h"
#include "platform/standard_folders.h"
#include "tests/support/devserver_fixture.h"
#include "tests/support/time_scale.h"
#include "tests/unit/offline_database_fixture.h"
#include "tests/unit/offline_runtime_fixture.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <sqlite3.h>

#include <atomic>

using korvi::offline::HttpReachabilityProbe;
using korvi::offline::OfflineRuntime;
using korvi::offline::OfflineSyncOutcome;
using korvi::offline::OutboxOperation;
using korvi::test::DevServer;
using korvi::test::outcomeOf;
using korvi::test::scaled;
using korvi::test::scaledMs;
using korvi::test::started;
using namespace std::chrono_literals;

namespace {

constexpr qint64 kPharmacy = 1;
constexpr qint64 kItem = 1001;
const QString kSalesPath = QStringLiteral("/api/v1/pharmacy/management/sync/sales");
const QString kBootstrapPath = QStringLiteral("/api/v1/pharmacy/management/sync/bootstrap");
const QString kNetwork = QStringLiteral("تعذر الوصول إلى الخادم. ستتم إعادة المحاولة تلقائياً.");
const QString kNoResult = QStringLiteral("لم يُرجع الخادم نتيجة لهذه العملية.");
const QString kIncomplete = QStringLiteral("استجابة المزامنة غير مكتملة. ستتم إعادة المحاولة.");
const QString kKept = QStringLiteral("تعذر إرسال العمل المحلي مع بقائه محفوظاً: ");
const QString kSession = QStringLiteral("توقفت المزامنة لأن الجلسة أو الصلاحية لم تعد صالحة: ");
const QString kOtherPharmacy = QStringLiteral("رفض التطبيق تصريح العمل دون اتصال لأنه يعود إلى صيدلية أخرى.");

// The real runtime and sync engine, signed in as the demo owner in the
// first demo pharmacy, against the devserver; wall time is a fake clock that
// starts at the real time, since the server dates its leases by the real one.
struct Client
{
    QTemporaryDir dir;
    korvi::platform::RootedStandardFolders folders{dir.path()};
    korvi::platform::FakeClock clock{QDateTime::currentDateTimeUtc()};
    korvi::platform::FakeScheduler scheduler{clock};
    korvi::platform::MemorySecureStore store;
    korvi::platform::FakeConnectivitySource connectivity;
    std::unique_ptr<OfflineRuntime> runtime;
    QString token;

    explicit Client(DevServer &server)
    {
        runtime = std::make_unique<OfflineRuntime>(
            folders, store, clock, connectivity, scheduler,
            std::make_unique<HttpReachabilityProbe>(QUrl(server.apiUrl()), clock, scheduler));
        runtime->syncEngine().setApiBase(QUrl(server.apiUrl()));
        runtime->installSyncEngine();
        token = server.mintToken(QStringLiteral("07700000001"));
        runtime->selectPharmacyScope(kPharmacy, {QStringLiteral("pharmacy.sales")}, token, 1);
        const QString held = token;
        runtime->setTokenReader([held] { return std::optional<QString>(held); });
    }

    ~Client() { settle(); }

    bool start()
    {
        if (outcomeOf(runtime->initialize()).error)
            return false;
        outcomeOf(runtime->waitForInitialReachability());
        return runtime->status().value().online();
    }

    void settle()
    {
        for (int round = 0; round < 10; ++round) {
            runtime->database().database().waitForFinished();
            QCoreApplication::processEvents();
        }
    }

    QString queueSale(QJsonObject payload = {})
    {
        clock.advanceMs(1);
        const qint64 localId = runtime->database().nextLocalId();
        const QString localKey = QStringLiteral("local:") + QString::number(localId);
        if (!payload.contains(QStringLiteral("items")))
            payload.insert(QStringLiteral("items"),
                           QJsonArray{QJsonObject{{"inventory_item_id", kItem}, {"quantity", 1}}});
        if (!payload.contains(QStringLiteral("payment_method")))
            payload.insert(QStringLiteral("payment_method"), QStringLiteral("cash"));
        payload.insert(QStringLiteral("discount_iqd"), 0);
        payload.insert(QStringLiteral("_local_key"), localKey);
        for (auto it = payload.begin(); it != payload.end();)
            it = it.value().isNull() ? payload.erase(it) : std::next(it);
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        await(runtime->database().enqueueWithLocalChanges(
            {QStringLiteral("sales"), id, QStringLiteral("sale.create"), payload},
            {{korvi::offline::CachedTable::Sales, {{"id", localId}, {"local_id", localId}}, localKey}}));
        return id;
    }

    QString queue(const QString &category, const QString &type, const QJsonObject &payload)
    {
        clock.advanceMs(1);
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        await(runtime->database().enqueue(category, id, type, payload));
        return id;
    }

    OutboxOperation operation(const QString &id)
    {
        return await(runtime->database().operation(id)).value_or(OutboxOperation{});
    }

    // With a reachability check first, as the retry timer runs it: after a
    // lost connection the runtime counts the server as gone until a check
    // finds it again.
    void sync(bool forceRetry = true)
    {
        outcomeOf(runtime->synchronize(forceRetry, true));
        settle();
    }

    qint64 retryDelayOf(const QString &id)
    {
        const std::optional<QString> at = operation(id).nextRetryAt;
        return at ? clock.now().secsTo(*korvi::time::parseIso8601(*at, QTimeZone::utc())) : -1;
    }

    QString lastError() const { return runtime->status().value().lastError().value_or(QString()); }
};

QJsonObject fault(const QString &path, const QString &kind, QJsonObject extra = {}, int count = 1)
{
    return DevServer::fault(QStringLiteral("POST"), path, kind, std::move(extra), count);
}

} // namespace

// The sync engine against the devserver's sync endpoints: what reaches the
// server, exactly once, in which order, and what each misbehaviour of the
// server leaves in the outbox.
class TestE2eSync final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<DevServer> m_server;

    // Client operation ids of the server's sales, oldest first.
    QStringList serverSaleIds()
    {
        QStringList ids;
        for (const QJsonValue &sale : m_server->serverSales(kPharmacy)) {
            const QString id = sale.toObject().value(QStringLiteral("client_operation_id")).toString();
            if (!id.isEmpty())
                ids.append(id);
        }
        return ids;
    }

    QStringList trail()
    {
        QStringList lines;
        for (const QJsonValue &entry : m_server->journal()) {
            const QString path = entry.toObject().value(QStringLiteral("path")).toString();
            if (path.contains(QStringLiteral("/sync/")))
                lines.append(entry.toObject().value(QStringLiteral("method")).toString() + QLatin1Char(' ') +
                             path.section(QLatin1Char('/'), -1));
        }
        return lines;
    }

    // The connection each push of sales reached the server on, oldest first.
    QList<qint64> pushConnections()
    {
        QList<qint64> connections;
        for (const QJsonValue &entry : m_server->journal()) {
            if (entry.toObject().value(QStringLiteral("path")).toString() == kSalesPath)
                connections.append(entry.toObject().value(QStringLiteral("connection")).toInteger());
        }
        return connections;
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
        QVERIFY(m_server->setStock(kItem, 100000));
        QVERIFY(m_server->clearJournal());
    }

    void queuedWorkIsAppliedInOrderAndTheCopyRefreshed()
    {
        Client c(*m_server);
        QVERIFY(c.start());
        const QString first = c.queueSale();
        const QString item =
            c.queue(QStringLiteral("inventory"), QStringLiteral("inventory.adjust_stock"),
                    {{"server_id", kItem},
                     {"data", QJsonObject{{"quantity_delta", -5}, {"movement_type", "adjustment"}}}});
        const QString second =
            c.queueSale({{"items", QJsonArray{QJsonObject{{"inventory_item_id", kItem}, {"quantity", 2}}}}});
        const QString profile =
            c.queue(QStringLiteral("profile"), QStringLiteral("profile.update"), {{"phone", "07801234567"}});
        const QString firstKey = c.operation(first).payload.toObject().value("_local_key").toString();

        c.sync();

        for (const QString &id : {first, item, second, profile})
            QCOMPARE(c.operation(id).status, QStringLiteral("applied"));
        QCOMPARE(serverSaleIds().mid(serverSaleIds().indexOf(first)), QStringList({first, second}));
        QCOMPARE(m_server->stockOf(kItem), 100000 - 1 - 5 - 2);
        QCOMPARE(trail(), QStringList({"GET bootstrap", "POST sales", "POST inventory", "POST sales",
                                       "POST profile", "GET bootstrap"}));
        // The final bootstrap brought the server's copy; the temporary row is gone.
        QCOMPARE(
            await(c.runtime->database().inventoryByDisplayId(kItem))->value("stock_quantity").toInteger(),
            m_server->stockOf(kItem));
        QVERIFY(!await(c.runtime->database().saleByLocalKey(firstKey)));
        QCOMPARE(c.runtime->status().value().outcome(), OfflineSyncOutcome::Complete);
    }

    void aDroppedPushWaitsLongerEachTimeAndKeepsTheOrder()
    {
        Client c(*m_server);
        QVERIFY(c.start());
        const QString first = c.queueSale();
        const QString second = c.queueSale();
        QVERIFY(m_server->armFault(fault(kSalesPath, QStringLiteral("close_before"), {}, 6)));

        QList<qint64> delays;
        for (int attempt = 0; attempt < 6; ++attempt) {
            c.sync();
            delays.append(c.retryDelayOf(first));
            QCOMPARE(c.operation(first).lastError, std::optional(kNetwork));
            QCOMPARE(c.operation(second).attemptCount, 0);
            QCOMPARE(c.runtime->status().value().outcome(), OfflineSyncOutcome::Offline);
        }
        QCOMPARE(delays, QList<qint64>({5, 15, 30, 60, 300, 900}));
        QVERIFY(serverSaleIds().isEmpty() || !serverSaleIds().contains(first));

        // Recovery: both go, the first first.
        c.sync();
        QCOMPARE(c.operation(first).status, QStringLiteral("applied"));
        QCOMPARE(c.operation(second).status, QStringLiteral("applied"));
        const QStringList ids = serverSaleIds();
        QCOMPARE(ids.indexOf(second), ids.indexOf(first) + 1);
    }

    void anAppliedPushWithoutAnAnswerIsSentAgainOnce_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("connection dropped after applying") << QStringLiteral("apply_then_close");
        QTest::newRow("answer later than the limit") << QStringLiteral("delay");
    }

    void anAppliedPushWithoutAnAnswerIsSentAgainOnce()
    {
        QFETCH(QString, kind);
        Client c(*m_server);
        QVERIFY(c.start());
        const QString id = c.queueSale();
        // Only the push whose answer is held back runs under the short
        // limit; the answer comes three limits later.
        const std::chrono::milliseconds limit = korvi::test::scaled(1s);
        c.runtime->syncEngine().setTimeLimits(limit, korvi::offline::OfflineSyncEngine::bootstrapLimit);
        QVERIFY(m_server->armFault(fault(kSalesPath, kind, {{"delay_ms", qint64(limit.count()) * 3}})));

        c.sync();
        QCOMPARE(c.operation(id).status, QStringLiteral("pending"));
        QCOMPARE(c.operation(id).lastError, std::optional(kNetwork));
        QTRY_COMPARE_WITH_TIMEOUT(serverSaleIds().count(id), 1, 60000);

        c.runtime->syncEngine().setTimeLimits(korvi::offline::OfflineSyncEngine::pushLimit,
                                              korvi::offline::OfflineSyncEngine::bootstrapLimit);
        c.sync();
        QCOMPARE(c.operation(id).status, QStringLiteral("applied"));
        QCOMPARE(c.operation(id).lastHttpStatus, std::optional<qint64>(200));
        QCOMPARE(serverSaleIds().count(id), 1);
        QCOMPARE(c.operation(id).attemptCount, 2);
    }

    // An online sale whose answer never came is repeated offline under the
    // same id. Its first send reaches the server late: after the device
    // began its refresh, before the server takes the copy. The copy has
    // the sale, so the refresh must know it does, or the queued repeat is
    // laid over the copy once more and the local stock is one short.
    void aWriteTheServerAcceptsJustBeforeTheCopyIsCountedOnce()
    {
        Client c(*m_server);
        QVERIFY(c.start());
        QVERIFY(m_server->setStock(kItem, 50));
        // Queued as the point of sale queues it: the line carries the
        // quantity it takes from the stock.
        const QString id = c.queueSale(
            {{"items",
              QJsonArray{QJsonObject{{"inventory_item_id", kItem}, {"quantity", 1}, {"base_quantity", 1}}}}});
        await(c.runtime->database().noteSending(id));
        // The push of the repeat fails in this run: what the run leaves is
        // the first copy with the queue on top.
        QVERIFY(m_server->armFault(fault(kSalesPath, QStringLiteral("close_before"))));
        // A device that asks separately which of its writes the server
        // holds is kept waiting for that answer long enough for the late
        // send to land in between.
        QVERIFY(m_server->armFault(DevServer::fault(
            QStringLiteral("GET"), QStringLiteral("/api/v1/pharmacy/management/sync/operations"),
            QStringLiteral("delay"), {{"delay_ms", 1500}})));
        const auto run = started(c.runtime->synchronize(true, true));
        QTRY_VERIFY_WITH_TIMEOUT(!trail().isEmpty(), 20000);

        const QJsonObject late{
            {"items", QJsonArray{QJsonObject{{"inventory_item_id", kItem}, {"quantity", 1}}}},
            {"payment_method", "cash"},
            {"discount_iqd", 0},
            {"client_operation_id", id}};
        const DevServer::Reply accepted = m_server->send(
            "POST",
            QStringLiteral("/api/v1/pharmacy/management/"
                           "sales?organization_type=pharmacy&organization_id=1&pharmacy_id=1"),
            QJsonDocument(late).toJson(QJsonDocument::Compact),
            {{"Authorization", "Bearer " + c.token.toUtf8()}, {"Content-Type", "application/json"}});
        QCOMPARE(accepted.status, 201);
        QCOMPARE(m_server->stockOf(kItem), 49);

        QTRY_VERIFY_WITH_TIMEOUT(run->finished, 60000);
        c.settle();
        QCOMPARE(c.operation(id).status, QStringLiteral("pending"));
        QCOMPARE(
            await(c.runtime->database().inventoryByDisplayId(kItem))->value("stock_quantity").toInteger(),
            m_server->stockOf(kItem));

        // The repeat then goes: the server already has it, and holds it once.
        QVERIFY(m_server->clearFaults());
        c.clock.advanceMs(60'000);
        c.sync();
        QCOMPARE(c.operation(id).status, QStringLiteral("applied"));
        QCOMPARE(serverSaleIds().count(id), 1);
        QCOMPARE(m_server->stockOf(kItem), 49);
        QCOMPARE(
            await(c.runtime->database().inventoryByDisplayId(kItem))->value("stock_quantity").toInteger(),
            49);
    }

    // Pushes ride on one connection. When the server closes it after reading
    // a push (applied or not), that push is not sent a second time: it waits
    // in the queue as a network failure, the one behind it is not begun, and
    // the next run sends it again under its id, so the server keeps one sale.
    void aPushOnASharedConnectionClosedAfterItsBodyIsSentOnce_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("appliedByTheDroppedPush");
        QTest::newRow("applied, then closed") << QStringLiteral("apply_then_close") << 1;
        QTest::newRow("closed before applying") << QStringLiteral("close_before") << 0;
    }

    void aPushOnASharedConnectionClosedAfterItsBodyIsSentOnce()
    {
        QFETCH(QString, kind);
        QFETCH(int, appliedByTheDroppedPush);
        Client c(*m_server);
        QVERIFY(c.start());
        const QString first = c.queueSale();
        const QString second = c.queueSale();
        const QString third = c.queueSale();
        QVERIFY(m_server->armFault(fault(kSalesPath, kind, {{"skip", 1}})));

        c.sync();
        QCOMPARE(c.operation(first).status, QStringLiteral("applied"));
        QCOMPARE(c.operation(second).status, QStringLiteral("pending"));
        QCOMPARE(c.operation(second).lastError, std::optional(kNetwork));
        QCOMPARE(c.operation(second).attemptCount, 1);
        QCOMPARE(c.operation(third).status, QStringLiteral("pending"));
        QCOMPARE(c.operation(third).attemptCount, 0);
        QCOMPARE(c.runtime->status().value().outcome(), OfflineSyncOutcome::Offline);
        const QList<qint64> dropped = pushConnections();
        QCOMPARE(dropped.size(), 2);
        QCOMPARE(dropped.at(1), dropped.at(0));
        QCOMPARE(serverSaleIds().count(second), appliedByTheDroppedPush);

        c.sync();
        for (const QString &id : {first, second, third}) {
            QCOMPARE(c.operation(id).status, QStringLiteral("applied"));
            QCOMPARE(serverSaleIds().count(id), 1);
        }
        QCOMPARE(c.operation(second).attemptCount, 2);
        const QList<qint64> all = pushConnections();
        QCOMPARE(all.size(), 4);
        QCOMPARE(all.at(3), all.at(2));
        QVERIFY(all.at(2) != all.at(0));
    }

    void whatEachAnswerLeaves_data()
    {
        QTest::addColumn<QJsonObject>("syncKnob");
        QTest::addColumn<QJsonObject>("genericFault");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("lastError");
        QTest::addColumn<QString>("shown");
        const QJsonObject none;
        QTest::newRow("2xx without results")
            << QJsonObject{{"mode", "no_results"}} << none << "pending" << kNoResult << kIncomplete;
        QTest::newRow("2xx with a foreign result")
            << QJsonObject{{"mode", "foreign_result"}} << none << "pending" << kNoResult << kIncomplete;
        QTest::newRow("result 503") << QJsonObject{{"mode", "result"},
                                                   {"status", "error"},
                                                   {"http_status", 503},
                                                   {"message", "مشغول"}}
                                    << none << "pending"
                                    << "مشغول"
                                    << "مشغول";
        QTest::newRow("result 422") << QJsonObject{{"mode", "result"},
                                                   {"status", "failed"},
                                                   {"http_status", 422},
                                                   {"message", "مرفوض"}}
                                    << none << "failed"
                                    << "مرفوض"
                                    << "اكتملت مزامنة البيانات المتاحة، لكن توجد عمليات تحتاج مراجعة.";
        QTest::newRow("request 500") << none << fault(kSalesPath, "status", {{"status", 500}}) << "pending"
                                     << ""
                                     << "";
        QTest::newRow("request 429") << none << fault(kSalesPath, "status", {{"status", 429}}) << "pending"
                                     << ""
                                     << "";
        // A refusal of the request that does not name the operation is no
        // verdict on it: it waits.
        QTest::newRow("request 422") << none << fault(kSalesPath, "status", {{"status", 422}}) << "pending"
                                     << ""
                                     << "";
        QTest::newRow("request 401") << none << fault(kSalesPath, "status", {{"status", 401}}) << "pending"
                                     << kSession << "";
        QTest::newRow("request 403") << none << fault(kSalesPath, "status", {{"status", 403}}) << "pending"
                                     << kSession << "";
        QTest::newRow("lease refused twice")
            << QJsonObject{{"mode", "lease_code"}, {"code", "OFFLINE_LEASE_INVALID"}, {"count", 2}} << none
            << "pending" << kKept << "";
    }

    void whatEachAnswerLeaves()
    {
        QFETCH(QJsonObject, syncKnob);
        QFETCH(QJsonObject, genericFault);
        QFETCH(QString, state);
        QFETCH(QString, lastError);
        QFETCH(QString, shown);
        Client c(*m_server);
        QVERIFY(c.start());
        const QString id = c.queueSale();
        const QString key = c.operation(id).payload.toObject().value("_local_key").toString();
        if (!syncKnob.isEmpty())
            QVERIFY(m_server->armSync(syncKnob));
        if (!genericFault.isEmpty())
            QVERIFY(m_server->armFault(genericFault));

        c.sync();

        const OutboxOperation operation = c.operation(id);
        QCOMPARE(operation.status, state);
        // Texts the server chose are only checked where the test chose them.
        QVERIFY2(operation.lastError.value_or(QString()).startsWith(lastError),
                 qPrintable(operation.lastError.value_or(QString())));
        if (!shown.isEmpty())
            QCOMPARE(c.lastError(), shown);
        QCOMPARE(c.retryDelayOf(id), state == QLatin1String("pending") ? 5 : -1);
        // A refused operation gives up its temporary row; a waiting one keeps it.
        QCOMPARE(await(c.runtime->database().saleByLocalKey(key)).has_value(),
                 state == QLatin1String("pending"));
        QVERIFY(!serverSaleIds().contains(id));
    }

    void leasesTheDeviceCannotUse()
    {
        // Expiring within 15 s: pushed without it, refused, renewed, pushed again.
        {
            Client c(*m_server);
            QVERIFY(c.start());
            const QString id = c.queueSale();
            QVERIFY(m_server->armSync({{"mode", "short_lease"}, {"expires_in_seconds", 10}}));
            c.sync();
            QCOMPARE(c.operation(id).status, QStringLiteral("applied"));
            QCOMPARE(trail(), QStringList({"GET bootstrap", "POST sales", "GET bootstrap", "POST sales",
                                           "GET bootstrap"}));
        }
        // Issued for another pharmacy: nothing is pushed.
        QVERIFY(m_server->clearJournal());
        {
            Client c(*m_server);
            QVERIFY(c.start());
            const QString id = c.queueSale();
            QVERIFY(m_server->armSync({{"mode", "tenant_mismatch"}}));
            c.sync();
            QCOMPARE(trail(), QStringList({"GET bootstrap"}));
            QCOMPARE(c.operation(id).attemptCount, 0);
            QCOMPARE(c.lastError(), kOtherPharmacy);
        }
        // Ended on the server while stored on the device: renewed on refusal.
        QVERIFY(m_server->clearJournal());
        {
            Client c(*m_server);
            QVERIFY(c.start());
            c.sync();
            const QString id = c.queueSale();
            QVERIFY(m_server->expireLeases());
            QVERIFY(m_server->clearJournal());
            c.sync();
            QCOMPARE(c.operation(id).status, QStringLiteral("applied"));
            QCOMPARE(trail(), QStringList({"POST sales", "GET bootstrap", "POST sales", "GET bootstrap"}));
        }
    }

    void fiveHundredAndOneGoInTwoBatches()
    {
        Client c(*m_server);
        QVERIFY(c.start());
        QStringList queued;
        for (int index = 0; index < 501; ++index)
            queued.append(c.queueSale());
        c.sync(false);
        QVERIFY(await(c.runtime->database().pendingAll(true)).isEmpty());
        const QStringList ids = serverSaleIds();
        QCOMPARE(ids.mid(ids.indexOf(queued.first())), queued);
        QCOMPARE(c.runtime->status().value().outcome(), OfflineSyncOutcome::Complete);
    }

    void twoCallsInOneTickRunOneSynchronisation()
    {
        Client c(*m_server);
        QVERIFY(c.start());
        const QString id = c.queueSale();
        const auto first = started(c.runtime->synchronize(true, false));
        const auto second = started(c.runtime->synchronize(true, false));
        QTRY_VERIFY_WITH_TIMEOUT(first->finished && second->finished, korvi::test::scaledMs(20000));
        c.settle();
        QCOMPARE(c.operation(id).status, QStringLiteral("applied"));
        QCOMPARE(trail(), QStringList({"GET bootstrap", "POST sales", "GET bootstrap"}));
    }

    void issuesAreDiscardedOrRepaired()
    {
        Client c(*m_server);
        QVERIFY(c.start());
        QVERIFY(m_server->setStock(kItem, 3));
        // The server refuses a sale without a payment method, and one that
        // needs more than its stock conflicts.
        const QString unpaid = c.queueSale({{"payment_method", QJsonValue()}});
        const QString oversold =
            c.queueSale({{"items", QJsonArray{QJsonObject{{"inventory_item_id", kItem}, {"quantity", 50}}}}});
        c.sync();
        QCOMPARE(c.operation(unpaid).status, QStringLiteral("failed"));
        QCOMPARE(c.operation(unpaid).lastHttpStatus, std::optional<qint64>(422));
        QCOMPARE(c.operation(oversold).status, QStringLiteral("conflict"));
        QCOMPARE(outcomeOf(c.runtime->issues()).value->size(), 2);
        const auto suggested = outcomeOf(c.runtime->suggestedSalePaymentMethod(c.operation(unpaid).toJson()));
        QCOMPARE(suggested.value, std::optional(QStringLiteral("cash")));

        const int salesBefore = int(serverSaleIds().size());
        QVERIFY(!outcomeOf(c.runtime->repairFailedSalePaymentMethod(unpaid, QStringLiteral("Cash"))).error);
        QCOMPARE(c.operation(unpaid).status, QStringLiteral("superseded"));
        QCOMPARE(serverSaleIds().size(), salesBefore + 1);
        QCOMPARE(m_server->stockOf(kItem), 2);

        QVERIFY(!outcomeOf(c.runtime->acceptServerVersion(oversold)).error);
        QCOMPARE(c.operation(oversold).status, QStringLiteral("discarded"));
        QVERIFY(outcomeOf(c.runtime->issues()).value->isEmpty());
        QCOMPARE(
            await(c.runtime->database().inventoryByDisplayId(kItem))->value("stock_quantity").toInteger(), 2);

        // Repairing what was discarded queues nothing and sends nothing.
        const int pushes = trail().count(QStringLiteral("POST sales"));
        const auto late =
            outcomeOf(c.runtime->repairFailedSalePaymentMethod(oversold, QStringLiteral("cash")));
        QVERIFY(late.failedWith<korvi::offline::OfflineSyncException>());
        QVERIFY(await(c.runtime->database().pendingAll(true)).isEmpty());
        QCOMPARE(trail().count(QStringLiteral("POST sales")), pushes);
    }

    // A pharmacy's whole copy comes as one large answer, which goes to a
    // file and is read from there as a stream: the local copy is the
    // server's, record for record; the same copy again writes no row; an
    // answer cut short, by a broken body or by the connection, changes
    // nothing of it; an answer that keeps coming is waited for.
    void aSwitchStopsACopyThatTricklesAndLeavesItAsItWas_data()
    {
        QTest::addColumn<bool>("copiedBefore");
        QTest::newRow("first copy") << false;
        QTest::newRow("refresh") << true;
    }

    void aSwitchStopsACopyThatTricklesAndLeavesItAsItWas()
    {
        // A slow link and a large pharmacy: the bootstrap's answer keeps
        // coming, a byte at a time, for minutes. Choosing another pharmacy
        // must not wait for it (nor for the 45 s the switch gives running
        // work, which the fake scheduler here never lets pass).
        QFETCH(bool, copiedBefore);
        Client c(*m_server);
        QVERIFY(c.start());
        if (copiedBefore) {
            c.sync();
            QCOMPARE(c.runtime->status().value().outcome(), OfflineSyncOutcome::Complete);
            QVERIFY(m_server->setStock(kItem, 4321));
            c.clock.advanceMs(60'000);
        }
        const QString copySql = QStringLiteral(
            "SELECT 'item', local_key, updated_at, payload_json FROM cached_inventory UNION ALL "
            "SELECT 'sale', local_key, updated_at, payload_json FROM cached_sales UNION ALL "
            "SELECT 'meta', key, updated_at, value FROM offline_meta WHERE key NOT LIKE '%sync%' ORDER BY 1, "
            "2");
        const QStringList before = RawDatabaseFile(c.runtime->database().filePath()).rows(copySql);
        QCOMPARE(before.filter(QStringLiteral("item|")).isEmpty(), !copiedBefore);

        QVERIFY(m_server->clearJournal());
        QVERIFY(m_server->armFault(DevServer::fault(QStringLiteral("GET"), kBootstrapPath,
                                                    QStringLiteral("trickle"), {{"interval_ms", 200}})));
        auto running = c.runtime->synchronize(true, false);
        QTRY_VERIFY_WITH_TIMEOUT(trail().contains(QStringLiteral("GET bootstrap")), korvi::test::scaledMs(20000));
        QVERIFY(c.runtime->syncRunning());

        const auto switched =
            outcomeOf(c.runtime->activatePharmacy(2, {QStringLiteral("pharmacy.sales")}, c.token, 1), 5s);
        QVERIFY2(switched.finished, "the switch waited for the copy");
        QVERIFY(!switched.error);
        QCOMPARE(c.runtime->activePharmacyId(), 2);
        QVERIFY(!c.runtime->syncRunning());
        c.settle();
        QCOMPARE(RawDatabaseFile(c.runtime->database().filePath()).rows(copySql), before);

        // Back in the first pharmacy, the next run brings the whole copy.
        QVERIFY(m_server->clearFaults());
        QVERIFY(
            !outcomeOf(c.runtime->activatePharmacy(kPharmacy, {QStringLiteral("pharmacy.sales")}, c.token, 1))
                 .error);
        c.sync();
        QCOMPARE(c.runtime->status().value().outcome(), OfflineSyncOutcome::Complete);
        QCOMPARE(
            await(c.runtime->database().inventoryByDisplayId(kItem))->value("stock_quantity").toInteger(),
            m_server->stockOf(kItem));
    }

    // While a copy's answer is still coming (checked as it arrives), the
    // local database stays free: a read and an offline sale made meanwhile
    // finish long before the answer does, and the sale stands on top of
    // the copy that answer brings.
    void aCopyStillComingLeavesLocalWorkFree_data()
    {
        QTest::addColumn<bool>("copiedBefore");
        QTest::newRow("first copy") << false;
        QTest::newRow("refresh") << true;
    }

    void aCopyStillComingLeavesLocalWorkFree()
    {
        QFETCH(bool, copiedBefore);
        Client c(*m_server);
        QVERIFY(c.start());
        QVERIFY(m_server->setStock(kItem, 5000));
        if (copiedBefore) {
            c.sync();
            QCOMPARE(c.runtime->status().value().outcome(), OfflineSyncOutcome::Complete);
            c.clock.advanceMs(60'000);
        }
        QVERIFY(m_server->clearJournal());
        QVERIFY(m_server->armFault(DevServer::fault(QStringLiteral("GET"), kBootstrapPath,
                                                    QStringLiteral("trickle"),
                                                    {{"interval_ms", 100}, {"bytes", 2048}})));
        auto running = c.runtime->synchronize(true, false);
        QTRY_VERIFY_WITH_TIMEOUT(trail().contains(QStringLiteral("GET bootstrap")), korvi::test::scaledMs(20000));

        QFuture<QList<QJsonObject>> read = c.runtime->database().inventory({});
        QTRY_VERIFY_WITH_TIMEOUT(read.isFinished(), 5000);
        QCOMPARE(read.result().isEmpty(), !copiedBefore);
        QString sale;
        if (copiedBefore)
            sale = c.queueSale(
                {{"items", QJsonArray{QJsonObject{
                               {"inventory_item_id", kItem}, {"quantity", 1}, {"base_quantity", 1}}}}});
        QVERIFY2(c.runtime->syncRunning(), "the local work waited for the whole answer");

        QTRY_VERIFY_WITH_TIMEOUT(!c.runtime->syncRunning(), 120'000);
        c.settle();
        QVERIFY(m_server->clearFaults());
        QCOMPARE(
            await(c.runtime->database().inventoryByDisplayId(kItem))->value("stock_quantity").toInteger(),
            copiedBefore ? 4999 : 5000);
        if (copiedBefore)
            QCOMPARE(c.operation(sale).status, QStringLiteral("pending"));
    }

    void aCopyOnAFullDiskSaysSoAndIsTakenOnceThereIsRoom()
    {
        Client c(*m_server);
        QVERIFY(c.start());
        // No page beyond the file's size, as on a full disk, until `full` is cleared.
        const auto full = std::make_shared<std::atomic<bool>>(true);
        c.runtime->database()
            .setConnectionSetUp([full](sqlite3 *db) {
                if (!full->load())
                    return;
                offline_fixture::fillTheDisk(db);
            })
            .waitForFinished();

        c.sync();
        QCOMPARE(c.runtime->status().value().outcome(), OfflineSyncOutcome::Error);
        QCOMPARE(c.lastError(), korvi::offline::OfflineStorageException::diskFullText());
        QVERIFY(await(c.runtime->database().inventory()).isEmpty());

        full->store(false);
        c.clock.advanceMs(60'000);
        c.sync();
        QCOMPARE(c.runtime->status().value().outcome(), OfflineSyncOutcome::Complete);
        QVERIFY(await(c.runtime->database().inventoryByDisplayId(kItem)));
    }

    void aLargeBootstrapIsTheServersCopyAndABrokenOneChangesNothing()
    {
        DevServer server(DevServer::Seed::Demo, {QStringLiteral("--demo-items"), QStringLiteral("3000")});
        QVERIFY2(server.isReady(), qPrintable(server.errorString()));
        Client c(server);
        QVERIFY(c.start());
        c.sync();
        QCOMPARE(c.runtime->status().value().outcome(), OfflineSyncOutcome::Complete);

        // The server's copy as a whole parse of its answer reads it.
        const DevServer::Reply answer = server.send(
            "GET",
            kBootstrapPath +
                QStringLiteral("?device_id=probe&organization_type=pharmacy&organization_id=1&pharmacy_id=1"),
            {}, {{"Authorization", "Bearer " + c.token.toUtf8()}});
        QCOMPARE(answer.status, 200);
        const QJsonArray serverItems = answer.json()
                                           .value(QStringLiteral("data"))
                                           .toObject()
                                           .value(QStringLiteral("inventory"))
                                           .toArray();
        QVERIFY(serverItems.size() >= 3000);
        QHash<qint64, QJsonObject> local;
        for (QJsonObject record : await(c.runtime->database().inventory())) {
            QCOMPARE(record.take(QStringLiteral("offline_sync_state")).toString(), QStringLiteral("synced"));
            local.insert(record.value(QStringLiteral("id")).toInteger(), record);
        }
        QCOMPARE(local.size(), serverItems.size());
        for (const QJsonValue &item : serverItems)
            QCOMPARE(local.value(item.toObject().value(QStringLiteral("id")).toInteger()), item.toObject());

        const QString rowsSql = QStringLiteral("SELECT local_key, rowid, updated_at, payload_json "
                                               "FROM cached_inventory ORDER BY local_key");
        const QStringList rows = RawDatabaseFile(c.runtime->database().filePath()).rows(rowsSql);
        c.clock.advanceMs(60'000);
        c.sync();
        QCOMPARE(c.runtime->status().value().outcome(), OfflineSyncOutcome::Complete);
        QCOMPARE(RawDatabaseFile(c.runtime->database().filePath()).rows(rowsSql), rows);

        // Broken answers, after a change on the server that none of them brings.
        QVERIFY(server.setStock(kItem, 4321));
        const QByteArray whole = answer.body;
        const auto brokenRun = [&](const QJsonObject &armed, const QString &error) {
            QVERIFY(server.armFault(armed));
            c.clock.advanceMs(60'000);
            c.sync();
            QCOMPARE(c.lastError(), error);
            QCOMPARE(RawDatabaseFile(c.runtime->database().filePath()).rows(rowsSql), rows);
        };
        const QString kUnreadable = QStringLiteral("تعذر قراءة استجابة الخادم.");
        brokenRun(DevServer::fault(
                      QStringLiteral("GET"), kBootstrapPath, QStringLiteral("status"),
                      {{"status", 200}, {"body", QString::fromUtf8(whole.left(whole.size() * 2 / 3))}}),
                  kUnreadable);
        brokenRun(DevServer::fault(QStringLiteral("GET"), kBootstrapPath, QStringLiteral("status"),
                                   {{"status", 200}, {"body", QString::fromUtf8(whole + "]")}}),
                  kUnreadable);
        // The answer begins, then its bytes stop for longer than the limit:
        // the connection is given up part way through it.
        const std::chrono::milliseconds stall = korvi::test::scaled(1s);
        c.runtime->syncEngine().setTimeLimits(korvi::offline::OfflineSyncEngine::pushLimit, stall);
        brokenRun(DevServer::fault(QStringLiteral("GET"), kBootstrapPath, QStringLiteral("trickle"),
                                   {{"interval_ms", qint64(stall.count()) * 3}}),
                  kNetwork);
        QVERIFY(server.clearFaults());

        // An answer that begins at once and keeps coming is taken however
        // long it takes in all: here twice the limit, never still for long.
        QVERIFY(server.setStock(kItem, 1234));
        const int interval = korvi::test::scaledMs(50);
        QVERIFY(server.armFault(
            DevServer::fault(QStringLiteral("GET"), kBootstrapPath, QStringLiteral("trickle"),
                             {{"interval_ms", interval}, {"bytes", int(whole.size() / 40) + 1}})));
        QElapsedTimer took;
        took.start();
        c.clock.advanceMs(60'000);
        c.sync();
        QCOMPARE(c.runtime->status().value().outcome(), OfflineSyncOutcome::Complete);
        QVERIFY(took.elapsed() > 40 * interval);
        QCOMPARE(
            await(c.runtime->database().inventoryByDisplayId(kItem))->value("stock_quantity").toInteger(),
            1234);
        QVERIFY(server.setStock(kItem, 4321));
        c.runtime->syncEngine().setTimeLimits(korvi::offline::OfflineSyncEngine::pushLimit,
                                              korvi::offline::OfflineSyncEngine::bootstrapLimit);
        QVERIFY(server.clearFaults());

        // A whole answer again brings the change, and only it.
        c.clock.advanceMs(60'000);
        c.sync();
        QCOMPARE(c.runtime->status().value().outcome(), OfflineSyncOutcome::Complete);
        QCOMPARE(
            await(c.runtime->database().inventoryByDisplayId(kItem))->value("stock_quantity").toInteger(),
            4321);
        const QStringList after = RawDatabaseFile(c.runtime->database().filePath()).rows(rowsSql);
        QCOMPARE(after.size(), rows.size());
        int changed = 0;
        for (qsizetype index = 0; index < rows.size(); ++index)
            changed += after.at(index) != rows.at(index) ? 1 : 0;
        QCOMPARE(changed, 1);
    }
};

QTEST_GUILESS_MAIN(TestE2eSync)
#include "tst_e2e_sync.moc"
