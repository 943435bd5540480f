#pragma once

#include "app/services/transport/api_exception.h"

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <exception>
#include <optional>
#include <type_traits>

namespace korvi::test {

// The end of a task run to completion by `outcomeOf`: its value or its failure.
template<typename T> struct TaskOutcome
{
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::exception_ptr error;
    bool finished = false;

    // The ApiException the task failed with, if it failed with one.
    std::optional<services::ApiException> apiError() const
    {
        if (!error) {
            return std::nullopt;
        }
        try {
            std::rethrow_exception(error);
        } catch (const services::ApiException &e) {
            return e;
        } catch (...) {
            return std::nullopt;
        }
    }

    template<typename E> bool failedWith() const
    {
        if (!error) {
            return false;
        }
        try {
            std::rethrow_exception(error);
        } catch (const E &) {
            return true;
        } catch (...) {
            return false;
        }
    }
};

namespace detail {

template<typename T> QCoro::Task<> capture(QCoro::Task<T> task, TaskOutcome<T> &outcome, QEventLoop &loop)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            outcome.value = true;
        } else {
            outcome.value = co_await std::move(task);
        }
    } catch (...) {
        outcome.error = std::current_exception();
    }
    outcome.finished = true;
    loop.quit();
}

} // namespace detail

// Runs the task in a local event loop until it ends. QCoro's waitFor would
// hang on a task that throws; this keeps the failure for the test instead.
// The guard only ends a broken test; no test relies on it to pass.
template<typename T>
TaskOutcome<T> outcomeOf(QCoro::Task<T> task, std::chrono::milliseconds guard = std::chrono::seconds(60))
{
    TaskOutcome<T> outcome;
    QEventLoop loop;
    QTimer::singleShot(guard, &loop, &QEventLoop::quit);
    auto runner = detail::capture(std::move(task), outcome, loop);
    if (!outcome.finished) {
        loop.exec();
    }
    return outcome;
}

} // namespace korvi::test
