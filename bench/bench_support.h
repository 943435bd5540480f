#pragma once

#include <benchmark/benchmark.h>

#include <QCoro/QCoroTask>
#include <QEventLoop>

#include <optional>
#include <type_traits>
#include <utility>

namespace korvi::bench {

// A QCoreApplication for benchmarks that need an event loop, made once.
void ensureApplication();

// One bare SQLite insert and commit per iteration on the caller's thread,
// in a fresh file with WAL and synchronous=FULL: the floor under any write
// that must reach the disk.
void sqliteInsertCommit(benchmark::State &state);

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
