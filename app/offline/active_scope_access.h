#pragma once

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
    // Work pinned to a scope; it receives the scope key it runs in.
    using ScopedWork = std::function<QCoro::Task<>(const QString &scopeKey)>;

    virtual ~ActiveScopeAccess() = default;

    // "pharmacy:<id>|user:<digest>|permissions:<digest>", "signed-out" or "unscoped".
    virtual QString activeScopeKey() const = 0;
    // The pharmacy named by the active scope key; none while signed out or unscoped.
    virtual std::optional<qint64> activePharmacyId() const = 0;
    // True only once reachability has been checked and the server did not answer.
    virtual bool serverKnownUnavailable() const = 0;
    // Runs work inside the active scope. Throws OfflineScopeTransitionException
    // when the scope refuses the work (a switch is running, no pharmacy is
    // active) or changed before the work ended. The implementation keeps
    // `work` alive until the task it returned has finished.
    virtual QCoro::Task<> runInActiveScope(ScopedWork work) = 0;
};

} // namespace korvi::offline
