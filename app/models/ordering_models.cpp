/*
 * Builds the cart, catalogue and warehouse records from server JSON. Each record reads its own
 * fields through small helpers, and lists build their elements by calling the element type's own
 * reader, so a cart answer unfolds from cart to warehouse groups to lines. Unreadable scalars fall
 * back to 0 or a default text, but a required structure of the wrong type throws from any depth
 * and no partial record is returned. Totals and counts are taken from the record and not
 * recomputed from the lines.
 */
#include "app/models/ordering_models.h"

#include "app/models/json_readers.h"

#include <QJsonArray>
#include <QStringList>

namespace korvi::models {

namespace {

// Stricter than the money reading: a quantity of 2.5 is absent to parseInteger and becomes 0,
// where an amount of 2.5 would become 3.
qint64 integerOf(const QJsonObject &json, const char *key)
{
    return json::parseInteger(json.value(QLatin1String(key))).value_or(0);
}

// Whole dinars as every finance figure reads them; 0 when the record
// states none readably.
qint64 moneyOf(const QJsonObject &json, const char *key)
{
    return json::moneyValue(json.value(QLatin1String(key))).value_or(0);
}

std::optional<QString> optionalTextOf(const QJsonObject &json, const char *key)
{
    const QJsonValue value = json.value(QLatin1String(key));
    // Must precede json::text, which would turn a null into the visible word "null" and keep the
    // caller's default from applying.
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return json::text(value);
}

QString textOf(const QJsonObject &json, const char *key, const QString &fallback)
{
    // The fallback stands in for an absent or null value only; an empty text from the server is
    // kept as empty.
    return optionalTextOf(json, key).value_or(fallback);
}

// A nested record: absent or null reads as empty, anything but an object fails.
QJsonObject objectOf(const QJsonObject &json, const char *key)
{
    const QJsonValue value = json.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return {};
    if (!value.isObject())
        throw json::FormatError(std::string("\"") + key + "\" is not an object");
    return value.toObject();
}

// T needs a static fromJson taking an object. One element that is not an object, or whose own
// reader throws, fails the whole list, so a bad line is never silently dropped from a cart.
template<typename T> QList<T> listOf(const QJsonObject &json, const char *key)
{
    const QJsonValue value = json.value(QLatin1String(key));
    QList<T> list;
    if (value.isUndefined() || value.isNull())
        return list;
    if (!value.isArray())
        throw json::FormatError(std::string("\"") + key + "\" is not a list");
    for (const QJsonValue &element : value.toArray()) {
        if (!element.isObject())
            throw json::FormatError(std::string("an element of \"") + key + "\" is not an object");
        list.append(T::fromJson(element.toObject()));
    }
    return list;
}

const QString defaultProductName = QStringLiteral("مادة دوائية");
const QString defaultWarehouseName = QStringLiteral("مذخر");

} // namespace

CartLine CartLine::fromJson(const QJsonObject &json)
{
    CartLine line;
    line.id = integerOf(json, "id");
    // Without a product record objectOf gives an empty object, in which the name is absent too, so
    // the default name applies with no separate test.
    line.nameAr = textOf(objectOf(json, "product"), "name_ar", defaultProductName);
    line.quantity = integerOf(json, "quantity");
    line.unitPriceIqd = moneyOf(json, "unit_price_iqd");
    line.lineTotalIqd = moneyOf(json, "line_total_iqd");
    line.bonusQuantity = integerOf(json, "bonus_quantity");
    // Read directly and not through objectOf, because the offer is optional: a value that is not
    // an object leaves the title unset instead of failing the line.
    const QJsonValue offer = json.value(QStringLiteral("offer"));
    if (offer.isObject())
        line.titleAr = optionalTextOf(offer.toObject(), "title_ar");
    return line;
}

CartWarehouseGroup CartWarehouseGroup::fromJson(const QJsonObject &json)
{
    CartWarehouseGroup group;
    group.nameAr = textOf(objectOf(json, "warehouse"), "name_ar", defaultWarehouseName);
    group.totalIqd = moneyOf(json, "total_iqd");
    group.items = listOf<CartLine>(json, "items");
    return group;
}

CartState CartState::fromJson(const QJsonObject &cart)
{
    CartState state;
    state.totalIqd = moneyOf(cart, "total_iqd");
    state.itemsCount = integerOf(cart, "items_count");
    state.warehouseGroups = listOf<CartWarehouseGroup>(cart, "warehouse_groups");
    return state;
}

CartState CartState::fromResponse(const QJsonObject &body)
{
    // An answer without a cart, or with a null one, passes an empty object on, which gives zero
    // totals and no groups. A cart of another type throws.
    return fromJson(objectOf(body, "cart"));
}

CatalogItem CatalogItem::fromJson(const QJsonObject &json)
{
    // Held once because the name and the three optional descriptions all come from this nested
    // record, while price and quantities stand on the outer one.
    const QJsonObject product = objectOf(json, "product");
    CatalogItem item;
    item.id = integerOf(json, "id");
    item.nameAr = textOf(product, "name_ar", defaultProductName);
    item.warehouseNameAr = textOf(objectOf(json, "warehouse"), "name_ar", defaultWarehouseName);
    item.unitPriceIqd = moneyOf(json, "unit_price_iqd");
    item.availableQuantity = integerOf(json, "available_quantity");
    item.bonusQuantity = integerOf(json, "bonus_quantity");
    item.scientificNameAr = optionalTextOf(product, "scientific_name_ar");
    item.strength = optionalTextOf(product, "strength");
    item.dosageForm = optionalTextOf(product, "dosage_form");
    return item;
}

QString WarehouseSummary::locationLabel() const
{
    QStringList parts;
    for (const std::optional<QString> &part : {governorateNameAr, address}) {
        // An unset part becomes an empty text and is dropped along with the blank ones, so the
        // separator appears only between two real parts. A governorate with a blank address gives
        // the governorate alone.
        const QString trimmed = part.value_or(QString()).trimmed();
        if (!trimmed.isEmpty())
            parts.append(trimmed);
    }
    return parts.isEmpty() ? QStringLiteral("العراق") : parts.join(QStringLiteral(" • "));
}

WarehouseSummary WarehouseSummary::fromJson(const QJsonObject &json)
{
    WarehouseSummary warehouse;
    warehouse.id = integerOf(json, "id");
    warehouse.nameAr = textOf(json, "name_ar", QStringLiteral("مذخر معتمد"));
    warehouse.governorateNameAr = optionalTextOf(json, "governorate_name_ar");
    warehouse.address = optionalTextOf(json, "address");
    warehouse.availableProductsCount = integerOf(json, "available_products_count");
    warehouse.availableUnitsCount = integerOf(json, "available_units_count");
    warehouse.lowestPriceIqd = moneyOf(json, "lowest_price_iqd");
    return warehouse;
}

} // namespace korvi::models
