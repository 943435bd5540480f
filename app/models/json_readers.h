#pragma once

#include <QJsonValue>
#include <QString>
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

} // namespace korvi::json
