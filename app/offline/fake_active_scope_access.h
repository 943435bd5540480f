#pragma once

#include "app/services/transport/active_scope_access.h"

namespace korvi::offline {

// Scope access for tests: the scope key and reachability are set by the
// test, and scoped work can be refused or counted.
class FakeActiveScopeAccess final : public ActiveScopeAccess
{
public:
    using ActiveScopeAccess::runInActiveScope;

    QString activeScopeKey() const override { return m_scopeKey; }
    std::optional<qint64> activePharmacyId() const override;
    bool serverKnownUnavailable() const override { return m_serverKnownUnavailable; }
    void reportServerUnreachable() override
    {
        m_serverKnownUnavailable = true;
        ++m_unreachableReports;
    }
    void reportRequestTimedOut() override { ++m_timeOutReports; }
    QCoro::Task<> runInActiveScope(OfflineScopeLeaseContext inherited, PinnedWork work) override;

    void setScopeKey(const QString &key) { m_scopeKey = key; }
    // A pharmacy scope with fixed digests.
    void setPharmacy(qint64 pharmacyId);
    void setServerKnownUnavailable(bool unavailable) { m_serverKnownUnavailable = unavailable; }
    // When set, runInActiveScope refuses every top-level work with this message.
    void setRefusal(std::optional<QString> message) { m_refusal = std::move(message); }

    // Scoped works started (refused ones are not counted) and running now.
    int scopedRuns() const { return m_scopedRuns; }
    int activeScopedWork() const { return m_activeScopedWork; }
    int unreachableReports() const { return m_unreachableReports; }
    int timeOutReports() const { return m_timeOutReports; }

private:
    QString m_scopeKey = QStringLiteral("unscoped");
    bool m_serverKnownUnavailable = false;
    std::optional<QString> m_refusal;
    int m_scopedRuns = 0;
    int m_timeOutReports = 0;
    int m_activeScopedWork = 0;
    int m_unreachableReports = 0;
};

} // namespace korvi::offline
