// The longest the interface thread goes without turning its event loop
// during an online sale and the synchronisation it starts, against the
// local devserver with 20,000 (200,000) items, so the sync's bootstrap
// carries them all, with the till's local copy already made by a first sync.
// - "online_sale_stall_20k" / "_200k": a timer of 1 ms on the interface
//   thread; the figure is the largest gap between two of its ticks from the sale's
//   start to the end of its sync (the "time" of the subject; counter
//   sale_and_sync_ms gives the whole run). The aim is one 16 ms frame.
//   Baseline: the largest gap of the same timer while the loop idles for
//   two seconds, the machine's own jitter.
#include "bench_local_inventory.h"
#include "bench_ratio.h"
#include "bench_support.h"

#include "app/offline/offline_database.h"
#include "app/offline/offline_runtime.h"
#include "app/offline/offline_sync_engine.h"
#include "tests/support/devserver_fixture.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

using namespace korvi;

constexpr qint64 kItem = 1001;

// The demo server filled up to `Items` items, started once.
template<int Items> struct Shop
{
    std::unique_ptr<test::DevServer> server;
    QString token;

    static Shop &instance()
    {
        static Shop shared = [] {
            Shop shop;
#ifdef KORVI_BENCH_DEVSERVER
            if (qEnvironmentVariableIsEmpty("KORVI_DEVSERVER"))
                qputenv("KORVI_DEVSERVER", KORVI_BENCH_DEVSERVER);
#endif
            shop.server = std::make_unique<test::DevServer>(
                test::DevServer::Seed::Demo,
                QStringList{QStringLiteral("--demo-items"), QString::number(Items)});
            if (shop.server->isReady())
                shop.token = shop.server->mintToken(QStringLiteral("07700000001"));
            return shop;
        }();
        return shared;
    }
};

// Ticks every millisecond on the interface thread and keeps the largest
// gap between two ticks while `done` says the work goes on.
struct StallWatch
{
    // Runs the event loop from `start` until `done`; the largest gap in ms.
    static double longestGap(const std::function<void()> &start, const std::function<bool()> &done,
                             double *totalMs = nullptr)
    {
        QEventLoop loop;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(1);
        QElapsedTimer clock;
        qint64 last = 0;
        qint64 longest = 0;
        QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - last);
            last = now;
            if (done())
                loop.quit();
        });
        clock.start();
        tick.start();
        start();
        loop.exec();
        tick.stop();
        if (totalMs != nullptr)
            *totalMs = double(clock.nsecsElapsed()) / 1e6;
        return double(longest) / 1e6;
    }
};

void idle(benchmark::State &state)
{
    bench::ensureApplication();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const double gap = StallWatch::longestGap([] {}, [&clock] { return clock.elapsed() >= 2000; });
        state.SetIterationTime(gap / 1e3);
    }
}

template<int Items> void saleAndSync(benchmark::State &state)
{
    bench::ensureApplication();
    Shop<Items> &shop = Shop<Items>::instance();
    if (!shop.server->isReady()) {
        state.SkipWithError("the devserver did not start");
        return;
    }
    bench::TillDevice till({}, shop.server->apiUrl(), shop.token, true);
    // The server takes longer than a real one to write its answer at this
    // size; the stall is what is measured, not the wait.
    till.runtime->syncEngine().setTimeLimits(offline::OfflineSyncEngine::pushLimit, std::chrono::minutes(5));
    // The first sync makes the local copy of the items.
    if (!bench::run(till.runtime->synchronize(true, true)) ||
        till.runtime->database().inventory({}).result().size() < Items) {
        state.SkipWithError("the first sync did not bring the inventory");
        return;
    }
    for (auto _ : state) {
        shop.server->setStock(kItem, 1'000'000);
        bool sold = false;
        bool ended = false;
        const QJsonObject line{{"inventory_item_id", kItem}, {"quantity", 1}};
        auto sell = [&]() -> QCoro::Task<> {
            try {
                auto sale = till.api->createSale(QString(), QString(), 0, {line});
                co_await std::move(sale);
                sold = true;
            } catch (...) {
            }
            ended = true;
        };
        std::optional<QCoro::Task<>> running;
        double total = 0;
        const double gap = StallWatch::longestGap(
            [&] { running.emplace(sell()); }, [&] { return ended && !till.runtime->syncRunning(); }, &total);
        if (!sold) {
            state.SkipWithError("the sale was refused");
            return;
        }
        state.SetIterationTime(gap / 1e3);
        state.counters["sale_and_sync_ms"] = total;
    }
}

const bool registered = [] {
    const auto small = korvi::bench::registerPair("online_sale_stall_20k", idle, saleAndSync<20'000>);
    const auto large = korvi::bench::registerPair("online_sale_stall_200k", idle, saleAndSync<200'000>);
    for (benchmark::internal::Benchmark *measured : {small.first, small.second})
        measured->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
    for (benchmark::internal::Benchmark *measured : {large.first, large.second})
        measured->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
    return true;
}();

} // namespace
