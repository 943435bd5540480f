/*
 * Checks how raw order, return, statement and credit JSON and warehouse summaries turn into rows,
 * metrics and suppliers, and how shown rows become a CSV file. Most tests fill the lists of a
 * Loaded fixture, ask it for a view with a filter, search, sort and optional warehouse, and
 * compare what the view returns. The free record readers are checked first on single objects,
 * because the row checks go through them. A view refers to the fixture's lists, so the fixture has
 * to outlive it. The last test hands a view's rows to the export service and compares the bytes
 * with a stored file.
 */
#include "app/desktop/view_models/desktop_procurement.h"
#include "app/services/desktop_procurement_export_service.h"
#include "platform/standard_folders.h"
#include "tests/unit/task_outcome.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

using korvi::models::WarehouseSummary;

namespace {

// The largest amount a total can hold; two of these in one sum go past the range, which is how the
// saturation checks are set off.
constexpr qint64 maxInt = std::numeric_limits<qint64>::max();
// What a test reads for a figure that is unknown.
constexpr qint64 unknown = std::numeric_limits<qint64>::min();

// Builds one order record. An Undefined status or created_at leaves the key out, which the readers
// treat differently from a key that is present but blank, so tests pick between the two on
// purpose.
QJsonObject order(const QString &number, const QJsonValue &status, qint64 total = 0,
                  const QJsonValue &createdAt = QJsonValue(QJsonValue::Undefined), qint64 warehouseId = 0,
                  const QString &warehouseName = {})
{
    QJsonObject record{{"order_number", number}, {"total_iqd", total}};
    if (!status.isUndefined())
        record.insert("status", status);
    if (!createdAt.isUndefined())
        record.insert("created_at", createdAt);
    // An id without a name still makes the nested object, with an empty name_ar. The ranking test
    // uses this form, so its supplier names can come only from the directory.
    if (warehouseId != 0 || !warehouseName.isEmpty())
        record.insert("warehouse", QJsonObject{{"id", warehouseId}, {"name_ar", warehouseName}});
    return record;
}

// Keeps the order of the rows, so one comparison checks both which orders are shown and how they
// are sorted.
QStringList numbersOf(const QList<QJsonObject> &rows)
{
    QStringList numbers;
    for (const QJsonObject &row : rows)
        numbers.append(procurementOrderNumber(row));
    return numbers;
}

WarehouseSummary warehouse(qint64 id, const QString &name, qint64 products = 0)
{
    WarehouseSummary summary;
    summary.id = id;
    summary.nameAr = name;
    summary.availableProductsCount = products;
    return summary;
}

// The loaded lists of one test, kept alive beside the views that refer to them.
struct Loaded
{
    QList<QJsonObject> orders;
    QList<WarehouseSummary> warehouses;
    QList<QJsonObject> returns;
    // The metrics take the balance from summary.balance in here; left empty by tests that do not
    // look at it.
    QJsonObject statement;
    // Holds the credit terms under the key policy, which may be something other than an object.
    QJsonObject credit;

    // The defaults show every order, newest first, with no search and no chosen warehouse, so a
    // test names only the argument it is about.
    DesktopProcurementView view(DesktopProcurementFilter filter = DesktopProcurementFilter::all,
                                const QString &search = {},
                                DesktopProcurementSort sort = DesktopProcurementSort::newest,
                                std::optional<qint64> warehouseId = std::nullopt) const
    {
        return DesktopProcurementView(orders, warehouses, returns, statement, credit, search, filter, sort,
                                      warehouseId);
    }
};

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data fills the table for
// the slot of the same name, which then runs once for each row.
class TestDesktopProcurement : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void recordReadersFallBackOnlyWhenAbsent();
    void undatedOrdersLeadNewestAndCloseOldest();
    void totalSortsAndPreparingFilterCount();
    void creditFilterReadsTheInvoice();
    void searchMatchesArabicStatusAndRawMethod_data();
    void searchMatchesArabicStatusAndRawMethod();
    void availableCreditStaysWithinTheLimit_data();
    void availableCreditStaysWithinTheLimit();
    void metricsCountEveryStatusAndSaturate();
    void suppliersComeFromDirectoryOrdersAndReturns();
    void suppliersRankByPurchasesOrdersThenName();
    void exportWritesTheShownRowsAsTheGoldenFile();
};

void TestDesktopProcurement::recordReadersFallBackOnlyWhenAbsent()
{
    // A present but invalid created_at leaves the order undated even when
    // submitted_at is valid; a null created_at falls through.
    QVERIFY(!procurementOrderDate(
        QJsonObject{{"created_at", "yesterday"}, {"submitted_at", "2025-03-01T10:00:00Z"}}));
    // An empty string counts as present, so it also ends the lookup without a date.
    QVERIFY(!procurementOrderDate(QJsonObject{{"created_at", ""}, {"submitted_at", "2025-03-01T10:00:00Z"}}));
    const std::optional<QDateTime> fallen = procurementOrderDate(
        QJsonObject{{"created_at", QJsonValue()}, {"submitted_at", "2025-03-01T10:00:00Z"}});
    QVERIFY(fallen);
    QCOMPARE(fallen->toUTC(), QDateTime(QDate(2025, 3, 1), QTime(10, 0), Qt::UTC));

    // The status is trimmed before use, and one that is blank after trimming reads as "unknown"
    // rather than as an empty text.
    QCOMPARE(procurementOrderStatus(QJsonObject{{"status", "  preparing "}}), QStringLiteral("preparing"));
    QCOMPARE(procurementOrderStatus(QJsonObject{{"status", "  "}}), QStringLiteral("unknown"));
    QCOMPARE(procurementOrderStatusArabic(QStringLiteral("unknown")), QStringLiteral("غير محدد"));
    // Status words are matched with their case: "Delivered" is not "delivered" and gets the word
    // for an undefined status.
    QCOMPARE(procurementOrderStatusArabic(QStringLiteral("Delivered")), QStringLiteral("غير محدد"));

    QCOMPARE(procurementOrderWarehouseName(QJsonObject{{"warehouse_name_ar", "مذخر بغداد"}}),
             QStringLiteral("مذخر بغداد"));
    // A warehouse object that is present settles the name. Its blank name_ar leads to the
    // placeholder, and the warehouse_name_ar beside it is not consulted.
    QCOMPARE(procurementOrderWarehouseName(
                 QJsonObject{{"warehouse", QJsonObject{{"name_ar", " "}}}, {"warehouse_name_ar", "لا يقرأ"}}),
             QStringLiteral("مذخر غير محدد"));
    // Ids and counts may arrive as text; "7" reads as the number 7.
    QCOMPARE(procurementOrderWarehouseId(QJsonObject{{"warehouse_id", "7"}}), 7);
    QCOMPARE(procurementOrderNumber(QJsonObject{{"order_number", QJsonValue()}}),
             QStringLiteral("طلب بدون رقم"));
    // The length of the items array wins over items_count: three entries give 3 although the count
    // beside them says 9. Without the array the count is read, here from text.
    QCOMPARE(procurementOrderItemsCount(QJsonObject{{"items", QJsonArray{1, 2, 3}}, {"items_count", 9}}), 3);
    QCOMPARE(procurementOrderItemsCount(QJsonObject{{"items_count", "4"}}), 4);
    // A method without an Arabic label comes back as it was given.
    QCOMPARE(procurementPaymentLabel(QStringLiteral("wallet")), QStringLiteral("wallet"));
}

// An undated order ranks as later than any dated one, so it leads the newest sort and closes the
// oldest. Undated orders keep their loaded order in both directions, which means that one sort is
// not simply the other reversed.
void TestDesktopProcurement::undatedOrdersLeadNewestAndCloseOldest()
{
    Loaded loaded;
    loaded.orders = {
        order("PO-1", "submitted", 10, "2025-03-01T10:00:00Z"),
        order("PO-undated", "submitted", 10),
        order("PO-2", "submitted", 10, "2025-03-05T10:00:00Z"),
        // Not a date: undated, whatever submitted_at says.
        [] {
            QJsonObject record = order("PO-bad", "submitted", 10, "not a date");
            record.insert("submitted_at", "2025-03-09T10:00:00Z");
            return record;
        }(),
        order("PO-3", "submitted", 10, "2025-02-20"),
    };
    // The dated orders run 5 March, 1 March, 20 February. PO-3 has a day without a time and is
    // still sorted as dated.
    QCOMPARE(numbersOf(loaded.view().rows()), QStringList({"PO-undated", "PO-bad", "PO-2", "PO-1", "PO-3"}));
    QCOMPARE(numbersOf(loaded.view(DesktopProcurementFilter::all, {}, DesktopProcurementSort::oldest).rows()),
             QStringList({"PO-3", "PO-1", "PO-2", "PO-undated", "PO-bad"}));
}

void TestDesktopProcurement::totalSortsAndPreparingFilterCount()
{
    Loaded loaded;
    // The totals are out of order in the list, so a sort that did nothing would fail the
    // comparisons below.
    loaded.orders = {order("A", "confirmed", 300), order("B", "preparing", 100),
                     order("C", "partially_confirmed", 200), order("D", "submitted", -50),
                     order("E", "delivered", 900)};
    const DesktopProcurementView preparing =
        loaded.view(DesktopProcurementFilter::preparing, {}, DesktopProcurementSort::totalDescending);
    // This filter takes in the confirmed, partially_confirmed and preparing orders: 300, 200 and
    // 100 in descending order.
    QCOMPARE(numbersOf(preparing.rows()), QStringList({"A", "C", "B"}));
    // The chip counts orders exactly "preparing": fewer than its filter shows.
    QCOMPARE(preparing.metrics().preparingCount, 1);
    // A negative total is sorted by its value, so -50 comes before 100.
    QCOMPARE(
        numbersOf(
            loaded.view(DesktopProcurementFilter::all, {}, DesktopProcurementSort::totalAscending).rows()),
        QStringList({"D", "B", "C", "A", "E"}));
    // Active leaves out the delivered order E but keeps the submitted order D, which the preparing
    // filter did not show.
    QCOMPARE(
        numbersOf(
            loaded.view(DesktopProcurementFilter::active, {}, DesktopProcurementSort::totalAscending).rows()),
        QStringList({"D", "B", "C", "A"}));
}

// The payment method is looked for on the order first, then on its invoice, and is cash when
// neither has one. The four orders cover these cases, with one direct method that needs trimming.
void TestDesktopProcurement::creditFilterReadsTheInvoice()
{
    Loaded loaded;
    QJsonObject viaInvoice = order("INV", "delivered", 10);
    viaInvoice.insert("invoice", QJsonObject{{"payment_method", "credit"}});
    // The order's own "cash" must win over the invoice's "credit"; otherwise OWN would turn up in
    // the credit filter.
    QJsonObject ownWins = order("OWN", "submitted", 10);
    ownWins.insert("payment_method", "cash");
    ownWins.insert("invoice", QJsonObject{{"payment_method", "credit"}});
    // Has no status at all, so the loop at the end can tell which filters depend on one.
    QJsonObject direct = order("DIRECT", QJsonValue(QJsonValue::Undefined), 10);
    direct.insert("payment_method", " credit ");
    loaded.orders = {viaInvoice, ownWins, direct, order("NONE", "submitted", 10)};

    QCOMPARE(procurementOrderPaymentMethod(loaded.orders.at(3)), QStringLiteral("cash"));
    QStringList credit = numbersOf(loaded.view(DesktopProcurementFilter::credit).rows());
    // The filter is the subject here, not the sort, so the numbers are put in a fixed order before
    // comparing.
    credit.sort();
    QCOMPARE(credit, QStringList({"DIRECT", "INV"}));
    // An order without a status matches only "all" and "credit".
    for (DesktopProcurementFilter filter : desktopProcurementFilters()) {
        const bool shown = numbersOf(loaded.view(filter).rows()).contains("DIRECT");
        QCOMPARE(shown,
                 filter == DesktopProcurementFilter::all || filter == DesktopProcurementFilter::credit);
    }
}

// Each row is a query and the order numbers it should leave. The orders are all undated, so
// matches stay in loaded order: PO-NEW before po-odd.
void TestDesktopProcurement::searchMatchesArabicStatusAndRawMethod_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("arabic status word") << QStringLiteral("في الطريق") << QStringList{"PO-OUT"};
    // The status is searched by its Arabic word only, so the raw value finds nothing although
    // PO-OUT carries it.
    QTest::newRow("raw status is not searched") << QStringLiteral("out_for_delivery") << QStringList{};
    // The payment method is the reverse case: its raw value is searched, without regard to case,
    // and its Arabic word is not.
    QTest::newRow("raw method") << QStringLiteral("CREDIT") << QStringList{"PO-OUT"};
    // PO-NEW and po-odd have no payment method, so both read as cash. The spaces around the query
    // do not count.
    QTest::newRow("missing method reads cash") << QStringLiteral(" cash ") << QStringList{"PO-NEW", "po-odd"};
    QTest::newRow("arabic payment word is not searched") << QStringLiteral("آجل") << QStringList{};
    QTest::newRow("undated status word") << QStringLiteral("غير محدد") << QStringList{"po-odd"};
    QTest::newRow("order number, any case") << QStringLiteral("PO-ODD") << QStringList{"po-odd"};
    // Part of the name is enough, and it tells this warehouse from the other one, which shares the
    // first word.
    QTest::newRow("warehouse name") << QStringLiteral("النور") << QStringList{"PO-NEW"};
}

void TestDesktopProcurement::searchMatchesArabicStatusAndRawMethod()
{
    QFETCH(QString, query);
    QFETCH(QStringList, expected);
    Loaded loaded;
    QJsonObject out =
        order("PO-OUT", "out_for_delivery", 10, QJsonValue(QJsonValue::Undefined), 1, "مذخر الرافدين");
    out.insert("payment_method", "credit");
    loaded.orders = {out,
                     order("PO-NEW", "submitted", 10, QJsonValue(QJsonValue::Undefined), 2, "مذخر النور"),
                     order("po-odd", "on_hold", 10)};
    // The filter stays at all, so the query alone decides what is left.
    QCOMPARE(numbersOf(loaded.view(DesktopProcurementFilter::all, query).rows()), expected);
}

// The available credit is the given available_iqd or else limit minus used, held between 0 and the
// limit. The used figure is reported as read and is not held to the limit.
void TestDesktopProcurement::availableCreditStaysWithinTheLimit_data()
{
    QTest::addColumn<QJsonValue>("policy");
    QTest::addColumn<qint64>("available");
    QTest::addColumn<qint64>("used");
    QTest::newRow("computed") << QJsonValue(QJsonObject{{"credit_limit_iqd", 1000}, {"used_iqd", 400}})
                              << qint64(600) << qint64(400);
    // 900 - 950 is -50, which is raised to 0, while the used figure stays at 950.
    QTest::newRow("over the limit") << QJsonValue(QJsonObject{{"credit_limit_iqd", 900}, {"used_iqd", 950}})
                                    << qint64(0) << qint64(950);
    // The given 800 is cut down to the limit of 500. With no used figure in the policy, used reads
    // as 0.
    QTest::newRow("server figure above the limit")
        << QJsonValue(QJsonObject{{"credit_limit_iqd", 500}, {"available_iqd", 800}}) << qint64(500)
        << qint64(0);
    QTest::newRow("zero limit") << QJsonValue(QJsonObject{{"credit_limit_iqd", 0}, {"available_iqd", 800}})
                                << qint64(0) << qint64(0);
    QTest::newRow("negative available")
        << QJsonValue(QJsonObject{{"credit_limit_iqd", 500}, {"available_iqd", -20}}) << qint64(0)
        << qint64(0);
    // A negative limit leaves nothing to buy with, even when a positive available figure is given.
    QTest::newRow("negative limit") << QJsonValue(
                                           QJsonObject{{"credit_limit_iqd", -500}, {"available_iqd", 20}})
                                    << qint64(0) << qint64(0);
    // limit_iqd stands in for the missing credit_limit_iqd, and the null used_iqd passes on to
    // outstanding_iqd: 700 - 200 = 500.
    QTest::newRow("fallback keys, null used")
        << QJsonValue(QJsonObject{{"limit_iqd", "700"}, {"used_iqd", QJsonValue()}, {"outstanding_iqd", 200}})
        << qint64(500) << qint64(200);
    // Nothing to read: what is left to buy on credit is unknown, not 0.
    QTest::newRow("no policy") << QJsonValue(QJsonArray{1}) << unknown << qint64(0);
    // Taking a negative used figure from the largest limit would pass the top of the range; the
    // result stops there instead of wrapping to a negative number.
    QTest::newRow("subtraction saturates")
        << QJsonValue(
               QJsonObject{{"credit_limit_iqd", "9223372036854775807"}, {"used_iqd", "-9223372036854775807"}})
        << maxInt << qint64(-maxInt);
}

void TestDesktopProcurement::availableCreditStaysWithinTheLimit()
{
    QFETCH(QJsonValue, policy);
    QFETCH(qint64, available);
    QFETCH(qint64, used);
    Loaded loaded;
    loaded.credit = QJsonObject{{"policy", policy}};
    const DesktopProcurementMetrics metrics = loaded.view().metrics();
    // The sentinel lets a plain qint64 column stand for a missing value as well. The used figure
    // needs none, as it is 0 when unknown.
    QCOMPARE(metrics.creditAvailableIqd.value_or(unknown), available);
    QCOMPARE(metrics.creditUsedIqd, used);
}

void TestDesktopProcurement::metricsCountEveryStatusAndSaturate()
{
    Loaded loaded;
    // Purchases leave out the cancelled and rejected orders but keep the one without a status: 100
    // + 200 + 300 + 400 + 50 = 1050.
    loaded.orders = {order("1", "submitted", 100),
                     order("2", "confirmed", 200),
                     order("3", "out_for_delivery", 300),
                     order("4", "delivered", 400),
                     order("5", "cancelled", 1000),
                     order("6", "rejected", 1000),
                     order("7", QJsonValue(QJsonValue::Undefined), 50)};
    loaded.warehouses = {warehouse(1, "أ"), warehouse(2, "ب")};
    // A rejected return still counts towards the credit, and an amount given as text is added like
    // a number: 30 + 20 = 50.
    loaded.returns = {QJsonObject{{"total_credit_iqd", 30}, {"status", "rejected"}},
                      QJsonObject{{"total_credit_iqd", "20"}}};
    loaded.statement = QJsonObject{{"summary", QJsonObject{{"balance", -75}}}};
    // The filter and the search narrow the rows only. The metrics still cover all seven orders.
    const DesktopProcurementMetrics metrics = loaded.view(DesktopProcurementFilter::delivered, "x").metrics();
    QCOMPARE(metrics.ordersCount, 7);
    QCOMPARE(metrics.warehousesCount, 2);
    // Submitted, confirmed and out_for_delivery are active; the order without a status is not.
    QCOMPARE(metrics.activeCount, 3);
    QCOMPARE(metrics.submittedCount, 1);
    QCOMPARE(metrics.preparingCount, 0);
    QCOMPARE(metrics.outForDeliveryCount, 1);
    QCOMPARE(metrics.deliveredCount, 1);
    // Cancelled and rejected orders share this one count.
    QCOMPARE(metrics.cancelledCount, 2);
    QCOMPARE(metrics.purchasesTotalIqd, 1050);
    QCOMPARE(metrics.returnsCreditIqd, 50);
    QCOMPARE(metrics.statementBalanceIqd, std::optional<qint64>(-75));

    Loaded huge;
    huge.orders = {order("1", "submitted", maxInt), order("2", "delivered", maxInt)};
    // Each figure is one above the lowest qint64, so a single one fits and their sum has to stop
    // at the minimum.
    huge.returns = {QJsonObject{{"total_credit_iqd", "-9223372036854775807"}},
                    QJsonObject{{"total_credit_iqd", "-9223372036854775807"}}};
    QCOMPARE(huge.view().metrics().purchasesTotalIqd, maxInt);
    QCOMPARE(huge.view().metrics().returnsCreditIqd, std::numeric_limits<qint64>::min());
    // Neither the orders nor the returns name a warehouse and the directory is empty, so there is
    // no supplier to list.
    QCOMPARE(huge.view().suppliers().size(), 0);
}

// Suppliers are merged by warehouse id from three sources. The directory's name goes before the
// one on an order, and a warehouse known only from an order or a return still gets an entry.
void TestDesktopProcurement::suppliersComeFromDirectoryOrdersAndReturns()
{
    Loaded loaded;
    // The same id twice makes one supplier, and the later entry gives its name and product count.
    loaded.warehouses = {warehouse(1, "مذخر الدليل", 40), warehouse(1, "مذخر الدليل المحدث", 45)};
    // Order B is cancelled: it counts among the supplier's two orders but adds neither to the
    // active ones nor to the purchases, which stay at 100.
    loaded.orders = {order("A", "submitted", 100, QJsonValue(QJsonValue::Undefined), 1, "اسم من الطلب"),
                     order("B", "cancelled", 500, QJsonValue(QJsonValue::Undefined), 1, "اسم من الطلب"),
                     order("C", "delivered", 70, QJsonValue(QJsonValue::Undefined), 3, "مذخر من الطلبات"),
                     order("ZERO", "delivered", 999)};
    // Warehouses 9 and 8 appear nowhere else, and 8 has no name, so it gets the placeholder.
    // Warehouse 3 is already known from order C, and its return credit of 5 is not taken off the
    // purchases of 70.
    loaded.returns = {QJsonObject{{"warehouse", QJsonObject{{"id", 9}, {"name_ar", "مذخر المرتجع"}}},
                                  {"total_credit_iqd", 500}},
                      QJsonObject{{"warehouse_id", 8}},
                      QJsonObject{{"warehouse_id", 3}, {"total_credit_iqd", 5}}};
    const QList<DesktopSupplierSummary> suppliers = loaded.view().suppliers();
    QCOMPARE(suppliers.size(), 4);
    QCOMPARE(suppliers.at(0).id, 1);
    QCOMPARE(suppliers.at(0).nameAr, QStringLiteral("مذخر الدليل المحدث"));
    QCOMPARE(suppliers.at(0).availableProductsCount, 45);
    QCOMPARE(suppliers.at(0).ordersCount, 2);
    QCOMPARE(suppliers.at(0).activeOrdersCount, 1);
    QCOMPARE(suppliers.at(0).purchasesTotalIqd, 100);
    QCOMPARE(suppliers.at(1).id, 3);
    QCOMPARE(suppliers.at(1).nameAr, QStringLiteral("مذخر من الطلبات"));
    QCOMPARE(suppliers.at(1).purchasesTotalIqd, 70);
    // Known only from returns: no orders, no purchases, ranked by name.
    QCOMPARE(suppliers.at(2).nameAr, QStringLiteral("مذخر المرتجع"));
    QCOMPARE(suppliers.at(2).ordersCount, 0);
    QCOMPARE(suppliers.at(2).purchasesTotalIqd, 0);
    QCOMPARE(suppliers.at(3).id, 8);
    QCOMPARE(suppliers.at(3).nameAr, QStringLiteral("مذخر غير محدد"));

    // Warehouse id 0 belongs to no supplier and is hidden once one is chosen.
    QVERIFY(numbersOf(loaded.view().rows()).contains("ZERO"));
    QCOMPARE(
        numbersOf(
            loaded.view(DesktopProcurementFilter::all, {}, DesktopProcurementSort::totalAscending, 1).rows()),
        QStringList({"A", "B"}));
    // Choosing a warehouse narrows the rows but not the metrics, which still count all four
    // orders.
    QCOMPARE(loaded.view(DesktopProcurementFilter::all, {}, DesktopProcurementSort::newest, 1)
                 .metrics()
                 .ordersCount,
             4);
}

void TestDesktopProcurement::suppliersRankByPurchasesOrdersThenName()
{
    Loaded loaded;
    loaded.warehouses = {warehouse(1, "ياسمين"), warehouse(2, "باب"), warehouse(3, "أمل"),
                         warehouse(4, "Zed"), warehouse(5, "تقوى")};
    // Warehouses 1, 2 and 3 each reach 100, the third through 60 + 40, so the number of orders has
    // to break the tie. The rejected order gives warehouse 5 an order without purchases, which
    // puts it ahead of warehouse 4.
    loaded.orders = {order("1", "submitted", 100, QJsonValue(QJsonValue::Undefined), 1),
                     order("2", "submitted", 100, QJsonValue(QJsonValue::Undefined), 2),
                     order("3", "delivered", 60, QJsonValue(QJsonValue::Undefined), 3),
                     order("4", "delivered", 40, QJsonValue(QJsonValue::Undefined), 3),
                     order("5", "rejected", 0, QJsonValue(QJsonValue::Undefined), 5)};
    QStringList names;
    for (const DesktopSupplierSummary &summary : loaded.view().suppliers())
        names.append(summary.nameAr);
    // 100 with two orders, then 100 by name (code units), then 0 with one
    // order, then 0 with none where Latin precedes Arabic.
    QCOMPARE(names, QStringList({"أمل", "باب", "ياسمين", "تقوى", "Zed"}));
}

void TestDesktopProcurement::exportWritesTheShownRowsAsTheGoldenFile()
{
    Loaded loaded;
    // Has quotation marks in the warehouse name, a late evening UTC time, a method found only on
    // the invoice and a count taken from the items array.
    QJsonObject quoted = order("PO-7", "delivered", 1500, "2025-03-01T21:30:00Z", 4, "مذخر \"الشفاء\"");
    quoted.insert("items", QJsonArray{QJsonObject(), QJsonObject()});
    quoted.insert("invoice", QJsonObject{{"payment_method", "credit"}});
    // The number starts with an equals sign, which a spreadsheet would take for a formula, and the
    // warehouse name starts with a minus sign. It also has no date.
    QJsonObject formula = order("=HYPERLINK(1)", "delivered", -5);
    formula.insert("warehouse_name_ar", "-مذخر");
    formula.insert("items_count", "4");
    formula.insert("payment_method", "wallet");
    // The comma in the warehouse name is also the separator of a CSV file, and the time carries an
    // offset instead of Z.
    QJsonObject comma = order("PO-9", "delivered", 20000, "2025-01-05T08:05:00+03:00", 5, "مذخر, النور");
    comma.insert("payment_method", "cash");
    // PO-8 has the largest total, so it would head the file if the delivered filter let it
    // through. The rest are listed out of order to make the sort matter.
    loaded.orders = {quoted, order("PO-8", "submitted", 99999, "2025-03-01T10:00:00Z"), formula, comma};

    const QList<QJsonObject> rows =
        loaded.view(DesktopProcurementFilter::delivered, {}, DesktopProcurementSort::totalDescending).rows();
    // Looks the file up through Qt Test, so the test does not depend on the directory it is
    // started from.
    QFile goldenFile(QFINDTESTDATA("data/procurement/purchases_delivered_by_total.csv"));
    QVERIFY(goldenFile.open(QIODevice::ReadOnly));
    const QByteArray golden = goldenFile.readAll();
    // Compared as bytes, so line endings and encoding have to match as well as the text.
    QCOMPARE(DesktopProcurementExportService::document(rows).toUtf8(), golden);

    QTemporaryDir root;
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("Downloads")));
    const korvi::platform::RootedStandardFolders folders(root.path());
    const DesktopProcurementExportService service(folders);
    auto written = korvi::test::outcomeOf(service.exportOrdersCsv(rows));
    QVERIFY(!written.error);
    // Only the start and the end of the name are checked, since the part between them is chosen by
    // the service.
    QVERIFY(written.value->startsWith(root.path() + QStringLiteral("/Downloads/korvi-pharma-purchases-")));
    QVERIFY(written.value->endsWith(QStringLiteral(".csv")));
    QFile file(*written.value);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), golden);

    // Neither folder: the write fails with its Arabic sentence and nothing is left.
    QTemporaryDir empty;
    // This folder is never created, so there is no place to write to. The listing below would also
    // show it if the export had made it on its own.
    const korvi::platform::RootedStandardFolders missing(empty.path() + QStringLiteral("/none"));
    const DesktopProcurementExportService failing(missing);
    auto refused = korvi::test::outcomeOf(failing.exportOrdersCsv(rows));
    QVERIFY(refused.error);
    QVERIFY(QDir(empty.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

// Nothing here draws, so the tests run on a core application without a display.
QTEST_GUILESS_MAIN(TestDesktopProcurement)
#include "tst_desktop_procurement.moc"
