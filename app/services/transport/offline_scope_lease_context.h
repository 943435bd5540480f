#pragma once

#include <QString>

#include <memory>

namespace korvi::offline {

// The pin of one scoped task: the scope key it started in, active while the
// task runs. Nothing carries it implicitly (no thread-local survives a
// coroutine's suspension), so a scoped task hands its pin to the scoped
// calls it makes; they then run in its scope and are never refused or held
// back by a switch that is waiting for that very task. Copies share one
// state: work the task left behind and that runs after it sees the pin
// inactive and counts as new work.
class OfflineScopeLeaseContext final
{
public:
    // No pin: the work is top-level.
    OfflineScopeLeaseContext() = default;
    static OfflineScopeLeaseContext begin(const QString &scope)
    {
        OfflineScopeLeaseContext pin;
        pin.m_state = std::make_shared<State>(State{scope, true});
        return pin;
    }

    // The scope key; empty for no pin.
    QString scope() const { return m_state ? m_state->scope : QString(); }
    bool isActive() const { return m_state && m_state->active; }
    // Called by the runtime when the pinned task has ended.
    void end() const
    {
        if (m_state)
            m_state->active = false;
    }

private:
    struct State
    {
        QString scope;
        bool active = false;
    };
    std::shared_ptr<State> m_state;
};

} // namespace korvi::offline
