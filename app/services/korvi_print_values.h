#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

// The value rules that every document builder shares: how a time, a list of
// records and a quantity with its unit become printed text.
namespace korvi::print {

// The time in local time as "yyyy-MM-dd HH:mm" with the year unpadded.
QString localDateTimeText(const QDateTime &time);

// The records of a list value, each element that is a record, in order;
// absent and null give none. Any other value throws korvi::json::FormatError
// naming `what`: a document is not printed from a record of the wrong shape.
QList<QJsonObject> recordsOf(const QJsonValue &value, const char *what);

// The quantity with its unit ("3 علبة"), and a second line with the base
// quantity ("الأساس: 60") when the unit holds more than one base unit or the
// stored base quantity differs from the quantity. `factor` is clamped to
// 1 .. 2^62; a stored base below 1 is replaced by factor x quantity, held at
// the 64-bit limits so that a damaged record still prints.
QString quantityLabel(qint64 quantity, const QString &unit, qint64 factor, qint64 storedBase);

// Server codes in the words the program shows them in; a code it has no
// word for prints as it came, and none prints empty.
QString saleStatusWord(const QString &code);
QString orderStatusWord(const QString &code);
QString returnStatusWord(const QString &code);
QString movementWord(const QString &code);
QString entryWord(const QString &code);
QString memberStatusWord(const QString &code);
// The receipt's payment label ("نقدي", "آجل", ...).
QString paymentWord(const QString &code);
// Role keys as their names, joined with "، ".
QString rolesText(const QStringList &roles);

} // namespace korvi::print
