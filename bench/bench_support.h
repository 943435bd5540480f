#pragma once

#include <benchmark/benchmark.h>

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace korvi::bench {

// A QCoreApplication for benchmarks that need an event loop, made once.
void ensureApplication();

// One bare SQLite insert and commit at a time on the caller's thread, in a
// fresh file of its own with WAL and synchronous=FULL: the floor under any
// write that must reach the disk.
class BareInsertCommit
{
public:
    BareInsertCommit();
    ~BareInsertCommit();
    BareInsertCommit(const BareInsertCommit &) = delete;
    BareInsertCommit &operator=(const BareInsertCommit &) = delete;

    void commitOne();

private:
    struct Files;
    std::unique_ptr<Files> m_files;
};

// One BareInsertCommit per iteration.
void sqliteInsertCommit(benchmark::State &state);

// Times `subject` (a bool: false when it failed, which ends the benchmark
// with `failure`) beside a bare insert and commit in alternating pairs:
// before each iteration of the subject, the floor commits twice and the
// second is timed apart, so the framework's time is the subject's alone.
// The first commit warms the floor's thread and file again after the
// subject: a lone commit right after other work took about a sixth longer
// than the next one, which would flatter the subject. On a machine whose
// disk changes speed from one second to the next, the two sides of a pair
// see the same disk: "floor_us" and "subject_us" are their means, and
// "paired_ratio" is the subject's total time over the floor's.
template<typename Subject> void timeBesideFloor(benchmark::State &state, Subject subject, const char *failure)
{
    BareInsertCommit floor;
    double floorNs = 0;
    double subjectNs = 0;
    QElapsedTimer took;
    for (auto _ : state) {
        state.PauseTiming();
        floor.commitOne();
        took.start();
        floor.commitOne();
        floorNs += double(took.nsecsElapsed());
        state.ResumeTiming();
        took.start();
        const bool done = subject();
        subjectNs += double(took.nsecsElapsed());
        if (!done) {
            state.SkipWithError(failure);
            return;
        }
    }
    if (state.iterations() == 0 || floorNs <= 0)
        return;
    state.counters["floor_us"] = floorNs / double(state.iterations()) / 1e3;
    state.counters["subject_us"] = subjectNs / double(state.iterations()) / 1e3;
    state.counters["paired_ratio"] = subjectNs / floorNs;
}

// Runs a task to its end in a local event loop: its value (true for a task
// without one), none when it failed.
template<typename T> auto valueOf(QCoro::Task<T> task)
{
    using Value = std::conditional_t<std::is_void_v<T>, bool, T>;
    std::optional<Value> value;
    bool finished = false;
    QEventLoop loop;
    auto body = [&]() -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                value = true;
            } else {
                value = co_await std::move(task);
            }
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

// Runs a task to its end; false when it failed.
template<typename T> bool run(QCoro::Task<T> task)
{
    return valueOf(std::move(task)).has_value();
}

} // namespace korvi::bench
