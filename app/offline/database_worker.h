#pragma once

#include <QFuture>
#include <QMutex>
#include <QPromise>
#include <QWaitCondition>

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>

class QThread;

namespace korvi::offline {

// The one background thread on which every statement of the offline
// database runs. Jobs run strictly in the order they were posted, one at a
// time, so a job that holds a transaction is never interleaved with another
// caller's statement. A job's exception is handed to its future (the worker
// thread survives it); `co_await future` or `future.result()` rethrows it.
class DatabaseWorker final
{
public:
    DatabaseWorker();
    // Runs the jobs already posted, then stops the thread.
    ~DatabaseWorker();
    DatabaseWorker(const DatabaseWorker &) = delete;
    DatabaseWorker &operator=(const DatabaseWorker &) = delete;

    template<typename Fn> auto run(Fn job) -> QFuture<std::invoke_result_t<Fn>>
    {
        using Result = std::invoke_result_t<Fn>;
        auto promise = std::make_shared<QPromise<Result>>();
        QFuture<Result> future = promise->future();
        promise->start();
        post([promise, job = std::move(job)]() mutable {
            try {
                if constexpr (std::is_void_v<Result>) {
                    job();
                } else {
                    promise->addResult(job());
                }
            } catch (...) {
                promise->setException(std::current_exception());
            }
            promise->finish();
        });
        return future;
    }

    // True on the worker thread; statements assert it.
    bool isWorkerThread() const;

private:
    void post(std::function<void()> job);
    void loop();

    QMutex m_mutex;
    QWaitCondition m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::unique_ptr<QThread> m_thread;
};

} // namespace korvi::offline
