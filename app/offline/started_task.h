#pragma once

#include "app/offline/one_shot_completion.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace korvi::platform {
class Scheduler;
} // namespace korvi::platform

namespace korvi::offline {

// A task that runs from now on by itself and whose outcome is waited for
// when it is wanted, with or without a limit. A wait that gives up leaves
// the task running: a later wait may still get its outcome, and when nobody
// waits any more the outcome is dropped.
template<typename T> class StartedTask final
{
public:
    explicit StartedTask(QCoro::Task<T> task)
        : m_state(std::make_shared<State>())
    {
        // Eager: it runs until its first wait here, and on by itself afterwards.
        runInto(std::move(task), m_state);
    }

    bool finished() const { return m_state->done->isCompleted(); }

    // True once the task has ended, false when `limit` passed first.
    QCoro::Task<bool> waitFor(std::optional<std::chrono::milliseconds> limit,
                              platform::Scheduler &scheduler) const
    {
        return OneShotCompletion::waitForAll({m_state->done}, limit, scheduler);
    }

    // The outcome of the ended task: its value, or its failure raised.
    T take()
    {
        if (m_state->error)
            std::rethrow_exception(m_state->error);
        if constexpr (!std::is_void_v<T>)
            return std::move(*m_state->value);
    }

private:
    struct Value
    {
        std::optional<T> value;
    };
    struct NoValue
    {
    };
    struct State : std::conditional_t<std::is_void_v<T>, NoValue, Value>
    {
        std::exception_ptr error;
        std::shared_ptr<OneShotCompletion> done = std::make_shared<OneShotCompletion>();
    };

    static QCoro::Task<> runInto(QCoro::Task<T> task, std::shared_ptr<State> state)
    {
        try {
            if constexpr (std::is_void_v<T>)
                co_await std::move(task);
            else
                state->value = co_await std::move(task);
        } catch (...) {
            state->error = std::current_exception();
        }
        state->done->complete();
    }

    std::shared_ptr<State> m_state;
};

} // namespace korvi::offline
