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

std::optional<qint64> readRecordInteger(const QJsonValue &value)
{
    if (value.isDouble()) {
        // Exact for integers Qt stored as such, including those beyond 2^53.
        constexpr qint64 sentinel = std::numeric_limits<qint64>::min();
        const qint64 whole = value.toInteger(sentinel);
        if (whole != sentinel)
            return whole;
        const double number = value.toDouble();
        // 2^63 itself is out of range; casting it would be undefined.
        if (!std::isfinite(number) || number >= 9223372036854775808.0 || number <= -9223372036854775808.0)
            return std::nullopt;
        return static_cast<qint64>(std::trunc(number));
    }
    if (value.isString()) {
        bool ok = false;
        const qint64 parsed = value.toString().trimmed().toLongLong(&ok);
        if (ok)
            return parsed;
    }
    return std::nullopt;
}

QString readRecordText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const std::optional<qint64> whole = readRecordInteger(value);
        if (whole && double(*whole) == value.toDouble())
            return QString::number(*whole);
        return QString::number(value.toDouble(), 'g', 17);
    }
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return QString();
}

} // namespace korvi::offline
