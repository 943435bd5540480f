/*
 * Stores the snapshot before signalling, so direct slots calling value() find it.
 */
#include "app/offline/offline_status_notifier.h"

namespace korvi::offline {

void OfflineStatusNotifier::setValue(const OfflineStatusSnapshot &value)
{
    m_value = value;
    Q_EMIT changed(m_value);
}

} // namespace korvi::offline
