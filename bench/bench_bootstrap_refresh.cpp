// A synchronisation's bootstrap of an unchanged inventory of 20,000 items.
// - "bootstrap_unchanged": as the sync does it now: the answer, stored in a
//   file as it arrived, checked by a streamed reading, then read again
//   piece by piece and written over the local copy (meta, inventory and
//   sales in one transaction on the database worker).
// - "bootstrap_unchanged_held_whole": as it was done before, the answer
//   parsed whole as the request pipeline parses it, then written.
// Baseline of both: a bare parse of the same bytes, so the ratio shows
// what storing the copy adds when nothing in it changed. The subjects work
// on two threads one after the other, and on a loaded machine their wall
// time also counts the waits for a core; each figure also gives the
// process's CPU time per iteration ("cpu_ms"), which counts only the work.
#include "bench_ratio.h"

#include "app/offline/bootstrap_answer_reader.h"
#include "app/offline/offline_database.h"
#include "app/services/transport/api_client_policy.h"
#include "app/services/transport/api_response_reader.h"
#include "platform/clock.h"
#include "platform/standard_folders.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <ctime>

namespace {

constexpr int kItems = 20'000;

QByteArray bootstrapBody()
{
    QJsonArray items;
    for (int index = 1; index <= kItems; ++index) {
        items.append(QJsonObject{
            {"id", index},
            {"product_name", QStringLiteral("Amoxicillin %1").arg(index)},
            {"scientific_name", QStringLiteral("Amoxicillin trihydrate")},
            {"barcode", QString::number(6'290'000'000'000LL + index)},
            {"stock_quantity", 500},
            {"minimum_stock_quantity", 20},
            {"sale_price_iqd", 250},
            {"purchase_price_iqd", 180},
            {"shelf_location", QStringLiteral("A-%1").arg(index % 40)},
            {"expiry_date", QStringLiteral("2027-06-30")},
            {"sale_units", QJsonArray{QJsonObject{{"id", index * 10 + 1},
                                                  {"code", "base"},
                                                  {"name_ar", QStringLiteral("حبة")},
                                                  {"factor_to_base", 1},
                                                  {"unit_price_iqd", 250},
                                                  {"is_base", true}},
                                      QJsonObject{{"id", index * 10 + 2},
                                                  {"code", "strip"},
                                                  {"name_ar", QStringLiteral("شريط")},
                                                  {"factor_to_base", 10},
                                                  {"unit_price_iqd", 2500},
                                                  {"is_base", false}}}},
        });
    }
    const QJsonObject data{{"lease", QJsonObject{{"token", "lease-token"}}},
                           {"inventory", items},
                           {"sales", QJsonArray{}},
                           {"profile", QJsonObject{{"name", QStringLiteral("صيدلية")}}},
                           {"dashboard", QJsonObject{}},
                           {"reports", QJsonObject{}}};
    return QJsonDocument(QJsonObject{{"data", data}}).toJson(QJsonDocument::Compact);
}

const QByteArray &body()
{
    static const QByteArray bytes = bootstrapBody();
    return bytes;
}

double processCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Runs the measured loop, noting the process's CPU time per iteration.
template<typename Body> void measure(benchmark::State &state, Body body)
{
    const double start = processCpuMs();
    for (auto _ : state)
        body();
    state.counters["cpu_ms"] = (processCpuMs() - start) / double(state.iterations());
}

void bareParse(benchmark::State &state)
{
    // The answer is made, and parsed once, before the clock runs: the
    // subjects take their first copy outside it too, and the first parse of
    // a process also pays for the memory it is the first to touch.
    QJsonDocument::fromJson(body());
    measure(state, [] {
        QJsonDocument document = QJsonDocument::fromJson(body());
        benchmark::DoNotOptimize(document);
    });
}

struct Till
{
    QTemporaryDir dir;
    korvi::platform::RootedStandardFolders folders{dir.path()};
    korvi::platform::SystemClock clock;
    korvi::offline::OfflineDatabase database{folders, clock};

    Till()
    {
        database.setScope(
            QStringLiteral("pharmacy:1|user:0123456789abcdef01234567|permissions:0123456789abcdef01234567"));
    }
};

void heldWholeRefresh(benchmark::State &state)
{
    using namespace korvi::offline;
    Till till;
    const korvi::services::ApiClientPolicy policy;
    const auto refresh = [&] {
        const korvi::services::ApiResponse response =
            korvi::services::ApiResponseReader::decode(200, body(), policy);
        const QJsonObject data = response.object.value(QLatin1String("data")).toObject();
        const QList<MetaWrite> meta{{QStringLiteral("profile"), data.value(QLatin1String("profile"))},
                                    {QStringLiteral("dashboard"), data.value(QLatin1String("dashboard"))},
                                    {QStringLiteral("reports"), data.value(QLatin1String("reports"))}};
        till.database
            .replaceCachedCopy(meta, data.value(QLatin1String("inventory")).toArray(),
                               data.value(QLatin1String("sales")).toArray())
            .waitForFinished();
    };
    refresh(); // the first copy; every measured one is the same again
    measure(state, refresh);
}

void streamedRefresh(benchmark::State &state)
{
    using namespace korvi::offline;
    Till till;
    // The pipeline writes the answer to its file as it arrives.
    const QString path = till.dir.filePath(QStringLiteral("answer.json"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(body()) != body().size()) {
        state.SkipWithError("the answer file could not be written");
        return;
    }
    file.close();
    const auto refresh = [&] {
        const BootstrapAnswerReader::Check check = BootstrapAnswerReader::check(path);
        if (!check.parts)
            return false;
        const QList<MetaWrite> meta{{QStringLiteral("profile"), check.parts->profile},
                                    {QStringLiteral("dashboard"), check.parts->dashboard},
                                    {QStringLiteral("reports"), check.parts->reports}};
        till.database.replaceCachedCopy(meta, BootstrapAnswerReader::lists(path, check.parts->inData))
            .waitForFinished();
        return true;
    };
    if (!refresh()) {
        state.SkipWithError("the answer did not read whole");
        return;
    }
    measure(state, refresh);
}

const bool registered = [] {
    using Measure = void (*)(benchmark::State &);
    for (const auto &[name, subject] :
         {std::pair<const char *, Measure>{"bootstrap_unchanged", streamedRefresh},
          std::pair<const char *, Measure>{"bootstrap_unchanged_held_whole", heldWholeRefresh}}) {
        auto [baseline, measured] = korvi::bench::registerPair(name, bareParse, subject);
        baseline->Unit(benchmark::kMillisecond)->Iterations(5);
        measured->Unit(benchmark::kMillisecond)->Iterations(5);
    }
    return true;
}();

} // namespace
