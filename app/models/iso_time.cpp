#include "iso_time.h"

#include <QRegularExpression>

namespace korvi::time {

QString formatUtcMillis(const QDateTime &time)
{
    // Written digit by digit: every database job and every queued write
    // stamps a time, and Qt's formatter (a pattern read through the locale
    // and the calendar each call) cost more than the rest of the stamp's
    // statement. Years outside 0 to 9999 (and invalid times) take Qt's way.
    const QDateTime utc = time.toUTC();
    const QDate date = utc.date();
    const QTime clock = utc.time();
    if (!date.isValid() || !clock.isValid() || date.year() < 0 || date.year() > 9999)
        return utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
    char16_t text[24];
    const auto put = [&text](int at, int value, int digits) {
        for (int index = at + digits - 1; index >= at; --index) {
            text[index] = char16_t(u'0' + value % 10);
            value /= 10;
        }
    };
    put(0, date.year(), 4);
    text[4] = u'-';
    put(5, date.month(), 2);
    text[7] = u'-';
    put(8, date.day(), 2);
    text[10] = u'T';
    put(11, clock.hour(), 2);
    text[13] = u':';
    put(14, clock.minute(), 2);
    text[16] = u':';
    put(17, clock.second(), 2);
    text[19] = u'.';
    put(20, clock.msec(), 3);
    text[23] = u'Z';
    return QString(reinterpret_cast<const QChar *>(text), 24);
}

namespace {

// The time as written: in `localZone` when the text names no zone, else in
// UTC or at its offset.
std::optional<QDateTime> parseAsWritten(const QString &text, const QTimeZone &localZone)
{
    // The date with or without its "-" (both or neither); the clock's
    // minutes are optional ("2026-03-10T14" is 14:00).
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(?:(\d{4})-(\d{2})-(\d{2})|(\d{4})(\d{2})(\d{2}))(?:[Tt ](\d{2})(?::(\d{2})(?::(\d{2})(?:[.,](\d+))?)?)?\s*([Zz]|[+-]\d{2}(?::?\d{2})?)?)?$)"));
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    const int first = match.hasCaptured(1) ? 1 : 4;
    const QDate date(match.captured(first).toInt(), match.captured(first + 1).toInt(),
                     match.captured(first + 2).toInt());
    if (!date.isValid())
        return std::nullopt;
    if (!match.hasCaptured(7)) {
        const QDateTime midnight = date.startOfDay(localZone);
        return midnight.isValid() ? std::optional<QDateTime>(midnight) : std::nullopt;
    }
    const QString fraction = match.captured(10);
    const int ms = fraction.isEmpty() ? 0 : fraction.left(3).leftJustified(3, QLatin1Char('0')).toInt();
    const QTime clock(match.captured(7).toInt(), match.captured(8).toInt(), match.captured(9).toInt(), ms);
    if (!clock.isValid())
        return std::nullopt;

    const QString zone = match.captured(11);
    QDateTime result;
    if (zone.isEmpty()) {
        result = QDateTime(date, clock, localZone);
    } else if (zone.compare(QLatin1String("Z"), Qt::CaseInsensitive) == 0) {
        result = QDateTime(date, clock, Qt::UTC);
    } else {
        const QString digits = QString(zone).remove(QLatin1Char(':'));
        const int hours = digits.mid(1, 2).toInt();
        const int minutes = digits.size() > 3 ? digits.mid(3, 2).toInt() : 0;
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        const int seconds = (hours * 3600 + minutes * 60) * (digits.startsWith(QLatin1Char('-')) ? -1 : 1);
        result = QDateTime(date, clock, Qt::OffsetFromUTC, seconds);
    }
    if (!result.isValid())
        return std::nullopt;
    return result;
}

} // namespace

std::optional<QDateTime> parseIso8601(const QString &text, const QTimeZone &localZone)
{
    const std::optional<QDateTime> written = parseAsWritten(text, localZone);
    return written ? std::optional<QDateTime>(written->toUTC()) : std::nullopt;
}

std::optional<QDate> parseIso8601Date(const QString &text, const QTimeZone &localZone)
{
    const std::optional<QDateTime> written = parseAsWritten(text, localZone);
    if (!written)
        return std::nullopt;
    // A time with a zone is dated in UTC; a wall time keeps its own date.
    if (written->timeSpec() == Qt::UTC || written->timeSpec() == Qt::OffsetFromUTC)
        return written->toUTC().date();
    return written->date();
}

} // namespace korvi::time
