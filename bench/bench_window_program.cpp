// The window program's own process through a first synchronisation and
// offline reads, against the devserver's demo pharmacy of 20,000 and
// 200,000 items, one probe process per figure (korvi_bench_window_probe):
// - "window_program_20k" / "_200k": the program's window signed in, its
//   first synchronisation with the default limits while the point of sale
//   scans an item every 250 ms, then the server stopped and, as the
//   pharmacist does then, the dashboard opened and refreshed twenty times
//   and the reports centre opened, each computing its figures from the
//   local copy (the inventory's tally) and shown, the counter scanning
//   a few items after each.
//   Baseline: a bare Qt window program (the theme, a shown window with a
//   label) in a process of its own.
// The figures are the counters: hwm_MB (VmHWM, the process's peak through
// it all), hwm_synced_MB (the peak once the synchronisation had ended),
// rss_MB (VmRSS at the end), and for 200,000 items hwm_growth, the peak over
// the 20,000 figure of the same run (the aim: under 3). The database
// worker's jobs are timed (KORVI_DATABASE_JOB_TIMES): longest_job_ms is
// the longest job that ran while a scan's lookup waited in the worker's
// queue (the aim: none over 100 ms), scan_wait_max_ms the longest such
// wait, and scan_max_ms / scan_median_ms each phase's scans from Enter to
// the line in the invoice ("sync_" and "offline_"). Each scan's wait and
// the job it waited behind are printed to standard error.
#include "bench_ratio.h"

#include "tests/support/devserver_fixture.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>

#include <signal.h>

namespace {

using korvi::test::DevServer;

struct Figures
{
    double rssMb = 0;
    double hwmMb = 0;
    double hwmSyncedMb = 0;
    double syncMs = 0;
    long long offlineFromUs = 0;
    std::map<QString, QList<double>> scans;
};

struct TimedJob
{
    long long posted = 0;
    long long started = 0;
    long long ended = 0;
    QByteArray label;
};

// Runs the probe with `arguments` (and `environment` added); its figures,
// none when it failed.
std::optional<Figures> probe(const QStringList &arguments, const QStringList &environment = {})
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    for (const QString &variable : environment)
        variables.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
    process.setProcessEnvironment(variables);
    process.start(QStringLiteral(KORVI_BENCH_WINDOW_PROBE), arguments);
    const bool ended = process.waitForFinished(20 * 60 * 1000);
    const QList<QByteArray> lines = process.readAllStandardOutput().split('\n');
    if (!ended || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        for (const QByteArray &line : lines) {
            if (!line.isEmpty() && !line.startsWith("scan ") && !line.startsWith("memory"))
                std::fprintf(stderr, "window probe: %s\n", line.constData());
        }
        return std::nullopt;
    }
    Figures figures;
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.trimmed().split(' ');
        if (fields.size() == 3 && fields.at(0) == "memory") {
            figures.rssMb = fields.at(1).toDouble() / 1024;
            figures.hwmMb = fields.at(2).toDouble() / 1024;
        } else if (fields.size() == 3 && fields.at(0) == "memory_synced") {
            figures.hwmSyncedMb = fields.at(2).toDouble() / 1024;
        } else if (fields.size() == 3 && fields.at(0) == "scan") {
            figures.scans[QString::fromLatin1(fields.at(1))].append(fields.at(2).toDouble());
        } else if (fields.size() == 2 && fields.at(0) == "sync_ms") {
            figures.syncMs = fields.at(1).toDouble();
        } else if (fields.size() == 2 && fields.at(0) == "offline_from") {
            figures.offlineFromUs = fields.at(1).toLongLong();
        }
    }
    return figures;
}

QList<TimedJob> readJobs(const QString &path)
{
    QList<TimedJob> jobs;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return jobs;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() < 4)
            continue;
        jobs.append({fields.at(0).toLongLong(), fields.at(1).toLongLong(), fields.at(2).toLongLong(),
                     fields.mid(3).join('\t')});
    }
    return jobs;
}

// The job's function without its return type and arguments.
QByteArray shortLabel(const QByteArray &label)
{
    QByteArray name = label.left(label.indexOf('('));
    return name.mid(name.lastIndexOf(' ') + 1);
}

// The demo pharmacy filled up to `Items` items, started once and kept.
template<int Items> DevServer &shop()
{
    static std::unique_ptr<DevServer> server = [] {
#ifdef KORVI_BENCH_DEVSERVER
        if (qEnvironmentVariableIsEmpty("KORVI_DEVSERVER"))
            qputenv("KORVI_DEVSERVER", KORVI_BENCH_DEVSERVER);
#endif
        return std::make_unique<DevServer>(
            DevServer::Seed::Demo, QStringList{QStringLiteral("--demo-items"), QString::number(Items)});
    }();
    return *server;
}

std::map<int, double> &peaks()
{
    static std::map<int, double> figures;
    return figures;
}

double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

void bare(benchmark::State &state)
{
    for (auto _ : state) {
        const std::optional<Figures> figures = probe({QStringLiteral("bare")});
        if (!figures) {
            state.SkipWithError("the bare probe failed");
            return;
        }
        state.counters["rss_MB"] = figures->rssMb;
        state.counters["hwm_MB"] = figures->hwmMb;
    }
}

template<int Items> void windowProgram(benchmark::State &state)
{
    DevServer &server = shop<Items>();
    if (!server.isReady()) {
        state.SkipWithError("the devserver did not start");
        return;
    }
    for (auto _ : state) {
        QTemporaryDir dir;
        const QString times = dir.filePath(QStringLiteral("jobs.tsv"));
        const std::optional<Figures> figures =
            probe({QStringLiteral("till"), dir.filePath(QStringLiteral("till")),
                   QString::number(server.processId())},
                  {QStringLiteral("KORVI_API_ORIGIN=") + server.baseUrl(),
                   QStringLiteral("KORVI_DATABASE_JOB_TIMES=") + times});
        // The server answers again for the next run, whatever became of this one.
        ::kill(pid_t(server.processId()), SIGCONT);
        if (!figures) {
            state.SkipWithError("the window probe failed");
            return;
        }
        state.counters["hwm_MB"] = figures->hwmMb;
        state.counters["hwm_synced_MB"] = figures->hwmSyncedMb;
        state.counters["rss_MB"] = figures->rssMb;
        state.counters["sync_s"] = figures->syncMs / 1e3;
        peaks()[Items] = figures->hwmMb;
        if (Items != 20'000 && peaks().count(20'000) != 0)
            state.counters["hwm_growth"] = figures->hwmMb / peaks()[20'000];
        for (const auto &[phase, scans] : figures->scans) {
            const std::string name = phase.toStdString();
            state.counters[name + "_scans"] = double(scans.size());
            state.counters[name + "_scan_max_ms"] = *std::max_element(scans.cbegin(), scans.cend());
            state.counters[name + "_scan_median_ms"] = median(scans);
            if (scans.contains(-1))
                state.SkipWithError("a scanned line never came");
        }

        // Each scan's lookup in the worker's queue, and the jobs that ran
        // while it waited.
        const QList<TimedJob> jobs = readJobs(times);
        double longestMs = 0;
        double waitMaxMs = 0;
        QByteArray longestLabel;
        for (const TimedJob &scanJob : jobs) {
            if (scanJob.label != "scan")
                continue;
            double behindMs = 0;
            QByteArray behind;
            for (const TimedJob &job : jobs) {
                if (&job == &scanJob || job.started >= scanJob.started || job.ended <= scanJob.posted)
                    continue;
                if (const double ms = double(job.ended - job.started) / 1e3; ms > behindMs) {
                    behindMs = ms;
                    behind = shortLabel(job.label);
                }
            }
            const double waitMs = double(scanJob.started - scanJob.posted) / 1e3;
            std::fprintf(stderr,
                         "  %dk scan (%s): waited %.2f ms, ran %.2f ms, longest job meanwhile %.2f ms %s\n",
                         Items / 1000, scanJob.posted < figures->offlineFromUs ? "sync" : "offline", waitMs,
                         double(scanJob.ended - scanJob.started) / 1e3, behindMs, behind.constData());
            waitMaxMs = std::max(waitMaxMs, waitMs);
            if (behindMs > longestMs) {
                longestMs = behindMs;
                longestLabel = behind;
            }
        }
        double jobMaxMs = 0;
        QByteArray jobMaxLabel;
        for (const TimedJob &job : jobs) {
            if (const double ms = double(job.ended - job.started) / 1e3; ms > jobMaxMs) {
                jobMaxMs = ms;
                jobMaxLabel = shortLabel(job.label);
            }
        }
        std::fprintf(stderr, "  %dk: %lld jobs timed, the longest %.1f ms (%s); behind a scan %.1f ms (%s)\n",
                     Items / 1000, static_cast<long long>(jobs.size()), jobMaxMs, jobMaxLabel.constData(),
                     longestMs, longestLabel.constData());
        state.counters["longest_job_ms"] = longestMs;
        state.counters["scan_wait_max_ms"] = waitMaxMs;
    }
}

const bool registered = [] {
    const auto small = korvi::bench::registerPair("window_program_20k", bare, windowProgram<20'000>);
    const auto large = korvi::bench::registerPair("window_program_200k", bare, windowProgram<200'000>);
    for (benchmark::internal::Benchmark *measured : {small.first, small.second, large.first, large.second})
        measured->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
    return true;
}();

} // namespace
