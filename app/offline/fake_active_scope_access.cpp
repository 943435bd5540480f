#include "app/offline/fake_active_scope_access.h"

#include "app/offline/offline_scope_transition_exception.h"

#include <QRegularExpression>

namespace korvi::offline {

std::optional<qint64> FakeActiveScopeAccess::activePharmacyId() const
{
    static const QRegularExpression pattern(QStringLiteral("^pharmacy:(\\d+)\\|"));
    const QRegularExpressionMatch match = pattern.match(m_scopeKey.trimmed());
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 id = match.captured(1).toLongLong(&ok);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

void FakeActiveScopeAccess::setPharmacy(qint64 pharmacyId)
{
    m_scopeKey = QStringLiteral("pharmacy:") + QString::number(pharmacyId) +
                 QStringLiteral("|user:0123456789abcdef01234567|permissions:0123456789abcdef01234567");
}

QCoro::Task<> FakeActiveScopeAccess::runInActiveScope(ScopedWork work)
{
    if (m_refusal) {
        throw OfflineScopeTransitionException(*m_refusal);
    }
    const QString scope = m_scopeKey;
    if (!activePharmacyId()) {
        throw OfflineScopeTransitionException(QStringLiteral("لا توجد صيدلية نشطة لتنفيذ العملية المحلية."));
    }
    ++m_scopedRuns;
    ++m_activeScopedWork;
    try {
        auto task = work(scope);
        co_await std::move(task);
    } catch (...) {
        --m_activeScopedWork;
        throw;
    }
    --m_activeScopedWork;
    if (m_scopeKey != scope) {
        throw OfflineScopeTransitionException(QStringLiteral("تغير نطاق الصيدلية قبل اكتمال العملية."));
    }
}

} // namespace korvi::offline
