#pragma once

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QFutureWatcher>
#include <QPromise>
#include <QThreadPool>

#include <exception>
#include <memory>
#include <type_traits>

namespace korvi {

// Resumes the caller on its own thread once `future` has finished, with its
// result; an exception the future holds is thrown to the caller. The caller
// resumes on a later turn of its event loop even when the future had
// already finished.
template<typename Result> QCoro::Task<Result> resultOnThisThread(QFuture<Result> future)
{
    QFutureWatcher<Result> watcher;
    watcher.setFuture(future);
    co_await qCoro(&watcher, &QFutureWatcherBase::finished);
    if constexpr (std::is_void_v<Result>)
        future.waitForFinished(); // rethrows the work's exception
    else
        co_return future.result();
}

// Runs `work` on the global thread pool and resumes the caller on its own
// thread with the result; an exception of `work` is thrown to the caller.
// The caller resumes on a later turn of its event loop even when the work
// was already done, so what it shows as running stays so until then.
// `work` owns everything it touches.
template<typename Work> QCoro::Task<std::invoke_result_t<Work>> onWorkerThread(Work work)
{
    using Result = std::invoke_result_t<Work>;
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)]() mutable {
        try {
            if constexpr (std::is_void_v<Result>)
                work();
            else
                promise->addResult(work());
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    auto result = resultOnThisThread(std::move(future));
    co_return co_await std::move(result);
}

} // namespace korvi
