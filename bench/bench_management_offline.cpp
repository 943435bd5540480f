// The management client's offline path, each beside plain work measured in
// the same run:
// - "management_offline_sale": a sale rung up while the server is known to be
//   unreachable, the whole client path (scope pin, local checks, one
//   transaction with the outbox row, the lowered stock, the local sale and
//   the cleared summaries, the status refresh). Baseline: one bare SQLite
//   insert and commit with the same durability (WAL, synchronous=FULL).
// - "management_push_20": a synchronisation that pushes 20 queued sales to
//   the local devserver, one request each, and refreshes the copy once at
//   the end. Baseline: 20 plain loopback POSTs of a body of the same size
//   to the same server, one after another.
#include "bench_ratio.h"
#include "bench_support.h"

#include "app/offline/offline_database.h"
#include "app/offline/offline_runtime.h"
#include "app/offline/offline_sync_engine.h"
#include "app/offline/reachability_probe.h"
#include "app/services/api_request_pipeline.h"
#include "app/services/pharmacy_management_api.h"
#include "platform/clock.h"
#include "platform/connectivity_source.h"
#include "platform/memory_secure_store.h"
#include "platform/scheduler.h"
#include "platform/standard_folders.h"
#include "tests/support/devserver_fixture.h"

#include <QCoreApplication>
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

#include <memory>

namespace {

using namespace korvi;
using korvi::bench::ensureApplication;
using korvi::bench::run;

constexpr int kPushed = 20;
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

    void stock(const QJsonObject &item)
    {
        runtime->database().replaceInventory(QJsonArray{item}).waitForFinished();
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

void saleSubject(benchmark::State &state)
{
    ensureApplication();
    // No server at all: the first check finds it unreachable.
    Device device(QString(), QStringLiteral("token"));
    device.stock(benchItem());
    if (!device.runtime->serverKnownUnavailable()) {
        state.SkipWithError("the device did not start offline");
        return;
    }
    for (auto _ : state) {
        if (!device.sell()) {
            state.SkipWithError("a sale was refused");
            return;
        }
    }
}

// --- pushing queued sales -------------------------------------------------------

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

void pushBaseline(benchmark::State &state)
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
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(shared.server->apiUrl() + QStringLiteral("/test/public-echo")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    for (auto _ : state) {
        for (int index = 0; index < kPushed; ++index) {
            QNetworkReply *reply = network.post(request, body);
            QEventLoop loop;
            QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            if (!reply->isFinished())
                loop.exec();
            reply->readAll();
            reply->deleteLater();
        }
    }
}

void pushSubject(benchmark::State &state)
{
    ensureApplication();
    Server &shared = Server::instance();
    if (!shared.server->isReady()) {
        state.SkipWithError("the devserver did not start");
        return;
    }
    Device device(shared.server->apiUrl(), shared.token);
    device.reachable = true;
    run(device.runtime->synchronize(true, true));
    for (auto _ : state) {
        state.PauseTiming();
        shared.server->setStock(kItem, 1'000'000);
        device.reachable = false;
        run(device.runtime->checkReachabilityNow(false));
        for (int index = 0; index < kPushed; ++index) {
            if (!device.sell()) {
                state.SkipWithError("a sale was refused");
                return;
            }
        }
        device.reachable = true;
        // The check a queued sale starts behind it may still be running.
        while (device.runtime->syncRunning())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        state.ResumeTiming();
        run(device.runtime->synchronize(true, true));
        state.PauseTiming();
        const bool allSent = device.runtime->database().pendingAll(true).result().isEmpty();
        state.ResumeTiming();
        if (!allSent) {
            state.SkipWithError("queued sales were left unsent");
            return;
        }
    }
}

const bool registered = [] {
    korvi::bench::registerPair("management_offline_sale", korvi::bench::sqliteInsertCommit, saleSubject);
    const auto push = korvi::bench::registerPair("management_push_20", pushBaseline, pushSubject);
    push.first->Unit(benchmark::kMillisecond)->UseRealTime();
    push.second->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
    return true;
}();

} // namespace
