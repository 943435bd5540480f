#pragma once

#include "app/offline/offline_database.h"
#include "app/offline/offline_runtime.h"
#include "app/offline/offline_scope_key.h"
#include "app/offline/offline_scope_transition_exception.h"
#include "app/offline/one_shot_completion.h"
#include "app/offline/reachability_probe.h"
#include "platform/clock.h"
#include "platform/connectivity_source.h"
#include "platform/memory_secure_store.h"
#include "platform/scheduler.h"
#include "platform/standard_folders.h"
#include "tests/unit/task_outcome.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <memory>

namespace korvi::test {

// A probe whose answer the test sets; while held, a probe waits until the
// test releases it.
class ScriptedProbe final : public offline::ReachabilityProbe
{
public:
    explicit ScriptedProbe(platform::Scheduler &scheduler)
        : m_scheduler(scheduler)
    {}

    QCoro::Task<bool> probe() override
    {
        ++m_calls;
        // Read through a shared copy: the probe may go with its runtime
        // while a held answer waits.
        const std::shared_ptr<bool> answer = m_answer;
        if (m_held) {
            const std::shared_ptr<offline::OneShotCompletion> held = m_held;
            auto wait = offline::OneShotCompletion::waitForAll({held}, std::nullopt, m_scheduler);
            co_await std::move(wait);
        }
        co_return *answer;
    }

    void setAnswer(bool reachable) { *m_answer = reachable; }
    void hold() { m_held = std::make_shared<offline::OneShotCompletion>(); }
    // The gate of the held answers, to release them after the probe is gone.
    std::shared_ptr<offline::OneShotCompletion> gate() const { return m_held; }
    void release()
    {
        if (m_held)
            std::exchange(m_held, nullptr)->complete();
    }
    int calls() const { return m_calls; }

private:
    platform::Scheduler &m_scheduler;
    std::shared_ptr<offline::OneShotCompletion> m_held;
    std::shared_ptr<bool> m_answer = std::make_shared<bool>(true);
    int m_calls = 0;
};

// A task running on its own; the test looks at its outcome when it wants.
template<typename T> QCoro::Task<> captureInto(QCoro::Task<T> task, std::shared_ptr<TaskOutcome<T>> outcome)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            outcome->value = true;
        } else {
            outcome->value = co_await std::move(task);
        }
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->finished = true;
}

template<typename T> std::shared_ptr<TaskOutcome<T>> started(QCoro::Task<T> task)
{
    auto outcome = std::make_shared<TaskOutcome<T>>();
    captureInto(std::move(task), outcome);
    return outcome;
}

// The Arabic message of an OfflineScopeTransitionException, else empty.
template<typename T> QString transitionMessage(const TaskOutcome<T> &outcome)
{
    if (!outcome.error)
        return {};
    try {
        std::rethrow_exception(outcome.error);
    } catch (const offline::OfflineScopeTransitionException &e) {
        return e.message();
    } catch (...) {
        return QStringLiteral("<another failure>");
    }
}

// Scoped work that runs until the test releases it; it remembers its pin.
struct HeldWork
{
    explicit HeldWork(platform::Scheduler &scheduler)
        : scheduler(scheduler)
    {}

    offline::ActiveScopeAccess::PinnedWork work()
    {
        return [this](const offline::OfflineScopeLeaseContext &given) -> QCoro::Task<> {
            pin = given;
            const std::shared_ptr<offline::OneShotCompletion> gate = release;
            auto wait = offline::OneShotCompletion::waitForAll({gate}, std::nullopt, scheduler);
            co_await std::move(wait);
        };
    }
    void finish() { release->complete(); }

    platform::Scheduler &scheduler;
    std::shared_ptr<offline::OneShotCompletion> release = std::make_shared<offline::OneShotCompletion>();
    offline::OfflineScopeLeaseContext pin;
};

// An isolated runtime over fakes: a clock and timers the test moves, an
// in-memory secure store, a network state and probe answers the test sets.
struct RuntimeFixture
{
    QTemporaryDir dir;
    platform::RootedStandardFolders folders{dir.path()};
    platform::FakeClock clock{QDateTime(QDate(2026, 3, 10), QTime(9, 0), Qt::UTC)};
    platform::FakeScheduler scheduler{clock};
    platform::MemorySecureStore secureStore;
    platform::FakeConnectivitySource connectivity;
    ScriptedProbe *probe = nullptr;
    std::unique_ptr<offline::OfflineRuntime> runtime;

    RuntimeFixture()
    {
        auto scripted = std::make_unique<ScriptedProbe>(scheduler);
        probe = scripted.get();
        runtime =
            std::make_unique<offline::OfflineRuntime>(folders, secureStore, clock, connectivity, scheduler,
                                                      std::move(scripted), QTimeZone("Asia/Baghdad"));
    }

    ~RuntimeFixture()
    {
        // Release whatever still waits so no task outlives the runtime.
        if (!runtime)
            return;
        probe->release();
        settle();
    }

    // Runs the event loop until the database worker and every resumption
    // that follows from it have run; time does not move.
    void settle()
    {
        for (int round = 0; round < 20; ++round) {
            try {
                runtime->database().database().waitForFinished();
            } catch (const std::exception &) {
                // A database that cannot open still ran its queue.
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
    }

    static QString key(qint64 pharmacyId, const QStringList &permissions = {QStringLiteral("sales.create")},
                       qint64 userId = 7)
    {
        return offline::OfflineScopeKey::build(permissions, pharmacyId, QStringLiteral("token"), userId);
    }

    QString leaseKey(const QString &scope) const
    {
        return QString::fromLatin1(offline::OfflineRuntime::leaseKeyPrefix) + QLatin1Char(':') +
               offline::OfflineScopeKey::hash(scope);
    }
};

} // namespace korvi::test
