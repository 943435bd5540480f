#pragma once

#include <QString>
#include <QtGlobal>

#include <limits>
#include <stdexcept>

// Money and quantity arithmetic of the point of sale. Products and sums of
// whole dinars and of base units are checked: a result outside the signed
// 64-bit range raises KorviNumericOverflow instead of wrapping.

// The state error of an unsafe product or sum; `message` is the sentence
// shown to the cashier.
class KorviNumericOverflow final : public std::overflow_error
{
public:
    KorviNumericOverflow();

    static QString text();
    const QString &message() const noexcept { return m_message; }

private:
    QString m_message;
};

// left × right; 0 when either is 0.
qint64 checkedMultiply(qint64 left, qint64 right);
qint64 checkedAdd(qint64 left, qint64 right);
qint64 checkedSubtract(qint64 left, qint64 right);

// `value` held within `low` and `high`. Unlike std::clamp it is defined when
// the bounds cross: `low` then wins, so a lower bound such as a minimum order
// quantity is never undercut.
constexpr qint64 clampSafe(qint64 value, qint64 low, qint64 high)
{
    if (value > high)
        value = high;
    if (value < low)
        value = low;
    return value;
}

// --- saturating sums ---------------------------------------------------------
// Totals read from server data (accounts, cash buckets, days) must not fail
// the whole screen for one absurd record: they stop at the 64-bit limits.

constexpr qint64 saturatingAdd(qint64 left, qint64 right)
{
    qint64 sum = 0;
    if (__builtin_add_overflow(left, right, &sum))
        return right > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return sum;
}

constexpr qint64 saturatingSubtract(qint64 left, qint64 right)
{
    qint64 difference = 0;
    if (__builtin_sub_overflow(left, right, &difference))
        return right < 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return difference;
}
