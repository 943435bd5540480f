#pragma once

#include "app/offline/offline_status_snapshot.h"

namespace korvi::offline {

// The last synchronisation did not complete: it ended in an error the
// runtime reported (a refused or broken answer, not a lost connection,
// which the status tells on its own), or, after a restart, when that text is
// gone, a run began after the last complete one and none runs now.
inline bool lastSynchronizationFailed(const OfflineStatusSnapshot &snapshot)
{
    if (snapshot.outcome() == OfflineSyncOutcome::Error && snapshot.lastError() &&
        !snapshot.lastError()->trimmed().isEmpty())
        return true;
    return snapshot.outcome() == OfflineSyncOutcome::Idle && !snapshot.syncing() && snapshot.pending() == 0 &&
           snapshot.lastAttemptAt() && snapshot.lastSyncAt() &&
           *snapshot.lastAttemptAt() > *snapshot.lastSyncAt();
}

} // namespace korvi::offline
