// The point of sale's lookups over the local copy of 20,000 items, each
// beside a bare lookup in the same data measured in the same run:
// - "pos_barcode_to_line": a scanned barcode up to the line on the invoice
//   while the server is known to be unreachable: the management client's
//   barcode read (scope pin, refusal of the network, the local copy), the
//   line's units and the cart's addition. Baseline: the local database's own
//   barcode lookup.
// - "pos_text_search": one typed search ("para", at most 50 records) through
//   the client. Baseline: the same search straight on the local database.
#include "bench_ratio.h"

#include "app/offline/offline_database.h"
#include "app/offline/offline_runtime.h"
#include "app/offline/reachability_probe.h"
#include "app/pos/desktop_pos_cart.h"
#include "app/services/api_request_pipeline.h"
#include "app/services/pharmacy_management_api.h"
#include "platform/clock.h"
#include "platform/connectivity_source.h"
#include "platform/memory_secure_store.h"
#include "platform/scheduler.h"
#include "platform/standard_folders.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <memory>

namespace {

using namespace korvi;

constexpr int kItems = 20000;

void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "korvi_bench";
    static char *argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
}

template<typename T> std::optional<T> valueOf(QCoro::Task<T> task)
{
    std::optional<T> value;
    bool finished = false;
    QEventLoop loop;
    auto body = [&]() -> QCoro::Task<> {
        try {
            value = co_await std::move(task);
        } catch (...) {
        }
        finished = true;
        loop.quit();
    };
    auto runner = body();
    if (!finished)
        loop.exec();
    return value;
}

class Unreachable final : public offline::ReachabilityProbe
{
public:
    QCoro::Task<bool> probe() override { co_return false; }
};

QString barcodeOf(int index)
{
    return QStringLiteral("629%1").arg(index, 10, 10, QLatin1Char('0'));
}

// One device with the local copy of 20,000 items, the server known to be
// unreachable, so every read answers from that copy.
struct Counter
{
    QTemporaryDir dir;
    platform::RootedStandardFolders folders{dir.path()};
    platform::SystemClock clock;
    platform::FakeClock schedulerClock;
    platform::FakeScheduler scheduler{schedulerClock};
    platform::MemorySecureStore store;
    platform::FakeConnectivitySource connectivity;
    std::unique_ptr<offline::OfflineRuntime> runtime;
    std::unique_ptr<services::PharmacyManagementApi> api;

    Counter()
    {
        const QString token = QStringLiteral("bench-token");
        store.write(QString::fromLatin1(services::ApiRequestPipeline::tokenKey), token);
        runtime = std::make_unique<offline::OfflineRuntime>(folders, store, clock, connectivity, scheduler,
                                                            std::make_unique<Unreachable>());
        runtime->selectPharmacyScope(1, {QStringLiteral("pharmacy.sales")}, token, 1);
        runtime->setTokenReader([token] { return std::optional<QString>(token); });
        api = std::make_unique<services::PharmacyManagementApi>(*runtime, store);
        valueOf([this]() -> QCoro::Task<bool> {
            auto starting = runtime->initialize();
            co_await std::move(starting);
            auto waiting = runtime->waitForInitialReachability();
            co_await std::move(waiting);
            co_return true;
        }());
        QJsonArray items;
        for (int index = 1; index <= kItems; ++index) {
            items.append(QJsonObject{
                {"id", index},
                {"product_name", QString((index % 7 == 0 ? QStringLiteral("Paracetamol ")
                                                         : QStringLiteral("Amoxicillin ")) +
                                         QString::number(index))},
                {"barcode", barcodeOf(index)},
                {"stock_quantity", 500},
                {"sale_price_iqd", 250},
                {"sale_units", QJsonArray{QJsonObject{{"id", index * 10 + 1}, {"code", "base"}, {"name_ar", "حبة"},
                                                 {"factor_to_base", 1}, {"unit_price_iqd", 250},
                                                 {"is_base", true}, {"can_sell", true}, {"is_active", true}},
                                     QJsonObject{{"id", index * 10 + 2}, {"code", "strip"}, {"name_ar", "شريط"},
                                                 {"factor_to_base", 10}, {"unit_price_iqd", 2500},
                                                 {"is_base", false}, {"can_sell", true}, {"is_active", true}}}},
            });
        }
        runtime->database().replaceInventory(items).waitForFinished();
    }

    static Counter &shared()
    {
        ensureApplication();
        static Counter counter;
        return counter;
    }
};

int nextIndex()
{
    static int index = 0;
    index = index % kItems + 1;
    return index;
}

void barcodeBaseline(benchmark::State &state)
{
    Counter &counter = Counter::shared();
    for (auto _ : state) {
        offline::InventoryFilter filter;
        filter.barcode = barcodeOf(nextIndex());
        const QList<QJsonObject> found = counter.runtime->database().inventory(filter).result();
        if (found.size() != 1) {
            state.SkipWithError("the barcode was not found");
            return;
        }
        benchmark::DoNotOptimize(found);
    }
}

void barcodeSubject(benchmark::State &state)
{
    Counter &counter = Counter::shared();
    for (auto _ : state) {
        services::ManagementInventoryQuery query;
        query.barcode = barcodeOf(nextIndex());
        query.limit = 50;
        const std::optional<QList<QJsonObject>> found = valueOf(counter.api->inventory(query));
        if (!found || found->size() != 1) {
            state.SkipWithError("the barcode read failed");
            return;
        }
        const QJsonObject &record = found->first();
        const DesktopPosCart cart =
            DesktopPosCart().addInventory(record, record.value(QStringLiteral("id")).toInteger() * 10 + 1);
        if (cart.isEmpty()) {
            state.SkipWithError("the cart refused the item");
            return;
        }
        benchmark::DoNotOptimize(cart);
    }
}

void searchBaseline(benchmark::State &state)
{
    Counter &counter = Counter::shared();
    for (auto _ : state) {
        offline::InventoryFilter filter;
        filter.query = QStringLiteral("para");
        const QList<QJsonObject> found = counter.runtime->database().inventory(filter).result();
        if (found.isEmpty()) {
            state.SkipWithError("the local search found nothing");
            return;
        }
        benchmark::DoNotOptimize(found);
    }
}

void searchSubject(benchmark::State &state)
{
    Counter &counter = Counter::shared();
    for (auto _ : state) {
        services::ManagementInventoryQuery query;
        query.query = QStringLiteral("para");
        query.limit = 50;
        const std::optional<QList<QJsonObject>> found = valueOf(counter.api->inventory(query));
        if (!found || found->isEmpty()) {
            state.SkipWithError(found ? "the search found nothing" : "the search failed");
            return;
        }
        // The local copy answers every match; the page shows the first 50.
        const QList<QJsonObject> shown = found->mid(0, 50);
        benchmark::DoNotOptimize(shown);
    }
}

const bool registered = [] {
    const auto lookup = korvi::bench::registerPair("pos_barcode_to_line", barcodeBaseline, barcodeSubject);
    lookup.first->Unit(benchmark::kMicrosecond);
    lookup.second->Unit(benchmark::kMicrosecond);
    const auto search = korvi::bench::registerPair("pos_text_search", searchBaseline, searchSubject);
    search.first->Unit(benchmark::kMillisecond);
    search.second->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace
