#pragma once

#include "app/offline/one_shot_completion.h"
#include "app/services/korvi_printer_timeout_exception.h"
#include "platform/scheduler.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace korvi::thermal {

namespace detail {

template<typename T> struct Outcome
{
    std::optional<T> value;
    std::exception_ptr error;
};
template<> struct Outcome<void>
{
    std::exception_ptr error;
};

template<typename T>
QCoro::Task<> runInto(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome,
                      std::shared_ptr<offline::OneShotCompletion> done)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            outcome->value = co_await std::move(task);
    } catch (...) {
        outcome->error = std::current_exception();
    }
    done->complete();
}

} // namespace detail

// The task's result, or KorviPrinterTimeoutException once `limit` has passed
// on the scheduler. The task is not stopped: a late answer is dropped.
template<typename T>
QCoro::Task<T> withinLimit(QCoro::Task<T> task, std::chrono::milliseconds limit,
                           platform::Scheduler &scheduler)
{
    auto outcome = std::make_shared<detail::Outcome<T>>();
    auto done = std::make_shared<offline::OneShotCompletion>();
    // Eager: it runs until its first wait here, and on by itself afterwards.
    detail::runInto(std::move(task), outcome, done);
    auto waiting = offline::OneShotCompletion::waitForAll({done}, limit, scheduler);
    const bool finished = co_await std::move(waiting);
    if (!finished)
        throw KorviPrinterTimeoutException();
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<T>)
        co_return *outcome->value;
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
