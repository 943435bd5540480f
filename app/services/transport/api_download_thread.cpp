#include "app/services/transport/api_download_thread.h"

#include "app/models/worker_thread_work.h"
#include "app/services/transport/api_logging.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QPromise>
#include <QThread>

#include <exception>
#include <functional>
#include <optional>

namespace korvi::services {

namespace {

// The thread and an object living on it to which work is posted. The
// manager is made on the thread by the first download and goes with that
// object when the thread ends.
struct DownloadThread
{
    QThread thread;
    QObject *context = nullptr;
    QNetworkAccessManager *manager = nullptr; // touched on the thread only
};

DownloadThread *g_thread = nullptr;

void stopThread()
{
    if (g_thread == nullptr)
        return;
    g_thread->thread.quit();
    g_thread->thread.wait();
    delete g_thread;
    g_thread = nullptr;
}

// Made on the interface thread, the first time a download starts.
DownloadThread &downloadThread()
{
    if (g_thread == nullptr) {
        g_thread = new DownloadThread;
        g_thread->thread.setObjectName(QStringLiteral("korvi-download"));
        g_thread->context = new QObject;
        g_thread->context->moveToThread(&g_thread->thread);
        QObject::connect(&g_thread->thread, &QThread::finished, g_thread->context, &QObject::deleteLater);
        g_thread->thread.start();
        // Ended before the application object's own teardown, while the
        // thread can still delete its objects.
        qAddPostRoutine(stopThread);
    }
    return *g_thread;
}

QNetworkAccessManager &managerOnThread(DownloadThread &owner)
{
    if (owner.manager == nullptr)
        owner.manager = new QNetworkAccessManager(owner.context);
    return *owner.manager;
}

using Promise = std::shared_ptr<QPromise<ApiReplyOutcome>>;

// Detached on the download thread; it settles the promise once the reply
// and everything the hop held (the answer file among it) are let go, so
// the caller that learns the outcome holds the last reference to the file.
// The finished watch's frame, which holds the hop, is destroyed only once
// this coroutine's resumption returns (QCoro resumes the awaiting coroutine
// from inside the awaited one's end), so the promise is settled on a later
// turn of the thread's event loop.
QCoro::Task<> runOnThread(QObject *context, QNetworkAccessManager &manager, QNetworkRequest request,
                          ApiReplyHop hop, std::shared_ptr<ApiReplyControl> control, Promise promise)
{
    std::optional<ApiReplyOutcome> outcome;
    std::exception_ptr failure;
    try {
        auto watching = watchReply(manager, std::move(request), std::move(hop), std::move(control));
        ApiReplyOutcome watched = co_await std::move(watching);
        outcome.emplace(std::move(watched));
    } catch (...) {
        failure = std::current_exception();
    }
    QMetaObject::invokeMethod(
        context,
        [promise = std::move(promise), outcome = std::move(outcome), failure]() mutable {
            if (failure)
                promise->setException(failure);
            else
                promise->addResult(std::move(*outcome));
            promise->finish();
        },
        Qt::QueuedConnection);
}

} // namespace

QCoro::Task<ApiReplyOutcome> ApiDownloadThread::watch(QNetworkRequest request, ApiReplyHop hop,
                                                      std::shared_ptr<ApiReplyControl> control)
{
    auto promise = std::make_shared<QPromise<ApiReplyOutcome>>();
    QFuture<ApiReplyOutcome> future = promise->future();
    promise->start();
    DownloadThread &owner = downloadThread();
    QMetaObject::invokeMethod(
        owner.context,
        [&owner, request = std::move(request), hop = std::move(hop), control = std::move(control),
         promise]() mutable {
            runOnThread(owner.context, managerOnThread(owner), std::move(request), std::move(hop),
                        std::move(control), std::move(promise));
        },
        Qt::QueuedConnection);
    auto outcome = resultOnThisThread(std::move(future));
    co_return co_await std::move(outcome);
}

} // namespace korvi::services
