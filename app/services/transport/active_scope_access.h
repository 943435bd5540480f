#pragma once

#include "app/services/transport/offline_scope_lease_context.h"

#include <QString>
#include <QtGlobal>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace korvi::offline {

// What the request pipeline needs of the offline runtime: which scope is
// active, whether the server is known to be unreachable, and a way to pin a
// request to the active scope so that a pharmacy switch waits for it.
class ActiveScopeAccess
{
public:
    // Work pinned to a scope that starts no scoped work of its own; it
    // receives the scope key it runs in.
    using ScopedWork = std::function<QCoro::Task<>(const QString &scopeKey)>;
    // Work that may make scoped calls itself: it receives its pin and hands
    // it to them.
    using PinnedWork = std::function<QCoro::Task<>(const OfflineScopeLeaseContext &pin)>;

    virtual ~ActiveScopeAccess() = default;

    // "pharmacy:<id>|user:<digest>|permissions:<digest>", "signed-out" or "unscoped".
    virtual QString activeScopeKey() const = 0;
    // The pharmacy named by the active scope key; none while signed out or unscoped.
    virtual std::optional<qint64> activePharmacyId() const = 0;
    // True only once reachability has been checked and the server did not answer.
    virtual bool serverKnownUnavailable() const = 0;
    // A request could not even connect (refused, unknown host): the server
    // counts as unreachable from now on, until a check finds it again.
    virtual void reportServerUnreachable() {}
    // A request got no answer within its limit: a server that accepts
    // connections and then says nothing (a stopped process, a bad link)
    // would cost every later request its whole limit too.
    virtual void reportRequestTimedOut() {}

    // Runs work inside the active scope. Throws OfflineScopeTransitionException
    // when the scope refuses the work (a switch is running, no pharmacy is
    // active) or changed before the work ended. With an active `inherited`
    // pin the work runs in that pin's scope as part of the pinned task: it is
    // not refused because a switch waits, only when the scope already
    // changed. The implementation keeps `work` alive until the task it
    // returned has finished.
    virtual QCoro::Task<> runInActiveScope(OfflineScopeLeaseContext inherited, PinnedWork work) = 0;

    // Top-level work.
    QCoro::Task<> runInActiveScope(ScopedWork work)
    {
        // The key is kept in this frame: `work` may be a coroutine that holds
        // its argument by reference across suspensions.
        return runInActiveScope(
            OfflineScopeLeaseContext(),
            [work = std::move(work)](const OfflineScopeLeaseContext &pin) -> QCoro::Task<> {
                const QString scope = pin.scope();
                auto task = work(scope);
                co_await std::move(task);
            });
    }
};

} // namespace korvi::offline
