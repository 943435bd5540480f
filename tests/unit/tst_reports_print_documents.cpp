/*
 * Feeds ReportsPrintSnapshot values to buildReportDocuments and compares the resulting titles,
 * rows, summaries and page settings cell by cell. The helpers at the top parse JSON text into a
 * snapshot's fields, pick one document by its Report index and look up a value by its label. Cases
 * either start from the filled pharmacySnapshot or set just the fields they need on an empty
 * snapshot. Qt Test calls a slot whose name ends in _data first and then runs the slot of the same
 * stem once per row. Expected dates of UTC times assume a local zone three hours ahead of UTC, so
 * the process has to run in such a zone.
 */
#include "app/services/reports_print_documents.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using korvi::reports::buildReportDocuments;

namespace {

// The place of each report among the cards.
enum Report {
    // The implicit values 0 to 13 are used directly as indexes into the list that
    // buildReportDocuments returns, and orientationOfEachReport casts its row number back to a
    // Report. Adding or moving a name here without the same change in the builder's order makes
    // later lookups read the wrong document.
    full,
    performance,
    salesRecord,
    inventory,
    movements,
    shortages,
    orders,
    returns,
    statement,
    credit,
    replenishment,
    warehouses,
    team,
    pharmacy,
};

// Both ends are inclusive: the period runs from local midnight on 4 March up to, but not
// including, local midnight on 11 March. It is the default range of build(), so the fixture's
// dates are chosen around these two edges.
const ReportsDateRange march{QDate(2025, 3, 4), QDate(2025, 3, 10)};

// Text that fails to parse, or whose top level is not an object, gives an empty object and no
// error. A typing slip in a fixture therefore shows up as missing values in the compared rows.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// An element that is not an object is kept as an empty object, so the list has as many entries as
// the text. Dropping non-records is left to the builder, which is tested with raw arrays inside
// "reports".
QList<QJsonObject> jsonList(const char *text)
{
    QList<QJsonObject> list;
    // array() returns its own value, which the loop keeps alive; the temporary document may be
    // gone by the time the first element is read.
    for (const QJsonValue &value : QJsonDocument::fromJson(QByteArray(text)).array())
        list.append(value.toObject());
    return list;
}

// Keeps the order of the sections, so one list comparison checks their number, names and sequence
// together.
QStringList titlesOf(const QList<KorviPrintSection> &sections)
{
    QStringList titles;
    for (const KorviPrintSection &section : sections)
        titles.append(section.title);
    return titles;
}

// The value beside a label in a [label, value] section.
QString valueOf(const KorviPrintSection &section, const QString &label)
{
    // The first row with the label wins. value() gives an empty string for a row that is too
    // short, so a malformed row fails the comparison instead of reading past its end.
    for (const QStringList &row : section.rows) {
        if (row.value(0) == label)
            return row.value(1);
    }
    // A missing label returns a marker that carries its name, so the failed comparison tells which
    // row was absent, and it cannot be confused with a row whose value is empty.
    return QStringLiteral("<no row %1>").arg(label);
}

// Rebuilds the whole list and returns one document of it. value() yields a default entry for an
// index outside the list, so callers that go on to sections[0] rely on the report being there.
// Cases that compare several reports build the list once themselves.
ReportsPrintDocument build(const ReportsPrintSnapshot &snapshot, Report report,
                           const ReportsDateRange &range = march, const QString &sessionName = {})
{
    return buildReportDocuments(snapshot, range, sessionName).value(report).document;
}

// One load of a small pharmacy as the clients answer it.
ReportsPrintSnapshot pharmacySnapshot()
{
    ReportsPrintSnapshot snapshot;
    // There is no WhatsApp field here, which is why the pharmacy report is expected to show "-" in
    // that row.
    snapshot.profile = json(R"({"name_ar":"صيدلية الشفاء","license_number":"PH-1187","phone":"07701234567",
        "manager_name":"د. سارة علي","governorate":"بغداد","district":"الكرخ","address":"شارع 14 رمضان",
        "status":"approved"})");
    // Holds deliberate gaps: a bare 7 among the daily sales, a day without a date, a payment
    // method without a name whose count is text, and a top item without a product name. The
    // movement at 21:15 UTC on 8 March falls at 00:15 local time on 9 March, so its printed date
    // differs from the date in the text.
    snapshot.reports = json(R"({
        "sales":{"count":3,"subtotal_iqd":47500,"discount_iqd":2500,"total_iqd":45000,"paid_iqd":40000,
                 "outstanding_iqd":5000,"gross_profit_iqd":12250},
        "daily_sales":[{"date":"2025-03-08","count":2,"total_iqd":30000,"paid_iqd":25000}, 7,
                       {"count":1,"total_iqd":15000,"paid_iqd":15000}],
        "payment_methods":[{"payment_method":"cash","count":2,"total_iqd":30000},{"count":"1","total_iqd":15000}],
        "top_items":[{"total_quantity":9,"total_iqd":13500}],
        "movements":[{"created_at":"2025-03-08T21:15:00Z","product_name":"أموكسيسيلين 500","movement_type":"sale",
                      "quantity_delta":-2,"unit_cost_iqd":1000,"unit_sale_price_iqd":1500}],
        "inventory":{"low_stock":[{"product_name":"فيتامين د","stock_quantity":2,"minimum_stock_quantity":10}],
                     "expiring_soon":[{"product_name":"شراب سعال","stock_quantity":4,"expiry_date":"2025-04-01"}]}
    })");
    // The second item has a blank name, a quantity given as text, a fractional price and an expiry
    // that is no date. It must still produce a full row and count towards the totals.
    snapshot.inventory = jsonList(R"([
        {"product_name":"باراسيتامول 500","barcode":"6291001","stock_quantity":3,"minimum_stock_quantity":5,
         "purchase_price_iqd":1500,"sale_price_iqd":2000,"expiry_date":"2025-06-30","shelf_location":"A-2"},
        {"product_name":"  ","stock_quantity":"10","purchase_price_iqd":250,"sale_price_iqd":400.9,
         "expiry_date":"عند الطلب"}])");
    // The first sale is at 21:30 UTC on 8 March, which is 00:30 local time on the 9th. The second
    // has no number, customer, method or status, and its total is text that must still be added to
    // the sum.
    snapshot.sales = jsonList(R"([
        {"sale_number":"S-1001","sold_at":"2025-03-08T21:30:00Z","customer_name":"أحمد","payment_method":"cash",
         "total_iqd":30000,"paid_iqd":25000,"status":"completed"},
        {"sold_at":"2025-03-09","total_iqd":"15000","paid_iqd":15000}])");
    // The second order has only a numeric id to be known by, and its warehouse is a text where a
    // record is expected. The return below does the same with an id given as text, so both kinds
    // of id are covered.
    snapshot.orders = jsonList(R"([
        {"order_number":"PO-77","warehouse":{"name_ar":"مذخر الرافدين"},"status":"delivered",
         "payment_method":"credit","total_iqd":1250000,"created_at":"2025-03-05T08:00:00+03:00"},
        {"id":12,"warehouse":"not a record","total_iqd":0}])");
    snapshot.returns = jsonList(R"([
        {"return_number":"RT-5","order_number":"PO-77","warehouse":{"name_ar":"مذخر الرافدين"},
         "status":"approved","total_credit_iqd":75000,"created_at":"2025-03-06T10:00:00Z"},{"id":"9"}])");
    // The answer sits inside a "data" wrapper here, while the credit answer below does not, so
    // both forms pass through the builder in one load.
    snapshot.statement =
        json(R"({"data":{"summary":{"total_debit":1250000,"total_credit":300000,"balance":950000},
        "entries":[{"created_at":"2025-03-05T05:00:00Z","entry_type":"invoice","document_number":"INV-77",
                    "description_ar":"فاتورة الطلب PO-77","debit_iqd":1250000,"credit_iqd":0,
                    "balance_after_iqd":950000}]}})");
    snapshot.credit = json(R"({"policy":{"credit_enabled":true,"credit_suspended":false,"limit_iqd":2000000,
        "used_iqd":950000,"available_iqd":1050000,"outstanding_iqd":950000,"payment_due_days":30},
        "open_invoices":[{"invoice_number":"INV-77","order_number":"PO-77","remaining_iqd":950000,
                          "due_at":"2025-04-04T20:00:00Z","due_days":25}]})");
    // Warehouses and team members are typed models, not JSON, so their gaps are made by leaving
    // members unset or blank.
    korvi::models::WarehouseSummary rafidain;
    rafidain.nameAr = QStringLiteral("مذخر الرافدين");
    rafidain.governorateNameAr = QStringLiteral("بغداد");
    rafidain.address = QStringLiteral("المنصور");
    rafidain.availableProductsCount = 1240;
    rafidain.availableUnitsCount = 56000;
    rafidain.lowestPriceIqd = 250;
    snapshot.warehouses = {rafidain};
    snapshot.replenishmentSummary = json(R"({"low_stock_count":4,"unmapped_inventory_count":"2"})");
    // RS-old lies before the period. RS-10 at 20:59 UTC on 10 March is 23:59 local time, the last
    // minute of the period, so it must be kept. Its status is one the builder has no label for.
    snapshot.suggestions = jsonList(R"([
        {"public_id":"RS-old","status":"approved","generated_at":"2025-02-20T09:00:00Z"},
        {"public_id":"RS-9","status":"draft","items_count":6,"estimated_total_iqd":480000,
         "estimated_savings_iqd":36000,"generated_at":"2025-03-09T07:00:00Z"},
        {"public_id":"RS-10","status":"on_hold","generated_at":"2025-03-10T20:59:00Z"}])");
    // The first policy has two different product names, to show which one wins; the second has
    // only the outer name and a text "true"; the third has neither a name nor a policy record.
    snapshot.policies = jsonList(R"([
        {"inventory_item":{"product_name":"باراسيتامول 500"},"product_name":"Paracetamol",
         "policy":{"safety_stock_quantity":10,"target_coverage_days":30,"minimum_order_quantity":5,
                   "minimum_expiry_days":90,"is_excluded":true}},
        {"product_name":"فيتامين د","policy":{"is_excluded":"true"}},
        {"policy":"none"}])");
    korvi::models::TeamMember owner;
    owner.name = QStringLiteral("سارة علي");
    owner.phone = QStringLiteral("07701234567");
    owner.email = QStringLiteral("sara@example.iq");
    owner.jobTitle = QStringLiteral("صيدلانية مسؤولة");
    owner.roles = {QStringLiteral("owner"), QStringLiteral("pharmacist")};
    owner.status = QStringLiteral("active");
    // This member has a blank email and neither job title nor roles, so the row shows how the
    // three gaps print.
    korvi::models::TeamMember cashier;
    cashier.name = QStringLiteral("علي حسن");
    cashier.phone = QStringLiteral("07809876543");
    cashier.email = QStringLiteral("   ");
    cashier.status = QStringLiteral("invited");
    snapshot.team = {owner, cashier};
    return snapshot;
}

} // namespace

// The fourteen report documents of the reports screen, built from one load.
class TestReportsPrintDocuments final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The rows that carry no offset are read as local time. The column holds QJsonValue and not
    // text, because null, an absent field and a record must reach the function in their own form
    // and be turned down there.
    void replenishmentWindow_data()
    {
        QTest::addColumn<QJsonValue>("generatedAt");
        QTest::addColumn<bool>("inside");
        QTest::newRow("23:59 local on the end day") << QJsonValue("2025-03-10T23:59:00") << true;
        // 20:59:59 UTC plus three hours is 23:59:59, still the last day. One second later, in the
        // row two below, it is midnight of 11 March and outside: the end of the window is
        // exclusive at the instant where the next day starts.
        QTest::newRow("23:59 local given in UTC") << QJsonValue("2025-03-10T20:59:59Z") << true;
        QTest::newRow("00:00 local of the next day") << QJsonValue("2025-03-11T00:00:00") << false;
        QTest::newRow("00:00 local of the next day in UTC") << QJsonValue("2025-03-10T21:00:00Z") << false;
        // The start is inclusive: exactly midnight on 4 March counts, while 23:59:59 on the day
        // before does not.
        QTest::newRow("start day at its midnight") << QJsonValue("2025-03-04T00:00:00+03:00") << true;
        QTest::newRow("a second before the start") << QJsonValue("2025-03-03T23:59:59") << false;
        // A date without a time is accepted on the last day too, so it must not be measured
        // against an end that lies before that day is over.
        QTest::newRow("date alone on the end day") << QJsonValue("2025-03-10") << true;
        QTest::newRow("date alone after the end") << QJsonValue("2025-03-11") << false;
        QTest::newRow("not a date") << QJsonValue("yesterday") << false;
        // February has no 30th day. Such a time has to be refused and not rolled over into March.
        QTest::newRow("impossible date") << QJsonValue("2025-02-30T10:00:00Z") << false;
        QTest::newRow("empty") << QJsonValue("") << false;
        QTest::newRow("null") << QJsonValue() << false;
        QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << false;
        QTest::newRow("a record") << QJsonValue(QJsonObject{{"at", "2025-03-05"}}) << false;
    }

    void replenishmentWindow()
    {
        QFETCH(QJsonValue, generatedAt);
        QFETCH(bool, inside);
        QCOMPARE(korvi::reports::replenishmentGeneratedWithinRange(generatedAt, march), inside);
    }

    // With the same day at both ends the window is still that whole day, since the end date is
    // included. A default range has no valid dates, and nothing is inside it.
    void oneDayRangeAndInvalidRange()
    {
        const ReportsDateRange today{QDate(2025, 3, 10), QDate(2025, 3, 10)};
        QVERIFY(korvi::reports::replenishmentGeneratedWithinRange(QJsonValue("2025-03-10T12:00:00"), today));
        QVERIFY(!korvi::reports::replenishmentGeneratedWithinRange(QJsonValue("2025-03-09T23:59:00"), today));
        QVERIFY(!korvi::reports::replenishmentGeneratedWithinRange(QJsonValue("2025-03-10T12:00:00"),
                                                                   ReportsDateRange{}));
    }

    // Run again under a zone with summer time: the spring day has 23 hours
    // and the autumn day 25, so "start + 24 hours" would end each period at
    // the wrong instant.
    void windowAcrossDaylightSaving_data()
    {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QString>("generatedAt");
        QTest::addColumn<bool>("inside");
        QTest::newRow("short day, late evening") << QDate(2025, 3, 30) << "2025-03-30T23:30:00" << true;
        // Where clocks go forward on this day, as in much of Europe, its midnight plus 24 hours is
        // 01:00 on 31 March. An end computed that way would wrongly let in 00:30, which belongs to
        // the next day.
        QTest::newRow("after the short day") << QDate(2025, 3, 30) << "2025-03-31T00:30:00" << false;
        // Here the clocks go back, so midnight plus 24 hours is 23:00 on the same day and would
        // shut out 23:30. In a zone without a change on these dates the rows are ordinary days and
        // the expected results stay the same.
        QTest::newRow("long day, late evening") << QDate(2025, 10, 26) << "2025-10-26T23:30:00" << true;
        QTest::newRow("after the long day") << QDate(2025, 10, 26) << "2025-10-27T00:00:00" << false;
    }

    void windowAcrossDaylightSaving()
    {
        QFETCH(QDate, day);
        QFETCH(QString, generatedAt);
        QFETCH(bool, inside);
        QCOMPARE(korvi::reports::replenishmentGeneratedWithinRange(QJsonValue(generatedAt), {day, day}),
                 inside);
    }

    void entriesInCardOrder()
    {
        const QList<ReportsDocumentEntry> entries = buildReportDocuments(pharmacySnapshot(), march, {});
        // Checked before any indexing: a failed QCOMPARE leaves the slot, so entries[full] and the
        // lines after it are not reached with a shorter list.
        QCOMPARE(entries.size(), 14);
        QStringList icons;
        QStringList titles;
        for (const ReportsDocumentEntry &entry : entries) {
            icons.append(entry.icon);
            titles.append(entry.document.title);
            QVERIFY(!entry.description.isEmpty());
            QVERIFY(!entry.document.subtitle.isEmpty());
        }
        // The extra parentheses around the braced list are needed because the preprocessor would
        // otherwise split the macro's arguments at the commas inside the braces. The same form
        // appears in the other list comparisons.
        QCOMPARE(icons,
                 (QStringList{"print", "analytics", "point_of_sale", "inventory_2", "swap_horiz",
                              "warning_amber", "shopping_bag", "assignment_return", "receipt_long",
                              "credit_score", "trending_up", "warehouse", "groups", "local_pharmacy"}));
        QCOMPARE(titles,
                 (QStringList{"التقرير الشامل لإدارة الصيدلية", "تقرير أداء الصيدلية", "سجل المبيعات",
                              "كشف المخزون", "حركات المخزون", "تقرير النواقص والصلاحيات", "كشف الطلبات",
                              "كشف المرتجعات", "كشف حساب الصيدلية", "حالة الائتمان", "تقرير التزويد الذكي",
                              "دليل المذاخر", "كشف فريق الصيدلية", "بيانات الصيدلية"}));
        QCOMPARE(entries[full].description, QStringLiteral("كل الوحدات في ملف واحد"));
        QCOMPARE(entries[statement].description, QStringLiteral("القيود والمدين والدائن"));
        QCOMPARE(entries[team].document.subtitle, QStringLiteral("المستخدمون والأدوار والحالة الوظيفية"));
    }

    void orientationOfEachReport_data()
    {
        QTest::addColumn<int>("report");
        QTest::addColumn<bool>("landscape");
        // The position in this list is the report's index, so it has to follow the order of the
        // Report enum; the short names only label the rows in the test output.
        const QList<std::pair<const char *, bool>> expected = {
            {"full", true},      {"performance", false}, {"sales", true},         {"inventory", true},
            {"movements", true}, {"shortages", false},   {"orders", true},        {"returns", true},
            {"statement", true}, {"credit", false},      {"replenishment", true}, {"warehouses", false},
            {"team", false},     {"pharmacy", false}};
        for (int i = 0; i < expected.size(); ++i)
            QTest::newRow(expected[i].first) << i << expected[i].second;
    }

    void orientationOfEachReport()
    {
        QFETCH(int, report);
        QFETCH(bool, landscape);
        // An empty snapshot is enough, because orientation belongs to the report and must not
        // depend on whether there are rows to print.
        const ReportsPrintDocument document = build(ReportsPrintSnapshot{}, Report(report));
        QCOMPARE(document.orientation,
                 landscape ? ReportsPageOrientation::landscape : ReportsPageOrientation::portrait);
        const KorviPageFormat format = document.pageFormat();
        // The sides are those of A4 in points: 297 / 25.4 * 72 = 841.8898 and 210 / 25.4 * 72 =
        // 595.2756. Landscape swaps width and height, while the margin stays the same.
        QCOMPARE(format.width, landscape ? 841.8898 : 595.2756);
        QCOMPARE(format.height, landscape ? 595.2756 : 841.8898);
        QCOMPARE(format.margin, 56.6929);
    }

    void fullReportHoldsNineteenSections()
    {
        const QList<ReportsDocumentEntry> entries = buildReportDocuments(pharmacySnapshot(), march, {});
        const ReportsPrintDocument &document = entries[full].document;
        // The order follows the cards, with reports of several sections adding them in sequence:
        // performance gives indexes 0 to 3, sales 4, inventory 5, and so on to pharmacy at 18. The
        // two sections of the shortages report are not repeated here. The indexes 5 and 18 used
        // below depend on this order.
        QCOMPARE(titlesOf(document.sections),
                 (QStringList{"ملخص المبيعات", "المبيعات اليومية", "طرق الدفع", "الأكثر مبيعاً", "المبيعات",
                              "المخزون", "الحركات", "الطلبات", "المرتجعات", "ملخص الحساب", "قيود الحساب",
                              "ملخص الائتمان", "الفواتير المفتوحة", "ملخص التزويد", "مقترحات التزويد",
                              "سياسات المواد", "المذاخر", "الفريق", "البيانات"}));
        QCOMPARE(document.subtitle, QStringLiteral("المبيعات والمخزون والطلبات والمالية والتزويد والفريق"));
        QCOMPARE(qRound(document.pageFormat().width), 842);
        QCOMPARE(qRound(document.pageFormat().height), 595);
        // The sections are those of the single reports, rows and all.
        QCOMPARE(document.sections[5].rows, entries[inventory].document.sections[0].rows);
        QCOMPARE(document.sections[5].summary, entries[inventory].document.sections[0].summary);
        QCOMPARE(document.sections[18].rows, entries[pharmacy].document.sections[0].rows);
        for (const KorviPrintSection &section : document.sections) {
            QCOMPARE(section.layout, KorviPrintSectionLayout::table);
            QCOMPARE(section.emptyMessage, QStringLiteral("لا توجد بيانات."));
        }
    }

    void wholeRowsOfAPharmacy()
    {
        const QList<ReportsDocumentEntry> entries = buildReportDocuments(pharmacySnapshot(), march, {});
        // Returns a copy of the section, so the named results below do not refer into the list.
        // The index is not checked, and a document with fewer sections would be read out of
        // bounds.
        const auto sectionOf = [&](Report report, int index) {
            return entries[report].document.sections[index];
        };

        const KorviPrintSection sales = sectionOf(salesRecord, 0);
        QCOMPARE(sales.headers,
                 (QStringList{"رقم البيع", "التاريخ", "الزبون", "الدفع", "الإجمالي", "المدفوع", "الحالة"}));
        // The second sale shows the fallbacks: a generic word in place of the number and "-" for
        // customer, method and status. Its date has no time and so stays 9 March, while the first
        // sale reaches the same date by conversion from UTC.
        QCOMPARE(
            sales.rows,
            (QList<QStringList>{{"S-1001", "2025-03-09", "أحمد", "نقدي", "30,000 د.ع", "25,000 د.ع", "مكتمل"},
                                {"بيع", "2025-03-09", "-", "-", "15,000 د.ع", "15,000 د.ع", "-"}}));
        // 30,000 + 15,000 = 45,000: the text total of the second sale is counted like a number.
        QCOMPARE(sales.summary, (KorviPrintPairs{{"العدد", "2"}, {"الإجمالي", "45,000 د.ع"}}));

        const KorviPrintSection stock = sectionOf(inventory, 0);
        // The price 400.9 is cut to 400, not rounded to 401, and the cut price is also what enters
        // the sale value. A missing minimum prints as 0, whereas a missing barcode or shelf prints
        // as "-".
        QCOMPARE(stock.rows,
                 (QList<QStringList>{
                     {"باراسيتامول 500", "6291001", "3", "5", "1,500 د.ع", "2,000 د.ع", "2025-06-30", "A-2"},
                     {"مادة", "-", "10", "0", "250 د.ع", "400 د.ع", "عند الطلب", "-"}}));
        // 3 x 1,500 + 10 x 250; 3 x 2,000 + 10 x 400.
        QCOMPARE(stock.summary,
                 (KorviPrintPairs{
                     {"عدد المواد", "2"}, {"قيمة الشراء", "7,000 د.ع"}, {"قيمة البيع", "10,000 د.ع"}}));

        QCOMPARE(sectionOf(performance, 0).rows, (QList<QStringList>{{"عدد المبيعات", "3"},
                                                                     {"الإجمالي قبل الخصم", "47,500 د.ع"},
                                                                     {"الخصم", "2,500 د.ع"},
                                                                     {"صافي المبيعات", "45,000 د.ع"},
                                                                     {"المدفوع", "40,000 د.ع"},
                                                                     {"غير المدفوع", "5,000 د.ع"},
                                                                     {"الربح الإجمالي", "12,250 د.ع"}}));
        // The element that is no record is skipped; a missing date stays empty.
        QCOMPARE(sectionOf(performance, 1).rows,
                 (QList<QStringList>{{"2025-03-08", "2", "30,000 د.ع", "25,000 د.ع"},
                                     {"", "1", "15,000 د.ع", "15,000 د.ع"}}));
        // In this section a missing payment method leaves the cell empty, unlike the sales record,
        // where the same gap prints "-". The text count "1" reads as 1.
        QCOMPARE(sectionOf(performance, 2).rows,
                 (QList<QStringList>{{"نقدي", "2", "30,000 د.ع"}, {"", "1", "15,000 د.ع"}}));
        QCOMPARE(sectionOf(performance, 3).rows, (QList<QStringList>{{"مادة", "9", "13,500 د.ع"}}));

        // The quantity keeps its sign, as a sale takes stock away. The local date is one day after
        // the date in the UTC text.
        QCOMPARE(sectionOf(movements, 0).rows, (QList<QStringList>{{"2025-03-09", "أموكسيسيلين 500", "بيع",
                                                                    "-2", "1,000 د.ع", "1,500 د.ع", "-"}}));
        QCOMPARE(sectionOf(shortages, 0).rows, (QList<QStringList>{{"فيتامين د", "2", "10", "-"}}));
        QCOMPARE(sectionOf(shortages, 1).headers,
                 (QStringList{"المادة", "الكمية", "تاريخ الانتهاء", "الموقع"}));
        QCOMPARE(sectionOf(shortages, 1).rows, (QList<QStringList>{{"شراب سعال", "4", "2025-04-01", "-"}}));

        // Without an order number the id is shown behind a "#", giving "#12". A warehouse that is
        // not a record reads as missing and prints "-".
        QCOMPARE(sectionOf(orders, 0).rows, (QList<QStringList>{{"PO-77", "مذخر الرافدين", "تم التسليم",
                                                                 "آجل", "1,250,000 د.ع", "2025-03-05"},
                                                                {"#12", "-", "-", "-", "0 د.ع", "-"}}));
        // The second return has no amount at all and still prints zero, while its missing date
        // prints "-": amounts and texts have different fallbacks.
        QCOMPARE(sectionOf(returns, 0).rows,
                 (QList<QStringList>{{"RT-5", "PO-77", "مذخر الرافدين", "معتمد", "75,000 د.ع", "2025-03-06"},
                                     {"#9", "-", "-", "-", "0 د.ع", "-"}}));

        // The statement is read inside its "data"; the balance is the server's.
        QCOMPARE(sectionOf(statement, 0).rows, (QList<QStringList>{{"إجمالي المدين", "1,250,000 د.ع"},
                                                                   {"إجمالي الدائن", "300,000 د.ع"},
                                                                   {"الرصيد", "950,000 د.ع"}}));
        QCOMPARE(sectionOf(statement, 1).rows,
                 (QList<QStringList>{{"2025-03-05", "فاتورة", "INV-77", "فاتورة الطلب PO-77", "1,250,000 د.ع",
                                      "0 د.ع", "950,000 د.ع"}}));

        QCOMPARE(sectionOf(credit, 0).rows, (QList<QStringList>{{"الحالة", "الشراء الآجل مفعّل"},
                                                                {"السقف", "2,000,000 د.ع"},
                                                                {"المستخدم", "950,000 د.ع"},
                                                                {"المتبقي", "1,050,000 د.ع"},
                                                                {"المستحق", "950,000 د.ع"},
                                                                {"أيام الاستحقاق", "30"}}));
        // The due time 20:00 UTC is 23:00 local time, so this date does not move to the next day.
        QCOMPARE(sectionOf(credit, 1).rows,
                 (QList<QStringList>{{"INV-77", "PO-77", "950,000 د.ع", "2025-04-04", "25"}}));

        // Governorate and address are joined into one cell. The two counts print as plain digits,
        // 1240 and not 1,240; only the price gets grouping and a currency.
        QCOMPARE(sectionOf(warehouses, 0).rows,
                 (QList<QStringList>{{"مذخر الرافدين", "بغداد • المنصور", "1240", "56000", "250 د.ع"}}));
        QCOMPARE(sectionOf(pharmacy, 0).headers, (QStringList{"الحقل", "القيمة"}));
        // The rows and their order are fixed, and a field the profile lacks keeps its row with "-"
        // as the value.
        QCOMPARE(sectionOf(pharmacy, 0).rows, (QList<QStringList>{{"اسم الصيدلية", "صيدلية الشفاء"},
                                                                  {"رقم الإجازة", "PH-1187"},
                                                                  {"الهاتف", "07701234567"},
                                                                  {"المسؤول", "د. سارة علي"},
                                                                  {"واتساب", "-"},
                                                                  {"المحافظة", "بغداد"},
                                                                  {"القضاء", "الكرخ"},
                                                                  {"العنوان", "شارع 14 رمضان"},
                                                                  {"الحالة", "معتمد"}}));
    }

    void replenishmentOfThePeriod()
    {
        // RS-10 was generated after RS-9, yet the summary names RS-9. The choice therefore goes by
        // position in the list after the period filter and not by comparing times, so a list in
        // another order would change the result.
        const ReportsPrintDocument document = build(pharmacySnapshot(), replenishment);
        // The February suggestion is outside the period; the first inside it
        // is the latest the summary names.
        QCOMPARE(document.sections[0].rows, (QList<QStringList>{{"المواد الناقصة", "4"},
                                                                {"مواد غير مربوطة", "2"},
                                                                {"آخر مقترح", "RS-9"},
                                                                {"حالة آخر مقترح", "مسودة"},
                                                                {"القيمة التقديرية", "480,000 د.ع"},
                                                                {"التوفير التقديري", "36,000 د.ع"}}));
        // An unknown status prints a general label with the raw code in brackets, so the code is
        // not lost. Missing counts and amounts print as zero.
        QCOMPARE(document.sections[1].rows,
                 (QList<QStringList>{
                     {"RS-9", "مسودة", "6", "480,000 د.ع", "36,000 د.ع", "2025-03-09"},
                     {"RS-10", "حالة غير معروفة (on_hold)", "0", "0 د.ع", "0 د.ع", "2025-03-10"}}));
        // Only the boolean true excludes; the product name falls back twice.
        QCOMPARE(document.sections[2].rows,
                 (QList<QStringList>{{"باراسيتامول 500", "10", "30", "5", "90", "نعم"},
                                     {"فيتامين د", "0", "0", "0", "0", "لا"},
                                     {"مادة", "0", "0", "0", "0", "لا"}}));
    }

    void replenishmentSummaryWithoutSuggestions()
    {
        // All suggestions fall outside April, yet the two counts remain, because they come from
        // replenishmentSummary, which the date range does not filter. Only the lines about the
        // latest suggestion fall back to "-" and zero.
        ReportsPrintSnapshot snapshot = pharmacySnapshot();
        const ReportsDateRange april{QDate(2025, 4, 1), QDate(2025, 4, 30)};
        const ReportsPrintDocument document = build(snapshot, replenishment, april);
        QCOMPARE(document.sections[0].rows, (QList<QStringList>{{"المواد الناقصة", "4"},
                                                                {"مواد غير مربوطة", "2"},
                                                                {"آخر مقترح", "-"},
                                                                {"حالة آخر مقترح", "-"},
                                                                {"القيمة التقديرية", "0 د.ع"},
                                                                {"التوفير التقديري", "0 د.ع"}}));
        QVERIFY(document.sections[1].rows.isEmpty());
        // The suggestion table is empty, but the summary section still has its label rows, and
        // these are enough for the document to count as having data.
        QVERIFY(document.hasData());
    }

    // The state reads as the credit page's status line reads it.
    void creditState_data()
    {
        // The JSON text is wrapped in QByteArray to match its column, while the plain literals
        // after it are stored by Qt Test as QString, which fits the second column. A literal in
        // the first column would have the wrong type.
        QTest::addColumn<QByteArray>("credit");
        QTest::addColumn<QString>("state");
        QTest::newRow("enabled") << QByteArray(R"({"policy":{"credit_enabled":true}})")
                                 << "الشراء الآجل مفعّل";
        QTest::newRow("short key") << QByteArray(R"({"policy":{"enabled":true}})") << "الشراء الآجل مفعّل";
        // Credit that is both enabled and suspended reads as suspended, so the suspension has to
        // be looked at before the enabled flag. This row also uses the short key for it.
        QTest::newRow("suspended wins")
            << QByteArray(R"({"policy":{"credit_enabled":true,"suspended":true}})") << "الائتمان موقوف مؤقتاً";
        QTest::newRow("text true is no true")
            << QByteArray(R"({"policy":{"credit_enabled":"true"}})") << "الشراء الآجل غير مفعّل";
        QTest::newRow("no policy") << QByteArray("{}") << "الشراء الآجل غير مفعّل";
        QTest::newRow("inside data") << QByteArray(R"({"data":{"policy":{"credit_enabled":true}}})")
                                     << "الشراء الآجل مفعّل";
    }

    void creditState()
    {
        QFETCH(QByteArray, credit);
        QFETCH(QString, state);
        ReportsPrintSnapshot snapshot;
        snapshot.credit = json(credit.constData());
        // The enumerator is qualified because the fetched local variable of the same name hides it
        // in this slot.
        QCOMPARE(valueOf(build(snapshot, Report::credit).sections[0], QStringLiteral("الحالة")), state);
    }

    void creditFiguresFallBack()
    {
        ReportsPrintSnapshot snapshot;
        // A null under the first key counts as absent, so the limit is taken from the second key.
        // The used amount then comes from the 1,200 outstanding, and 5,000 - 1,200 leaves 3,800
        // available. The days given as text read as 45.
        snapshot.credit = json(R"({"data":{"policy":{"credit_limit_iqd":null,"limit_iqd":5000,
            "outstanding_iqd":1200,"payment_due_days":"45"}}})");
        const KorviPrintSection summary = build(snapshot, credit).sections[0];
        QCOMPARE(valueOf(summary, QStringLiteral("السقف")), QStringLiteral("5,000 د.ع"));
        // No "used_iqd": what is outstanding is in use; no "available_iqd":
        // the limit less what is in use.
        QCOMPARE(valueOf(summary, QStringLiteral("المستخدم")), QStringLiteral("1,200 د.ع"));
        QCOMPARE(valueOf(summary, QStringLiteral("المتبقي")), QStringLiteral("3,800 د.ع"));
        QCOMPARE(valueOf(summary, QStringLiteral("أيام الاستحقاق")), QStringLiteral("45"));
        // What is due is unknown without the server's figure: "—", not 0.
        snapshot.credit = json(R"({"policy":{"credit_limit_iqd":900,"used_iqd":950}})");
        const KorviPrintSection over = build(snapshot, credit).sections[0];
        // 900 - 950 would be -50, but the remaining credit is held at zero when more is used than
        // the limit allows.
        QCOMPARE(valueOf(over, QStringLiteral("المتبقي")), QStringLiteral("0 د.ع"));
        QCOMPARE(valueOf(over, QStringLiteral("المستحق")), QStringLiteral("—"));
    }

    void statementEntriesOfEveryShape_data()
    {
        QTest::addColumn<QByteArray>("statement");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("balance");
        // A statement that states no balance prints "—", never 0.
        QTest::newRow("paginated entries") << QByteArray(R"({"summary":{"balance":10},
            "entries":{"data":[{"debit_iqd":10}],"current_page":1}})")
                                           << 1 << "10 د.ع";
        QTest::newRow("entries as text") << QByteArray(R"({"entries":"none"})") << 0 << "—";
        // An empty "data" record is not taken as the wrapper, otherwise the summary and entries
        // beside it would be lost. Two empty entries still make two rows, and a negative balance
        // keeps its sign.
        QTest::newRow("empty data keeps the answer")
            << QByteArray(R"({"data":{},"summary":{"balance":-5},"entries":[{},{}]})") << 2 << "-5 د.ع";
        // A "data" that is a list is passed over too, and the entries beside it are read. The
        // entry's own balance of 3 does not stand in for the missing summary balance.
        QTest::newRow("data that is no record")
            << QByteArray(R"({"data":[1],"entries":[{"balance":3}]})") << 1 << "—";
    }

    void statementEntriesOfEveryShape()
    {
        QFETCH(QByteArray, statement);
        QFETCH(int, rows);
        QFETCH(QString, balance);
        ReportsPrintSnapshot snapshot;
        snapshot.statement = json(statement.constData());
        const ReportsPrintDocument document = build(snapshot, Report::statement);
        QCOMPARE(document.sections[1].rows.size(), rows);
        QCOMPARE(valueOf(document.sections[0], QStringLiteral("الرصيد")), balance);
    }

    void emptyLoad()
    {
        const QList<ReportsDocumentEntry> entries = buildReportDocuments(ReportsPrintSnapshot{}, march, {});
        QCOMPARE(entries.size(), 14);
        // A sales record without sales keeps its two summary lines, so its
        // card stays active.
        const ReportsPrintDocument &sales = entries[salesRecord].document;
        QVERIFY(sales.sections[0].rows.isEmpty());
        QCOMPARE(sales.sections[0].summary, (KorviPrintPairs{{"العدد", "0"}, {"الإجمالي", "0 د.ع"}}));
        QVERIFY(sales.hasData());
        // Lists alone give no data; label/value sections always have rows.
        QStringList empty;
        // Gathers the titles of documents without data, so one comparison checks both that these
        // six have none and that the other eight do. Inventory is among the eight, as it keeps its
        // summary lines just like the sales record.
        for (int i = 0; i < entries.size(); ++i) {
            if (!entries[i].document.hasData())
                empty.append(entries[i].document.title);
        }
        QCOMPARE(empty, (QStringList{"حركات المخزون", "تقرير النواقص والصلاحيات", "كشف الطلبات",
                                     "كشف المرتجعات", "دليل المذاخر", "كشف فريق الصيدلية"}));
        // Sections are not dropped for being empty: the full report has the same nineteen without
        // any data.
        QCOMPARE(entries[full].document.sections.size(), 19);
    }

    void wrongShapesReadAsEmpty()
    {
        ReportsPrintSnapshot snapshot;
        // Each field has a shape other than the one expected: a list for a record, a record for a
        // list, a text for a list, null for a list, and a list whose one element is itself a list.
        // The last must give no row, not a row of fallbacks.
        snapshot.reports = json(R"({"sales":[1,2],"daily_sales":{"a":1},"movements":"many",
                                    "inventory":{"low_stock":null,"expiring_soon":[[]]}})");
        const QList<ReportsDocumentEntry> entries = buildReportDocuments(snapshot, march, {});
        QCOMPARE(valueOf(entries[performance].document.sections[0], QStringLiteral("عدد المبيعات")),
                 QStringLiteral("0"));
        QVERIFY(entries[performance].document.sections[1].rows.isEmpty());
        QVERIFY(entries[movements].document.sections[0].rows.isEmpty());
        QVERIFY(entries[shortages].document.sections[0].rows.isEmpty());
        QVERIFY(entries[shortages].document.sections[1].rows.isEmpty());
    }

    void datesOfCells_data()
    {
        QTest::addColumn<QJsonValue>("expiry");
        QTest::addColumn<QString>("cell");
        QTest::newRow("a date stays") << QJsonValue("2025-06-30") << "2025-06-30";
        // 22:30 UTC plus three hours is 01:30 on 1 July, so the printed day, month and even
        // half-year differ from the text.
        QTest::newRow("a time goes to its local date") << QJsonValue("2025-06-30T22:30:00Z") << "2025-07-01";
        // A space in place of the "T" is accepted. With no offset the time is already local, so
        // even 23:59 must not move to another day.
        QTest::newRow("a wall time keeps its date") << QJsonValue("2025-06-30 23:59") << "2025-06-30";
        QTest::newRow("a text that is no date") << QJsonValue("بدون صلاحية") << "بدون صلاحية";
        QTest::newRow("trimmed") << QJsonValue("  2025-06-30  ") << "2025-06-30";
        QTest::newRow("blank") << QJsonValue("  ") << "-";
        QTest::newRow("null") << QJsonValue() << "-";
        // The year must keep its four digits and stay 99, neither shortened to "99" nor read as
        // 1999.
        QTest::newRow("small year padded") << QJsonValue("0099-01-02") << "0099-01-02";
    }

    void datesOfCells()
    {
        QFETCH(QJsonValue, expiry);
        QFETCH(QString, cell);
        ReportsPrintSnapshot snapshot;
        snapshot.inventory = {QJsonObject{{"expiry_date", expiry}}};
        // Column 6 of an inventory row is the expiry date. The value() calls give an empty string
        // if the row or cell is missing, which then fails the comparison.
        QCOMPARE(build(snapshot, inventory).sections[0].rows.value(0).value(6), cell);
    }

    void inventoryValueSaturates_data()
    {
        QTest::addColumn<QByteArray>("items");
        QTest::addColumn<QString>("purchaseValue");
        QTest::addColumn<QString>("saleValue");
        QTest::newRow("3 x 1500") << QByteArray(R"([{"stock_quantity":3,"purchase_price_iqd":1500}])")
                                  << "4,500 د.ع"
                                  << "0 د.ع";
        // The quantity is the largest signed 64-bit number, given as text. Times 2 it is held at
        // that maximum, and times -2 at the minimum, where plain multiplication would overflow.
        QTest::newRow("huge stock x price")
            << QByteArray(
                   R"([{"stock_quantity":"9223372036854775807","purchase_price_iqd":2,"sale_price_iqd":-2}])")
            << "9,223,372,036,854,775,807 د.ع"
            << "-9,223,372,036,854,775,808 د.ع";
        // The first two items are 2^62 each, and their sum 2^63 is one past the maximum, so it is
        // held at ...807. Taking 5 off then gives ...802. An exact sum limited only at the end
        // would give ...803, so the limit has to apply at every addition and the order of items
        // matters.
        QTest::newRow("sum past the limit")
            << QByteArray(R"([{"stock_quantity":"4611686018427387904","purchase_price_iqd":1},
                              {"stock_quantity":"4611686018427387904","purchase_price_iqd":1},
                              {"stock_quantity":1,"purchase_price_iqd":-5}])")
            << "9,223,372,036,854,775,802 د.ع"
            << "0 د.ع";
    }

    void inventoryValueSaturates()
    {
        QFETCH(QByteArray, items);
        QFETCH(QString, purchaseValue);
        QFETCH(QString, saleValue);
        ReportsPrintSnapshot snapshot;
        snapshot.inventory = jsonList(items.constData());
        const KorviPrintPairs summary = build(snapshot, inventory).sections[0].summary;
        // Index 0 of the summary is the item count, so the purchase value is at 1 and the sale
        // value at 2. Comparing whole pairs checks the label along with the amount.
        QCOMPARE(summary.value(1), (std::pair<QString, QString>{"قيمة الشراء", purchaseValue}));
        QCOMPARE(summary.value(2), (std::pair<QString, QString>{"قيمة البيع", saleValue}));
    }

    void salesTotalSaturates()
    {
        ReportsPrintSnapshot snapshot;
        // The sum of the two totals is one more than a signed 64-bit number can hold, so it must
        // stay at the maximum and not wrap round to a negative amount.
        snapshot.sales = jsonList(R"([{"total_iqd":"9223372036854775807"},{"total_iqd":1}])");
        QCOMPARE(build(snapshot, salesRecord).sections[0].summary.value(1).second,
                 QStringLiteral("9,223,372,036,854,775,807 د.ع"));
    }

    void pharmacyName_data()
    {
        QTest::addColumn<QByteArray>("profile");
        QTest::addColumn<QString>("sessionName");
        QTest::addColumn<QString>("snapshotName");
        QTest::addColumn<QString>("dataRow");
        QTest::newRow("profile name") << QByteArray(R"({"name_ar":" صيدلية النور "})") << "صيدلية الجلسة"
                                      << "صيدلية النور"
                                      << "صيدلية النور";
        // A name made of spaces counts as no name, so the session's name is used, and it is
        // trimmed as well.
        QTest::newRow("session name") << QByteArray(R"({"name_ar":"  "})") << " صيدلية الجلسة "
                                      << "صيدلية الجلسة"
                                      << "صيدلية الجلسة";
        // With no name from either source the two readers differ: pharmacyName gives a general
        // word fit for a heading, while the row in the data section says "-" and does not pass
        // that word off as the pharmacy's name.
        QTest::newRow("neither") << QByteArray("{}") << ""
                                 << "الصيدلية"
                                 << "-";
        QTest::newRow("a number is its digits") << QByteArray(R"({"name_ar":7})") << ""
                                                << "7"
                                                << "7";
    }

    void pharmacyName()
    {
        QFETCH(QByteArray, profile);
        QFETCH(QString, sessionName);
        QFETCH(QString, snapshotName);
        QFETCH(QString, dataRow);
        ReportsPrintSnapshot snapshot;
        snapshot.profile = json(profile.constData());
        QCOMPARE(snapshot.pharmacyName(sessionName), snapshotName);
        // The session name has to be passed on here as well, because the data row applies the same
        // fallback to it as pharmacyName does.
        const ReportsPrintDocument document = build(snapshot, pharmacy, march, sessionName);
        QCOMPARE(valueOf(document.sections[0], QStringLiteral("اسم الصيدلية")), dataRow);
        QCOMPARE(valueOf(document.sections[0], QStringLiteral("رقم الإجازة")), QStringLiteral("-"));
    }

    void teamRows()
    {
        // Roles are joined by the Arabic comma and printed as their raw codes, while the status is
        // translated. A member without roles gets an empty cell, but a blank email or a missing
        // job title gives "-".
        const KorviPrintSection section = build(pharmacySnapshot(), team).sections[0];
        QCOMPARE(section.headers, (QStringList{"الاسم", "الهاتف", "البريد", "المسمى", "الأدوار", "الحالة"}));
        QCOMPARE(section.rows, (QList<QStringList>{{"سارة علي", "07701234567", "sara@example.iq",
                                                    "صيدلانية مسؤولة", "owner، pharmacist", "نشط"},
                                                   {"علي حسن", "07809876543", "-", "-", "", "مدعو"}}));
    }
};

// Runs the slots under QCoreApplication, so no display is needed; the documents are compared as
// data and not drawn. The .moc file included after it is needed because a class with Q_OBJECT is
// defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestReportsPrintDocuments)
#include "tst_reports_print_documents.moc"
