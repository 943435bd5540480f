// The management client's offline path, each beside plain work measured in
// the same run:
// - "management_offline_sale": a sale rung up while the server is known to be
//   unreachable, the whole client path (scope pin, local checks, one
//   transaction with the outbox row, the lowered stock, the local sale and
//   the cleared summaries; the status is read after the sale, once for a
//   burst of them, and its read is timed with them). Baseline: one bare SQLite
//   insert and commit with the same durability (WAL, synchronous=FULL).
//   Each sale of these four also comes right after a bare insert and commit
//   of its own, timed apart: "paired_ratio" is the sales' time over those
//   commits', the two sides alternating on the same disk, whose speed
//   moves from one second to the next on a shared machine.
//   "management_offline_sale_behind_20000" is the same sale with 20,000
//   sales already waiting in the queue: it must cost what the first does.
//   "management_offline_sale_sql" is that sale's own writes as bare SQL on
//   one thread, against the same baseline: what the file's layout alone
//   costs, so that the client's share of the first is the difference.
//   "management_offline_sale_sql_handed_over" is the same bare SQL run as
//   one job of a database thread and awaited by a coroutine on the
//   application's thread, as the client runs every write: the layout and
//   the two hand-overs between the threads, what any client that keeps its
//   database off the window's thread pays before its own work.
// - "management_push_20" and "management_push_100": a synchronisation that
//   pushes 20 (100) queued sales to the local devserver, one request each,
//   and refreshes the copy once at the end. Baseline: as many plain
//   loopback POSTs of a body of the same size to the same server, one after
//   another, each followed by one fsynced SQLite commit (WAL,
//   synchronous=FULL), the least a durable push can do.
// - "management_push_loop_100" and "management_push_loop_1000": the push loop
//   alone of a synchronisation with 100 (1,000) queued sales; the refresh
//   the run asks for after it is refused at once by the server, so it costs
//   one small answer. Baseline: the same pushes (the body of a real queued
//   sale of the server's copy of the item, in the same unit, a new operation
//   id each) posted one after another over one plain
//   keep-alive connection to the same route with the same headers, the
//   server applying each, and each answer then stored in one fsynced SQLite
//   commit: the client's share is what the ratio measures.
#include "bench_ratio.h"
#include "bench_support.h"

#include "app/offline/database_worker.h"
#include "app/offline/offline_database.h"
#include "app/offline/offline_runtime.h"
#include "app/offline/offline_sync_engine.h"
#include "app/offline/reachability_probe.h"
#include "app/services/pharmacy_management_api.h"
#include "app/services/transport/api_request_pipeline.h"
#include "platform/clock.h"
#include "platform/connectivity_source.h"
#include "platform/memory_secure_store.h"
#include "platform/scheduler.h"
#include "platform/standard_folders.h"
#include "tests/support/devserver_fixture.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryDir>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <memory>

#include <sqlite3.h>

namespace {

using namespace korvi;
using korvi::bench::ensureApplication;
using korvi::bench::run;

constexpr qint64 kItem = 1001;

class FixedProbe final : public offline::ReachabilityProbe
{
public:
    explicit FixedProbe(bool *reachable)
        : m_reachable(reachable)
    {}
    QCoro::Task<bool> probe() override { co_return *m_reachable; }

private:
    bool *m_reachable;
};

// One device: a runtime on its own files and a client, signed in to the
// first demo pharmacy of `server` (or of no server at all).
struct Device
{
    QTemporaryDir dir;
    platform::RootedStandardFolders folders{dir.path()};
    platform::SystemClock clock;
    platform::FakeClock schedulerClock;
    platform::FakeScheduler scheduler{schedulerClock};
    platform::MemorySecureStore store;
    platform::FakeConnectivitySource connectivity;
    bool reachable = false;
    std::unique_ptr<offline::OfflineRuntime> runtime;
    std::unique_ptr<services::PharmacyManagementApi> api;

    Device(const QString &apiUrl, const QString &token)
    {
        store.write(QString::fromLatin1(services::ApiRequestPipeline::tokenKey), token);
        runtime = std::make_unique<offline::OfflineRuntime>(folders, store, clock, connectivity, scheduler,
                                                            std::make_unique<FixedProbe>(&reachable));
        if (!apiUrl.isEmpty()) {
            runtime->syncEngine().setApiBase(QUrl(apiUrl));
            runtime->installSyncEngine();
        }
        runtime->selectPharmacyScope(1, {QStringLiteral("pharmacy.sales")}, token, 1);
        runtime->setTokenReader([token] { return std::optional<QString>(token); });
        api = std::make_unique<services::PharmacyManagementApi>(*runtime, store);
        if (!apiUrl.isEmpty())
            api->setApiBase(QUrl(apiUrl));
        run(runtime->initialize());
        run(runtime->waitForInitialReachability());
    }

    // The item, then the log emptied and written ahead, as the end of the
    // synchronisation that brought it leaves a device.
    void stock(const QJsonObject &item)
    {
        runtime->database().replaceInventory(QJsonArray{item}).waitForFinished();
        runtime->database().checkpoint().waitForFinished();
    }

    bool sell()
    {
        const QJsonObject line{{"inventory_item_id", kItem}, {"quantity", 1}};
        return run(api->createSale(QString(), QString(), 0, {line}));
    }
};

QJsonObject benchItem()
{
    return QJsonObject{{"id", kItem},
                       {"product_name", QStringLiteral("Panadol")},
                       {"stock_quantity", 1'000'000'000},
                       {"sale_price_iqd", 250}};
}

// --- queueing one sale --------------------------------------------------------

// Puts `count` queued sales, each with its local sale row, straight into
// the device's file in one transaction, as many offline sales leave it: each
// under a random (version 4) operation id and a local id the clock gave,
// one second apart and all before the sales the benchmark rings up.
bool queueSales(Device &device, int count)
{
    if (count == 0)
        return true;
    sqlite3 *db = nullptr;
    if (sqlite3_open(device.runtime->database().filePath().toUtf8().constData(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    sqlite3_busy_timeout(db, 5000);
    const char *fill =
        "BEGIN IMMEDIATE;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
        "INSERT INTO sync_outbox (client_operation_id, scope_key, category, operation_type, payload_json, "
        "status, attempt_count, created_at, updated_at, commit_seq) "
        "SELECT lower(printf('%s-%s-4%s-%s%s-%s', hex(randomblob(4)), hex(randomblob(2)), "
        "substr(hex(randomblob(2)), 2), substr('89AB', 1 + abs(random() % 4), 1), "
        "substr(hex(randomblob(2)), 2), hex(randomblob(6)))), "
        "(SELECT scope_key FROM cached_inventory LIMIT 1), 'sales', 'sale.create', "
        "json_object('_local_key', 'local:-' || (1773133200000000 + i * 1000000), 'items', "
        "json_array(json_object('inventory_item_id', 1001, 'quantity', 1))), 'pending', 0, "
        "'2026-03-10T09:00:00.000Z', '2026-03-10T09:00:00.000Z', i FROM n;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
        "INSERT INTO cached_sales (local_key, scope_key, display_id, payload_json, sync_state, updated_at) "
        "SELECT (SELECT scope_key FROM cached_inventory LIMIT 1) || '|local:-' || "
        "(1773133200000000 + i * 1000000), (SELECT scope_key FROM cached_inventory LIMIT 1), "
        "-(1773133200000000 + i * 1000000), json_object('id', -(1773133200000000 + i * 1000000)), "
        "'pending', '2026-03-10T09:00:00.000Z' FROM n;"
        "COMMIT";
    bool ok = true;
    const char *next = fill;
    while (ok && next && *next) {
        sqlite3_stmt *statement = nullptr;
        ok = sqlite3_prepare_v2(db, next, -1, &statement, &next) == SQLITE_OK;
        if (!ok || !statement)
            break;
        if (sqlite3_bind_parameter_count(statement) > 0)
            sqlite3_bind_int(statement, 1, count);
        ok = sqlite3_step(statement) == SQLITE_DONE;
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return ok;
}

template<int Queued> void saleSubject(benchmark::State &state)
{
    ensureApplication();
    // No server at all: the first check finds it unreachable.
    Device device(QString(), QStringLiteral("token"));
    device.stock(benchItem());
    if (!device.runtime->serverKnownUnavailable()) {
        state.SkipWithError("the device did not start offline");
        return;
    }
    if (!queueSales(device, Queued)) {
        state.SkipWithError("the queue could not be filled");
        return;
    }
    // The queue's one large write copied, as the device's next
    // synchronisation would.
    if (Queued > 0)
        device.runtime->database().checkpoint().waitForFinished();
    korvi::bench::timeBesideFloor(
        state, [&device] { return device.sell(); }, "a sale was refused");
}

// The same sale's own writes as bare SQL over a plain connection to a
// device's file (its tables, indexes and count triggers): the item read,
// its row written back, the local sale and the outbox row inserted, each
// with the bytes a real sale wrote and new keys, in one fsynced
// transaction.
class BareSale
{
public:
    BareSale() = default;
    ~BareSale()
    {
        for (sqlite3_stmt *statement : m_statements)
            sqlite3_finalize(statement);
        sqlite3_close(m_db);
    }
    Q_DISABLE_COPY_MOVE(BareSale)

    // Opens the file of a device that has sold once, and reads what that
    // sale wrote.
    bool open(const QString &path)
    {
        if (sqlite3_open(path.toUtf8().constData(), &m_db) != SQLITE_OK ||
            sqlite3_busy_timeout(m_db, 5000) != SQLITE_OK ||
            sqlite3_exec(m_db, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr) != SQLITE_OK)
            return false;
        m_itemKey = text("SELECT local_key FROM cached_inventory");
        m_itemPayload = text("SELECT payload_json FROM cached_inventory");
        m_scope = text("SELECT scope_key FROM sync_outbox");
        m_salePayload = text("SELECT payload_json FROM cached_sales WHERE sync_state = 'pending'");
        m_queuedPayload = text("SELECT payload_json FROM sync_outbox");
        const char *const sql[4] = {
            "SELECT payload_json FROM cached_inventory WHERE local_key = ?1",
            "UPDATE cached_inventory SET payload_json = ?2, sync_state = 'pending', updated_at = ?3 "
            "WHERE local_key = ?1",
            "INSERT INTO cached_sales (local_key, scope_key, display_id, server_id, payload_json, "
            "sync_state, updated_at) VALUES (?1, ?2, ?3, ?3, ?4, 'pending', ?5)",
            "INSERT INTO sync_outbox (client_operation_id, scope_key, category, operation_type, "
            "payload_json, created_at, updated_at, commit_seq) VALUES (?1, ?2, 'sales', 'sale.create', "
            "?3, ?4, ?4, (SELECT count FROM sync_outbox_counts WHERE scope_key = '' AND status = "
            "'last_commit_seq') + 1)"};
        bool ok = !m_itemKey.isEmpty() && !m_itemPayload.isEmpty() && !m_scope.isEmpty() &&
                  !m_salePayload.isEmpty() && !m_queuedPayload.isEmpty();
        for (int at = 0; ok && at < 4; ++at)
            ok = sqlite3_prepare_v2(m_db, sql[at], -1, &m_statements[at], nullptr) == SQLITE_OK;
        return ok;
    }

    // One sale written and committed; false when it was not.
    bool write()
    {
        const QByteArray now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8();
        m_lastLocalId = std::min(-QDateTime::currentMSecsSinceEpoch() * 1000, m_lastLocalId - 1);
        const QByteArray localKey = m_scope + "|local:" + QByteArray::number(m_lastLocalId);
        const QByteArray operation = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
        sqlite3_stmt *const *statements = m_statements;
        sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        bind(statements[0], 1, m_itemKey);
        bool written = step(statements[0]);
        bind(statements[1], 1, m_itemKey);
        bind(statements[1], 2, m_itemPayload);
        bind(statements[1], 3, now);
        written = written && step(statements[1]);
        bind(statements[2], 1, localKey);
        bind(statements[2], 2, m_scope);
        sqlite3_bind_int64(statements[2], 3, m_lastLocalId);
        bind(statements[2], 4, m_salePayload);
        bind(statements[2], 5, now);
        written = written && step(statements[2]);
        bind(statements[3], 1, operation);
        bind(statements[3], 2, m_scope);
        bind(statements[3], 3, m_queuedPayload);
        bind(statements[3], 4, now);
        written = written && step(statements[3]);
        if (!written || sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            return false;
        }
        return true;
    }

private:
    QByteArray text(const char *sql) const
    {
        sqlite3_stmt *statement = nullptr;
        QByteArray value;
        if (sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            value = QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
        sqlite3_finalize(statement);
        return value;
    }
    // The value outlives the statement's step: the caller's or a member.
    static void bind(sqlite3_stmt *statement, int index, const QByteArray &value)
    {
        sqlite3_bind_text(statement, index, value.constData(), int(value.size()), SQLITE_STATIC);
    }
    static bool step(sqlite3_stmt *statement)
    {
        const int rc = sqlite3_step(statement);
        sqlite3_reset(statement);
        return rc == SQLITE_DONE || rc == SQLITE_ROW;
    }

    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_statements[4] = {};
    QByteArray m_itemKey;
    QByteArray m_itemPayload;
    QByteArray m_scope;
    QByteArray m_salePayload;
    QByteArray m_queuedPayload;
    qint64 m_lastLocalId = 0;
};

// A device that has sold once, and a plain connection to its file.
bool openBareSale(benchmark::State &state, Device &device, BareSale &bare)
{
    device.stock(benchItem());
    if (!device.runtime->serverKnownUnavailable() || !device.sell()) {
        state.SkipWithError("the sale to copy was refused");
        return false;
    }
    if (!bare.open(device.runtime->database().filePath())) {
        state.SkipWithError("the device's file could not be read");
        return false;
    }
    return true;
}

// The bare sale on one thread: what the file's layout alone costs a sale,
// beside the whole client path of "management_offline_sale".
void saleSqlSubject(benchmark::State &state)
{
    ensureApplication();
    Device device(QString(), QStringLiteral("token"));
    BareSale bare;
    if (!openBareSale(state, device, bare))
        return;
    korvi::bench::timeBesideFloor(
        state, [&bare] { return bare.write(); }, "a bare sale was not written");
}

QCoro::Task<bool> awaited(offline::DatabaseCall<bool> call)
{
    co_return co_await std::move(call);
}

// The bare sale as one job of a database thread, awaited by a coroutine on
// the application's thread as the client awaits its writes: the layout and
// the two hand-overs between the threads, the least a client that keeps
// its database off the window's thread can do for a sale.
void saleSqlHandedOverSubject(benchmark::State &state)
{
    ensureApplication();
    Device device(QString(), QStringLiteral("token"));
    BareSale bare;
    if (!openBareSale(state, device, bare))
        return;
    offline::DatabaseWorker worker(QStringLiteral("korvi-bench-bare-sale"));
    korvi::bench::timeBesideFloor(
        state,
        [&worker, &bare] {
            return korvi::bench::valueOf(awaited(worker.call([&bare] { return bare.write(); })))
                .value_or(false);
        },
        "a bare sale was not written");
}

// --- pushing queued sales -------------------------------------------------------

// Queues `count` sales the way a till does while the server is unreachable.
bool sellOffline(Device &device, int count)
{
    device.reachable = false;
    run(device.runtime->checkReachabilityNow(false));
    for (int index = 0; index < count; ++index) {
        if (!device.sell())
            return false;
    }
    device.reachable = true;
    // The check a queued sale starts behind it may still be running.
    while (device.runtime->syncRunning())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return true;
}

struct Server
{
    std::unique_ptr<test::DevServer> server;
    QString token;

    static Server &instance()
    {
        static Server shared = [] {
            Server s;
#ifdef KORVI_BENCH_DEVSERVER
            if (qEnvironmentVariableIsEmpty("KORVI_DEVSERVER"))
                qputenv("KORVI_DEVSERVER", KORVI_BENCH_DEVSERVER);
#endif
            s.server = std::make_unique<test::DevServer>(test::DevServer::Seed::Demo);
            if (s.server->isReady())
                s.token = s.server->mintToken(QStringLiteral("07700000001"));
            return s;
        }();
        return shared;
    }
};

// Plain loopback POSTs, each answer then kept by one fsynced commit (WAL,
// synchronous=FULL) in a file of its own: the least a durable push does.
class DurablePoster
{
public:
    DurablePoster()
    {
        sqlite3_open(QDir(m_dir.path()).filePath(QStringLiteral("baseline.db")).toUtf8().constData(), &m_db);
        sqlite3_exec(m_db,
                     "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;"
                     "CREATE TABLE settled (id INTEGER PRIMARY KEY, answer TEXT NOT NULL)",
                     nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(m_db, "INSERT INTO settled (answer) VALUES (?1)", -1, &m_insert, nullptr);
    }
    ~DurablePoster()
    {
        sqlite3_finalize(m_insert);
        sqlite3_close(m_db);
    }
    Q_DISABLE_COPY_MOVE(DurablePoster)

    // The answer's status (0 when none came).
    int post(const QNetworkRequest &request, const QByteArray &body)
    {
        QNetworkReply *reply = m_network.post(request, body);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (!reply->isFinished())
            loop.exec();
        const QByteArray answer = reply->readAll();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply->deleteLater();
        sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_bind_text(m_insert, 1, answer.constData(), int(answer.size()), SQLITE_TRANSIENT);
        sqlite3_step(m_insert);
        sqlite3_reset(m_insert);
        sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
        return status;
    }

    QNetworkAccessManager &network() { return m_network; }

private:
    QNetworkAccessManager m_network;
    QTemporaryDir m_dir;
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_insert = nullptr;
};

template<int Pushed> void pushBaseline(benchmark::State &state)
{
    ensureApplication();
    Server &shared = Server::instance();
    if (!shared.server->isReady()) {
        state.SkipWithError("the devserver did not start");
        return;
    }
    // A body of the size of one push of a one-line sale.
    const QJsonObject line{{"inventory_item_id", kItem}, {"quantity", 1}};
    const QByteArray body =
        QJsonDocument(QJsonObject{
                          {"device_id", QStringLiteral("0123456789abcdef0123456789abcdef")},
                          {"operations", QJsonArray{QJsonObject{
                                             {"client_operation_id", QUuid::createUuid().toString()},
                                             {"operation_type", "sale.create"},
                                             {"client_created_at", "2026-03-10T09:00:00.000Z"},
                                             {"payload", QJsonObject{{"items", QJsonArray{line}}}},
                                         }}},
                      })
            .toJson(QJsonDocument::Compact);
    QNetworkRequest request(QUrl(shared.server->apiUrl() + QStringLiteral("/test/public-echo")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    DurablePoster poster;
    for (auto _ : state) {
        for (int index = 0; index < Pushed; ++index)
            poster.post(request, body);
    }
}

const QString kBootstrapPath = QStringLiteral("/api/v1/pharmacy/management/sync/bootstrap");

// Queued sales pushed by one sync run. With `refreshRefused` the refresh the
// run makes after its pushes is refused at once, so the push loop alone is
// timed.
template<int Pushed, bool refreshRefused = false> void pushSubject(benchmark::State &state)
{
    ensureApplication();
    Server &shared = Server::instance();
    if (!shared.server->isReady()) {
        state.SkipWithError("the devserver did not start");
        return;
    }
    Device device(shared.server->apiUrl(), shared.token);
    device.reachable = true;
    // The first run fetches the lease the pushes carry, and the copy whose
    // stock the queued sales are checked against.
    shared.server->setStock(kItem, 1'000'000);
    run(device.runtime->synchronize(true, true));
    for (auto _ : state) {
        state.PauseTiming();
        shared.server->setStock(kItem, 1'000'000);
        if (!sellOffline(device, Pushed)) {
            state.SkipWithError("a sale was refused");
            return;
        }
        if constexpr (refreshRefused)
            shared.server->armFault(test::DevServer::fault(QStringLiteral("GET"), kBootstrapPath,
                                                           QStringLiteral("status"), {{"status", 503}}));
        state.ResumeTiming();
        run(device.runtime->synchronize(true, true));
        state.PauseTiming();
        if constexpr (refreshRefused)
            shared.server->clearFaults();
        const bool allSent = device.runtime->database().pendingAll(true).result().isEmpty();
        state.ResumeTiming();
        if (!allSent) {
            state.SkipWithError("queued sales were left unsent");
            return;
        }
    }
}

// --- the push loop alone ---------------------------------------------------------

template<int Pushed> void pushLoopBaseline(benchmark::State &state)
{
    ensureApplication();
    Server &shared = Server::instance();
    if (!shared.server->isReady()) {
        state.SkipWithError("the devserver did not start");
        return;
    }
    // The payload of a real queued sale, made from the server's copy of the
    // item (its units and prices) as the subject's sales are.
    Device device(shared.server->apiUrl(), shared.token);
    device.reachable = true;
    shared.server->setStock(kItem, 1'000'000);
    run(device.runtime->synchronize(true, true));
    if (!sellOffline(device, 1)) {
        state.SkipWithError("a sale was refused");
        return;
    }
    const QList<offline::OutboxOperation> queued = device.runtime->database().pendingAll(true).result();
    if (queued.size() != 1) {
        state.SkipWithError("the sale was not queued");
        return;
    }
    const offline::OutboxOperation sale = queued.first();

    // A lease of its own device, as the bootstrap hands it out.
    DurablePoster poster;
    const QString deviceId = QStringLiteral("bench-baseline-device");
    const QString organization =
        QStringLiteral("?organization_type=pharmacy&organization_id=1&pharmacy_id=1");
    QNetworkRequest lease(QUrl(shared.server->apiUrl() +
                               QStringLiteral("/pharmacy/management/sync/bootstrap") + organization +
                               QStringLiteral("&device_id=") + deviceId));
    lease.setRawHeader("Authorization", "Bearer " + shared.token.toUtf8());
    QNetworkReply *leaseReply = poster.network().get(lease);
    QEventLoop loop;
    QObject::connect(leaseReply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!leaseReply->isFinished())
        loop.exec();
    const QByteArray leaseToken = QJsonDocument::fromJson(leaseReply->readAll())
                                      .object()
                                      .value("data")
                                      .toObject()
                                      .value("lease")
                                      .toObject()
                                      .value("token")
                                      .toString()
                                      .toUtf8();
    leaseReply->deleteLater();
    if (leaseToken.isEmpty()) {
        state.SkipWithError("no lease was handed out");
        return;
    }

    QNetworkRequest request(
        QUrl(shared.server->apiUrl() + QStringLiteral("/pharmacy/management/sync/sales") + organization));
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Authorization", "Bearer " + shared.token.toUtf8());
    request.setRawHeader("X-Korvi-Offline-Lease", leaseToken);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    for (auto _ : state) {
        state.PauseTiming();
        shared.server->setStock(kItem, 1'000'000);
        QList<QByteArray> bodies;
        for (int index = 0; index < Pushed; ++index) {
            bodies.append(
                QJsonDocument(QJsonObject{
                                  {"device_id", deviceId},
                                  {"operations", QJsonArray{QJsonObject{
                                                     {"client_operation_id",
                                                      QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                                     {"operation_type", sale.operationType},
                                                     {"client_created_at", sale.createdAt},
                                                     {"payload", sale.payload},
                                                 }}},
                              })
                    .toJson(QJsonDocument::Compact));
        }
        state.ResumeTiming();
        for (const QByteArray &body : bodies) {
            if (poster.post(request, body) != 200) {
                state.SkipWithError("a push was refused");
                return;
            }
        }
    }
}

const bool registered = [] {
    korvi::bench::registerPair("management_offline_sale", korvi::bench::sqliteInsertCommit, saleSubject<0>);
    korvi::bench::registerPair("management_offline_sale_behind_20000", korvi::bench::sqliteInsertCommit,
                               saleSubject<20000>);
    korvi::bench::registerPair("management_offline_sale_sql", korvi::bench::sqliteInsertCommit,
                               saleSqlSubject);
    korvi::bench::registerPair("management_offline_sale_sql_handed_over", korvi::bench::sqliteInsertCommit,
                               saleSqlHandedOverSubject);
    const auto push = korvi::bench::registerPair("management_push_20", pushBaseline<20>, pushSubject<20>);
    push.first->Unit(benchmark::kMillisecond)->UseRealTime();
    push.second->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
    const auto longer =
        korvi::bench::registerPair("management_push_100", pushBaseline<100>, pushSubject<100>);
    longer.first->Unit(benchmark::kMillisecond)->UseRealTime();
    longer.second->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
    const auto loop =
        korvi::bench::registerPair("management_push_loop_100", pushLoopBaseline<100>, pushSubject<100, true>);
    loop.first->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
    loop.second->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
    const auto longLoop = korvi::bench::registerPair("management_push_loop_1000", pushLoopBaseline<1000>,
                                                     pushSubject<1000, true>);
    longLoop.first->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
    longLoop.second->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
    return true;
}();

} // namespace
