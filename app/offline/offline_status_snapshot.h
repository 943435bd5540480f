#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace korvi::offline {

// The result of the last synchronisation, or the state of the connection.
enum class OfflineSyncOutcome {
    Idle,
    Complete,
    Partial,
    Offline,
    Error,
};

// "OfflineSyncOutcome.idle" and so on.
QString offlineSyncOutcomeText(OfflineSyncOutcome outcome);

// What the last connection or sync problem was, told apart by type so that
// no screen has to read it out of the sentence shown with it.
enum class OfflineFailureReason {
    None,
    // The system reports no network.
    NoNetwork,
    // The server did not answer (probe, time-out, connection lost).
    Unreachable,
    // The server no longer accepts the sign-in (401).
    SignInRevoked,
    // The account lacks the right for the request (403).
    PermissionDenied,
    // The server refuses this account the offline copy (its rights).
    CopyRefused,
    // The server failed itself (5xx, or an answer that cannot be read).
    ServerError,
    // The server refused the request for another reason (another 4xx).
    Refused,
    // The local database could not be read or written.
    LocalStorage,
    // The run ended, but operations the server refused wait for a decision.
    NeedsReview,
    // Anything else (a local check, an unexpected failure).
    Other,
};

// The offline runtime's state as the banner, the offline centre, the status
// bar and the dashboard show it. Immutable: every change is a new snapshot.
class OfflineStatusSnapshot final
{
public:
    // What copyWith changes: a field left empty keeps its value, and a set
    // clear flag empties its field whatever value is given for it.
    struct Changes
    {
        std::optional<bool> networkAvailable;
        std::optional<bool> online;
        std::optional<bool> syncing;
        std::optional<qint64> pending;
        std::optional<qint64> failed;
        std::optional<qint64> conflicts;
        std::optional<OfflineSyncOutcome> outcome;
        std::optional<QDateTime> lastSyncAt;
        std::optional<QDateTime> lastAttemptAt;
        std::optional<QDateTime> nextRetryAt;
        std::optional<QString> lastError;
        // What lastError is about; given with it. clearError clears it too.
        std::optional<OfflineFailureReason> failure;
        bool clearError = false;
        bool clearLastAttempt = false;
        bool clearLastSync = false;
        bool clearNextRetry = false;
    };

    // Nothing known yet: no network, offline, idle, no counts.
    OfflineStatusSnapshot() = default;

    OfflineStatusSnapshot copyWith(const Changes &changes) const;

    // The system reports at least one network connection.
    bool networkAvailable() const { return m_networkAvailable; }
    // The server answered the last reachability probe, push or bootstrap.
    bool online() const { return m_online; }
    bool syncing() const { return m_syncing; }
    // Outbox operations of the scope: "pending" and "sending" together, "failed", "conflict".
    qint64 pending() const { return m_pending; }
    qint64 failed() const { return m_failed; }
    qint64 conflicts() const { return m_conflicts; }
    qint64 unresolved() const { return m_pending + m_failed + m_conflicts; }
    OfflineSyncOutcome outcome() const { return m_outcome; }
    // Last complete synchronisation, start of the last one, earliest retry.
    const std::optional<QDateTime> &lastSyncAt() const { return m_lastSyncAt; }
    const std::optional<QDateTime> &lastAttemptAt() const { return m_lastAttemptAt; }
    const std::optional<QDateTime> &nextRetryAt() const { return m_nextRetryAt; }
    // Arabic text of the last connection or sync problem.
    const std::optional<QString> &lastError() const { return m_lastError; }
    // What the last problem was; None when there is none.
    OfflineFailureReason failure() const { return m_failure; }

    bool operator==(const OfflineStatusSnapshot &) const = default;

private:
    bool m_networkAvailable = false;
    bool m_online = false;
    bool m_syncing = false;
    qint64 m_pending = 0;
    qint64 m_failed = 0;
    qint64 m_conflicts = 0;
    OfflineSyncOutcome m_outcome = OfflineSyncOutcome::Idle;
    std::optional<QDateTime> m_lastSyncAt;
    std::optional<QDateTime> m_lastAttemptAt;
    std::optional<QDateTime> m_nextRetryAt;
    std::optional<QString> m_lastError;
    OfflineFailureReason m_failure = OfflineFailureReason::None;
};

} // namespace korvi::offline
