/*
 * Runs scoped work against a settable scope key. runInActiveScope() makes its checks, fixes the
 * scope in a lease handed to the work, and compares the key again once the work has finished. Work
 * given an active lease counts as nested and keeps that lease's scope.
 */
#include "app/offline/fake_active_scope_access.h"

#include "app/offline/offline_scope_key.h"
#include "app/offline/offline_scope_transition_exception.h"

namespace korvi::offline {

std::optional<qint64> FakeActiveScopeAccess::activePharmacyId() const
{
    return OfflineScopeKey::pharmacyId(m_scopeKey);
}

void FakeActiveScopeAccess::setPharmacy(qint64 pharmacyId)
{
    m_scopeKey = QStringLiteral("pharmacy:") + QString::number(pharmacyId) +
                 QStringLiteral("|user:0123456789abcdef01234567|permissions:0123456789abcdef01234567");
}

QCoro::Task<> FakeActiveScopeAccess::runInActiveScope(OfflineScopeLeaseContext inherited, PinnedWork work)
{
    const bool nested = inherited.isActive();
    if (m_refusal && !nested) {
        throw OfflineScopeTransitionException(*m_refusal);
    }
    const QString scope = nested ? inherited.scope() : m_scopeKey;
    if (!nested && !activePharmacyId()) {
        throw OfflineScopeTransitionException(QStringLiteral("لا توجد صيدلية نشطة لتنفيذ العملية المحلية."));
    }
    if (nested && m_scopeKey != scope) {
        throw OfflineScopeTransitionException(QStringLiteral("تغير نطاق الصيدلية قبل اكتمال العملية."));
    }
    // Counted after the checks, nested work included: an outer work with one nested inside it
    // gives 2.
    ++m_scopedRuns;
    ++m_activeScopedWork;
    const OfflineScopeLeaseContext pin = OfflineScopeLeaseContext::begin(scope);
    try {
        auto task = work(pin);
        co_await std::move(task);
    } catch (...) {
        // The lease and the running count are released on failure too, and the work's own
        // exception goes on without the scope check below.
        pin.end();
        --m_activeScopedWork;
        throw;
    }
    pin.end();
    --m_activeScopedWork;
    // Throws although the work itself completed; nothing it did is undone here.
    if (m_scopeKey != scope) {
        throw OfflineScopeTransitionException(QStringLiteral("تغير نطاق الصيدلية قبل اكتمال العملية."));
    }
}

} // namespace korvi::offline
