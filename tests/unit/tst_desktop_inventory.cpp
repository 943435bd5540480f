/*
 * Checks the inventory view over lists of JSON items, from the lenient reading of a single field
 * up to the exported CSV. Most tests build items, pass them through viewOf() to a
 * DesktopInventoryView and look at its two results: the rows, which filter, search and sort shape,
 * and the metrics, which cover the whole load. A fixed clock stands behind the views, so expiry
 * dates can be given as day offsets from it. The export test goes furthest: it compares the
 * document byte for byte and then has it written below a temporary folder.
 */
#include "app/desktop/view_models/desktop_inventory.h"
#include "app/models/iso_time.h"
#include "app/services/desktop_inventory_export_service.h"
#include "platform/standard_folders.h"
#include "tests/unit/task_outcome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

namespace {

constexpr qint64 maxInt = std::numeric_limits<qint64>::max();

// 10:00 on 10 March 2025 in Baghdad, the zone these tests run in.
QDateTime now()
{
    // dayText() counts from the same day, so the two dates must be changed together. Literal dates
    // in the expiry rows lean on it as well.
    return QDateTime(QDate(2025, 3, 10), QTime(10, 0), QTimeZone("Asia/Baghdad"));
}

// The defaults are JSON null, not undefined, so a call that leaves out alert or expiry writes a
// null field. Only an explicit QJsonValue::Undefined leaves the key out, as the row without an
// alert level does.
QJsonObject item(const QString &name, const QJsonValue &stock, const QJsonValue &alert = QJsonValue(),
                 const QJsonValue &expiry = QJsonValue())
{
    QJsonObject record{{"product_name", name}, {"stock_quantity", stock}};
    if (!alert.isUndefined())
        record.insert("minimum_stock_quantity", alert);
    if (!expiry.isUndefined())
        record.insert("expiry_date", expiry);
    return record;
}

// Fixes the clock and puts the arguments in order of use, so a test names only what it varies;
// left alone, it gives all items by product name.
DesktopInventoryView viewOf(const QList<QJsonObject> &items,
                            DesktopInventoryFilter filter = DesktopInventoryFilter::all,
                            const QString &query = {},
                            DesktopInventorySort sort = DesktopInventorySort::productName)
{
    return DesktopInventoryView(filter, query, items, sort, now());
}

// Uses the display name, so an item without a name appears as "مادة" in the expected lists.
QStringList namesOf(const QList<QJsonObject> &rows)
{
    QStringList names;
    for (const QJsonObject &row : rows)
        names.append(inventoryProductName(row));
    return names;
}

// dayText(0) is the day of now(), and dayText(-1) is "2025-03-09".
QString dayText(int offset)
{
    return QDate(2025, 3, 10).addDays(offset).toString(Qt::ISODate);
}

} // namespace

// The inventory view over one loaded list: the readers of an item, the
// stock and expiry rules of the filters and counts, the search, the orders
// and their ties, and sums that would leave the 64-bit range.
class TestDesktopInventory final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Numbers lose their fraction towards zero, so -3.7 gives -3 and not -4. Text must be a whole
    // integer once trimmed. Everything else reads as 0, so the result cannot tell a bad value from
    // a real zero.
    void integersReadLeniently_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("integer") << QJsonValue(12) << qint64(12);
        QTest::newRow("fraction truncated") << QJsonValue(12.9) << qint64(12);
        QTest::newRow("negative fraction") << QJsonValue(-3.7) << qint64(-3);
        QTest::newRow("integer text") << QJsonValue("12") << qint64(12);
        QTest::newRow("text with blanks and sign") << QJsonValue(" -4 ") << qint64(-4);
        // Type decides here: the number 12.9 above is cut to 12, while text with a fraction is
        // refused as a whole and gives 0.
        QTest::newRow("text with a fraction") << QJsonValue("12.5") << qint64(0);
        // The 0x prefix switches to base 16: 1 × 16 + 15 = 31. sumsSaturate() uses this form for
        // its largest stock.
        QTest::newRow("hexadecimal") << QJsonValue("0x1F") << qint64(31);
        QTest::newRow("word") << QJsonValue("twelve") << qint64(0);
        QTest::newRow("true") << QJsonValue(true) << qint64(0);
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << qint64(0);
        QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << qint64(0);
        QTest::newRow("empty text") << QJsonValue("") << qint64(0);
        QTest::newRow("list") << QJsonValue(QJsonArray{1}) << qint64(0);
    }

    void integersReadLeniently()
    {
        QFETCH(QJsonValue, value);
        QFETCH(qint64, expected);
        QCOMPARE(inventoryInt(value), expected);
    }

    void datesReadTheirCalendarDay_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("expected");
        QTest::newRow("date") << "2025-03-01" << QDate(2025, 3, 1);
        // A time without a zone keeps the day as written; only "Z" or an offset brings UTC into
        // play.
        QTest::newRow("date and time") << "2025-03-01T10:00:00" << QDate(2025, 3, 1);
        QTest::newRow("date, space, time") << "2025-03-01 23:59:59.123456" << QDate(2025, 3, 1);
        QTest::newRow("compact") << "20250301" << QDate(2025, 3, 1);
        QTest::newRow("surrounding blanks") << "  2025-03-01 " << QDate(2025, 3, 1);
        // Brought to UTC first: 01:30 in Baghdad is still the 1st in UTC,
        // and 23:30 UTC stays the 1st although Baghdad is already on the 2nd.
        QTest::newRow("Z near midnight") << "2025-03-01T23:30:00Z" << QDate(2025, 3, 1);
        QTest::newRow("offset across midnight") << "2025-03-02T01:30:00+03:00" << QDate(2025, 3, 1);
        // 22:00 at -03:00 is 01:00 UTC on the 2nd, so the day moves forward here, where the row
        // above moves it back.
        QTest::newRow("negative offset") << "2025-03-01T22:00:00-03:00" << QDate(2025, 3, 2);
        // From here on QDate() stands for "no date". Impossible days are refused, not rolled over:
        // 30 February does not become 2 March.
        QTest::newRow("day first") << "01/03/2025" << QDate();
        QTest::newRow("month 13") << "2025-13-01" << QDate();
        QTest::newRow("30 February") << "2025-02-30" << QDate();
        QTest::newRow("compact 30 February") << "20250230" << QDate();
        QTest::newRow("hour 25") << "2025-03-01T25:00:00" << QDate();
        QTest::newRow("two-digit year") << "25-03-01" << QDate();
        QTest::newRow("blank") << "   " << QDate();
    }

    void datesReadTheirCalendarDay()
    {
        QFETCH(QString, text);
        QFETCH(QDate, expected);
        const std::optional<QDate> date = inventoryDate(QJsonValue(text));
        // A missing result is turned into the invalid QDate() of the table, so one comparison
        // serves readable and unreadable text alike.
        QCOMPARE(date.value_or(QDate()), expected);
        // The one ISO reader answers the same for the moment itself.
        QCOMPARE(korvi::time::parseIso8601(text).has_value(), expected.isValid());
    }

    void namesFallBack()
    {
        QCOMPARE(inventoryProductName({{"product_name", " بنادول "}, {"name_ar", "آخر"}}),
                 QStringLiteral("بنادول"));
        // A null product name counts as absent and lets name_ar through, unlike the blank one
        // further down.
        QCOMPARE(inventoryProductName({{"product_name", QJsonValue::Null}, {"name_ar", "أموكسيل"}}),
                 QStringLiteral("أموكسيل"));
        QCOMPARE(inventoryProductName({{"name_ar", "أموكسيل"}}), QStringLiteral("أموكسيل"));
        // A present but blank product name wins, and gives the generic name.
        QCOMPARE(inventoryProductName({{"product_name", "  "}, {"name_ar", "أموكسيل"}}),
                 QStringLiteral("مادة"));
        // The stored name stops short of the generic word and does not turn to name_ar either. The
        // CSV test expects the same empty name for such an item.
        QCOMPARE(inventoryStoredName({{"product_name", "  "}, {"name_ar", "أموكسيل"}}), QString());
        QCOMPARE(inventoryProductName({}), QStringLiteral("مادة"));
        QCOMPARE(inventoryProductName({{"product_name", 500}}), QStringLiteral("500"));
    }

    // Low means stock at or below the alert level, out means stock at or below zero, and an item
    // can be both. So 5 against 5 is low and 6 against 5 is not.
    void stockRules_data()
    {
        QTest::addColumn<QJsonValue>("stock");
        QTest::addColumn<QJsonValue>("alert");
        QTest::addColumn<bool>("low");
        QTest::addColumn<bool>("out");
        QTest::newRow("0/0 low and out") << QJsonValue(0) << QJsonValue(0) << true << true;
        QTest::newRow("5/5 low") << QJsonValue(5) << QJsonValue(5) << true << false;
        QTest::newRow("6/5 not") << QJsonValue(6) << QJsonValue(5) << false << false;
        // A missing level acts as 0: one unit lies above it, while the stock of -2 in
        // metricsCountTheWholeLoad() lies below and counts as low.
        QTest::newRow("1, no alert level")
            << QJsonValue(1) << QJsonValue(QJsonValue::Undefined) << false << false;
        QTest::newRow("negative") << QJsonValue(-3) << QJsonValue(2) << true << true;
        QTest::newRow("text stock") << QJsonValue("12") << QJsonValue(20) << true << false;
        QTest::newRow("stock 12.5 text reads 0") << QJsonValue("12.5") << QJsonValue(5) << true << true;
    }

    void stockRules()
    {
        QFETCH(QJsonValue, stock);
        QFETCH(QJsonValue, alert);
        QFETCH(bool, low);
        QFETCH(bool, out);
        // With a single item each filter gives one row or none, and the counts taken from the
        // unfiltered view must agree with the filters.
        const QList<QJsonObject> items = {item("أ", stock, alert)};
        QCOMPARE(viewOf(items, DesktopInventoryFilter::lowStock).rows().size(), low ? 1 : 0);
        QCOMPARE(viewOf(items, DesktopInventoryFilter::outOfStock).rows().size(), out ? 1 : 0);
        const DesktopInventoryMetrics metrics = viewOf(items).metrics();
        QCOMPARE(metrics.lowStockCount, low ? 1 : 0);
        QCOMPARE(metrics.outOfStockCount, out ? 1 : 0);
    }

    // The three windows nest and start with today: day 30 is in all of them, day 31 only in the 60
    // and 90 day ones, day 90 only in the last. Expired begins with yesterday, so no item is both
    // expired and expiring.
    void expiryRules_data()
    {
        QTest::addColumn<QString>("expiry");
        QTest::addColumn<bool>("expired");
        QTest::addColumn<bool>("in30");
        QTest::addColumn<bool>("in60");
        QTest::addColumn<bool>("in90");
        QTest::newRow("yesterday") << dayText(-1) << true << false << false << false;
        QTest::newRow("today") << dayText(0) << false << true << true << true;
        QTest::newRow("today late, as a time") << dayText(0) + "T23:59:00" << false << true << true << true;
        QTest::newRow("+30 days") << dayText(30) << false << true << true << true;
        QTest::newRow("+31 days") << dayText(31) << false << false << true << true;
        QTest::newRow("+90 days") << dayText(90) << false << false << false << true;
        QTest::newRow("+91 days") << dayText(91) << false << false << false << false;
        QTest::newRow("compact, long ago") << "20250301" << true << false << false << false;
        // 21:30 UTC on the 9th is already the 10th in Baghdad; the UTC date
        // decides, so the item expired yesterday.
        QTest::newRow("Z time near midnight") << "2025-03-09T21:30:00Z" << true << false << false << false;
        // A date that cannot be read, or is blank, keeps the item out of all four expiry filters;
        // it is not taken for expired.
        QTest::newRow("day first") << "01/03/2025" << false << false << false << false;
        QTest::newRow("impossible date") << "2025-02-30" << false << false << false << false;
        QTest::newRow("blank") << "" << false << false << false << false;
    }

    void expiryRules()
    {
        QFETCH(QString, expiry);
        QFETCH(bool, expired);
        QFETCH(bool, in30);
        QFETCH(bool, in60);
        QFETCH(bool, in90);
        const QList<QJsonObject> items = {item("أ", 10, 1, expiry)};
        QCOMPARE(viewOf(items, DesktopInventoryFilter::expired).rows().size(), expired ? 1 : 0);
        QCOMPARE(viewOf(items, DesktopInventoryFilter::expiring30).rows().size(), in30 ? 1 : 0);
        QCOMPARE(viewOf(items, DesktopInventoryFilter::expiring60).rows().size(), in60 ? 1 : 0);
        QCOMPARE(viewOf(items, DesktopInventoryFilter::expiring90).rows().size(), in90 ? 1 : 0);
        const DesktopInventoryMetrics metrics = viewOf(items).metrics();
        QCOMPARE(metrics.expiredCount, expired ? 1 : 0);
        // The "soon" count uses the widest window, so an item 31 days ahead counts here although
        // the 30 day filter leaves it out.
        QCOMPARE(metrics.expiringSoonCount, in90 ? 1 : 0);
    }

    void searchLooksThroughTheFields()
    {
        // The items carry different fields, so a hit shows where the search looked: "para" occurs
        // only in a scientific name, "b-7" only in a shelf location. Both are found whatever the
        // case, and blanks around the query are dropped.
        const QList<QJsonObject> items = {
            {{"product_name", "Panadol 500"}, {"scientific_name", "Paracetamol"}, {"shelf_location", "A-1"}},
            {{"name_ar", "أموكسيل"}, {"barcode", "6221234"}, {"shelf_location", "B-7"}},
            {{"product_name", "Brufen"}, {"dosage_form", "Tablet"}, {"pack_size", "20"}},
        };
        QCOMPARE(namesOf(viewOf(items, DesktopInventoryFilter::all, "  PARA ").rows()),
                 QStringList{"Panadol 500"});
        QCOMPARE(namesOf(viewOf(items, DesktopInventoryFilter::all, "b-7").rows()), QStringList{"أموكسيل"});
        QCOMPARE(namesOf(viewOf(items, DesktopInventoryFilter::all, "6221").rows()), QStringList{"أموكسيل"});
        // Neighbouring fields are joined by one blank: form and pack size.
        QCOMPARE(namesOf(viewOf(items, DesktopInventoryFilter::all, "tablet 20").rows()),
                 QStringList{"Brufen"});
        QCOMPARE(viewOf(items, DesktopInventoryFilter::all, "   ").rows().size(), 3);
        QCOMPARE(viewOf(items, DesktopInventoryFilter::all, "zzz").rows().size(), 0);
    }

    void sortsBreakTiesByName_data()
    {
        // The order travels through the table as an int and is cast back to DesktopInventorySort
        // in the test.
        QTest::addColumn<int>("sort");
        QTest::addColumn<QStringList>("expected");
        // Without lower-casing, "Bravo" would come before "alpha". The item without a name sorts
        // under its generic Arabic name, after the Latin ones.
        QTest::newRow("name") << int(DesktopInventorySort::productName)
                              << QStringList{"alpha", "Bravo", "charlie", "delta", "مادة"};
        QTest::newRow("stock ascending") << int(DesktopInventorySort::stockAscending)
                                         << QStringList{"مادة", "charlie", "delta", "alpha", "Bravo"};
        // Not the row above read backwards: only the stock is reversed, while ties still run
        // forwards by name, alpha before Bravo at 9 and charlie before delta at 2.
        QTest::newRow("stock descending") << int(DesktopInventorySort::stockDescending)
                                          << QStringList{"alpha", "Bravo", "charlie", "delta", "مادة"};
        // Bravo and charlie share 1 June and go by name. The date of alpha, "01/06/2025", cannot
        // be read, so it joins the nameless item at the end.
        QTest::newRow("expiry, undated last") << int(DesktopInventorySort::expiryAscending)
                                              << QStringList{"delta", "Bravo", "charlie", "alpha", "مادة"};
        QTest::newRow("sale price") << int(DesktopInventorySort::salePriceDescending)
                                    << QStringList{"charlie", "alpha", "Bravo", "delta", "مادة"};
        // The value is stock times purchase price: Bravo 9 × 100 = 900, alpha 9 × 10 = 90, charlie
        // 2 × 20 = 40, delta 2 × 10 = 20. With sale prices alpha and Bravo would tie at 4500 and
        // alpha would lead.
        QTest::newRow("stock value") << int(DesktopInventorySort::stockValueDescending)
                                     << QStringList{"Bravo", "alpha", "charlie", "delta", "مادة"};
    }

    void sortsBreakTiesByName()
    {
        QFETCH(int, sort);
        QFETCH(QStringList, expected);
        // Given out of order; names compare lower-cased.
        const QList<QJsonObject> items = {
            {{"product_name", "delta"},
             {"stock_quantity", 2},
             {"sale_price_iqd", 100},
             {"purchase_price_iqd", 10},
             {"expiry_date", "2025-04-01"}},
            {{"stock_quantity", -1}, {"sale_price_iqd", 0}},
            {{"product_name", "charlie"},
             {"stock_quantity", 2},
             {"sale_price_iqd", 900},
             {"purchase_price_iqd", 20},
             {"expiry_date", "2025-06-01"}},
            {{"product_name", "Bravo"},
             {"stock_quantity", 9},
             {"sale_price_iqd", 500},
             {"purchase_price_iqd", 100},
             {"expiry_date", "2025-06-01"}},
            {{"product_name", "alpha"},
             {"stock_quantity", 9},
             {"sale_price_iqd", 500},
             {"purchase_price_iqd", 10},
             {"expiry_date", "01/06/2025"}},
        };
        const QList<QJsonObject> rows =
            viewOf(items, DesktopInventoryFilter::all, {}, DesktopInventorySort(sort)).rows();
        QCOMPARE(namesOf(rows), expected);
    }

    void metricsCountTheWholeLoad()
    {
        const QList<QJsonObject> items = {
            {{"product_name", "أ"},
             {"stock_quantity", 4},
             {"minimum_stock_quantity", 5},
             {"purchase_price_iqd", 1000},
             {"sale_price_iqd", 1500},
             {"expiry_date", dayText(-2)}},
            {{"product_name", "ب"},
             {"stock_quantity", 10},
             {"minimum_stock_quantity", 2},
             {"purchase_price_iqd", 250},
             {"sale_price_iqd", 400},
             {"expiry_date", dayText(40)}},
            {{"product_name", "ج"},
             {"stock_quantity", -2},
             {"purchase_price_iqd", 100},
             {"sale_price_iqd", 300}},
        };
        // Units are 4 + 10 - 2 = 12. Two items are low: 4 against a level of 5, and -2 against a
        // missing level read as 0. One each is out of stock, expired and expiring soon. Negative
        // stock is not clipped to zero but lowers both sums, to 6300 at purchase and 9400 at sale
        // prices.
        const DesktopInventoryMetrics expected{3, 12, 2, 1, 1, 1, 4000 + 2500 - 200, 6000 + 4000 - 600};
        QCOMPARE(viewOf(items).metrics(), expected);
        // Search and filter narrow the rows, never the counts.
        const DesktopInventoryView narrowed = viewOf(items, DesktopInventoryFilter::expired, "ب");
        QCOMPARE(narrowed.rows().size(), 0);
        QCOMPARE(narrowed.metrics(), expected);
        // An empty load must equal a freshly initialised metrics value.
        QCOMPARE(viewOf({}).metrics(), DesktopInventoryMetrics{});
    }

    void sumsSaturate()
    {
        // The order of the items is part of the test, because clamped sums depend on it: MAX + 5 +
        // MIN ends at -1, but MIN + MAX + 5 would end at 4.
        const QList<QJsonObject> items = {
            {{"product_name", "أ"},
             {"stock_quantity", "0x7FFFFFFFFFFFFFFF"},
             {"purchase_price_iqd", 3},
             {"sale_price_iqd", 2}},
            {{"product_name", "ب"}, {"stock_quantity", 5}, {"purchase_price_iqd", 1}, {"sale_price_iqd", 1}},
            {{"product_name", "ج"},
             {"stock_quantity", "-9223372036854775808"},
             {"purchase_price_iqd", 2},
             {"sale_price_iqd", 0}},
        };
        const DesktopInventoryMetrics metrics = viewOf(items).metrics();
        // MAX + 5 stays MAX, then MIN brings it to -1 rather than wrapping.
        QCOMPARE(metrics.totalUnits, -1);
        // Products are clamped before they are added: MAX × 3 becomes MAX, 5 × 1 cannot raise it,
        // MIN × 2 becomes MIN, and MAX + MIN is -1.
        QCOMPARE(metrics.stockCostIqd, -1);
        // The last item sells at 0, so its product is 0 and nothing pulls the sum back down from
        // MAX.
        QCOMPARE(metrics.stockSaleValueIqd, maxInt);
        // The saturated stock value still orders the rows.
        const QList<QJsonObject> rows =
            viewOf(items, DesktopInventoryFilter::all, {}, DesktopInventorySort::stockValueDescending).rows();
        // The sort keys are MAX, 5 and MIN, in that order.
        QCOMPARE(namesOf(rows), (QStringList{"أ", "ب", "ج"}));
    }

    void sharedKeysGiveTheSameRows()
    {
        // The remainders repeat names and stocks, which forces ties. Stocks run from 0 to 10
        // around an alert level of 5, and expiry from 10 days ago to 39 days ahead, so there are
        // items on both sides of the stock and expired limits.
        QList<QJsonObject> items;
        for (int i = 0; i < 50; ++i)
            items.append(item(QStringLiteral("مادة %1").arg(i % 7), i % 11, 5, dayText(i - 10)));
        // One loaded object serves all combinations of filter and order, so a view that altered it
        // would make later rows differ from those built straight from the list.
        auto loaded = std::make_shared<const DesktopInventoryItems>(items);
        for (const DesktopInventoryFilter filter : desktopInventoryFilters()) {
            for (const DesktopInventorySort sort : desktopInventorySorts()) {
                // The query leaves seven items of one name, i = 3, 10, 17 and so on up to 45.
                // Names cannot settle their ties, yet both ways of building the view must agree on
                // the order.
                const DesktopInventoryView shared(filter, "مادة 3", loaded, sort, now());
                const DesktopInventoryView own(filter, "مادة 3", items, sort, now());
                QCOMPARE(shared.rows(), own.rows());
            }
        }
        QCOMPARE(desktopInventoryFilterLabel(DesktopInventoryFilter::expiring60),
                 QStringLiteral("ينتهي خلال 60 يوماً"));
        QCOMPARE(desktopInventorySortLabel(DesktopInventorySort::expiryAscending),
                 QStringLiteral("الأقرب انتهاءً"));
    }

    void csvOfThreeFilteredRows()
    {
        // "zeta" with 9 over a level of 1 and "بروفين" with 20 over 5 are not low and drop out,
        // leaving the stocks 0, -3 and 5.
        const QList<QJsonObject> items = {
            {{"product_name", "zeta"}, {"stock_quantity", 9}, {"minimum_stock_quantity", 1}},
            {{"product_name", "  "},
             {"name_ar", "أموكسيل"},
             {"stock_quantity", 0},
             {"minimum_stock_quantity", 0},
             {"purchase_price_iqd", "250"},
             {"sale_price_iqd", 400.7},
             {"expiry_date", ""},
             {"shelf_location", QJsonValue::Null}},
            {{"product_name", "=HYPERLINK(\"x\")"},
             {"barcode", "622"},
             {"stock_quantity", -3},
             {"minimum_stock_quantity", 2},
             {"purchase_price_iqd", 1000},
             {"sale_price_iqd", 12500},
             {"expiry_date", "2025-04-01T10:00:00Z"},
             {"shelf_location", "A-1"}},
            {{"product_name", "بروفين"}, {"stock_quantity", 20}, {"minimum_stock_quantity", 5}},
            {{"product_name", "بنادول \"إكسترا\""},
             {"scientific_name", "Paracetamol, caffeine"},
             {"barcode", " 0770 "},
             {"stock_quantity", 5},
             {"minimum_stock_quantity", 5},
             {"purchase_price_iqd", 750},
             {"sale_price_iqd", 1000},
             {"expiry_date", "20250301"},
             {"shelf_location", "B-2\nأعلى"}},
        };
        // The rows of the low-stock view, in the table's order: the blank
        // name sorts as "مادة" but is written empty; a formula-like name is
        // neutralised while the stock of -3 stays a number.
        const QList<QJsonObject> rows = viewOf(items, DesktopInventoryFilter::lowStock).rows();
        QCOMPARE(rows.size(), 3);
        // The text opens with the UTF-8 byte order mark, all cells are quoted, numbers included,
        // and a quote inside a cell is doubled. Prices are read leniently: the text "250" gives
        // 250 and 400.7 gives 400. Dates are written as stored, "20250301" included. The barcode "
        // 0770 " loses its blanks but keeps its leading zero, and the line break in the shelf
        // stays inside its quotes.
        const QByteArray expected =
            "\xEF\xBB\xBF"
            "\"اسم المادة\",\"الاسم العلمي\",\"الباركود\",\"الكمية\",\"حد التنبيه\",\"سعر الشراء IQD\","
            "\"سعر البيع IQD\",\"تاريخ الانتهاء\",\"الرف\"\n"
            "\"'=HYPERLINK(\"\"x\"\")\",\"\",\"622\",\"-3\",\"2\",\"1000\",\"12500\",\"2025-04-01T10:00:"
            "00Z\",\"A-1\"\n"
            "\"بنادول \"\"إكسترا\"\"\",\"Paracetamol, "
            "caffeine\",\"0770\",\"5\",\"5\",\"750\",\"1000\",\"20250301\","
            "\"B-2\nأعلى\"\n"
            "\"\",\"\",\"\",\"0\",\"0\",\"250\",\"400\",\"\",\"\"\n";
        QCOMPARE(DesktopInventoryExportService::document(rows).toUtf8(), expected);

        // Written whole under the inventory's prefix in Downloads.
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("Downloads")));
        // Places the standard folders below the temporary directory, so the file lands there and
        // not in the user's own Downloads; QTemporaryDir removes it when the slot ends.
        const korvi::platform::RootedStandardFolders folders(root.path());
        const DesktopInventoryExportService service(folders);
        auto written = korvi::test::outcomeOf(service.exportCsv(rows));
        // Comes before any use of the value: a failed QVERIFY leaves the slot, so written.value is
        // not dereferenced after an error.
        QVERIFY(!written.error);
        QVERIFY(
            written.value->startsWith(root.path() + QStringLiteral("/Downloads/korvi-pharma-inventory-")));
        // Only the two ends of the file name are fixed by the test; what stands between them may
        // vary.
        QVERIFY(written.value->endsWith(QStringLiteral(".csv")));
        QFile file(*written.value);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Opened without the text flag, so the bytes are compared raw: the byte order mark must be
        // in the file, and the line ends must still be single line feeds.
        QCOMPARE(file.readAll(), expected);
    }
};

QTEST_GUILESS_MAIN(TestDesktopInventory)
#include "tst_desktop_inventory.moc"
