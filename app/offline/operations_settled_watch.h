#pragma once

#include "app/offline/offline_status_notifier.h"

#include <QObject>

#include <functional>
#include <memory>

namespace korvi::offline {

// Calls `settled` (on `context`'s thread, while `context` lives) at the end
// of each synchronisation that settled queued operations: one whose count
// of operations waiting to be sent fell while it ran. Figures a page read
// before it may then lack the sales it sent.
inline void watchSettledOperations(OfflineStatusNotifier &status, QObject *context,
                                   std::function<void()> settled)
{
    struct Run
    {
        bool syncing = false;
        qint64 waitingAtStart = 0;
    };
    auto run = std::make_shared<Run>();
    run->syncing = status.value().syncing();
    run->waitingAtStart = status.value().pending();
    QObject::connect(&status, &OfflineStatusNotifier::changed, context,
                     [run, settled = std::move(settled)](const OfflineStatusSnapshot &value) {
                         if (value.syncing() && !run->syncing) {
                             run->syncing = true;
                             run->waitingAtStart = value.pending();
                         } else if (!value.syncing() && run->syncing) {
                             run->syncing = false;
                             if (value.pending() >= run->waitingAtStart)
                                 return;
                             try {
                                 settled();
                             } catch (...) {
                                 // A refresh that could not start leaves the figures as they are.
                             }
                         }
                     });
}

} // namespace korvi::offline
