#include "json_readers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <limits>

namespace korvi::json {

std::optional<qint64> recordInteger(const QJsonValue &value)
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

QString recordText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const std::optional<qint64> whole = recordInteger(value);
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

QString text(const QJsonValue &value)
{
    if (value.isNull() || value.isUndefined())
        return QStringLiteral("null");
    return recordText(value);
}

std::optional<qint64> parseInteger(const QJsonValue &value)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (!std::isfinite(number))
            return std::nullopt;
        const qint64 whole = value.toInteger();
        if (double(whole) == number)
            return whole;
        return std::nullopt;
    }
    if (value.isNull() || value.isUndefined())
        return std::nullopt;
    bool ok = false;
    const qint64 parsed = text(value).trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return parsed;
}

} // namespace korvi::json
