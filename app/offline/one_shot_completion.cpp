/*
 * Latches a one-time event and lets a coroutine wait for several at once, optionally up to a
 * limit. The flag is the lasting record and the signal only a wake-up, so waitForAll() reads the
 * flags first and connects just to those still unset.
 */
#include "app/offline/one_shot_completion.h"

#include "platform/scheduler.h"

#include <QCoro/QCoroSignal>

#include <algorithm>

namespace korvi::offline {

void OneShotCompletion::complete()
{
    if (m_completed)
        return;
    // Set before the signal, because the handlers connected in waitForAll() read this flag during
    // the emit and would otherwise leave the gate shut.
    m_completed = true;
    Q_EMIT completed();
}

QCoro::Task<bool> OneShotCompletion::waitForAll(QList<std::shared_ptr<OneShotCompletion>> completions,
                                                std::optional<std::chrono::milliseconds> limit,
                                                platform::Scheduler &scheduler)
{
    // An empty list counts as completed, so waiting for nothing gives true at once.
    const auto allCompleted = [completions] {
        return std::all_of(completions.cbegin(), completions.cend(),
                           [](const std::shared_ptr<OneShotCompletion> &c) { return c->isCompleted(); });
    };
    if (allCompleted())
        co_return true;

    // One gate opens on the last completion or on the limit, whichever
    // comes first; the connections go with it.
    const auto gate = std::make_shared<OneShotCompletion>();
    OneShotCompletion *gateObject = gate.get();
    for (const std::shared_ptr<OneShotCompletion> &completion : completions) {
        if (!completion->isCompleted()) {
            QObject::connect(completion.get(), &OneShotCompletion::completed, gateObject,
                             [gateObject, allCompleted] {
                                 if (allCompleted())
                                     gateObject->complete();
                             });
        }
    }
    std::unique_ptr<platform::ScheduledCall> deadline;
    if (limit)
        deadline = scheduler.callAfter(*limit, [gateObject] { gateObject->complete(); });

    co_await qCoro(gateObject, &OneShotCompletion::completed);
    // Read again because the gate does not tell what opened it: one of two done at the limit gives
    // false.
    co_return allCompleted();
}

} // namespace korvi::offline
