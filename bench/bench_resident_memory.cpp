// Resident memory of a till, one process per figure (a process's peak
// never shrinks, so figures taken one after another in one process would
// each carry the ones before):
// - "resident_memory_20k" / "_200k": signed in on a local copy of 20,000
//   (200,000) items, one synchronisation's bootstrap of the unchanged
//   inventory parsed and written as the sync does it, ending with the
//   sync's checkpoint, then ten typed searches. Baseline: a bare Qt process with an SQLite file open.
// The figures are the counters: rss_MB (VmRSS at the end), hwm_MB (VmHWM,
// the peak), and for 200,000 items rss_growth, its VmRSS over the 20,000
// figure of the same run. The times only show how long a probe ran.
#include "bench_local_inventory.h"
#include "bench_ratio.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <map>
#include <optional>

namespace {

struct Status
{
    double rssMb = 0;
    double hwmMb = 0;
};

// Runs the probe with `arguments`; its figures, none when it failed.
std::optional<Status> probe(const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral(KORVI_BENCH_MEMORY_PROBE), arguments);
    if (!process.waitForFinished(15 * 60 * 1000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return std::nullopt;
    const QList<QByteArray> fields = process.readAllStandardOutput().trimmed().split(' ');
    if (fields.size() != 2)
        return Status{};
    return Status{fields.at(0).toDouble() / 1024, fields.at(1).toDouble() / 1024};
}

// A folder with a local copy of `Items` items and the bootstrap answer of
// the same inventory beside it, made once by a probe of its own.
template<int Items> struct Prepared
{
    QTemporaryDir dir;
    QString body = dir.filePath(QStringLiteral("bootstrap.json"));
    QString till = dir.filePath(QStringLiteral("till"));
    bool ready = false;

    Prepared()
    {
        ready = QDir().mkpath(till) && korvi::bench::writeBootstrapAnswer(body, Items) &&
                probe({QStringLiteral("seed"), till, QString::number(Items)}).has_value();
    }

    static Prepared &shared()
    {
        static Prepared prepared;
        return prepared;
    }
};

std::map<int, double> &tillRss()
{
    static std::map<int, double> figures;
    return figures;
}

void report(benchmark::State &state, const Status &status)
{
    state.counters["rss_MB"] = status.rssMb;
    state.counters["hwm_MB"] = status.hwmMb;
}

template<int Items> void bare(benchmark::State &state)
{
    Prepared<Items> &prepared = Prepared<Items>::shared();
    for (auto _ : state) {
        const std::optional<Status> status = probe({QStringLiteral("bare"), prepared.dir.path()});
        if (!status) {
            state.SkipWithError("the bare probe failed");
            return;
        }
        report(state, *status);
    }
}

template<int Items> void till(benchmark::State &state)
{
    Prepared<Items> &prepared = Prepared<Items>::shared();
    if (!prepared.ready) {
        state.SkipWithError("the local copy could not be made");
        return;
    }
    for (auto _ : state) {
        const std::optional<Status> status = probe({QStringLiteral("till"), prepared.till, prepared.body});
        if (!status) {
            state.SkipWithError("the till probe failed");
            return;
        }
        report(state, *status);
        tillRss()[Items] = status->rssMb;
        if (Items != 20'000 && tillRss().count(20'000) != 0)
            state.counters["rss_growth"] = status->rssMb / tillRss()[20'000];
    }
}

const bool registered = [] {
    const auto small = korvi::bench::registerPair("resident_memory_20k", bare<20'000>, till<20'000>);
    const auto large = korvi::bench::registerPair("resident_memory_200k", bare<200'000>, till<200'000>);
    for (benchmark::internal::Benchmark *measured : {small.first, small.second, large.first, large.second})
        measured->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
    return true;
}();

} // namespace
