#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QtGlobal>

#include <initializer_list>
#include <optional>
#include <utility>

namespace korvi::offline {

// JSON text of any value, scalars included ("null" for null), as the
// database stores payloads and meta values.
QByteArray encodeDatabaseJson(const QJsonValue &value);
// Decodes what encodeDatabaseJson wrote; throws OfflineDatabaseException
// when the text is not JSON, so a damaged row fails its read instead of
// reading as empty.
QJsonValue decodeDatabaseJson(const QByteArray &text);

// An object of `fields`, made by setting the values of a copy of `shape`
// (those keys, each null; see shapeOf) instead of adding each key to an
// empty object: Qt 6.4 makes and frees a container for every key an
// insert adds, and that was most of building a sale's records. The result
// is the object inserting `fields` in turn would give (a key the shape
// lacks is added, an undefined value leaves its key out).
QJsonObject filledObject(const QJsonObject &shape,
                         std::initializer_list<std::pair<QLatin1String, QJsonValue>> fields);
// The shape of `fields`: their keys, each null. Made once (a static) where
// the same keys are filled again and again.
QJsonObject shapeOf(std::initializer_list<std::pair<QLatin1String, QJsonValue>> fields);

} // namespace korvi::offline
