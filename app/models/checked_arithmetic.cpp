/*
 * Signed 64-bit products, sums and differences in two forms that differ only in how they treat
 * overflow: the checked ones throw, the saturating ones return a limit. Both rely on compiler
 * builtins that report overflow, since plain signed overflow is undefined in C++ and could not be
 * tested afterwards.
 */
#include "checked_arithmetic.h"

#include <limits>

KorviNumericOverflow::KorviNumericOverflow()
    : std::overflow_error(text().toStdString())
    , m_message(text())
{}

QString KorviNumericOverflow::text()
{
    return QStringLiteral("تجاوزت نتيجة التحويل الحد العددي الآمن.");
}

qint64 checkedMultiply(qint64 left, qint64 right)
{
    qint64 product = 0;
    if (__builtin_mul_overflow(left, right, &product))
        throw KorviNumericOverflow();
    return product;
}

qint64 checkedAdd(qint64 left, qint64 right)
{
    qint64 sum = 0;
    if (__builtin_add_overflow(left, right, &sum))
        throw KorviNumericOverflow();
    return sum;
}

qint64 checkedSubtract(qint64 left, qint64 right)
{
    qint64 difference = 0;
    if (__builtin_sub_overflow(left, right, &difference))
        throw KorviNumericOverflow();
    return difference;
}

namespace {

constexpr qint64 int64Max = std::numeric_limits<qint64>::max();
constexpr qint64 int64Min = std::numeric_limits<qint64>::min();

} // namespace

qint64 saturatingMultiply(qint64 left, qint64 right)
{
    qint64 product = 0;
    // An overflowing product has no zero factor, so equal signs mean it was too large and
    // different signs too small.
    if (__builtin_mul_overflow(left, right, &product))
        return (left < 0) == (right < 0) ? int64Max : int64Min;
    return product;
}

qint64 saturatingAdd(qint64 left, qint64 right)
{
    qint64 sum = 0;
    // A sum overflows only when both signs agree, so one operand tells the direction.
    if (__builtin_add_overflow(left, right, &sum))
        return right > 0 ? int64Max : int64Min;
    return sum;
}

qint64 saturatingSubtract(qint64 left, qint64 right)
{
    qint64 difference = 0;
    // Subtracting a negative can only overflow upwards: 0 minus int64Min gives int64Max.
    if (__builtin_sub_overflow(left, right, &difference))
        return right < 0 ? int64Max : int64Min;
    return difference;
}
