#pragma once

#include "app/models/failure_text.h"

#include <QString>
#include <QtGlobal>

#include <stdexcept>

// Money and quantity arithmetic of the point of sale. Products and sums of
// whole dinars and of base units are checked: a result outside the signed
// 64-bit range raises KorviNumericOverflow instead of wrapping.

// The state error of an unsafe product or sum; `message` is the sentence
// shown to the cashier.
class KorviNumericOverflow final : public std::overflow_error, public korvi::UserFacingFailure
{
public:
    KorviNumericOverflow();

    static QString text();
    const QString &message() const noexcept override { return m_message; }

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

// Saturating forms, for sums and products of figures read from records that
// are only shown (a printed receipt): a result beyond the signed 64-bit range
// is held at the nearest limit instead of failing, so a damaged record still
// prints. Sane values give the exact result.
qint64 saturatingMultiply(qint64 left, qint64 right);
qint64 saturatingAdd(qint64 left, qint64 right);
qint64 saturatingSubtract(qint64 left, qint64 right);
