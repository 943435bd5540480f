/*
 * Checks a sale request against the local copies of its items and works out what the server's
 * answer would depend on: completed lines, the base quantity needed of each item, and a subtotal.
 * itemIdsOf tells which items a request touches, and check takes those items keyed by id. It
 * completes each line through checkLine, then compares the summed needs with stock, then prices
 * the completed lines. The first broken rule ends the whole check with an OfflineSyncException
 * carrying a text and a status code, so a caller gets either a full result or none.
 */
#include "app/offline/offline_sale_check.h"

#include "app/models/json_readers.h"
#include "app/offline/offline_sync_exception.h"

#include <QJsonValue>

#include <optional>

namespace korvi::offline {

namespace {

const QString kNotSynced = QStringLiteral("لا يمكن بيع مادة جديدة قبل مزامنتها.");
const QString kItemMissing = QStringLiteral("إحدى مواد البيع غير موجودة محلياً.");
const QString kItemInactive = QStringLiteral("إحدى مواد البيع موقوفة ولا يمكن بيعها.");
const QString kUnitMissing = QStringLiteral("الوحدة المختارة غير موجودة في نسخة المخزون المحلية.");
const QString kUnitInvalid = QStringLiteral("بيانات وحدة البيع غير صحيحة.");
const QString kBelowMinimum = QStringLiteral("الحد الأدنى للوحدة المختارة هو %1.");
const QString kBaseMismatch = QStringLiteral("كمية الأساس لا تطابق الوحدة والكمية المدخلة.");
const QString kSnapshotMismatch = QStringLiteral("لقطة وحدة البيع لا تطابق نسخة المخزون المحلية.");
const QString kLineOverflow = QStringLiteral("كمية أو قيمة البيع تتجاوز الحد العددي الآمن.");
const QString kTotalOverflow = QStringLiteral("إجمالي البيع يتجاوز الحد العددي الآمن.");
const QString kStockShort = QStringLiteral("الكمية المحلية غير كافية لإتمام البيع.");

// The lenient integer of a record: absent when missing, null or unreadable.
std::optional<qint64> integer(const QJsonObject &record, const char *key)
{
    return json::recordInteger(record.value(QLatin1String(key)));
}

// The first of the readings that is there.
std::optional<qint64> firstOf(std::initializer_list<std::optional<qint64>> readings)
{
    for (const std::optional<qint64> &reading : readings) {
        // This tests presence, not truth: a reading of 0 counts as there and stops the search.
        if (reading)
            return reading;
    }
    return std::nullopt;
}

bool present(const QJsonValue &value)
{
    return !value.isUndefined() && !value.isNull();
}

// The first value that is there, copied as it stands; else `fallback`.
QJsonValue firstValue(std::initializer_list<QJsonValue> values, const QString &fallback)
{
    for (const QJsonValue &value : values) {
        if (present(value))
            return value;
    }
    return fallback;
}

// Finds the unit in sale_units, or in unit_prices when the former is missing or null. Without an
// array, or for an id below 1, the result is an empty object; an array that lacks the id throws
// instead. `hasUnits` lets the caller tell an item without units from one that has them.
QJsonObject itemUnitById(const QJsonObject &item, qint64 unitId, bool *hasUnits)
{
    QJsonValue units = item.value(QLatin1String("sale_units"));
    if (!present(units))
        units = item.value(QLatin1String("unit_prices"));
    *hasUnits = units.isArray();
    if (!units.isArray() || unitId < 1)
        return {};
    for (const QJsonValue &value : units.toArray()) {
        if (!value.isObject())
            continue;
        const QJsonObject unit = value.toObject();
        const std::optional<qint64> id = firstOf({integer(unit, "product_unit_id"), integer(unit, "id")});
        if (id && *id == unitId)
            return unit;
    }
    throw OfflineSyncException(kUnitMissing, 422);
}

} // namespace

QString OfflineSaleCheck::overflowText()
{
    return kLineOverflow;
}

qint64 OfflineSaleCheck::clampQuantity(qint64 value)
{
    return qBound<qint64>(0, value, quantityCeiling);
}

QList<qint64> OfflineSaleCheck::itemIdsOf(const QJsonObject &request)
{
    QList<qint64> ids;
    for (const QJsonValue &value : request.value(QLatin1String("items")).toArray()) {
        const qint64 id = integer(value.toObject(), "inventory_item_id").value_or(0);
        // Ids below 1 are skipped here without an error, since check refuses such a line itself.
        // Repeats are dropped, so the list keeps the order of first appearance.
        if (id >= 1 && !ids.contains(id))
            ids.append(id);
    }
    return ids;
}

QJsonObject OfflineSaleCheck::checkLine(const QJsonObject &line, const QJsonObject &item)
{
    // The line's unit goes before the item's default. An explicit 0 on the line also counts as a
    // choice: it keeps the default out and leaves the line without a unit.
    const std::optional<qint64> unitId =
        firstOf({integer(line, "product_unit_id"), integer(item, "default_sale_unit_id")});

    bool hasUnits = false;
    const QJsonObject unit = unitId ? itemUnitById(item, *unitId, &hasUnits) : QJsonObject();
    const bool withUnit = hasUnits && unitId && *unitId >= 1;

    // A line with neither quantity field reads as 0 and is refused below as invalid.
    const qint64 quantity =
        firstOf({integer(line, "entered_quantity"), integer(line, "quantity")}).value_or(0);
    const std::optional<qint64> unitFactor = withUnit ? integer(unit, "factor_to_base") : std::nullopt;
    const std::optional<qint64> unitMinimum =
        withUnit ? integer(unit, "minimum_order_quantity") : std::nullopt;
    const std::optional<qint64> lineMinimum = integer(line, "minimum_order_quantity");
    // The line's own snapshot goes first and the unit's factor only fills a gap; a line that
    // disagrees with its unit is caught further down. With no factor anywhere the quantity is
    // already in base units.
    const qint64 factor =
        firstOf({integer(line, "factor_to_base_snapshot"), integer(line, "factor_to_base"), unitFactor})
            .value_or(1);
    // Here the unit goes before the line, so a line cannot lower the minimum its unit sets.
    const qint64 minimum = firstOf({unitMinimum, lineMinimum}).value_or(1);

    if (quantity < 1 || factor < 1 || minimum < 1)
        throw OfflineSyncException(kUnitInvalid, 422);
    if (quantity < minimum)
        throw OfflineSyncException(kBelowMinimum.arg(minimum), 422);
    qint64 baseQuantity = 0;
    // The builtin returns true when the product does not fit in 64 bits. Quantity 3 with factor 10
    // gives 30; a line that also states a base_quantity of 25 is then refused.
    if (__builtin_mul_overflow(quantity, factor, &baseQuantity))
        throw OfflineSyncException(kLineOverflow, 422);
    if (const std::optional<qint64> given = integer(line, "base_quantity"); given && *given != baseQuantity)
        throw OfflineSyncException(kBaseMismatch, 422);
    // The minimums can differ only when the unit supplied one, because otherwise `minimum` is the
    // line's own value. A snapshot factor of 12 against a unit factor of 10 fails here.
    if ((unitFactor && *unitFactor != factor) || (lineMinimum && *lineMinimum != minimum))
        throw OfflineSyncException(kSnapshotMismatch, 422);

    std::optional<qint64> unitPrice = integer(line, "unit_price_iqd");
    // A unit's price is for the whole unit and is taken unmultiplied.
    if (!unitPrice && withUnit)
        unitPrice = firstOf({integer(unit, "unit_price_iqd"), integer(unit, "sale_price_iqd")});
    if (!unitPrice) {
        qint64 product = 0;
        // The item's price is per base unit, so it is scaled by the factor: 250 with factor 10
        // becomes 2500. A negative product is refused along with an overflowing one.
        if (__builtin_mul_overflow(integer(item, "sale_price_iqd").value_or(0), factor, &product) ||
            product < 0)
            throw OfflineSyncException(kLineOverflow, 422);
        unitPrice = product;
    }

    // Starting from a copy keeps the line's other fields; the inserts below replace or add only
    // the checked ones.
    QJsonObject checked = line;
    if (unitId && *unitId >= 1)
        checked.insert(QStringLiteral("product_unit_id"), *unitId);
    checked.insert(QStringLiteral("quantity"), quantity);
    // Both quantity fields get the same number, whichever of them the line came with.
    checked.insert(QStringLiteral("entered_quantity"), quantity);
    checked.insert(QStringLiteral("base_quantity"), baseQuantity);
    checked.insert(QStringLiteral("unit_price_iqd"), *unitPrice);
    checked.insert(QStringLiteral("factor_to_base_snapshot"), factor);
    checked.insert(QStringLiteral("minimum_order_quantity"), minimum);
    const auto unitValue = [&](const char *key) {
        // Undefined makes firstValue pass over the unit's fields, so a line without a unit or
        // texts of its own ends at the fallback.
        return withUnit ? unit.value(QLatin1String(key)) : QJsonValue(QJsonValue::Undefined);
    };
    checked.insert(
        QStringLiteral("unit_code_snapshot"),
        firstValue({line.value(QLatin1String("unit_code_snapshot")), line.value(QLatin1String("unit_code")),
                    unitValue("unit_code"), unitValue("code")},
                   QStringLiteral("base")));
    checked.insert(
        QStringLiteral("unit_name_snapshot"),
        firstValue({line.value(QLatin1String("unit_name_snapshot")), line.value(QLatin1String("unit_name")),
                    unitValue("unit_name"), unitValue("name_ar")},
                   QStringLiteral("وحدة أساسية")));
    return checked;
}

bool OfflineSaleCheck::isInactive(const QJsonObject &item)
{
    return !json::asBool(item.value(QLatin1String("is_active")), true);
}

// Needs are summed per item before stock is compared, because several lines may sell the same
// item. Two lines needing 30 and 20 of an item with 40 in stock each fit alone, but their sum of
// 50 is refused.
OfflineSaleCheck::Result OfflineSaleCheck::check(const QJsonObject &request,
                                                 const QHash<qint64, QJsonObject> &items)
{
    Result result;
    QHash<qint64, qint64> need;
    for (const QJsonValue &value : request.value(QLatin1String("items")).toArray()) {
        const QJsonObject line = value.toObject();
        const qint64 itemId = integer(line, "inventory_item_id").value_or(0);
        if (itemId < 1)
            throw OfflineSyncException(kNotSynced, 409);
        const auto item = items.constFind(itemId);
        if (item == items.constEnd())
            throw OfflineSyncException(kItemMissing, 404);
        // The server refuses a deactivated item; sold here it would only come
        // back as a conflict once the connection returns.
        if (isInactive(*item))
            throw OfflineSyncException(kItemInactive, 409);
        const QJsonObject checked = checkLine(line, *item);

        const qint64 base = checked.value(QLatin1String("base_quantity")).toInteger();
        qint64 sum = 0;
        if (__builtin_add_overflow(need.value(itemId), base, &sum) || sum < 0)
            throw OfflineSyncException(kTotalOverflow, 422);
        // This must come before the insert into `need`, or the item would always seem known and
        // never reach result.needs. The 0 is a placeholder until all lines are summed.
        if (!need.contains(itemId))
            result.needs.append({itemId, 0});
        need.insert(itemId, sum);
        result.lines.append(checked);
    }

    for (auto &[itemId, itemNeed] : result.needs) {
        itemNeed = need.value(itemId);
        // An item without a readable stock figure counts as having none, so its sale is refused.
        const qint64 stock = integer(items.value(itemId), "stock_quantity").value_or(0);
        if (itemNeed <= 0 || itemNeed > stock)
            throw OfflineSyncException(kStockShort, 422);
    }

    // std::as_const keeps the loop from detaching the implicitly shared container.
    for (const QJsonValue &value : std::as_const(result.lines)) {
        const QJsonObject line = value.toObject();
        const qint64 quantity = integer(line, "entered_quantity").value_or(1);
        const qint64 price = integer(line, "unit_price_iqd").value_or(0);
        qint64 lineTotal = 0;
        // checkLine takes a price given by the line or unit as it stands, so a negative one is
        // refused here.
        if (quantity < 0 || price < 0 || __builtin_mul_overflow(quantity, price, &lineTotal))
            throw OfflineSyncException(kLineOverflow, 422);
        if (__builtin_add_overflow(result.subtotal, lineTotal, &result.subtotal) || result.subtotal < 0)
            throw OfflineSyncException(kTotalOverflow, 422);
    }
    // The server refuses a subtotal past the ceiling for good; queued, such a
    // sale would only turn into a failure that no retry mends.
    if (result.subtotal > quantityCeiling)
        throw OfflineSyncException(kLineOverflow, 422);
    return result;
}

} // namespace korvi::offline
