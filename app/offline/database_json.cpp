#include "database_json.h"

#include "offline_database_exception.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>

namespace korvi::offline {

QByteArray encodeDatabaseJson(const QJsonValue &value)
{
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    // QJsonDocument holds only objects and lists: write a scalar inside a
    // one-element list and strip the brackets.
    const QByteArray wrapped =
        QJsonDocument(QJsonArray{value.isUndefined() ? QJsonValue() : value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

QJsonValue decodeDatabaseJson(const QByteArray &text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson('[' + text + ']', &error);
    const QJsonArray list = document.array();
    if (error.error != QJsonParseError::NoError || list.size() != 1)
        throw OfflineDatabaseException(QStringLiteral("stored JSON does not decode: %1")
                                           .arg(error.error != QJsonParseError::NoError
                                                    ? error.errorString()
                                                    : QStringLiteral("not one value")));
    return list.first();
}

} // namespace korvi::offline
