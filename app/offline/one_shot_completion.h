#pragma once

#include <QList>
#include <QObject>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace korvi::platform {
class Scheduler;
} // namespace korvi::platform

namespace korvi::offline {

// Something that happens once and that coroutines wait for: a switch ending,
// scoped work draining, a synchronisation finishing. Waiters that come after
// it happened go on at once. Waiters resume from the event loop, never from
// inside complete(), so whoever completes it finishes its own step first.
class OneShotCompletion final : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    bool isCompleted() const { return m_completed; }
    // Later calls do nothing.
    void complete();

    // Waits until every one of them has completed; with a limit, gives up
    // when it has passed. True when all completed, false on the limit.
    static QCoro::Task<bool> waitForAll(QList<std::shared_ptr<OneShotCompletion>> completions,
                                        std::optional<std::chrono::milliseconds> limit,
                                        platform::Scheduler &scheduler);

Q_SIGNALS:
    void completed();

private:
    bool m_completed = false;
};

} // namespace korvi::offline
