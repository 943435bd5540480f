#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <initializer_list>
#include <optional>
#include <stdexcept>

// Readers shared by every model built from server records.
namespace korvi::json {

// Raised when a record does not have the structure its reader requires
// (for example a list where an object must stand).
class FormatError final : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The value's text form: a string as it is, a whole number without a
// fraction, true/false, "null", and objects and lists as compact JSON.
QString text(const QJsonValue &value);

// The lenient integer of server records: an integer as it is, another
// number truncated (absent when out of range or not finite), a text parsed
// (blanks allowed); otherwise absent.
std::optional<qint64> recordInteger(const QJsonValue &value);
// A record value's text: a string as it is, a number in digits, true/false;
// absent and null give an empty text, objects and lists compact JSON.
QString recordText(const QJsonValue &value);

// An integer as it is; any other value's text form parsed as an integer
// (surrounding blanks allowed). Absent when it does not parse.
// Qt's JSON reader cannot tell 12 from 12.0, so both read as 12.
std::optional<qint64> parseInteger(const QJsonValue &value);

// The reading rule of server records that the point of sale, the customers'
// accounts and the other readers of records share. None of them fails.

// An integer text: surrounding blanks ignored, an optional "+" or "-", then
// decimal digits or "0x" and hexadecimal digits. Absent when the text does
// not have that form or its value leaves the signed 64-bit range.
std::optional<qint64> parseIntegerText(const QString &text);
// A number truncated toward zero; beyond the signed 64-bit range the nearest
// limit. Not-a-number gives 0.
qint64 truncateToInt64(double number);
// An integer as it is, another number truncated toward zero, null 0, any
// other value's text parsed with parseIntegerText, else 0. A text with a
// fraction ("12.5") therefore reads as 0. A number outside the signed 64-bit
// range (1e300, an infinity) is not a value the server can mean and reads as
// 0, as an out-of-range text does; see isOutOfRange for readers that must
// refuse such a record rather than read 0.
qint64 asInt(const QJsonValue &value);
// An amount of money in whole dinars, as every finance figure reads it: an
// integer as it is, a number with a fraction to the nearest dinar (halves
// away from zero), an integer or decimal text ("12500", " 12.5 ") the same
// way. Absent when the server said nothing readable: a missing key, null, a
// flag, a record, a text that is no number, a value beyond the signed 64-bit
// range. Absent is an unknown figure ("—"), never 0.
std::optional<qint64> moneyValue(const QJsonValue &value);
// True for a number that is not finite or lies outside the signed 64-bit
// range, and for an integer text (the form parseIntegerText reads) whose
// value does: the values asInt reads as 0 although they name a magnitude.
bool isOutOfRange(const QJsonValue &value);
// asInt, with 1 in place of a value that is not above 0.
qint64 asPositiveInt(const QJsonValue &value);
// A flag as it is; a number true unless zero; the texts "1" and "true"
// (trimmed, any case) true, "0" and "false" false; anything else `fallback`.
bool asBool(const QJsonValue &value, bool fallback);
// The value's text, trimmed; absent for null, absent keys and blank texts.
std::optional<QString> optionalString(const QJsonValue &value);
// A missing key or null: the record says nothing of it.
bool isAbsent(const QJsonValue &value);
// The value of the first of `keys` the record holds (isAbsent is skipped; an
// empty text counts and stops the search); Undefined when none does.
QJsonValue firstPresent(const QJsonObject &record, std::initializer_list<const char *> keys);

} // namespace korvi::json
