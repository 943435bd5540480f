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

// The lenient integer of cached records: an integer as it is, another
// number truncated, a text parsed (blanks allowed); otherwise absent.
std::optional<qint64> readRecordInteger(const QJsonValue &value);
// A value's text: a string as it is, a number in digits, true/false;
// absent and null give an empty text, objects and lists compact JSON.
QString readRecordText(const QJsonValue &value);

} // namespace korvi::offline
