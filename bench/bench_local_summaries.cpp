// The dashboard and reports a till computes from its local copy when the
// server cannot give them, over copies of 20,000 and 200,000 items:
// - "local_summaries_20k" / "_200k": LocalCaches::localDashboard and
//   localReports one after the other, awaited as the management client
//   awaits them. Baseline: a bare SQLite read of every payload of the same
//   copy (their summed length), on a connection of its own: the least any
//   reading of every item costs. Counter peak_rss_mb is the process's peak
//   resident set after the run (the copy's making included); the aim is
//   both summaries under 1 s at 200,000 items, the copy never held decoded.
#include "bench_local_inventory.h"
#include "bench_ratio.h"
#include "bench_support.h"

#include "app/offline/local_caches.h"
#include "app/offline/offline_database.h"
#include "app/offline/offline_runtime.h"

#include <QElapsedTimer>
#include <QFile>

#include <sqlite3.h>

#include <memory>

namespace {

// The process's peak resident set, in MB (Linux), or -1.
double peakResidentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

bool oneUnit(int)
{
    return false;
}

// A till with a copy of `Items` items, the server known to be unreachable.
// Made once on first use and kept.
template<int Items> struct Copy
{
    korvi::bench::OfflineCounter device{Items, oneUnit};
    korvi::offline::LocalCaches caches{device.runtime->database(), *device.runtime, device.clock,
                                       QTimeZone("Asia/Baghdad")};

    static Copy &shared()
    {
        korvi::bench::ensureApplication();
        static Copy *made = new Copy;
        return *made;
    }
};

template<int Items> void subject(benchmark::State &state)
{
    Copy<Items> &copy = Copy<Items>::shared();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const QJsonObject dashboard =
            korvi::bench::valueOf(copy.caches.localDashboard()).value_or(QJsonObject());
        const QJsonObject reports = korvi::bench::valueOf(copy.caches.localReports()).value_or(QJsonObject());
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        const qint64 counted = dashboard.value(QStringLiteral("inventory"))
                                   .toObject()
                                   .value(QStringLiteral("items_count"))
                                   .toInteger();
        if (counted != Items || !reports.contains(QStringLiteral("inventory"))) {
            state.SkipWithError("the summaries did not count the copy");
            return;
        }
    }
    state.counters["peak_rss_mb"] = peakResidentMb();
}

template<int Items> void baseline(benchmark::State &state)
{
    Copy<Items> &copy = Copy<Items>::shared();
    sqlite3 *db = nullptr;
    sqlite3_open_v2(copy.device.runtime->database().filePath().toUtf8().constData(), &db,
                    SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*), sum(length(payload_json)) FROM cached_inventory", -1, &statement,
                       nullptr);
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        sqlite3_reset(statement);
        const bool read =
            sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_int64(statement, 0) == Items;
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        if (!read) {
            state.SkipWithError("the copy was not read");
            break;
        }
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
}

const bool registered = [] {
    const auto add = [](const char *name, void (*base)(benchmark::State &),
                        void (*measured)(benchmark::State &)) {
        const auto pair = korvi::bench::registerPair(name, base, measured);
        for (benchmark::internal::Benchmark *each : {pair.first, pair.second})
            each->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
    };
    add("local_summaries_20k", baseline<20'000>, subject<20'000>);
    add("local_summaries_200k", baseline<200'000>, subject<200'000>);
    return true;
}();

} // namespace
