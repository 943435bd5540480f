/*
 * Turns 64-bit integers into text with a comma between groups of three digits, optionally followed
 * by a currency mark.
 */
#include "number_format.h"

QString numberFormat(qint64 value)
{
    // The magnitude is taken in unsigned arithmetic: negating the smallest
    // 64-bit value would overflow.
    const bool negative = value < 0;
    quint64 magnitude = negative ? quint64(0) - quint64(value) : quint64(value);

    char digits[20];
    int count = 0;
    // Digits are stored last first, and the body runs at least once so that zero gives "0".
    do {
        digits[count++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);

    QString text;
    text.reserve(count + count / 3 + 1);
    if (negative)
        text.append(QLatin1Char('-'));
    for (int i = count - 1; i >= 0; --i) {
        text.append(QLatin1Char(digits[i]));
        // i digits are still to come: 1234567 gets its commas at i = 6 and i = 3, giving
        // 1,234,567.
        if (i > 0 && i % 3 == 0)
            text.append(QLatin1Char(','));
    }
    return text;
}

QString iqFormat(qint64 value)
{
    return numberFormat(value) + QStringLiteral(" د.ع");
}
