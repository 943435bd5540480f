/*
 * Formats integers and optional figures as display text without consulting the locale.
 * writeGrouped fills a stack buffer from its right end, so its callers need neither a digit count
 * beforehand nor a reversal afterwards. The figure functions build on this or on plain digits, and
 * put a dash where a value is absent.
 */
#include "number_format.h"

#include "app/ui/formats/left_to_right_run.h"

#include <algorithm>
#include <iterator>

namespace {

// "-" + 19 digits + 6 separators fits in 26 characters; the dinar suffix adds 4.
constexpr int kBufferSize = 32;
constexpr char16_t kDinarSuffix[] = u" د.ع";
// The array size counts the terminating null, which must not reach the text.
constexpr int kDinarSuffixLength = int(std::size(kDinarSuffix)) - 1;

// Writes the grouped number so that it ends just before `end`; returns its start.
char16_t *writeGrouped(qint64 value, char16_t *end)
{
    // The magnitude is taken in unsigned arithmetic: negating the smallest
    // 64-bit value would overflow.
    const bool negative = value < 0;
    quint64 magnitude = negative ? quint64(0) - quint64(value) : quint64(value);
    char16_t *cursor = end;
    int digits = 0;
    // The body runs at least once, so 0 still gives a digit. For 1234567 it writes 7, 6, 5, then a
    // comma before the 4, and ends with 1,234,567.
    do {
        if (digits > 0 && digits % 3 == 0)
            *--cursor = u',';
        *--cursor = char16_t(u'0' + magnitude % 10);
        magnitude /= 10;
        ++digits;
    } while (magnitude != 0);
    if (negative)
        *--cursor = u'-';
    return cursor;
}

} // namespace

QString numberFormat(qint64 value)
{
    char16_t buffer[kBufferSize];
    char16_t *end = buffer + kBufferSize;
    const char16_t *start = writeGrouped(value, end);
    return QString(reinterpret_cast<const QChar *>(start), end - start);
}

QString iqFormat(qint64 value)
{
    char16_t buffer[kBufferSize];
    // The digits end where the suffix begins, so number and suffix form one unbroken run up to the
    // end of the buffer.
    char16_t *end = buffer + kBufferSize - kDinarSuffixLength;
    std::copy_n(kDinarSuffix, kDinarSuffixLength, end);
    const char16_t *start = writeGrouped(value, end);
    return QString(reinterpret_cast<const QChar *>(start), buffer + kBufferSize - start);
}

QString unknownFigureText()
{
    return QStringLiteral("—");
}

QString countFigureText(const std::optional<qint64> &value)
{
    return value ? QString::number(*value) : unknownFigureText();
}

QString moneyFigureText(const std::optional<qint64> &value)
{
    return value ? iqFormat(*value) : unknownFigureText();
}

QString listCountText(const std::optional<qint64> &whole, bool read, qsizetype length, qsizetype limit)
{
    if (whole)
        return QString::number(*whole);
    if (!read)
        return unknownFigureText();
    // With a limit of 50, a length of 50 shows "50+" and 49 shows "49". The isolate keeps the plus
    // after the digits in a right-to-left line.
    if (length >= limit)
        return korvi::ui::leftToRightRun(QString::number(limit) + QLatin1Char('+'));
    return QString::number(length);
}
