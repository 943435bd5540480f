#pragma once

#include <QCoreApplication>
#include <QFuture>
#include <QMetaObject>
#include <QMutex>
#include <QPromise>
#include <QThread>
#include <QWaitCondition>

#include <coroutine>
#include <cstdio>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace korvi::offline {

// The outcome of one DatabaseWorker::call, awaited once by a coroutine on
// the application's thread. The job resumes its caller with one posted call
// on that thread; a future awaited through a watcher costs a watcher object,
// its connections and four or five posted events. A job that has already
// ended when it is awaited resumes the caller at once. The job runs whether
// or not it is awaited; its exception is thrown to the awaiting caller.
template<typename Result> class DatabaseCall
{
    using Value = std::conditional_t<std::is_void_v<Result>, std::monostate, Result>;

public:
    struct State
    {
        QMutex mutex;
        QWaitCondition ended;
        bool done = false;
        std::coroutine_handle<> waiting;
        std::optional<Value> value;
        std::exception_ptr failure;

        // On the worker, once the job has ended.
        void finish()
        {
            std::coroutine_handle<> caller;
            {
                QMutexLocker lock(&mutex);
                done = true;
                caller = std::exchange(waiting, {});
                ended.wakeAll();
            }
            if (caller) {
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [caller] { caller.resume(); }, Qt::QueuedConnection);
            }
        }
    };

    explicit DatabaseCall(std::shared_ptr<State> state)
        : m_state(std::move(state))
    {}

    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> caller)
    {
        Q_ASSERT(QCoreApplication::instance() &&
                 QThread::currentThread() == QCoreApplication::instance()->thread());
        QMutexLocker lock(&m_state->mutex);
        if (m_state->done)
            return false;
        m_state->waiting = caller;
        return true;
    }
    Result await_resume()
    {
        if (m_state->failure)
            std::rethrow_exception(m_state->failure);
        if constexpr (!std::is_void_v<Result>)
            return std::move(*m_state->value);
    }

    // Blocks until the job has ended, outside a coroutine, instead of
    // awaiting it.
    Result result()
    {
        {
            QMutexLocker lock(&m_state->mutex);
            while (!m_state->done)
                m_state->ended.wait(&m_state->mutex);
        }
        return await_resume();
    }

private:
    std::shared_ptr<State> m_state;
};

// The one background thread on which every statement of the offline
// database runs. Jobs run strictly in the order they were posted, one at a
// time, so a job that holds a transaction is never interleaved with another
// caller's statement. A job's exception is handed to its future (the worker
// thread survives it); `co_await future` or `future.result()` rethrows it.
//
// With KORVI_DATABASE_JOB_TIMES naming a file when the worker is made, each
// job appends a line to it once it has run: when it was posted, when it
// began and when it ended (microseconds of std::chrono::steady_clock),
// then its label, tab-separated. A job that
// waited shows its wait, and the jobs that ran meanwhile. Without the
// variable nothing is timed.
//
// A second worker for work beside the database's own (the checkpoints of
// its log) gives its thread another name and is never timed, so the file
// shows only what the database's callers wait for.
class DatabaseWorker final
{
public:
    DatabaseWorker();
    explicit DatabaseWorker(const QString &threadName);
    // Runs the jobs already posted, then stops the thread.
    ~DatabaseWorker();
    DatabaseWorker(const DatabaseWorker &) = delete;
    DatabaseWorker &operator=(const DatabaseWorker &) = delete;

    // `label` names the job in the timing (a literal, or text that lives as
    // long as the program).
    template<typename Fn> auto run(Fn job, const char *label = "") -> QFuture<std::invoke_result_t<Fn>>
    {
        using Result = std::invoke_result_t<Fn>;
        auto promise = std::make_shared<QPromise<Result>>();
        QFuture<Result> future = promise->future();
        promise->start();
        post(
            [promise, job = std::move(job)]() mutable {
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
            },
            label);
        return future;
    }

    // The same for a caller that awaits the job in a coroutine on the
    // application's thread and needs nothing else of a future.
    template<typename Fn> auto call(Fn job, const char *label = "") -> DatabaseCall<std::invoke_result_t<Fn>>
    {
        using Result = std::invoke_result_t<Fn>;
        using State = typename DatabaseCall<Result>::State;
        auto state = std::make_shared<State>();
        post(
            [state, job = std::move(job)]() mutable {
                try {
                    if constexpr (std::is_void_v<Result>) {
                        job();
                        state->value.emplace();
                    } else {
                        state->value.emplace(job());
                    }
                } catch (...) {
                    state->failure = std::current_exception();
                }
                state->finish();
            },
            label);
        return DatabaseCall<Result>(std::move(state));
    }

    // True on the worker thread; statements assert it.
    bool isWorkerThread() const;

private:
    struct Posted
    {
        std::function<void()> job;
        const char *label;
        // When it was posted, timed only.
        qint64 postedUs;
    };

    void post(std::function<void()> job, const char *label);
    void loop();

    QMutex m_mutex;
    QWaitCondition m_wake;
    std::deque<Posted> m_jobs;
    // The timing's file, open only when it was asked for.
    std::FILE *m_times = nullptr;
    bool m_stopping = false;
    std::unique_ptr<QThread> m_thread;
};

} // namespace korvi::offline
