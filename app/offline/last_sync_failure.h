#pragma once

#include "app/offline/offline_status_snapshot.h"

namespace korvi::offline {

// A problem of a run that reached the server (or of the device's own
// storage): not a lost connection, which the status tells on its own, nor
// operations waiting for a decision, which the counts tell.
inline bool isRunFailure(OfflineFailureReason reason)
{
    switch (reason) {
    case OfflineFailureReason::SignInRevoked:
    case OfflineFailureReason::PermissionDenied:
    case OfflineFailureReason::CopyRefused:
    case OfflineFailureReason::ServerError:
    case OfflineFailureReason::Refused:
    case OfflineFailureReason::LocalStorage:
    case OfflineFailureReason::Other:
        return true;
    case OfflineFailureReason::None:
    case OfflineFailureReason::NoNetwork:
    case OfflineFailureReason::Unreachable:
    case OfflineFailureReason::NeedsReview:
        break;
    }
    return false;
}

// The last synchronisation did not complete: it ended in a failure of its
// own (kept until the next run starts, whatever the status re-reads in
// between), or, after a restart, when that failure is gone, a run began
// after the last complete one and none runs now.
inline bool lastSynchronizationFailed(const OfflineStatusSnapshot &snapshot)
{
    if (isRunFailure(snapshot.failure()))
        return true;
    if (snapshot.outcome() == OfflineSyncOutcome::Error && snapshot.lastError() &&
        !snapshot.lastError()->trimmed().isEmpty())
        return true;
    return snapshot.outcome() == OfflineSyncOutcome::Idle && !snapshot.syncing() && snapshot.pending() == 0 &&
           snapshot.lastAttemptAt() && snapshot.lastSyncAt() &&
           *snapshot.lastAttemptAt() > *snapshot.lastSyncAt();
}

// How the connection stands, as the header's pill, the status bar and the
// banner tell it.
enum class ConnectionStanding {
    // The system reports no network.
    NoNetwork,
    // A network, but the server does not answer.
    ServerUnreachable,
    // The server answers but no longer accepts the sign-in.
    SignInRevoked,
    // The server answers but the last synchronisation failed.
    LastSyncFailed,
    Connected,
};

inline ConnectionStanding connectionStandingOf(const OfflineStatusSnapshot &snapshot)
{
    if (!snapshot.online())
        return snapshot.networkAvailable() ? ConnectionStanding::ServerUnreachable
                                           : ConnectionStanding::NoNetwork;
    if (snapshot.failure() == OfflineFailureReason::SignInRevoked)
        return ConnectionStanding::SignInRevoked;
    // A refused offline copy is for good and the account works online: the
    // status bar's last-sync place says it, the connection stays as it is.
    if (isRunFailure(snapshot.failure()) && snapshot.failure() != OfflineFailureReason::CopyRefused)
        return ConnectionStanding::LastSyncFailed;
    return ConnectionStanding::Connected;
}

} // namespace korvi::offline
