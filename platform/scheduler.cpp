/*
 * Runs a callback once after a delay, through a QTimer or through a queue that follows a fake
 * clock. In both, callAfter() returns a handle that cancels on destruction, so the caller keeps it
 * for as long as the call is wanted. The fake's handles refer to the queue weakly, so scheduler
 * and handles may be destroyed in either order.
 */
#include "scheduler.h"

#include <QObject>
#include <QTimer>

namespace korvi::platform {

namespace {

class TimerCall final : public ScheduledCall
{
public:
    TimerCall(std::chrono::milliseconds delay, std::function<void()> callback)
        : m_timer(new QTimer)
    {
        m_timer->setSingleShot(true);
        // Qt's default coarse timer may be off by about five percent of the interval; the precise
        // type aims at the millisecond.
        m_timer->setTimerType(Qt::PreciseTimer);
        // The timer is also the context object, so the callback runs in the timer's thread and the
        // connection ends with it.
        QObject::connect(m_timer, &QTimer::timeout, m_timer, std::move(callback));
        m_timer->start(delay);
    }

    ~TimerCall() override
    {
        // The handle may be dropped from inside its own callback, while the
        // timer is still emitting; the timer goes once control is back in
        // the event loop.
        m_timer->stop();
        QObject::disconnect(m_timer, nullptr, nullptr, nullptr);
        m_timer->deleteLater();
    }

    // A copy would stop and delete the same timer a second time.
    TimerCall(const TimerCall &) = delete;
    TimerCall &operator=(const TimerCall &) = delete;

private:
    QTimer *m_timer;
};

} // namespace

std::unique_ptr<ScheduledCall> SystemScheduler::callAfter(std::chrono::milliseconds delay,
                                                          std::function<void()> callback)
{
    return std::make_unique<TimerCall>(delay, std::move(callback));
}

struct FakeScheduler::Queue
{
    struct Entry
    {
        // A point on the clock's monotonic scale, not the delay that is left.
        qint64 dueMs = 0;
        std::function<void()> callback;
    };
    // Keyed by sequence number: the order of scheduling breaks ties.
    std::map<quint64, Entry> entries;
    // Each number is given out once, so the handle of a call that already ran cannot cancel a
    // later one.
    quint64 nextSequence = 0;
};

namespace {

class FakeCall final : public ScheduledCall
{
public:
    FakeCall(std::weak_ptr<FakeScheduler::Queue> queue, quint64 sequence)
        : m_queue(std::move(queue))
        , m_sequence(sequence)
    {}

    ~FakeCall() override
    {
        // Once the call has run its entry is gone, and erasing the absent key does nothing.
        if (const auto queue = m_queue.lock())
            queue->entries.erase(m_sequence);
    }

    FakeCall(const FakeCall &) = delete;
    FakeCall &operator=(const FakeCall &) = delete;

private:
    std::weak_ptr<FakeScheduler::Queue> m_queue;
    quint64 m_sequence;
};

} // namespace

FakeScheduler::FakeScheduler(FakeClock &clock)
    : m_clock(clock)
    , m_queue(std::make_shared<Queue>())
{}

FakeScheduler::~FakeScheduler() = default;

std::unique_ptr<ScheduledCall> FakeScheduler::callAfter(std::chrono::milliseconds delay,
                                                        std::function<void()> callback)
{
    const quint64 sequence = m_queue->nextSequence++;
    // A negative delay counts as zero: at 1000 ms, a delay of -5 is due at 1000 and runs on the
    // next advance(), even one of zero.
    const qint64 due = m_clock.monotonicMs() + std::max<qint64>(0, delay.count());
    m_queue->entries.emplace(sequence, Queue::Entry{due, std::move(callback)});
    return std::make_unique<FakeCall>(m_queue, sequence);
}

void FakeScheduler::advance(std::chrono::milliseconds step)
{
    const qint64 target = m_clock.monotonicMs() + std::max<qint64>(0, step.count());
    // The queue is searched afresh after each callback, which may have added or cancelled calls.
    // With calls due at 100 and 250, advancing 200 from 0 runs the first at 100 and ends at 200,
    // leaving the second 50 away.
    for (;;) {
        auto earliest = m_queue->entries.end();
        for (auto it = m_queue->entries.begin(); it != m_queue->entries.end(); ++it) {
            if (it->second.dueMs <= target &&
                (earliest == m_queue->entries.end() || it->second.dueMs < earliest->second.dueMs))
                earliest = it;
        }
        if (earliest == m_queue->entries.end())
            break;
        // Taken out and erased before it runs: the callback may drop its own handle or schedule
        // again, and neither may touch the function being executed.
        const std::function<void()> callback = std::move(earliest->second.callback);
        const qint64 due = earliest->second.dueMs;
        m_queue->entries.erase(earliest);
        // A call can be overdue when the clock was moved directly; it then runs at the present
        // time, as the clock is not turned back.
        if (due > m_clock.monotonicMs())
            m_clock.advanceMs(due - m_clock.monotonicMs());
        callback();
    }
    if (target > m_clock.monotonicMs())
        m_clock.advanceMs(target - m_clock.monotonicMs());
}

int FakeScheduler::pendingCalls() const
{
    return static_cast<int>(m_queue->entries.size());
}

std::optional<std::chrono::milliseconds> FakeScheduler::nextDueIn() const
{
    std::optional<qint64> earliest;
    for (const auto &[sequence, entry] : m_queue->entries) {
        if (!earliest || entry.dueMs < *earliest)
            earliest = entry.dueMs;
    }
    if (!earliest)
        return std::nullopt;
    // An overdue call reports zero, not a negative wait.
    return std::chrono::milliseconds(std::max<qint64>(0, *earliest - m_clock.monotonicMs()));
}

} // namespace korvi::platform
