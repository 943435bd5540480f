#pragma once

#include "app/pos/korvi_product_unit.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// One invoice line: one stock item in one unit of sale, keyed by the item's
// id and the unit's id. An immutable value.
class DesktopPosLine final
{
public:
    static constexpr qint64 maxStoredQuantity = 999'999;

    static QString defaultProductName();

    struct Fields
    {
        qint64 inventoryId = 0;
        QString productName;
        QString barcode;
        // The item's stock in base units, as last read from the inventory.
        qint64 stockQuantity = 0;
        // In the line's unit.
        qint64 quantity = 1;
        KorviProductUnit unit;
        // Every sellable unit of the item; the line's unit alone when empty.
        QList<KorviProductUnit> saleUnits;
    };

    // The fields given to copyWith; those left out stay.
    struct Changes
    {
        std::optional<qint64> quantity;
        std::optional<qint64> stockQuantity;
        std::optional<KorviProductUnit> unit;
        // Applied to the current unit, and only when no unit is given.
        std::optional<qint64> unitPriceIqd;
    };

    explicit DesktopPosLine(Fields fields);

    // Reads a held line. Throws korvi::json::FormatError when "product_unit"
    // holds something other than a map.
    static DesktopPosLine fromJson(const QJsonObject &map);
    QJsonObject toJson() const;
    // A new line from an inventory record as the management client returns
    // it, in the item's default unit and that unit's minimum quantity.
    static DesktopPosLine fromInventory(const QJsonObject &record);
    // The inventory record's sale price as fromInventory reads it.
    static qint64 inventoryPrice(const QJsonObject &record);
    // A record priced below 0 is a broken record, not a free item: it is
    // never sold, whatever price the cashier would type.
    static bool hasInvalidPrice(const QJsonObject &record) { return inventoryPrice(record) < 0; }

    qint64 inventoryId() const { return m_fields.inventoryId; }
    const QString &productName() const { return m_fields.productName; }
    const QString &barcode() const { return m_fields.barcode; }
    qint64 stockQuantity() const { return m_fields.stockQuantity; }
    qint64 quantity() const { return m_fields.quantity; }
    const KorviProductUnit &unit() const { return m_fields.unit; }
    const QList<KorviProductUnit> &saleUnits() const { return m_fields.saleUnits; }

    // The inventory id and the unit id, as "15:0".
    QString key() const;
    static QString keyFor(qint64 inventoryId, qint64 unitId);
    // Both throw KorviNumericOverflow past the 64-bit range.
    qint64 baseQuantity() const;
    qint64 lineTotalIqd() const;
    // Whole units of the line's unit in the item's stock, ignoring the
    // item's other lines (the cart's maxQuantityFor counts those).
    qint64 maxQuantity() const;

    DesktopPosLine copyWith(const Changes &changes) const;

    // The item of the sale request. Throws KorviNumericOverflow.
    QJsonObject toSalePayload() const;

    bool operator==(const DesktopPosLine &other) const;

private:
    Fields m_fields;
};
