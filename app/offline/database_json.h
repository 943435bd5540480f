#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace korvi::offline {

// JSON text of any value, scalars included ("null" for null), as the
// database stores payloads and meta values.
QByteArray encodeDatabaseJson(const QJsonValue &value);
// Decodes what encodeDatabaseJson wrote; throws OfflineDatabaseException
// when the text is not JSON, so a damaged row fails its read instead of
// reading as empty.
QJsonValue decodeDatabaseJson(const QByteArray &text);

} // namespace korvi::offline
