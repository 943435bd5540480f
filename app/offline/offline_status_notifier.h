#pragma once

#include "app/offline/offline_status_snapshot.h"

#include <QObject>

namespace korvi::offline {

// Holds the runtime's current status snapshot; every replacement is
// announced, even one equal to the snapshot it replaces.
class OfflineStatusNotifier final : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    const OfflineStatusSnapshot &value() const { return m_value; }
    void setValue(const OfflineStatusSnapshot &value);

Q_SIGNALS:
    void changed(const korvi::offline::OfflineStatusSnapshot &value);

private:
    OfflineStatusSnapshot m_value;
};

} // namespace korvi::offline
