#pragma once

#include "app/offline/outbox_operation.h"

#include <QByteArray>
#include <QString>

namespace korvi::offline {

// The body of the push of one queued operation:
// {"device_id":…,"operations":[{"client_created_at":…,"client_operation_id":…,
// "operation_type":…,"payload":…}]}, written as QJsonDocument writes it
// (keys in order, compact). The payload goes out as the text the outbox
// stored, which is already JSON: a push does not build and write it again.
QByteArray outboxPushBody(const QString &deviceId, const OutboxOperation &operation);

} // namespace korvi::offline
