// The checks a sale recorded without the server passes against the local
// copy of its items: units of sale, quantities, snapshots, prices and stock,
// with every product and sum in checked 64-bit arithmetic.
#include "app/offline/offline_sale_check.h"
#include "app/offline/offline_sync_exception.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using korvi::offline::OfflineSaleCheck;
using korvi::offline::OfflineSyncException;

namespace {

// Stops the whole test run on malformed JSON, so a typo in a fixture cannot reach the check and be
// mistaken for a refusal. Text that parses to an array instead of an object gives an empty object.
QJsonObject json(const QByteArray &text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad JSON in test: %s", text.constData());
    return document.object();
}

// A tablet item sold by the tablet (unit 11, factor 1, 250 IQD), the strip
// of 10 (unit 12, 2,400 IQD) and the box of 30 (unit 13, minimum 2).
QJsonObject tablets(qint64 stock = 100)
{
    // The three units are written differently on purpose: 12 uses "id", "code" and "name_ar" where
    // 11 uses "product_unit_id", "unit_code" and "unit_name", and 13 has neither price nor texts.
    // The rows of completedLines depend on these differences.
    QJsonObject item = json(R"({"id": 1, "sale_price_iqd": 250, "default_sale_unit_id": 11, "sale_units": [
        {"product_unit_id": 11, "factor_to_base": 1, "minimum_order_quantity": 1, "unit_price_iqd": 250,
         "unit_code": "base", "unit_name": "حبة"},
        {"id": 12, "factor_to_base": 10, "minimum_order_quantity": 1, "unit_price_iqd": 2400,
         "code": "strip", "name_ar": "شريط"},
        {"product_unit_id": 13, "factor_to_base": 30, "minimum_order_quantity": 2}]})");
    item.insert(QStringLiteral("stock_quantity"), stock);
    return item;
}

// A syrup without units of sale at 3,000 IQD.
QJsonObject syrup(qint64 stock = 5)
{
    QJsonObject item = json(R"({"id": 2, "sale_price_iqd": 3000})");
    item.insert(QStringLiteral("stock_quantity"), stock);
    return item;
}

// The hash key has to equal the "id" inside each item. Ids outside 1 and 2 are free for rows that
// need an item missing from the copy.
QHash<qint64, QJsonObject> shelf(qint64 tabletStock = 100, qint64 syrupStock = 5)
{
    return {{1, tablets(tabletStock)}, {2, syrup(syrupStock)}};
}

// The text must be a complete JSON array with its brackets, since it is pasted in as the value of
// "items".
QJsonObject sale(const QByteArray &lines)
{
    return json(R"({"items": )" + lines + "}");
}

} // namespace

// Qt Test runs each test slot once per row of the slot with the same name plus "_data", and once
// if there is none. Renaming one of a pair without the other breaks the link.
class TestPharmacyManagementSaleCheck final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each refusal carries the server's status and the exact sentence the
    // cashier sees; nothing of the sale is accepted.
    void refusals_data()
    {
        // Each row streams its values in this column order and with exactly these types, which is
        // why a plain 100 is written as qint64(100).
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<qint64>("stock");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("status");

        const QString unitInvalid = QStringLiteral("بيانات وحدة البيع غير صحيحة.");
        const QString lineOverflow = QStringLiteral("كمية أو قيمة البيع تتجاوز الحد العددي الآمن.");
        const QString totalOverflow = QStringLiteral("إجمالي البيع يتجاوز الحد العددي الآمن.");
        const QString stockShort = QStringLiteral("الكمية المحلية غير كافية لإتمام البيع.");
        const QString snapshot = QStringLiteral("لقطة وحدة البيع لا تطابق نسخة المخزون المحلية.");

        QTest::newRow("item made offline")
            << QByteArray(R"([{"inventory_item_id": -5, "quantity": 1}])") << qint64(100)
            << QStringLiteral("لا يمكن بيع مادة جديدة قبل مزامنتها.") << 409;
        // A missing id is refused like a negative one, before any lookup in the shelf, which would
        // answer 404.
        QTest::newRow("line without item") << QByteArray(R"([{"quantity": 1}])") << qint64(100)
                                           << QStringLiteral("لا يمكن بيع مادة جديدة قبل مزامنتها.") << 409;
        QTest::newRow("item not in the copy")
            << QByteArray(R"([{"inventory_item_id": 9, "quantity": 1}])") << qint64(100)
            << QStringLiteral("إحدى مواد البيع غير موجودة محلياً.") << 404;
        QTest::newRow("unknown unit")
            << QByteArray(R"([{"inventory_item_id": 1, "product_unit_id": 99,
                                                          "quantity": 1}])")
            << qint64(100) << QStringLiteral("الوحدة المختارة غير موجودة في نسخة المخزون المحلية.") << 422;
        QTest::newRow("no quantity") << QByteArray(R"([{"inventory_item_id": 1}])") << qint64(100)
                                     << unitInvalid << 422;
        QTest::newRow("negative quantity") << QByteArray(R"([{"inventory_item_id": 1, "quantity": -3}])")
                                           << qint64(100) << unitInvalid << 422;
        // Item 2 has no units of sale, so the factor comes from the line itself and has to be
        // checked there.
        QTest::newRow("zero factor") << QByteArray(R"([{"inventory_item_id": 2, "quantity": 1,
                                                       "factor_to_base": 0}])")
                                     << qint64(100) << unitInvalid << 422;
        // One box needs 30 of the 100 in stock, so only the minimum can refuse it. The 2 in the
        // message is the unit's own minimum.
        QTest::newRow("below the unit's minimum")
            << QByteArray(R"([{"inventory_item_id": 1, "product_unit_id": 13, "quantity": 1}])")
            << qint64(100) << QStringLiteral("الحد الأدنى للوحدة المختارة هو 2.") << 422;
        // Two strips of 10 make 20 base units, while the line claims 2.
        QTest::newRow("base quantity off")
            << QByteArray(R"([{"inventory_item_id": 1, "product_unit_id": 12, "quantity": 2,
                               "base_quantity": 2}])")
            << qint64(100) << QStringLiteral("كمية الأساس لا تطابق الوحدة والكمية المدخلة.") << 422;
        QTest::newRow("factor snapshot off")
            << QByteArray(R"([{"inventory_item_id": 1, "product_unit_id": 12, "quantity": 1,
                               "factor_to_base_snapshot": 12}])")
            << qint64(100) << snapshot << 422;
        // The quantity of 2 meets the unit's real minimum, so the refusal can come only from the
        // sent minimum of 1 differing from 2.
        QTest::newRow("minimum snapshot off")
            << QByteArray(R"([{"inventory_item_id": 1, "product_unit_id": 13, "quantity": 2,
                               "minimum_order_quantity": 1}])")
            << qint64(100) << snapshot << 422;
        // 2^62 × 4 is 2^64, which would wrap to 0 in unchecked 64-bit arithmetic and then look
        // like a line that needs no stock.
        QTest::newRow("quantity times factor overflows")
            << QByteArray(
                   R"([{"inventory_item_id": 2, "quantity": 4611686018427387904, "factor_to_base": 4}])")
            << qint64(100) << lineOverflow << 422;
        QTest::newRow("negative price") << QByteArray(R"([{"inventory_item_id": 2, "quantity": 1,
                                                          "unit_price_iqd": -1}])")
                                        << qint64(100) << lineOverflow << 422;
        // The need of 4 is well within the stock, but 4 × 2^62 wraps to 0 when unchecked, and the
        // line would be sold for nothing.
        QTest::newRow("quantity times price overflows")
            << QByteArray(
                   R"([{"inventory_item_id": 1, "quantity": 4, "unit_price_iqd": 4611686018427387904}])")
            << qint64(100) << lineOverflow << 422;
        // Each line's value fits 64 bits by itself and only their sum goes past the limit. The
        // first line alone is already above the server's ceiling, which has a different message,
        // so the ceiling must be compared after the lines are added up.
        QTest::newRow("subtotal overflows")
            << QByteArray(R"([{"inventory_item_id": 1, "quantity": 1, "unit_price_iqd": 9223372036854775807},
                              {"inventory_item_id": 2, "quantity": 1, "unit_price_iqd": 1}])")
            << qint64(100) << totalOverflow << 422;
        // The first line's price product, (2^63 - 1) × 3,000, would overflow too, with the line's
        // message. Expecting the total's message means the needs are added over the lines before
        // any line is priced, and before the stock is compared.
        QTest::newRow("need of one item overflows")
            << QByteArray(R"([{"inventory_item_id": 2, "quantity": 9223372036854775807},
                              {"inventory_item_id": 2, "quantity": 1}])")
            << qint64(100) << totalOverflow << 422;
        // 1,000 × 3,000,000 IQD fits 64 bits but not what the server stores:
        // queued, it could never be taken.
        QTest::newRow("subtotal past the server's ceiling")
            << QByteArray(R"([{"inventory_item_id": 2, "quantity": 1000, "unit_price_iqd": 3000000}])")
            << qint64(5000) << lineOverflow << 422;
        // One more than the stock; needsAndSubtotal covers the other side of this limit, where the
        // need equals the stock.
        QTest::newRow("more than the stock") << QByteArray(R"([{"inventory_item_id": 1, "quantity": 101}])")
                                             << qint64(100) << stockShort << 422;
        // Two lines of one item in different units count together: 5 strips
        // and 1 tablet need 51 of a stock of 50.
        QTest::newRow("units summed before the stock check")
            << QByteArray(R"([{"inventory_item_id": 1, "product_unit_id": 12, "quantity": 5},
                              {"inventory_item_id": 1, "quantity": 1}])")
            << qint64(50) << stockShort << 422;
        QTest::newRow("item without stock")
            << QByteArray(R"([{"inventory_item_id": 2, "quantity": 1}])") << qint64(0) << stockShort << 422;
    }

    void refusals()
    {
        QFETCH(QByteArray, lines);
        QFETCH(qint64, stock);
        QFETCH(QString, message);
        QFETCH(int, status);
        // The stock column is that of every item of the row.
        try {
            OfflineSaleCheck::check(sale(lines), shelf(stock, stock));
            // Without this an accepted sale would leave the try block quietly and the row would
            // pass.
            QFAIL("the sale was accepted");
        } catch (const OfflineSyncException &e) {
            // An exception of another type is not caught here and fails the test, so a row passes
            // only on a refusal made by the check itself.
            QCOMPARE(e.message(), message);
            QCOMPARE(e.httpStatus(), status);
        }
    }

    // A line is completed from the item's unit; a snapshot the device sent
    // wins over the unit's texts, and the item's price stands in for a unit
    // without one.
    void completedLines_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("expected");

        // The line names no unit, so default_sale_unit_id picks 11, whose factor 1 keeps the base
        // quantity at 3.
        QTest::newRow("default unit of the item")
            << QByteArray(R"({"inventory_item_id": 1, "quantity": 3})")
            << QByteArray(R"({"inventory_item_id": 1, "product_unit_id": 11, "quantity": 3,
                              "entered_quantity": 3, "base_quantity": 3, "unit_price_iqd": 250,
                              "factor_to_base_snapshot": 1, "minimum_order_quantity": 1,
                              "unit_code_snapshot": "base", "unit_name_snapshot": "حبة"})");
        // Only "entered_quantity" is sent; it fills "quantity" as well, and 2 strips × 10 give a
        // base quantity of 20.
        QTest::newRow("unit found by its id, texts from code and name_ar")
            << QByteArray(R"({"inventory_item_id": 1, "product_unit_id": 12, "entered_quantity": 2})")
            << QByteArray(R"({"inventory_item_id": 1, "product_unit_id": 12, "quantity": 2,
                              "entered_quantity": 2, "base_quantity": 20, "unit_price_iqd": 2400,
                              "factor_to_base_snapshot": 10, "minimum_order_quantity": 1,
                              "unit_code_snapshot": "strip", "unit_name_snapshot": "شريط"})");
        // The price is 250 × 30 = 7,500 for a box. The sent "unit_name" stays in the line and also
        // fills the name snapshot, while the missing code falls back to "base".
        QTest::newRow("unit without price: item price times factor, default texts")
            << QByteArray(R"({"inventory_item_id": 1, "product_unit_id": 13, "quantity": 2,
                              "unit_name": "كرتونة"})")
            << QByteArray(R"({"inventory_item_id": 1, "product_unit_id": 13, "quantity": 2,
                              "entered_quantity": 2, "base_quantity": 60, "unit_price_iqd": 7500,
                              "factor_to_base_snapshot": 30, "minimum_order_quantity": 2,
                              "unit_code_snapshot": "base", "unit_name": "كرتونة",
                              "unit_name_snapshot": "كرتونة"})");
        // The price of 2,000 differs from the unit's 2,400 and is kept, as are the texts. Factor,
        // minimum and base quantity are accepted because they agree with the unit.
        QTest::newRow("complete snapshot kept as sent")
            << QByteArray(R"({"inventory_item_id": 1, "product_unit_id": 12, "quantity": 1,
                              "entered_quantity": 1, "base_quantity": 10, "unit_price_iqd": 2000,
                              "factor_to_base_snapshot": 10, "minimum_order_quantity": 1,
                              "unit_code_snapshot": "S", "unit_name_snapshot": "ش"})")
            << QByteArray(R"({"inventory_item_id": 1, "product_unit_id": 12, "quantity": 1,
                              "entered_quantity": 1, "base_quantity": 10, "unit_price_iqd": 2000,
                              "factor_to_base_snapshot": 10, "minimum_order_quantity": 1,
                              "unit_code_snapshot": "S", "unit_name_snapshot": "ش"})");
        // The quantity is trimmed and rewritten as a number, but the item id stays the text that
        // was sent. Code that reads completed lines must therefore accept an id in either form.
        QTest::newRow("item without units, numbers as text")
            << QByteArray(R"({"inventory_item_id": "2", "quantity": " 2 "})")
            << QByteArray(R"({"inventory_item_id": "2", "quantity": 2, "entered_quantity": 2,
                              "base_quantity": 2, "unit_price_iqd": 3000, "factor_to_base_snapshot": 1,
                              "minimum_order_quantity": 1, "unit_code_snapshot": "base",
                              "unit_name_snapshot": "وحدة أساسية"})");
    }

    void completedLines()
    {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, expected);
        // The largest need among the rows is 60 base units, so a stock of 1,000 keeps the stock
        // check out of the way.
        const OfflineSaleCheck::Result result =
            OfflineSaleCheck::check(sale("[" + line + "]"), shelf(1000, 1000));
        QCOMPARE(result.lines.size(), 1);
        // The objects are compared whole: a key added to or dropped from the completed line fails
        // the row, while the order of keys does not matter.
        QCOMPARE(result.lines.first().toObject(), json(expected));
    }

    // The units of an item read from "unit_prices" when it has no "sale_units".
    void unitPricesStandInForSaleUnits()
    {
        // The unit's own "sale_price_iqd" must be used: 10 × 350 = 3,500. Falling back to the
        // item's price times the factor would give 10 × 400 = 4,000.
        QJsonObject item = json(R"({"id": 3, "stock_quantity": 40, "sale_price_iqd": 100, "unit_prices": [
            {"id": 31, "factor_to_base": 4, "sale_price_iqd": 350}]})");
        const auto result = OfflineSaleCheck::check(
            sale(R"([{"inventory_item_id": 3, "product_unit_id": 31, "quantity": 10}])"), {{3, item}});
        QCOMPARE(result.subtotal, qint64(3500));
        // Ten units of factor 4 need 40, exactly the stock. The extra parentheses keep the macro
        // from splitting its argument at the commas.
        QCOMPARE(result.needs, (QList<std::pair<qint64, qint64>>{{3, 40}}));
    }

    // Needs per item in the order first met, and the subtotal over every
    // line; selling exactly the stock is allowed.
    void needsAndSubtotal()
    {
        // Item 1 needs 3 × 10 + 4 = 34, all of its stock. The price of 0 is a real price and must
        // not be replaced by the unit's 250.
        const auto result = OfflineSaleCheck::check(sale(R"([{"inventory_item_id": 2, "quantity": 5},
                     {"inventory_item_id": 1, "product_unit_id": 12, "quantity": 3},
                     {"inventory_item_id": 1, "quantity": 4, "unit_price_iqd": 0}])"),
                                                    shelf(34, 5));
        QCOMPARE(result.needs, (QList<std::pair<qint64, qint64>>{{2, 5}, {1, 34}}));
        QCOMPARE(result.subtotal, qint64(5 * 3000 + 3 * 2400));
        // Ids are listed once each in the order first met, and the negative id of an item made
        // offline is left out. No quantities are needed for this call.
        QCOMPARE(OfflineSaleCheck::itemIdsOf(sale(R"([{"inventory_item_id": 2}, {"inventory_item_id": -1},
                                                       {"inventory_item_id": 1}, {"inventory_item_id": 2}])")),
                 (QList<qint64>{2, 1}));
    }

    // The server stores a subtotal up to 2^31 itself; one dinar more is refused.
    void subtotalUpToTheCeiling()
    {
        // 2 × 1,073,741,824 is exactly 2^31, so the comparison with the ceiling has to let the
        // equal value through.
        const auto result = OfflineSaleCheck::check(
            sale(R"([{"inventory_item_id": 2, "quantity": 2, "unit_price_iqd": 1073741824}])"), shelf(5, 5));
        QCOMPARE(result.subtotal, OfflineSaleCheck::quantityCeiling);
        // Both needs, 2 and 1, are within the stock of 5, so the extra dinar is what gets the sale
        // refused. Only the exception's type is checked here; the message is covered by a row of
        // refusals.
        QVERIFY_THROWS_EXCEPTION(
            OfflineSyncException,
            OfflineSaleCheck::check(
                sale(R"([{"inventory_item_id": 2, "quantity": 2, "unit_price_iqd": 1073741824},
                                             {"inventory_item_id": 1, "quantity": 1, "unit_price_iqd": 1}])"),
                shelf(5, 5)));
    }

    // An item the local copy marks as deactivated is not sold offline; an
    // item without the mark counts as active.
    void deactivatedItemRefused()
    {
        QHash<qint64, QJsonObject> items = shelf();
        // Only the second line's item is marked. The first line is valid and its item has no mark,
        // so the test also shows that one deactivated item refuses the whole sale.
        items[2].insert(QStringLiteral("is_active"), false);
        try {
            OfflineSaleCheck::check(sale(R"([{"inventory_item_id": 1, "quantity": 1},
                                             {"inventory_item_id": 2, "quantity": 1}])"),
                                    items);
            QFAIL("the sale was accepted");
        } catch (const OfflineSyncException &e) {
            QCOMPARE(e.message(), QStringLiteral("إحدى مواد البيع موقوفة ولا يمكن بيعها."));
            QCOMPARE(e.httpStatus(), 409);
        }
        // An explicit true has to behave like the missing mark, and the same sale line goes
        // through again.
        items[2].insert(QStringLiteral("is_active"), true);
        QCOMPARE(
            OfflineSaleCheck::check(sale(R"([{"inventory_item_id": 2, "quantity": 1}])"), items).subtotal,
            qint64(3000));
    }

    void clampsToTheCeiling_data()
    {
        QTest::addColumn<qint64>("value");
        QTest::addColumn<qint64>("clamped");
        QTest::newRow("negative") << qint64(-10) << qint64(0);
        QTest::newRow("inside") << qint64(77) << qint64(77);
        // The shifts need their parentheses, since a bare << would stream 31 into the row as
        // another value. Shifting a qint64 rather than an int keeps 2^31 in range.
        QTest::newRow("ceiling itself") << (qint64(1) << 31) << (qint64(1) << 31);
        QTest::newRow("above") << (qint64(1) << 40) << (qint64(1) << 31);
    }

    void clampsToTheCeiling()
    {
        QFETCH(qint64, value);
        QFETCH(qint64, clamped);
        // Values outside 0 to 2^31 are moved to the nearer end, not refused as in check().
        QCOMPARE(OfflineSaleCheck::clampQuantity(value), clamped);
    }
};

// Runs on a QCoreApplication, so no display is needed. The class is declared in a .cpp file with
// Q_OBJECT, so its moc output has to be included below, after the class.
QTEST_GUILESS_MAIN(TestPharmacyManagementSaleCheck)
#include "tst_pharmacy_management_sale_check.moc"
