#pragma once

#include "clock.h"

#include <QtGlobal>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace korvi::platform {

// A call waiting in a Scheduler. Destroying the handle cancels the call; a
// call that already ran is unaffected.
class ScheduledCall
{
public:
    virtual ~ScheduledCall() = default;
};

// One-shot timers. Everything that waits a fixed time (time limits, periodic
// re-checks, retry delays) goes through this, so tests move time instead of
// waiting for it. Calls run on the thread that scheduled them, from its
// event loop; a callback must not throw.
class Scheduler
{
public:
    virtual ~Scheduler() = default;

    [[nodiscard]] virtual std::unique_ptr<ScheduledCall> callAfter(std::chrono::milliseconds delay,
                                                                   std::function<void()> callback) = 0;
};

// QTimer underneath.
class SystemScheduler final : public Scheduler
{
public:
    [[nodiscard]] std::unique_ptr<ScheduledCall> callAfter(std::chrono::milliseconds delay,
                                                           std::function<void()> callback) override;
};

// Calls run only when the test moves the fake clock forward through them.
class FakeScheduler final : public Scheduler
{
public:
    explicit FakeScheduler(FakeClock &clock);
    ~FakeScheduler() override;
    FakeScheduler(const FakeScheduler &) = delete;
    FakeScheduler &operator=(const FakeScheduler &) = delete;

    [[nodiscard]] std::unique_ptr<ScheduledCall> callAfter(std::chrono::milliseconds delay,
                                                           std::function<void()> callback) override;

    // Moves the clock forward by `step`, stopping at each call that falls due
    // on the way to run it at its own time (earliest first; calls due at the
    // same time in the order they were scheduled). Calls scheduled by a
    // callback run too when they fall due within the step.
    void advance(std::chrono::milliseconds step);

    int pendingCalls() const;
    // Time until the earliest waiting call, if any.
    std::optional<std::chrono::milliseconds> nextDueIn() const;

    struct Queue;

private:
    FakeClock &m_clock;
    std::shared_ptr<Queue> m_queue;
};

} // namespace korvi::platform
