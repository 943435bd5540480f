#include "pos_record_readers.h"

#include "app/models/json_readers.h"

#include <QLocale>

#include <cmath>
#include <optional>

namespace korvi::pos {

namespace {

std::optional<qint64> readNumber(const QJsonValue &value)
{
    // A magnitude beyond the 64-bit range is no stock or price the server can
    // mean: it reads as no number, so the next key (or 0) decides.
    if (value.isDouble())
        return json::recordInteger(value);
    const QString text = json::recordText(value).trimmed();
    if (const std::optional<qint64> whole = json::parseIntegerText(text))
        return whole;
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double number = c.toDouble(text, &ok);
    // Words for infinity or not-a-number are not amounts, nor is a value
    // beyond the 64-bit range ("1e300").
    if (!ok || !std::isfinite(number) || number >= 9223372036854775808.0 || number <= -9223372036854775808.0)
        return std::nullopt;
    return json::truncateToInt64(number);
}

} // namespace

qint64 readInt(const QJsonObject &map, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        if (const std::optional<qint64> number = readNumber(map.value(QLatin1String(key))))
            return *number;
    }
    return 0;
}

QString readString(const QJsonObject &map, std::initializer_list<const char *> keys, const QString &fallback)
{
    for (const char *key : keys) {
        const QString text = json::recordText(map.value(QLatin1String(key))).trimmed();
        if (!text.isEmpty())
            return text;
    }
    return fallback;
}

} // namespace korvi::pos
