#pragma once

#include "app/offline/offline_status_notifier.h"

#include <QObject>

#include <functional>
#include <memory>

namespace korvi::offline {

// Calls `settled` (on `context`'s thread, while `context` lives) once for
// each synchronisation that settled queued operations: one whose count of
// operations waiting to be sent fell while it ran, or, for a run that
// ended early (its closing refresh failed after the pushes), fell when
// the status was read again after it. Figures a page read before it may
// then lack the sales it sent.
inline void watchSettledOperations(OfflineStatusNotifier &status, QObject *context,
                                   std::function<void()> settled)
{
    struct Run
    {
        bool syncing = false;
        qint64 waitingAtStart = 0;
        // The last run has been told, or sent nothing that could be.
        bool told = true;
    };
    auto run = std::make_shared<Run>();
    run->syncing = status.value().syncing();
    run->waitingAtStart = status.value().pending();
    run->told = !run->syncing;
    QObject::connect(&status, &OfflineStatusNotifier::changed, context,
                     [run, settled = std::move(settled)](const OfflineStatusSnapshot &value) {
                         if (value.syncing()) {
                             if (!run->syncing) {
                                 run->syncing = true;
                                 run->waitingAtStart = value.pending();
                                 run->told = false;
                             }
                             return;
                         }
                         run->syncing = false;
                         if (run->told || value.pending() >= run->waitingAtStart)
                             return;
                         run->told = true;
                         try {
                             settled();
                         } catch (...) {
                             // A refresh that could not start leaves the figures as they are.
                         }
                     });
}

} // namespace korvi::offline
