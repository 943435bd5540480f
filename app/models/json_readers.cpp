/*
 * Turns loosely typed JSON values into integers, amounts, flags and texts, and answers unreadable
 * input with an absent result or a default instead of an exception. Numbers and texts take
 * separate routes: the lenient integer and the money reading share one range-checked conversion
 * and differ in how they treat a fraction, while texts go through one of two integer parsers. Only
 * one of those parsers takes hexadecimal digits, so the choice of reader decides whether "0x1F" is
 * 31 or nothing. The functions keep no state, so they can be called in any order.
 */
#include "json_readers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <cmath>
#include <limits>

namespace korvi::json {

namespace {

// A JSON number as a whole one: an integer Qt stored as such exactly (also
// beyond 2^53), any other number through `toWhole`; absent when it is not
// finite or lies beyond the signed 64-bit range.
std::optional<qint64> wholeNumberOf(const QJsonValue &number, double (*toWhole)(double))
{
    // toInteger hands back its argument when the number has no exact 64-bit form, so this default
    // marks "not whole". The usual default of 0 could not be told from a real 0.
    constexpr qint64 sentinel = std::numeric_limits<qint64>::min();
    const qint64 whole = number.toInteger(sentinel);
    if (whole != sentinel)
        return whole;
    const double value = number.toDouble();
    if (!std::isfinite(value))
        return std::nullopt;
    // The fraction goes before the range test, so the test sees the very value that is cast. 12.5
    // becomes 12 through `truncated` and 13 through `nearest`; -12.5 becomes -12 and -13.
    const double made = toWhole(value);
    // 2^63 itself is out of range; casting it would be undefined.
    if (made >= 9223372036854775808.0 || made <= -9223372036854775808.0)
        return std::nullopt;
    return static_cast<qint64>(made);
}

double truncated(double number)
{
    return std::trunc(number);
}

// Halves away from zero.
double nearest(double number)
{
    return std::round(number);
}

} // namespace

// A fraction is treated differently by type: the number 12.5 reads as 12, but the text "12.5" does
// not parse and is absent. Flags, lists and objects are absent too.
std::optional<qint64> recordInteger(const QJsonValue &value)
{
    if (value.isDouble())
        return wholeNumberOf(value, truncated);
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
        // The comparison keeps a truncated fraction from being printed as whole: 12.5 reads as 12,
        // which differs, so it goes on to the line below. An integer such as 9007199254740993
        // passes, since both sides round to the same double, and is printed from the exact
        // integer.
        if (whole && double(*whole) == value.toDouble())
            return QString::number(*whole);
        // Seventeen significant digits are enough to get the same double back from the text, at
        // the price of longer forms such as 0.10000000000000001 for 0.1.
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

// Differs from recordText only for null and absent values, which become the word "null" here and
// an empty text there. Callers that want a default must test for absence first.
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
        // A number without an exact integer form gives 0 here, which the comparison then refuses:
        // 12.5 gives 0, and 0 is not 12.5. A real 0 still passes.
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

std::optional<qint64> parseIntegerText(const QString &text)
{
    const QString trimmed = text.trimmed();
    qsizetype at = 0;
    bool negative = false;
    if (at < trimmed.size() && (trimmed.at(at) == u'+' || trimmed.at(at) == u'-')) {
        negative = trimmed.at(at) == u'-';
        ++at;
    }
    int base = 10;
    // At least one character must follow the prefix. A bare "0x" stays decimal and is refused at
    // the "x".
    if (trimmed.size() - at > 2 && trimmed.at(at) == u'0' &&
        (trimmed.at(at + 1) == u'x' || trimmed.at(at + 1) == u'X')) {
        base = 16;
        at += 2;
    }
    if (at >= trimmed.size())
        return std::nullopt;
    // The magnitude is gathered as unsigned so that the lowest value, whose
    // magnitude has no positive counterpart, still reads.
    quint64 magnitude = 0;
    for (; at < trimmed.size(); ++at) {
        // Only ASCII digits count, so digits of other scripts make the text absent.
        const char16_t c = trimmed.at(at).unicode();
        int digit = -1;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        if (digit < 0)
            return std::nullopt;
        // Catches values that would wrap even the unsigned type. For 18446744073709551616 the last
        // step adds 6 to 18446744073709551610, which overflows, so the text is absent instead of
        // reading as 0.
        if (__builtin_mul_overflow(magnitude, quint64(base), &magnitude) ||
            __builtin_add_overflow(magnitude, quint64(digit), &magnitude))
            return std::nullopt;
    }
    constexpr quint64 highest = quint64(std::numeric_limits<qint64>::max());
    if (!negative)
        return magnitude <= highest ? std::optional<qint64>(qint64(magnitude)) : std::nullopt;
    if (magnitude > highest + 1)
        return std::nullopt;
    // -(highest + 1) computed without forming a positive value out of range.
    return magnitude == highest + 1 ? std::numeric_limits<qint64>::min() : -qint64(magnitude);
}

// Unlike wholeNumberOf, this always gives a number: 1e300 becomes the highest 64-bit value here
// and is absent there.
qint64 truncateToInt64(double number)
{
    // Must come first: every comparison with not-a-number is false, so it would slip past both
    // limits and reach the cast.
    if (std::isnan(number))
        return 0;
    // 2^63 itself is out of range; a cast at or beyond it would be undefined.
    if (number >= 9223372036854775808.0)
        return std::numeric_limits<qint64>::max();
    if (number <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(std::trunc(number));
}

qint64 asInt(const QJsonValue &value)
{
    if (value.isDouble())
        return recordInteger(value).value_or(0);
    if (value.isNull() || value.isUndefined())
        return 0;
    // A flag arrives as "true" or "false" and a list or object as compact JSON; none of these
    // parse, so they give 0.
    return parseIntegerText(recordText(value)).value_or(0);
}

std::optional<qint64> moneyValue(const QJsonValue &value)
{
    if (value.isDouble())
        return wholeNumberOf(value, nearest);
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString().trimmed();
    // Tried before the decimal form so that a long integer text keeps all its digits instead of
    // passing through a double.
    if (const std::optional<qint64> whole = parseIntegerText(text))
        return whole;
    // A decimal text: digits with one point, an optional sign; nothing else
    // (no exponent, no "nan", no grouping), so a word never reads as money.
    qsizetype at = 0;
    if (at < text.size() && (text.at(at) == u'+' || text.at(at) == u'-'))
        ++at;
    qsizetype digits = 0;
    qsizetype points = 0;
    for (; at < text.size(); ++at) {
        const QChar c = text.at(at);
        if (c >= u'0' && c <= u'9')
            ++digits;
        else if (c == u'.')
            ++points;
        else
            return std::nullopt;
    }
    // An integer text too large for 64 bits also gets this far, with no point in it. Asking for
    // exactly one point makes it absent instead of rounding it through a double.
    if (digits == 0 || points != 1)
        return std::nullopt;
    bool ok = false;
    // The C locale fixes "." as the decimal point whatever the device's language. " 12.5 " is
    // trimmed, read as 12.5 and rounded to 13.
    const double number = QLocale::c().toDouble(text, &ok);
    return ok ? wholeNumberOf(QJsonValue(number), nearest) : std::nullopt;
}

bool isOutOfRange(const QJsonValue &value)
{
    // Truncation accepts every fraction within range, so 12.5 is not reported here.
    if (value.isDouble())
        return !recordInteger(value).has_value();
    if (!value.isString())
        return false;
    const QString trimmed = value.toString().trimmed();
    // Once this has failed, the text either has the wrong form or is too large. The scan below
    // repeats the parser's rules for sign, prefix and digits to tell the two apart, so a change to
    // the form parseIntegerText accepts must be made here as well.
    if (parseIntegerText(trimmed))
        return false;
    // The integer form with its digits intact but too many of them.
    qsizetype at = 0;
    if (at < trimmed.size() && (trimmed.at(at) == u'+' || trimmed.at(at) == u'-'))
        ++at;
    bool hex = false;
    if (trimmed.size() - at > 2 && trimmed.at(at) == u'0' &&
        (trimmed.at(at + 1) == u'x' || trimmed.at(at + 1) == u'X')) {
        hex = true;
        at += 2;
    }
    if (at >= trimmed.size())
        return false;
    for (; at < trimmed.size(); ++at) {
        const QChar c = trimmed.at(at);
        const bool digit = c >= u'0' && c <= u'9';
        const bool hexDigit = hex && ((c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'));
        if (!digit && !hexDigit)
            return false;
    }
    return true;
}

// Zero, negative and unreadable values all become 1.
qint64 asPositiveInt(const QJsonValue &value)
{
    const qint64 read = asInt(value);
    return read > 0 ? read : 1;
}

bool asBool(const QJsonValue &value, bool fallback)
{
    if (value.isBool())
        return value.toBool();
    if (value.isDouble())
        return value.toDouble() != 0;
    if (value.isNull() || value.isUndefined())
        return fallback;
    // Other words, and lists or objects in their JSON form, match neither pair and leave the
    // decision to the caller's fallback.
    const QString word = recordText(value).trimmed().toLower();
    if (word == u"1" || word == u"true")
        return true;
    if (word == u"0" || word == u"false")
        return false;
    return fallback;
}

std::optional<QString> optionalString(const QJsonValue &value)
{
    if (value.isNull() || value.isUndefined())
        return std::nullopt;
    const QString trimmed = recordText(value).trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

bool isAbsent(const QJsonValue &value)
{
    return value.isUndefined() || value.isNull();
}

// The order of `keys` sets the priority, not the order in the record. With keys "a" and "b", a
// record holding null under "a" and an empty text under "b" gives the empty text.
QJsonValue firstPresent(const QJsonObject &record, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const QJsonValue value = record.value(QLatin1String(key));
        if (!isAbsent(value))
            return value;
    }
    return QJsonValue(QJsonValue::Undefined);
}

} // namespace korvi::json
