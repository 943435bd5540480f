#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace korvi::time {

// Times as the program writes them: UTC ISO-8601 with exactly three
// fraction digits and "Z" ("2026-03-10T21:00:00.000Z"). One fixed width is
// what lets SQL compare the texts as text and get time order.
QString formatUtcMillis(const QDateTime &time);

// Reads an ISO-8601 time leniently: any fraction width, "Z" or an offset,
// no zone (a wall time in `localZone`), or a date alone (its midnight in
// `localZone`); a space may stand for the "T". Absent when it does not parse.
std::optional<QDateTime> parseIso8601(const QString &text,
                                      const QTimeZone &localZone = QTimeZone::systemTimeZone());

// The calendar date of such a text: a time with "Z" or an offset gives its
// UTC date, a date alone or a wall time the date as written (a wall time
// that `localZone` skips moves as Qt moves it). Absent when it does not
// parse, impossible dates (month 13, 30 February) included.
std::optional<QDate> parseIso8601Date(const QString &text,
                                      const QTimeZone &localZone = QTimeZone::systemTimeZone());

} // namespace korvi::time
