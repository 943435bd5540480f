/*
 * Follows a sale from inventory JSON to cart lines, then to totals, sale items and the JSON of a
 * held invoice. Cart operations return a cart and leave the one they are called on unchanged, so
 * the tests chain calls and keep the older cart for comparison. A refused operation hands back the
 * same cart, which isSameCart() detects; a successful one gives a new cart even if its figures are
 * equal. Stock is counted in base units and shared by the lines of one item, so what one line may
 * hold depends on the others. The tests share only the helpers below and no state.
 */
#include "app/models/json_readers.h"
#include "app/models/checked_arithmetic.h"
#include "app/pos/desktop_pos_cart.h"
#include "app/pos/desktop_pos_draft.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <chrono>
#include <limits>

namespace {

// Stops the whole run on malformed JSON. Otherwise a typing error in a test would be read as an
// empty object, and the lenient readers would quietly fill in defaults.
QJsonObject objectOf(const QByteArray &json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject())
        qFatal("bad test JSON: %s", json.constData());
    return document.object();
}

// An inventory record as the management client returns it: tablets as the
// base unit (id 1), strips of 10 (id 2) and boxes of 30 (id 3).
QJsonObject panadol(qint64 stock, qint64 boxMinimum = 1, qint64 boxPrice = 9000)
{
    // Stock, box minimum and box price are overwritten below. The tablet and the strip keep the
    // figures given here and have no minimum of their own, which reads as 1.
    QJsonObject record = objectOf(R"({
        "id": 15, "product_name": "Panadol 500", "barcode": "6281000000017",
        "sale_price_iqd": 350, "default_sale_unit_id": 1,
        "sale_units": [
            {"product_unit_id": 1, "unit_code": "tablet", "name_ar": "حبة", "factor_to_base": 1,
             "unit_price_iqd": 350, "is_base": true},
            {"product_unit_id": 2, "unit_code": "strip", "name_ar": "شريط", "factor_to_base": 10,
             "unit_price_iqd": 3000},
            {"product_unit_id": 3, "unit_code": "box", "name_ar": "علبة", "factor_to_base": 30,
             "unit_price_iqd": 9000}
        ]})");
    record.insert(QStringLiteral("stock_quantity"), stock);
    // toArray() and toObject() return copies, so the changed unit has to be put back into the
    // array and the array back into the record. Index 2 is the box and depends on the order in the
    // text above.
    QJsonArray units = record.value(QLatin1String("sale_units")).toArray();
    QJsonObject boxUnit = units.at(2).toObject();
    boxUnit.insert(QStringLiteral("minimum_order_quantity"), boxMinimum);
    boxUnit.insert(QStringLiteral("unit_price_iqd"), boxPrice);
    units.replace(2, boxUnit);
    record.insert(QStringLiteral("sale_units"), units);
    return record;
}

// These are the product_unit_id values used by panadol(). A line's key joins item and unit, so a
// box of item 15 is "15:3".
constexpr qint64 tablet = 1;
constexpr qint64 strip = 2;
constexpr qint64 box = 3;

// A one-line cart of `quantity` units at `price` each.
DesktopPosCart cartOf(qint64 price, qint64 quantity = 1, qint64 discount = 0,
                      std::optional<qint64> paid = std::nullopt)
{
    // The cart is put together from its fields and not through addInventory(), so a discount or
    // payment that is out of range reaches it untouched.
    KorviProductUnit::Fields unit;
    unit.unitPriceIqd = price;
    DesktopPosCart::Fields fields;
    fields.lines = {DesktopPosLine({.inventoryId = 1,
                                    .productName = QStringLiteral("مادة"),
                                    .barcode = {},
                                    .stockQuantity = 1'000'000,
                                    .quantity = quantity,
                                    .unit = KorviProductUnit(unit),
                                    .saleUnits = {}})};
    fields.discountIqd = discount;
    fields.paidIqd = paid;
    return DesktopPosCart(fields);
}

} // namespace

// The invoice: lines built from inventory records within the stock left,
// the figures in whole dinars, the sale items and the held-invoice JSON.
class TestPosCart final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aRecordWithoutUnitsSellsInTheBaseUnit()
    {
        const QJsonObject record =
            objectOf(R"({"id": 9, "name_ar": "شراب سعال", "sale_price_iqd": 4250, "stock_quantity": 7})");
        // Unit id 0 asks for the unit that has no server id, which gives the key "9:0".
        const DesktopPosCart cart = DesktopPosCart().addInventory(record, 0);
        QCOMPARE(cart.lines().size(), 1);
        const DesktopPosLine &line = cart.lines().first();
        QCOMPARE(line.key(), QStringLiteral("9:0"));
        QCOMPARE(line.productName(), QStringLiteral("شراب سعال"));
        // The record names no unit, so the name and the code are the built-in ones, while the
        // price is the item's own.
        QCOMPARE(line.unit().nameAr(), QStringLiteral("وحدة أساسية"));
        QCOMPARE(line.unit().code(), QStringLiteral("base"));
        QCOMPARE(line.unit().unitPriceIqd(), qint64(4250));
        QCOMPARE(line.quantity(), qint64(1));
        QCOMPARE(line.maxQuantity(), qint64(7));
        // The built-in unit is also offered in the list of sale units, so the list is not empty.
        QCOMPARE(line.saleUnits().size(), 1);
    }

    void fromInventoryChoosesTheDefaultUnit_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("unitName");
        QTest::addColumn<qint64>("quantity");
        QTest::addColumn<QString>("productName");
        // The default id wins over the base flag of unit 4. The line starts at the unit's minimum
        // of 2, and a record without a name gets the general product name.
        QTest::newRow("default id") << QByteArray(R"({"id": 1, "default_sale_unit_id": 5, "sale_units": [
                   {"id": 4, "name_ar": "حبة", "is_base": true}, {"id": 5, "name_ar": "شريط", "factor_to_base": 10,
                    "minimum_order_quantity": 2}]})")
                                    << QStringLiteral("شريط") << qint64(2) << QStringLiteral("مادة دوائية");
        // Id 77 matches no unit, so the base unit is taken although it stands second. The flag may
        // be the number 1 as well as true.
        QTest::newRow("else the base unit")
            << QByteArray(R"({"id": 1, "name": "x", "default_sale_unit_id": 77, "sale_units": [
                   {"id": 5, "name_ar": "شريط", "factor_to_base": 10}, {"id": 4, "name_ar": "حبة", "is_base": 1}]})")
            << QStringLiteral("حبة") << qint64(1) << QStringLiteral("x");
        // With neither a default nor a base unit, the factor decides and not the position: the box
        // of 30 is chosen over the strip of 10 listed before it.
        QTest::newRow("else the first (largest)")
            << QByteArray(R"({"id": 1, "product_name_snapshot": "y", "unit_prices": [
                   {"id": 5, "name_ar": "شريط", "factor_to_base": 10}, {"id": 6, "name_ar": "علبة", "factor_to_base": 30}]})")
            << QStringLiteral("علبة") << qint64(1) << QStringLiteral("y");
        // An explicit null counts as absent and must not hide the list in unit_prices.
        QTest::newRow("null sale units fall to unit prices")
            << QByteArray(
                   R"({"id": 1, "sale_units": null, "unit_prices": [{"id": 6, "name_ar": "علبة", "factor_to_base": 30}]})")
            << QStringLiteral("علبة") << qint64(1) << QStringLiteral("مادة دوائية");
    }

    void fromInventoryChoosesTheDefaultUnit()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, unitName);
        QFETCH(qint64, quantity);
        QFETCH(QString, productName);
        // None of these records carries a stock, and the line is built all the same. It is
        // addInventory() that refuses an item without stock.
        const DesktopPosLine line = DesktopPosLine::fromInventory(objectOf(json));
        QCOMPARE(line.unit().nameAr(), unitName);
        QCOMPARE(line.quantity(), quantity);
        QCOMPARE(line.productName(), productName);
    }

    void addingIsRefused_data()
    {
        QTest::addColumn<QJsonObject>("record");
        QTest::addColumn<qint64>("unitId");
        // Replaces id 15 with 0, which marks a record that belongs to no item.
        QJsonObject noId = panadol(100);
        noId.insert(QStringLiteral("id"), 0);
        QTest::newRow("no stock") << panadol(0) << tablet;
        QTest::newRow("negative stock") << panadol(-4) << tablet;
        QTest::newRow("no item id") << noId << tablet;
        QTest::newRow("unknown unit") << panadol(100) << qint64(42);
        // 25 / 30 leaves no whole box.
        QTest::newRow("box of 30 from 25 tablets") << panadol(25) << box;
        // 45 / 30 gives one box, which is below the minimum of 2. Stock that covers one unit is
        // not enough if the minimum cannot be met.
        QTest::newRow("box of 30, minimum 2, from 45 tablets") << panadol(45, 2) << box;
        // Values no server means: a stock beyond the 64-bit range is no
        // stock, and an item priced below 0 is never sold.
        QJsonObject endlessStock = panadol(0);
        endlessStock.insert(QStringLiteral("stock_quantity"), 1e300);
        QTest::newRow("stock 1e300") << endlessStock << tablet;
        QJsonObject endlessText = panadol(0);
        // The same number as text goes in as a string, and it must be turned down just as the
        // number is.
        endlessText.insert(QStringLiteral("stock_quantity"), QStringLiteral("1e300"));
        QTest::newRow("stock text 1e300") << endlessText << tablet;
        QJsonObject negative = objectOf(R"({"id": 9, "sale_price_iqd": -500, "stock_quantity": 7})");
        QTest::newRow("negative price") << negative << qint64(0);
        negative.insert(QStringLiteral("sale_price_iqd"), QStringLiteral(" -1 "));
        QTest::newRow("negative price text") << negative << qint64(0);
        // The strip has its own price of 3,000, yet the item's negative price still blocks the
        // sale.
        QJsonObject negativeUnit = panadol(100);
        negativeUnit.insert(QStringLiteral("sale_price_iqd"), -350);
        QTest::newRow("negative item price, priced unit") << negativeUnit << strip;
    }

    void addingIsRefused()
    {
        QFETCH(QJsonObject, record);
        QFETCH(qint64, unitId);
        const DesktopPosCart cart;
        // A refusal raises no error; getting the same cart back is the only sign of it.
        QVERIFY(cart.addInventory(record, unitId).isSameCart(cart));
    }

    void otherUnitsOfTheItemTakeTheirShare()
    {
        // Two strips (20 tablets) of 35: 15 tablets are left.
        DesktopPosCart cart = DesktopPosCart().addInventory(panadol(35), strip);
        // 35 / 10 allows three strips, so the second one fits.
        cart = cart.addInventory(panadol(35), strip);
        QCOMPARE(cart.lines().first().quantity(), qint64(2));

        // The strips hold 20 of the 35 tablets, and the 15 left do not fill a box of 30.
        QVERIFY(cart.addInventory(panadol(35), box).isSameCart(cart));

        const DesktopPosCart withTablet = cart.addInventory(panadol(35), tablet);
        QVERIFY(!withTablet.isSameCart(cart));
        QCOMPARE(withTablet.lines().size(), 2);
        const DesktopPosLine &tablets = withTablet.lines().at(1);
        QCOMPARE(tablets.key(), QStringLiteral("15:1"));
        // The line named by the key is left out of the sum: 2 strips of 10 count as 20, and the
        // tablet line's own 1 does not.
        QCOMPARE(withTablet.usedBaseQuantityFor(15, tablets.key()), qint64(20));
        QCOMPARE(withTablet.maxQuantityFor(tablets), qint64(15));
        // The line's own maximum ignores the strips.
        QCOMPARE(tablets.maxQuantity(), qint64(35));
    }

    void addingAgainRaisesTheLineAndRefreshesIt()
    {
        // 90 / 30 allows three boxes. Item and unit are the same in each call below, so the
        // existing line is raised and no second line appears.
        DesktopPosCart cart = DesktopPosCart().addInventory(panadol(90), box);
        cart = cart.addInventory(panadol(90), box);
        QCOMPARE(cart.lines().size(), 1);
        QCOMPARE(cart.lines().first().quantity(), qint64(2));

        // Fresh stock and price, one box more (3 of 3 available).
        const DesktopPosCart third = cart.addInventory(panadol(95, 1, 9500), box);
        // 95 / 30 is still 3, so the third box fits. The new stock and price replace the ones the
        // line was created with.
        QCOMPARE(third.lines().first().quantity(), qint64(3));
        QCOMPARE(third.lines().first().stockQuantity(), qint64(95));
        QCOMPARE(third.lines().first().unit().unitPriceIqd(), qint64(9500));

        // At the units available the quantity stays; stock and price still
        // refresh, in a new cart.
        const DesktopPosCart capped = third.addInventory(panadol(91, 1, 9900), box);
        // 91 / 30 is 3 and the line already holds 3. Not being able to raise the quantity is no
        // refusal here, because the refreshed figures have to be kept.
        QVERIFY(!capped.isSameCart(third));
        QCOMPARE(capped.lines().first().quantity(), qint64(3));
        QCOMPARE(capped.lines().first().stockQuantity(), qint64(91));
        QCOMPARE(capped.lines().first().unit().unitPriceIqd(), qint64(9900));

        // A fresh price below 1 leaves the line's price.
        const DesktopPosCart unpriced = capped.addInventory(panadol(91, 1, 0), box);
        // A price of 0 in the record must not turn a priced line into a free one, so 9,900 stays.
        QCOMPARE(unpriced.lines().first().unit().unitPriceIqd(), qint64(9900));
    }

    void updateQuantityStaysWithinBounds_data()
    {
        QTest::addColumn<qint64>("stock");
        QTest::addColumn<qint64>("unitId");
        QTest::addColumn<qint64>("requested");
        QTest::addColumn<qint64>("expected");
        // 100 / 10 allows ten strips and the minimum is 1, so 0 is raised to 1. Taking a line out
        // is the job of remove().
        QTest::newRow("zero gives the minimum") << qint64(100) << strip << qint64(0) << qint64(1);
        QTest::newRow("negative gives the minimum") << qint64(100) << strip << qint64(-9) << qint64(1);
        // 125 / 10 gives 12 whole strips; the 5 tablets over cannot be sold as a strip.
        QTest::newRow("10,000 with 12 left gives 12") << qint64(125) << strip << qint64(10000) << qint64(12);
        QTest::newRow("within") << qint64(125) << strip << qint64(7) << qint64(7);
    }

    void updateQuantityStaysWithinBounds()
    {
        QFETCH(qint64, stock);
        QFETCH(qint64, unitId);
        QFETCH(qint64, requested);
        QFETCH(qint64, expected);
        const DesktopPosCart cart = DesktopPosCart().addInventory(panadol(stock), unitId);
        const DesktopPosCart updated = cart.updateQuantity(15, requested, unitId);
        // A new cart is expected even where the figures do not change: in the first two rows the
        // line starts at 1 and ends at 1. isSameCart() therefore tests identity, not equal
        // content.
        QVERIFY(!updated.isSameCart(cart));
        QCOMPARE(updated.lines().first().quantity(), expected);
    }

    void updateQuantityKeepsALineWithTooLittleStockLeft()
    {
        // 3 boxes (90 tablets) then 5 tablets; the stock is then read as 92:
        // only 2 tablets are left for the tablet line.
        DesktopPosCart cart = DesktopPosCart().addInventory(panadol(95, 3), box);
        // The box line starts at its minimum of 3 and holds 90 of 95 tablets, so the tablet line
        // can grow to 5 at most.
        cart = cart.addInventory(panadol(95, 3), tablet);
        cart = cart.updateQuantity(15, 5, tablet);
        QCOMPARE(cart.lines().at(1).quantity(), qint64(5));
        cart = cart.addInventory(panadol(92, 3), tablet);
        // Adding again can also lower a quantity: with 90 of 92 tablets in boxes, the line is cut
        // from 5 to 2 and not raised to 6.
        QCOMPARE(cart.lines().at(1).quantity(), qint64(2));
        // The box line, minimum 3, now has 92 - 2 = 90 tablets: 3 boxes.
        QCOMPARE(cart.maxQuantityFor(cart.lines().first()), qint64(3));
        cart = cart.updateQuantity(15, 2, tablet);
        // The three boxes alone stand for 90 tablets while the stock is now read as 60, so the
        // cart holds more than there is before the box line is touched.
        cart = cart.addInventory(panadol(60, 3), tablet);
        // 60 tablets less the 3 tablets left for the other: a box line of
        // minimum 3 cannot be served and keeps its quantity.
        const DesktopPosCart kept = cart.updateQuantity(15, 1, box);
        // Even all 60 tablets would fill only two boxes, fewer than the minimum of 3. No quantity
        // lies between the minimum and the maximum, so the line is left alone and not clamped.
        QCOMPARE(kept.lines().first().quantity(), qint64(3));
        // The line stands at its minimum of 3, so the minus button stays off as well.
        QVERIFY(!kept.canDecreaseQuantity(QStringLiteral("15:3")));
    }

    void stepperFollowsWhatTheCartAllows_data()
    {
        QTest::addColumn<qint64>("stock");
        QTest::addColumn<qint64>("boxMinimum");
        QTest::addColumn<qint64>("quantity");
        QTest::addColumn<bool>("canIncrease");
        QTest::addColumn<bool>("canDecrease");
        // 90 / 30 gives a maximum of 3, and the minimum is 1.
        QTest::newRow("one of three") << qint64(90) << qint64(1) << qint64(1) << true << false;
        QTest::newRow("two of three") << qint64(90) << qint64(1) << qint64(2) << true << true;
        QTest::newRow("all three") << qint64(90) << qint64(1) << qint64(3) << false << true;
        // 150 / 30 gives a maximum of 5, so only the minimum of 2 limits these two rows.
        QTest::newRow("at the minimum of 2") << qint64(150) << qint64(2) << qint64(2) << true << false;
        QTest::newRow("above the minimum of 2") << qint64(150) << qint64(2) << qint64(3) << true << true;
    }

    void stepperFollowsWhatTheCartAllows()
    {
        QFETCH(qint64, stock);
        QFETCH(qint64, boxMinimum);
        QFETCH(qint64, quantity);
        QFETCH(bool, canIncrease);
        QFETCH(bool, canDecrease);
        const DesktopPosCart cart =
            DesktopPosCart().addInventory(panadol(stock, boxMinimum), box).updateQuantity(15, quantity, box);
        // Makes sure the requested quantity was not clamped; otherwise the answers below would
        // belong to another row's case.
        QCOMPARE(cart.lines().first().quantity(), quantity);
        QCOMPARE(cart.canIncreaseQuantity(QStringLiteral("15:3")), canIncrease);
        QCOMPARE(cart.canDecreaseQuantity(QStringLiteral("15:3")), canDecrease);
        // A key that matches no line answers false and does not fail.
        QVERIFY(!cart.canIncreaseQuantity(QStringLiteral("15:99")));
    }

    void updatePriceBounds_data()
    {
        QTest::addColumn<qint64>("price");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("negative") << qint64(-5) << qint64(0);
        QTest::newRow("zero") << qint64(0) << qint64(0);
        QTest::newRow("ordinary") << qint64(1250) << qint64(1250);
        // The price is cut to the ceiling of 999,999,999,999 and not refused, just as a negative
        // price is raised to 0.
        QTest::newRow("ten to the 13th") << qint64(10'000'000'000'000) << qint64(999'999'999'999);
    }

    void updatePriceBounds()
    {
        QFETCH(qint64, price);
        QFETCH(qint64, expected);
        const DesktopPosCart cart =
            DesktopPosCart().addInventory(panadol(10), tablet).updatePrice(15, price, tablet);
        QCOMPARE(cart.lines().first().unit().unitPriceIqd(), expected);
    }

    void operationsThatWouldOverflowLeaveTheCart()
    {
        constexpr qint64 highestPrice = DesktopPosCart::maxAmountIqd;
        // The most tablets at the highest price whose total still fits.
        constexpr qint64 fitting = std::numeric_limits<qint64>::max() / highestPrice;
        // The largest possible stock keeps the stock limit out of the way, so that only the total
        // can stop an operation.
        const QJsonObject record = panadol(std::numeric_limits<qint64>::max());
        DesktopPosCart cart =
            DesktopPosCart().addInventory(record, tablet).updatePrice(15, highestPrice, tablet);
        cart = cart.updateQuantity(15, fitting, tablet);
        // This quantity lies far above the 999,999 allowed when a held line is read;
        // updateQuantity() is bound by stock and total, not by that ceiling.
        QCOMPARE(cart.lines().first().quantity(), fitting);
        QCOMPARE(cart.subtotalIqd(), fitting * highestPrice);

        // One tablet more would pass the 64-bit range: refused, and the plus
        // button says so.
        QVERIFY(cart.updateQuantity(15, fitting + 1, tablet).isSameCart(cart));
        QVERIFY(!cart.canIncreaseQuantity(QStringLiteral("15:1")));
        QVERIFY(cart.canDecreaseQuantity(QStringLiteral("15:1")));

        // A strip at its own price still fits; raised to the highest price
        // the sum would not.
        const DesktopPosCart withStrip = cart.addInventory(record, strip);
        QCOMPARE(withStrip.lines().size(), 2);
        QVERIFY(withStrip.updatePrice(15, highestPrice, strip).isSameCart(withStrip));
        QVERIFY(withStrip.tryTotals().has_value());
    }

    void figuresOfADamagedHeldCartFailSafely()
    {
        // A held line priced beyond any real price: 999,999 of it overflows.
        const DesktopPosCart cart = DesktopPosCart::fromJson(objectOf(R"({"lines": [
            {"inventory_id": 3, "quantity": 999999, "unit_price_iqd": 9000000000000000000}]})"));
        QCOMPARE(cart.lines().size(), 1);
        // tryTotals() reports the overflow as an empty result, while the single figures throw.
        // Code that may meet a damaged cart needs the first form.
        QVERIFY(!cart.tryTotals());
        QVERIFY_THROWS_EXCEPTION(KorviNumericOverflow, (void)cart.subtotalIqd());
        // Removing the line is always possible.
        QVERIFY(cart.remove(3, 0).isEmpty());
        QCOMPARE(cart.remove(3, 0).tryTotals()->totalIqd, qint64(0));
    }

    void totals_data()
    {
        QTest::addColumn<qint64>("subtotal");
        QTest::addColumn<qint64>("discount");
        // Empty means that no payment was entered, which is kept apart from an entered payment of
        // 0.
        QTest::addColumn<std::optional<qint64>>("paid");
        QTest::addColumn<qint64>("normalized");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("change");
        QTest::addColumn<qint64>("remaining");
        QTest::addColumn<QString>("statusLabel");
        QTest::addColumn<QString>("statusValue");
        using P = std::optional<qint64>;
        // The discount is cut to the subtotal, so the total is 0 and not -2,000, and a payment of
        // 0 already completes the sale.
        QTest::newRow("discount above subtotal")
            << qint64(5000) << qint64(7000) << P(0) << qint64(5000) << qint64(0) << qint64(0) << qint64(0)
            << QStringLiteral("الحالة") << QStringLiteral("مكتملة");
        // A negative discount counts as 0 and cannot raise the total to 5,300.
        QTest::newRow("negative discount")
            << qint64(5000) << qint64(-300) << P(5000) << qint64(0) << qint64(5000) << qint64(0) << qint64(0)
            << QStringLiteral("الحالة") << QStringLiteral("مكتملة");
        QTest::newRow("paid 12,500 of 10,000")
            << qint64(10000) << qint64(0) << P(12500) << qint64(0) << qint64(10000) << qint64(2500)
            << qint64(0) << QStringLiteral("الباقي") << QStringLiteral("2,500 د.ع");
        QTest::newRow("paid 4,000 of 10,000")
            << qint64(10000) << qint64(0) << P(4000) << qint64(0) << qint64(10000) << qint64(0)
            << qint64(6000) << QStringLiteral("المتبقي") << QStringLiteral("6,000 د.ع");
        QTest::newRow("nothing paid")
            << qint64(10000) << qint64(0) << P() << qint64(0) << qint64(10000) << qint64(0) << qint64(10000)
            << QStringLiteral("المتبقي") << QStringLiteral("10,000 د.ع");
        // A negative payment counts as 0, so 10,000 remains and not 10,050.
        QTest::newRow("negative paid")
            << qint64(10000) << qint64(0) << P(-50) << qint64(0) << qint64(10000) << qint64(0)
            << qint64(10000) << QStringLiteral("المتبقي") << QStringLiteral("10,000 د.ع");
        // The payment is first cut to 999,999,999,999. Less the total of 7,500, that leaves
        // 999,999,992,499 in change.
        QTest::newRow("paid beyond the ceiling")
            << qint64(10000) << qint64(2500) << P(std::numeric_limits<qint64>::max()) << qint64(2500)
            << qint64(7500) << qint64(999'999'992'499) << qint64(0) << QStringLiteral("الباقي")
            << QStringLiteral("999,999,992,499 د.ع");
    }

    void totals()
    {
        QFETCH(qint64, subtotal);
        QFETCH(qint64, discount);
        QFETCH(std::optional<qint64>, paid);
        QFETCH(qint64, normalized);
        QFETCH(qint64, total);
        QFETCH(qint64, change);
        QFETCH(qint64, remaining);
        QFETCH(QString, statusLabel);
        QFETCH(QString, statusValue);
        // With a quantity of 1 the unit price is also the subtotal.
        const DesktopPosCart cart = cartOf(subtotal, 1, discount, paid);
        QCOMPARE(cart.subtotalIqd(), subtotal);
        QCOMPARE(cart.normalizedDiscountIqd(), normalized);
        QCOMPARE(cart.totalIqd(), total);
        QCOMPARE(cart.changeIqd(), change);
        QCOMPARE(cart.remainingIqd(), remaining);
        // A sale owes change or awaits payment, never both.
        QVERIFY(cart.changeIqd() == 0 || cart.remainingIqd() == 0);
        // The combined figures must agree with the single getters, as callers may use either.
        const DesktopPosTotals all = cart.totals();
        QCOMPARE(all.totalIqd, total);
        QCOMPARE(all.changeIqd, change);
        QCOMPARE(all.remainingIqd, remaining);
        QCOMPARE(cart.paymentStatus().label, statusLabel);
        QCOMPARE(cart.paymentStatus().value, statusValue);
    }

    void itemsCountSumsQuantitiesInTheirOwnUnits()
    {
        DesktopPosCart cart = DesktopPosCart().addInventory(panadol(200), box).updateQuantity(15, 2, box);
        cart = cart.addInventory(panadol(200), strip).updateQuantity(15, 3, strip);
        // 2 boxes and 3 strips count as 5, although they stand for 90 tablets. The two lines
        // together stay within the stock of 200.
        QCOMPARE(cart.itemsCount(), qint64(5));
        QCOMPARE(cart.subtotalIqd(), qint64(2 * 9000 + 3 * 3000));
    }

    void saleItemsCarryTheUnitSnapshot()
    {
        const DesktopPosCart cart =
            DesktopPosCart().addInventory(panadol(200), strip).updateQuantity(15, 4, strip);
        const QList<QJsonObject> items = cart.toSaleItems();
        QCOMPARE(items.size(), 1);
        // base_quantity is 4 strips of 10, so 40 tablets, while both other quantities stay in
        // strips. The whole object is compared, so an extra field would fail the test as well as a
        // missing one.
        const QJsonObject expected = objectOf(R"({
            "inventory_item_id": 15, "quantity": 4, "entered_quantity": 4, "base_quantity": 40,
            "unit_price_iqd": 3000, "product_unit_id": 2, "unit_code_snapshot": "strip",
            "unit_name_snapshot": "شريط", "factor_to_base_snapshot": 10, "minimum_order_quantity": 1})");
        QCOMPARE(items.first(), expected);

        // A unit without a server id sends no product_unit_id.
        const QJsonObject bare =
            DesktopPosCart()
                .addInventory(objectOf(R"({"id": 4, "sale_price_iqd": 100, "stock_quantity": 3})"), 0)
                .toSaleItems()
                .first();
        QVERIFY(!bare.contains(QLatin1String("product_unit_id")));
        QCOMPARE(bare.value(QLatin1String("unit_code_snapshot")).toString(), QStringLiteral("base"));
    }

    void heldCartRoundTrip()
    {
        DesktopPosCart cart = DesktopPosCart().addInventory(panadol(200), box).updateQuantity(15, 2, box);
        // The strip is repriced from 3,000 to 2,750, so the held invoice must bring back the price
        // agreed in the cart and not the one in the inventory.
        cart = cart.addInventory(panadol(200), strip).updatePrice(15, 2750, strip);
        // Credit with a payment of 0 differs from the defaults on purpose. If 0 were written or
        // read as nothing, the comparison below would fail.
        cart = cart.copyWith({.discountIqd = 9000,
                              .paymentMethod = DesktopPosCart::creditMethod(),
                              .paidIqd = 0,
                              .customerName = QStringLiteral("أبو علي"),
                              .customerPhone = QStringLiteral("07701234567"),
                              .notes = QStringLiteral("يستلم غداً")});
        const QJsonObject written = cart.toJson();
        // Through text, as the held-invoice store keeps it.
        const QJsonObject reread = QJsonDocument::fromJson(QJsonDocument(written).toJson()).object();
        const DesktopPosCart back = DesktopPosCart::fromJson(reread);
        // Equality here is by content, since the cart read back is a different object.
        QCOMPARE(back, cart);
        QCOMPARE(back.paidIqd(), std::optional<qint64>(0));

        const DesktopPosCart unpaid = DesktopPosCart::fromJson(DesktopPosCart().toJson());
        // No payment is written as an explicit null and reads back as empty.
        QCOMPARE(DesktopPosCart().toJson().value(QLatin1String("paid_iqd")), QJsonValue(QJsonValue::Null));
        QCOMPARE(unpaid.paidIqd(), std::optional<qint64>());
        QCOMPARE(unpaid.paymentMethod(), QStringLiteral("cash"));
    }

    void heldLinesAreReadLeniently_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<qint64>("quantity");
        QTest::addColumn<qint64>("price");
        // The unit's minimum of 3 replaces a quantity of 0.
        QTest::newRow("quantity 0 gets the minimum")
            << QByteArray(
                   R"({"inventory_id": 1, "quantity": 0, "product_unit": {"minimum_order_quantity": 3}})")
            << qint64(3) << qint64(0);
        QTest::newRow("quantity 5,000,000 gets 999,999")
            << QByteArray(R"({"inventory_id": 1, "quantity": 5000000})") << qint64(999999) << qint64(0);
        // Digits after the point are dropped and not rounded, so 2500.9 gives 2500. Spaces around
        // the text are allowed.
        QTest::newRow("decimal texts truncate")
            << QByteArray(R"({"inventory_id": 1, "quantity": "12.7", "unit_price_iqd": " 2500.9 "})")
            << qint64(12) << qint64(2500);
        // Such numbers are not pulled to the nearest limit: the quantity falls to the minimum of 1
        // and not to the ceiling of 999,999.
        QTest::newRow("numbers beyond the 64-bit range read as none")
            << QByteArray(R"({"inventory_id": 1, "quantity": 1e300, "unit_price_iqd": "-1e300"})")
            << qint64(1) << qint64(0);
        // The line and its unit can each carry a price. The one inside product_unit takes
        // precedence.
        QTest::newRow("the unit's own price wins")
            << QByteArray(
                   R"({"inventory_id": 1, "unit_price_iqd": 10, "product_unit": {"unit_price_iqd": 20}})")
            << qint64(1) << qint64(20);
        // Here the minimum of 2,000,000 exceeds the ceiling of 999,999, so the minimum must have
        // the last word over the ceiling.
        QTest::newRow("a minimum above the ceiling stands")
            << QByteArray(
                   R"({"inventory_id": 1, "quantity": 4, "product_unit": {"minimum_order_quantity": 2000000}})")
            << qint64(2000000) << qint64(0);
    }

    void heldLinesAreReadLeniently()
    {
        QFETCH(QByteArray, json);
        QFETCH(qint64, quantity);
        QFETCH(qint64, price);
        // None of these lines carries a stock, and the quantity is not reduced for that: held
        // quantities are limited against stock later, not while reading.
        const DesktopPosLine line = DesktopPosLine::fromJson(objectOf(json));
        QCOMPARE(line.quantity(), quantity);
        QCOMPARE(line.unit().unitPriceIqd(), price);
    }

    void heldCartDropsLinesWithoutAnItem()
    {
        // Of the four entries only the second survives: its id comes under the other field name
        // and as text. Ids of 0 or below and an entry that is no object are skipped without
        // failing the rest.
        const DesktopPosCart cart = DesktopPosCart::fromJson(objectOf(
            R"({"lines": [{"inventory_id": 0}, {"inventory_item_id": "7"}, 5, {"inventory_id": -2}],
                "payment_method": "  ", "discount_iqd": "9000"})"));
        QCOMPARE(cart.lines().size(), 1);
        QCOMPARE(cart.lines().first().inventoryId(), qint64(7));
        QCOMPARE(cart.paymentMethod(), QStringLiteral("cash"));
        // This is the discount as entered. The line has no price, so the normalized discount would
        // be 0.
        QCOMPARE(cart.discountIqd(), qint64(9000));
    }

    void aUnitOrCartThatIsNotAMapFailsTheRead()
    {
        // Null or a missing field stands for a default, but a value of the wrong type throws. This
        // is stricter than the handling of a bad entry in the list of lines, which is just
        // dropped.
        QVERIFY_THROWS_EXCEPTION(korvi::json::FormatError,
                                 DesktopPosLine::fromJson(objectOf(R"({"product_unit": [1]})")));
        QVERIFY_THROWS_EXCEPTION(korvi::json::FormatError,
                                 DesktopPosDraft::fromJson(objectOf(R"({"cart": "x"})")));
        QCOMPARE(DesktopPosDraft::fromJson(objectOf(R"({"cart": null})")).cart().lines().size(), 0);
    }

    void draftRoundTrip()
    {
        // Built in local time and with milliseconds, so both the conversion to UTC and the
        // fraction of a second are put to the test.
        const QDateTime savedAt(QDate(2026, 3, 10), QTime(21, 15, 4, 250));
        const DesktopPosCart cart = DesktopPosCart().addInventory(panadol(50), strip);
        const DesktopPosDraft draft(QStringLiteral("pos-1741640104250000"), QStringLiteral("فاتورة 1"),
                                    savedAt, cart);
        const QJsonObject written = draft.toJson();
        // The time is converted before it is formatted, because the closing Z is plain text in the
        // pattern and does not convert anything.
        QCOMPARE(written.value(QLatin1String("saved_at")).toString(),
                 savedAt.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")));
        const DesktopPosDraft back = DesktopPosDraft::fromJson(written);
        QCOMPARE(back.id(), draft.id());
        QCOMPARE(back.title(), draft.title());
        // Compares the moment itself; the next check adds that it comes back as local time and not
        // as UTC.
        QCOMPARE(back.savedAt(), savedAt);
        QCOMPARE(back.savedAt().timeSpec(), Qt::LocalTime);
        QCOMPARE(back.cart(), cart);
    }

    void draftDefaults()
    {
        using namespace std::chrono;
        // A draft without an id gets the current time in microseconds. The clock is read before
        // and after the call, so the id must lie between the two readings.
        const qint64 before = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
        const QDateTime earliest = QDateTime::currentDateTime();
        const DesktopPosDraft draft =
            DesktopPosDraft::fromJson(objectOf(R"({"saved_at": "yesterday", "title": " "})"));
        const qint64 after = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
        // An unreadable date falls back to the current time. The millisecond of slack allows for
        // rounding between two ways of reading the clock.
        QVERIFY(draft.savedAt() >= earliest.addMSecs(-1));
        QVERIFY(draft.savedAt() <= QDateTime::currentDateTime());
        bool ok = false;
        const qint64 id = draft.id().toLongLong(&ok);
        QVERIFY(ok);
        QVERIFY(id >= before && id <= after);
        // A title of spaces counts as empty and gets the default title.
        QCOMPARE(draft.title(), QStringLiteral("فاتورة معلقة"));
        // An id stored as a number is kept as its text.
        QCOMPARE(DesktopPosDraft::fromJson(objectOf(R"({"id": 42})")).id(), QStringLiteral("42"));
    }
};

QTEST_GUILESS_MAIN(TestPosCart)
#include "tst_pos_cart.moc"
