/*
 * Turns held-line maps and inventory records into invoice lines, and lines back into held JSON or
 * the item of a sale request. Both readers fill a Fields value and hand it to the constructor, as
 * copyWith does, so a changed line is a new object. Quantities are counted in the line's unit and
 * stock in base units; the line's KorviProductUnit holds the price and factor that convert between
 * them.
 */
#include "desktop_pos_line.h"

#include "app/models/json_readers.h"
#include "app/models/checked_arithmetic.h"
#include "app/pos/pos_record_readers.h"

#include <QJsonArray>

using korvi::pos::readInt;
using korvi::pos::readString;

QString DesktopPosLine::defaultProductName()
{
    return QStringLiteral("مادة دوائية");
}

// An empty unit list becomes the line's own unit, so saleUnits() has at least one entry. Quantity
// and stock are taken as given: limits belong to the caller, as in fromJson.
DesktopPosLine::DesktopPosLine(Fields fields)
    : m_fields(std::move(fields))
{
    if (m_fields.saleUnits.isEmpty())
        m_fields.saleUnits = {m_fields.unit};
}

DesktopPosLine DesktopPosLine::fromJson(const QJsonObject &map)
{
    // The price beside the unit map stands in for a unit that carries none of its own.
    const qint64 unitPrice = readInt(map, {"unit_price_iqd"});
    const QJsonValue unitValue = map.value(QLatin1String("product_unit"));
    // A missing or null unit is accepted: toObject then gives an empty map, and the unit is built
    // from the line's price and the unit defaults.
    if (!unitValue.isNull() && !unitValue.isUndefined() && !unitValue.isObject())
        throw korvi::json::FormatError("product_unit of a held line is not a map");
    QJsonObject unitMap = unitValue.toObject();
    // Only a missing key is filled in, so a unit's own price wins even where the line's price
    // differs.
    if (!unitMap.contains(QLatin1String("unit_price_iqd")))
        unitMap.insert(QStringLiteral("unit_price_iqd"), unitPrice);
    const KorviProductUnit unit = KorviProductUnit::fromJson(unitMap);

    Fields fields;
    // The held unit is also the fallback, so a list with no usable entry still offers it. It is
    // kept as the line's unit even when the list does not contain it.
    fields.saleUnits = KorviProductUnit::listFromJson(map.value(QLatin1String("sale_units")), unit);
    fields.inventoryId = readInt(map, {"inventory_id", "inventory_item_id"});
    fields.productName = readString(map, {"product_name", "name_ar", "name"}, defaultProductName());
    fields.barcode = readString(map, {"barcode"});
    fields.stockQuantity = readInt(map, {"stock_quantity"});
    // A minimum above the stored ceiling has no valid quantity; the minimum
    // wins so that the line still respects its unit.
    fields.quantity = clampSafe(readInt(map, {"quantity"}), unit.minimumOrderQuantity(), maxStoredQuantity);
    fields.unit = unit;
    return DesktopPosLine(std::move(fields));
}

// Uses the key names fromJson reads first. The price goes out twice, beside the unit and inside
// it.
QJsonObject DesktopPosLine::toJson() const
{
    QJsonArray units;
    for (const KorviProductUnit &unit : m_fields.saleUnits)
        units.append(unit.toJson());
    QJsonObject map;
    map.insert(QStringLiteral("inventory_id"), m_fields.inventoryId);
    map.insert(QStringLiteral("product_name"), m_fields.productName);
    map.insert(QStringLiteral("barcode"), m_fields.barcode);
    map.insert(QStringLiteral("stock_quantity"), m_fields.stockQuantity);
    map.insert(QStringLiteral("unit_price_iqd"), m_fields.unit.unitPriceIqd());
    map.insert(QStringLiteral("quantity"), m_fields.quantity);
    map.insert(QStringLiteral("product_unit"), m_fields.unit.toJson());
    map.insert(QStringLiteral("sale_units"), units);
    return map;
}

// The first key that reads as a number wins, even when it is 0 or negative. The sign must survive
// here because hasInvalidPrice tests it; once inside a unit, a price of -5 has become 0.
qint64 DesktopPosLine::inventoryPrice(const QJsonObject &record)
{
    return readInt(record, {"sale_price_iqd", "unit_sale_price_iqd", "unit_price_iqd"});
}

DesktopPosLine DesktopPosLine::fromInventory(const QJsonObject &record)
{
    const qint64 stock = readInt(record, {"stock_quantity", "quantity", "stock"});
    const qint64 price = inventoryPrice(record);
    const qint64 defaultUnitId = readInt(record, {"default_sale_unit_id", "product_unit_id"});

    // Stands in when the record lists no usable unit: factor 1, minimum 1 and the record's own
    // price. It carries the default id, so the first search below finds it.
    KorviProductUnit::Fields base;
    base.id = defaultUnitId;
    base.unitPriceIqd = price;
    const KorviProductUnit baseUnit(std::move(base));

    // Only a missing or null list falls through to "unit_prices"; an empty array stays chosen and
    // leads to the base unit above.
    QJsonValue unitsValue = record.value(QLatin1String("sale_units"));
    if (unitsValue.isNull() || unitsValue.isUndefined())
        unitsValue = record.value(QLatin1String("unit_prices"));
    const QList<KorviProductUnit> saleUnits = KorviProductUnit::listFromJson(unitsValue, baseUnit);

    // The default unit is sought by id, then the first one marked as base. With units 7 (box) and
    // 5 (base) and a default id of 9, the id search fails and 5 is taken. The pointer refers into
    // saleUnits, which must stay unchanged until the unit is copied below.
    const KorviProductUnit *chosen = nullptr;
    for (const KorviProductUnit &unit : saleUnits) {
        if (unit.id() == defaultUnitId) {
            chosen = &unit;
            break;
        }
    }
    if (chosen == nullptr) {
        for (const KorviProductUnit &unit : saleUnits) {
            if (unit.isBase()) {
                chosen = &unit;
                break;
            }
        }
    }
    // listFromJson never returns an empty list, so first() is valid; by its sort order this is the
    // largest unit.
    if (chosen == nullptr)
        chosen = &saleUnits.first();

    Fields fields;
    fields.inventoryId = readInt(record, {"id", "inventory_item_id"});
    fields.productName = readString(record, {"product_name", "name_ar", "name", "product_name_snapshot"},
                                    defaultProductName());
    fields.barcode = readString(record, {"barcode", "product_barcode"});
    fields.stockQuantity = stock;
    // The stock is not consulted here; the quantity starts at the minimum whatever is available.
    fields.quantity = chosen->minimumOrderQuantity();
    fields.unit = *chosen;
    fields.saleUnits = saleUnits;
    return DesktopPosLine(std::move(fields));
}

// The separator keeps pairs apart: 1 and 50 give "1:50", 15 and 0 give "15:0".
QString DesktopPosLine::keyFor(qint64 inventoryId, qint64 unitId)
{
    return QString::number(inventoryId) + u':' + QString::number(unitId);
}

// Changing quantity, price or stock keeps the key; moving the line to a unit with another id
// changes it.
QString DesktopPosLine::key() const
{
    return keyFor(m_fields.inventoryId, m_fields.unit.id());
}

// Three boxes of 30 give 90. A negative quantity throws KorviUnitArgumentError.
qint64 DesktopPosLine::baseQuantity() const
{
    return m_fields.unit.baseQuantityFor(m_fields.quantity);
}

qint64 DesktopPosLine::lineTotalIqd() const
{
    return m_fields.unit.lineTotalIqd(m_fields.quantity);
}

// Division drops the remainder: 95 base units hold 3 boxes of 30. The unit's constructor keeps the
// factor at 1 or more, so this cannot divide by zero. The unit's minimum order is not applied.
qint64 DesktopPosLine::maxQuantity() const
{
    if (m_fields.stockQuantity < 1)
        return 0;
    return m_fields.stockQuantity / m_fields.unit.factorToBase();
}

// A new unit brings its own price, so a price given with it is ignored. The quantity is not
// clamped to the new unit's minimum, and saleUnits keeps its old entries and prices.
DesktopPosLine DesktopPosLine::copyWith(const Changes &changes) const
{
    Fields fields = m_fields;
    if (changes.quantity)
        fields.quantity = *changes.quantity;
    if (changes.stockQuantity)
        fields.stockQuantity = *changes.stockQuantity;
    if (changes.unit)
        fields.unit = *changes.unit;
    else if (changes.unitPriceIqd)
        fields.unit = fields.unit.copyWith(*changes.unitPriceIqd);
    return DesktopPosLine(std::move(fields));
}

// "quantity" and "entered_quantity" both carry the count in the line's unit; only "base_quantity"
// is converted. Two boxes of 30 send 2, 2 and 60.
QJsonObject DesktopPosLine::toSalePayload() const
{
    const KorviProductUnit &unit = m_fields.unit;
    QJsonObject item;
    item.insert(QStringLiteral("inventory_item_id"), m_fields.inventoryId);
    item.insert(QStringLiteral("quantity"), m_fields.quantity);
    item.insert(QStringLiteral("entered_quantity"), m_fields.quantity);
    item.insert(QStringLiteral("base_quantity"), baseQuantity());
    item.insert(QStringLiteral("unit_price_iqd"), unit.unitPriceIqd());
    // An id of 0 means the record named no unit, so the key is left out.
    if (unit.id() > 0)
        item.insert(QStringLiteral("product_unit_id"), unit.id());
    item.insert(QStringLiteral("unit_code_snapshot"), unit.code());
    item.insert(QStringLiteral("unit_name_snapshot"), unit.nameAr());
    item.insert(QStringLiteral("factor_to_base_snapshot"), unit.factorToBase());
    item.insert(QStringLiteral("minimum_order_quantity"), unit.minimumOrderQuantity());
    return item;
}

// Compares the whole value, not just the key: the same item and unit with a newer stock figure is
// a different line. The order of saleUnits counts too.
bool DesktopPosLine::operator==(const DesktopPosLine &other) const
{
    const Fields &a = m_fields;
    const Fields &b = other.m_fields;
    return a.inventoryId == b.inventoryId && a.productName == b.productName && a.barcode == b.barcode &&
           a.stockQuantity == b.stockQuantity && a.quantity == b.quantity && a.unit == b.unit &&
           a.saleUnits == b.saleUnits;
}
