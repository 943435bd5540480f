/*
 * Gives outcomes their fixed text and derives one status snapshot from another. copyWith() starts
 * from a copy of the current object, lays the given changes over it and applies the clear flags
 * last. The source stays as it was, and fields nobody mentioned carry over.
 */
#include "app/offline/offline_status_snapshot.h"

namespace korvi::offline {

QString offlineSyncOutcomeText(OfflineSyncOutcome outcome)
{
    switch (outcome) {
    case OfflineSyncOutcome::Idle:
        return QStringLiteral("OfflineSyncOutcome.idle");
    case OfflineSyncOutcome::Complete:
        return QStringLiteral("OfflineSyncOutcome.complete");
    case OfflineSyncOutcome::Partial:
        return QStringLiteral("OfflineSyncOutcome.partial");
    case OfflineSyncOutcome::Offline:
        return QStringLiteral("OfflineSyncOutcome.offline");
    case OfflineSyncOutcome::Error:
        return QStringLiteral("OfflineSyncOutcome.error");
    }
    // Reached only by a value outside the enumerators, such as a cast integer, which then reads as
    // idle.
    return QStringLiteral("OfflineSyncOutcome.idle");
}

OfflineStatusSnapshot OfflineStatusSnapshot::copyWith(const Changes &changes) const
{
    OfflineStatusSnapshot next = *this;
    next.m_networkAvailable = changes.networkAvailable.value_or(m_networkAvailable);
    next.m_online = changes.online.value_or(m_online);
    next.m_syncing = changes.syncing.value_or(m_syncing);
    next.m_pending = changes.pending.value_or(m_pending);
    next.m_failed = changes.failed.value_or(m_failed);
    next.m_conflicts = changes.conflicts.value_or(m_conflicts);
    next.m_outcome = changes.outcome.value_or(m_outcome);
    // value_or() would need a plain QDateTime to fall back on; testing first lets an unset time
    // stay unset.
    if (changes.lastSyncAt)
        next.m_lastSyncAt = changes.lastSyncAt;
    if (changes.lastAttemptAt)
        next.m_lastAttemptAt = changes.lastAttemptAt;
    if (changes.nextRetryAt)
        next.m_nextRetryAt = changes.nextRetryAt;
    if (changes.lastError)
        next.m_lastError = changes.lastError;
    if (changes.failure)
        next.m_failure = *changes.failure;
    // The clears follow the assignments so that they win: a lastError given together with
    // clearError still ends empty, and failure ends as None.
    if (changes.clearLastSync)
        next.m_lastSyncAt.reset();
    if (changes.clearLastAttempt)
        next.m_lastAttemptAt.reset();
    if (changes.clearNextRetry)
        next.m_nextRetryAt.reset();
    if (changes.clearError) {
        next.m_lastError.reset();
        next.m_failure = OfflineFailureReason::None;
    }
    return next;
}

} // namespace korvi::offline
