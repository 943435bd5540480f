#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// The records of the warehouse ordering client that the catalogue, cart and
// warehouses pages read. Integers accept a JSON integer or a text holding
// one; anything else (a fraction, a word) reads as 0. Amounts of money are
// read by json::moneyValue (a fraction to the nearest dinar), 0 when the
// record states none readably. Texts are taken as
// written; only an absent or null value takes the default. A nested record
// or list that is present with the wrong type throws korvi::json::FormatError.
namespace korvi::models {

// One line of the order cart.
struct CartLine
{
    // The cart item id that updating and deleting the line send.
    qint64 id = 0;
    QString nameAr;
    qint64 quantity = 0;
    qint64 unitPriceIqd = 0;
    qint64 lineTotalIqd = 0;
    qint64 bonusQuantity = 0;
    // The offer's title; none without an offer record or title.
    std::optional<QString> titleAr;

    static CartLine fromJson(const QJsonObject &json);
};

// The cart's lines of one warehouse; each group becomes one order at checkout.
struct CartWarehouseGroup
{
    QString nameAr;
    qint64 totalIqd = 0;
    QList<CartLine> items;

    static CartWarehouseGroup fromJson(const QJsonObject &json);
};

// The pharmacy's order cart as the server keeps it.
struct CartState
{
    qint64 totalIqd = 0;
    qint64 itemsCount = 0;
    QList<CartWarehouseGroup> warehouseGroups;

    static CartState fromJson(const QJsonObject &cart);
    // The "cart" record of an answer; an answer without one is an empty cart.
    static CartState fromResponse(const QJsonObject &body);
};

// One offer of a product by one warehouse.
struct CatalogItem
{
    // The warehouse product id that adding to the cart sends.
    qint64 id = 0;
    QString nameAr;
    QString warehouseNameAr;
    qint64 unitPriceIqd = 0;
    qint64 availableQuantity = 0;
    qint64 bonusQuantity = 0;
    std::optional<QString> scientificNameAr;
    std::optional<QString> strength;
    std::optional<QString> dosageForm;

    static CatalogItem fromJson(const QJsonObject &json);
};

// An approved drug warehouse.
struct WarehouseSummary
{
    qint64 id = 0;
    QString nameAr;
    std::optional<QString> governorateNameAr;
    std::optional<QString> address;
    qint64 availableProductsCount = 0;
    qint64 availableUnitsCount = 0;
    qint64 lowestPriceIqd = 0;

    // The governorate and the address that are not blank, trimmed, joined
    // with " • "; "العراق" when neither is.
    QString locationLabel() const;

    static WarehouseSummary fromJson(const QJsonObject &json);
};

} // namespace korvi::models
