#pragma once

#include "app/offline/one_shot_completion.h"
#include "app/offline/started_task.h"
#include "app/services/korvi_printer_timeout_exception.h"
#include "platform/scheduler.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <type_traits>

namespace korvi::thermal {

// The task's result, or KorviPrinterTimeoutException once `limit` has passed
// on the scheduler. The task is not stopped: a late answer is dropped.
template<typename T>
QCoro::Task<T> withinLimit(QCoro::Task<T> task, std::chrono::milliseconds limit,
                           platform::Scheduler &scheduler)
{
    offline::StartedTask<T> running(std::move(task));
    auto waiting = running.waitFor(limit, scheduler);
    const bool finished = co_await std::move(waiting);
    if (!finished)
        throw KorviPrinterTimeoutException();
    if constexpr (std::is_void_v<T>)
        running.take();
    else
        co_return running.take();
}

} // namespace korvi::thermal

namespace korvi::thermal {

// Waits `delay` on the scheduler.
inline QCoro::Task<> pause(std::chrono::milliseconds delay, platform::Scheduler &scheduler)
{
    // Nothing completes it: the wait ends on its limit.
    auto never = std::make_shared<offline::OneShotCompletion>();
    auto waiting = offline::OneShotCompletion::waitForAll({never}, delay, scheduler);
    co_await std::move(waiting);
}

} // namespace korvi::thermal
