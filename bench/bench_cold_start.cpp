// Cold start to the first frame of the sign-in page, beside a bare Qt
// window's start to its first frame. Each iteration starts a new process in
// a fresh home folder (no stored sign-in, no preferences, no offline
// database), so both figures include loading the program and Qt.
#include "bench_ratio.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <stdexcept>

namespace {

void startUntilFirstFrame(benchmark::State &state, const QString &program)
{
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir home;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        // Nothing listens on the discard port: a start never waits for a
        // backend, and none is needed before the sign-in page.
        environment.insert(QStringLiteral("KORVI_API_ORIGIN"), QStringLiteral("http://127.0.0.1:9"));
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        state.ResumeTiming();

        process.start(program, {});
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
            || process.exitCode() != 0) {
            state.SkipWithError("the program did not reach its first frame");
            return;
        }
    }
}

void baseline(benchmark::State &state)
{
    startUntilFirstFrame(state, QStringLiteral(KORVI_BENCH_BARE_WINDOW_PROBE));
}

void subject(benchmark::State &state)
{
    startUntilFirstFrame(state, QStringLiteral(KORVI_BENCH_APP_START_PROBE));
}

const bool registered = [] {
    auto [base, measured] = korvi::bench::registerPair("cold_start_first_frame", baseline, subject);
    for (auto *benchmark : {base, measured})
        benchmark->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
    return true;
}();

} // namespace
