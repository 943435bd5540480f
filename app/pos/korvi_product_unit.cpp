/*
 * Reads units of sale from JSON, keeps their values within bounds and converts entered quantities
 * to base units or dinars. The constructor repairs low values silently, so listFromJson tests the
 * raw record with isValidRecord before it calls fromJson. The lists it returns are filtered and
 * sorted, and hold the caller's fallback when nothing qualifies. Both conversions refuse negative
 * quantities first and then multiply with an overflow check.
 */
#include "korvi_product_unit.h"

#include "app/models/checked_arithmetic.h"
#include "app/models/json_readers.h"

#include <QJsonArray>

#include <algorithm>
#include <initializer_list>

namespace {

// Zero passes and gives a product of 0; only negative quantities are refused.
void checkQuantity(qint64 enteredQuantity)
{
    if (enteredQuantity < 0)
        throw KorviUnitArgumentError(QStringLiteral("enteredQuantity"), enteredQuantity);
}

} // namespace

// The base class is built before the members, so it calls the static text() instead of reading
// m_message. what() therefore holds the same message in UTF-8.
KorviUnitArgumentError::KorviUnitArgumentError(QString name, qint64 value)
    : std::invalid_argument(text().toStdString())
    , m_name(std::move(name))
    , m_value(value)
    , m_message(text())
{}

QString KorviUnitArgumentError::text()
{
    return QStringLiteral("يجب ألا تكون الكمية سالبة.");
}

QString KorviProductUnit::baseNameAr()
{
    return QStringLiteral("وحدة أساسية");
}

QString KorviProductUnit::baseCode()
{
    return QStringLiteral("base");
}

// Delegates so that the default unit passes through the same bounds as the others.
KorviProductUnit::KorviProductUnit()
    : KorviProductUnit(Fields{})
{}

// Trimming comes before the empty test, so a name of spaces also becomes the base name. Values are
// raised, not refused: a minimum of 0 becomes 1 and a price of -250 becomes 0.
KorviProductUnit::KorviProductUnit(Fields fields)
    : m_fields(std::move(fields))
{
    // A factor below 1 would divide by zero in every stock figure.
    m_fields.factorToBase = std::max<qint64>(m_fields.factorToBase, 1);
    m_fields.minimumOrderQuantity = std::max<qint64>(m_fields.minimumOrderQuantity, 1);
    m_fields.unitPriceIqd = std::max<qint64>(m_fields.unitPriceIqd, 0);
    m_fields.nameAr = m_fields.nameAr.trimmed();
    if (m_fields.nameAr.isEmpty())
        m_fields.nameAr = baseNameAr();
}

// Does not reject a broken record; a caller that must drop one asks isValidRecord first. Snapshot
// keys are listed ahead of the plain ones, so one reader serves both record shapes.
KorviProductUnit KorviProductUnit::fromJson(const QJsonObject &map)
{
    using namespace korvi::json;
    Fields fields;
    // Read before "is_base", whose default depends on it.
    fields.factorToBase = asPositiveInt(firstPresent(map, {"factor_to_base_snapshot", "factor_to_base"}));
    const QJsonValue name = firstPresent(map, {"unit_name_snapshot", "name_ar", "unit_name", "name"});
    fields.nameAr = recordText(name).trimmed();
    fields.id = asInt(firstPresent(map, {"product_unit_id", "id"}));
    const QJsonValue code = firstPresent(map, {"unit_code_snapshot", "unit_code", "code"});
    // Only a missing code becomes "base". Blank text stays an empty code, unlike the name, which
    // the constructor replaces.
    fields.code = code.isUndefined() ? baseCode() : recordText(code).trimmed();
    fields.nameEn = optionalString(map.value(QLatin1String("name_en")));
    // A negative price from the server reads as 0; the checkout refuses it.
    fields.unitPriceIqd = asInt(firstPresent(map, {"unit_price_iqd", "sale_price_iqd"}));
    // Without the flag, a unit counts as base exactly when its factor is 1.
    fields.isBase = asBool(map.value(QLatin1String("is_base")), fields.factorToBase == 1);
    fields.canSell = asBool(map.value(QLatin1String("can_sell")), true);
    fields.isActive = asBool(map.value(QLatin1String("is_active")), true);
    fields.minimumOrderQuantity = asPositiveInt(map.value(QLatin1String("minimum_order_quantity")));
    fields.barcode = optionalString(map.value(QLatin1String("barcode")));
    return KorviProductUnit(std::move(fields));
}

// Works on the raw map because a built unit no longer shows a negative price. A factor of 999,999
// passes and 1,000,000 fails; a factor of 0 is not refused here, as the constructor raises it to
// 1.
bool KorviProductUnit::isValidRecord(const QJsonObject &map)
{
    using namespace korvi::json;
    const QJsonValue factor = firstPresent(map, {"factor_to_base_snapshot", "factor_to_base"});
    if (isOutOfRange(factor) || asInt(factor) > maxFactorToBase)
        return false;
    const QJsonValue price = firstPresent(map, {"unit_price_iqd", "sale_price_iqd"});
    return !isOutOfRange(price) && asInt(price) >= 0;
}

// Writes the plain key names, which fromJson also accepts. The English name and barcode are left
// out when unset, so no empty value takes their place.
QJsonObject KorviProductUnit::toJson() const
{
    QJsonObject map;
    map.insert(QStringLiteral("id"), m_fields.id);
    map.insert(QStringLiteral("code"), m_fields.code);
    map.insert(QStringLiteral("name_ar"), m_fields.nameAr);
    if (m_fields.nameEn)
        map.insert(QStringLiteral("name_en"), *m_fields.nameEn);
    map.insert(QStringLiteral("factor_to_base"), m_fields.factorToBase);
    map.insert(QStringLiteral("unit_price_iqd"), m_fields.unitPriceIqd);
    map.insert(QStringLiteral("is_base"), m_fields.isBase);
    map.insert(QStringLiteral("can_sell"), m_fields.canSell);
    map.insert(QStringLiteral("is_active"), m_fields.isActive);
    map.insert(QStringLiteral("minimum_order_quantity"), m_fields.minimumOrderQuantity);
    if (m_fields.barcode)
        map.insert(QStringLiteral("barcode"), *m_fields.barcode);
    return map;
}

// A value that is not an array gives the fallback, as does an array whose entries are all dropped.
// The fallback itself is returned unchecked, even if it is inactive or not for sale.
QList<KorviProductUnit> KorviProductUnit::listFromJson(const QJsonValue &value,
                                                       const KorviProductUnit &fallback)
{
    QList<KorviProductUnit> units;
    if (value.isArray()) {
        for (const QJsonValue &element : value.toArray()) {
            // Skips one bad entry without losing the rest. The validity test has to precede
            // fromJson, which would turn a negative price into a free unit.
            if (!element.isObject() || !isValidRecord(element.toObject()))
                continue;
            KorviProductUnit unit = fromJson(element.toObject());
            if (unit.canSell() && unit.isActive())
                units.append(std::move(unit));
        }
    }
    if (units.isEmpty())
        return {fallback};
    // QString's < compares UTF-16 code units, as the order requires.
    std::stable_sort(units.begin(), units.end(), [](const KorviProductUnit &a, const KorviProductUnit &b) {
        // Factors 1, 30 and 10 come out as 30, 10, 1. Units equal in both factor and name keep the
        // record's order because the sort is stable.
        if (a.factorToBase() != b.factorToBase())
            return a.factorToBase() > b.factorToBase();
        return a.nameAr() < b.nameAr();
    });
    return units;
}

// Four units of factor 30 give 120.
qint64 KorviProductUnit::baseQuantityFor(qint64 enteredQuantity) const
{
    checkQuantity(enteredQuantity);
    return checkedMultiply(enteredQuantity, m_fields.factorToBase);
}

// The price is per unit of sale, not per base unit: 3 boxes at 5,000 give 15,000, whatever the
// factor.
qint64 KorviProductUnit::lineTotalIqd(qint64 enteredQuantity) const
{
    checkQuantity(enteredQuantity);
    return checkedMultiply(enteredQuantity, m_fields.unitPriceIqd);
}

// Negative stock counts as none. The remainder is dropped, so 59 base units hold 1 box of 30.
qint64 KorviProductUnit::wholeUnitsIn(qint64 availableBaseQuantity) const
{
    return availableBaseQuantity > 0 ? availableBaseQuantity / m_fields.factorToBase : 0;
}

// With a factor of 30 and a minimum of 2, a stock of 59 gives 1 whole unit and fails, while 60
// gives 2 and passes.
bool KorviProductUnit::canStartSaleFrom(qint64 availableBaseQuantity) const
{
    if (!m_fields.isActive || !m_fields.canSell)
        return false;
    return wholeUnitsIn(availableBaseQuantity) >= m_fields.minimumOrderQuantity;
}

// Goes through the constructor again, so a price below 0 becomes 0. The other fields stay.
KorviProductUnit KorviProductUnit::copyWith(qint64 unitPriceIqd) const
{
    Fields fields = m_fields;
    fields.unitPriceIqd = unitPriceIqd;
    return KorviProductUnit(std::move(fields));
}

// Covers every member of Fields; a field added there must be added here or changes to it go
// unnoticed. An unset English name or barcode differs from one set to empty text.
bool KorviProductUnit::operator==(const KorviProductUnit &other) const
{
    const Fields &a = m_fields;
    const Fields &b = other.m_fields;
    return a.id == b.id && a.code == b.code && a.nameAr == b.nameAr && a.nameEn == b.nameEn &&
           a.factorToBase == b.factorToBase && a.unitPriceIqd == b.unitPriceIqd && a.isBase == b.isBase &&
           a.canSell == b.canSell && a.isActive == b.isActive &&
           a.minimumOrderQuantity == b.minimumOrderQuantity && a.barcode == b.barcode;
}
