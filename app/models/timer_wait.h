#pragma once

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QTimer>

#include <chrono>
#include <memory>

namespace korvi {

// Ends at the timer's next timeout, or when the timer is destroyed first.
// Connected at once, so a timeout before the first wait counts. This is the
// one way the program waits for a timer: QCoro's own wait for a signal
// binds the private argument of QTimer::timeout to a null reference, which
// the sanitizer build stops on as undefined behaviour.
inline QCoro::Task<> nextTimeout(QTimer *timer)
{
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> ended = promise->future();
    promise->start();
    const auto finish = [promise] {
        if (!promise->future().isFinished())
            promise->finish();
    };
    // Goes with the timer, or once it fired.
    auto *relay = new QObject(timer);
    QObject::connect(timer, &QTimer::timeout, relay, [finish, relay] {
        finish();
        relay->deleteLater();
    });
    QObject::connect(relay, &QObject::destroyed, [finish] { finish(); });
    co_await ended;
}

// A pause; the timer lives in the coroutine's frame.
inline QCoro::Task<> sleepFor(std::chrono::milliseconds delay)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(delay);
    auto waiting = nextTimeout(&timer);
    co_await std::move(waiting);
}

} // namespace korvi
