// The reports screen's documents, from one loaded snapshot.
// - "reports_documents_rebuild": the fourteen report documents of a snapshot
//   of 200 items, 1,000 sales and 500 statement entries (with the smaller
//   lists a pharmacy has beside them). Baseline: one plain pass over the same
//   lists, every record's values read into strings.
// - "reports_full_report_pdf": the full report of a snapshot of 200 items,
//   500 sales and 300 statement entries as a landscape A4 PDF (89 chunks of
//   14 rows; the renderer refuses more than 100, which the snapshot above
//   would pass). Baseline: a bare QPdfWriter drawing the same rows as plain
//   text, 14 a page.
#include "bench_ratio.h"

#include "app/services/korvi_print_service.h"
#include "app/services/reports_print_documents.h"
#include "packages/korvi_mobile_documents/print_fonts.h"

#include <QApplication>
#include <QBuffer>
#include <QJsonArray>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

namespace {

// Only the two PDF benchmarks call this; the document rebuild and its baseline run without an
// application. It is made once, on first use and before the timed loop, and is never deleted.
QApplication &application()
{
    static QApplication *app = [] {
        // Set before the constructor, which reads it to choose the platform plugin. A value
        // already in the environment wins.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // Static because QApplication refers to argc and argv for its whole life, well after this
        // lambda has returned.
        static int argc = 1;
        static char name[] = "korvi_bench_reports_documents";
        static char *argv[] = {name, nullptr};
        auto *made = new QApplication(argc, argv);
        KorviPrintService::warmup();
        return made;
    }();
    return *app;
}

// Covers every time that day() can return, since those stay within 1 to 28 March. Moving the one
// without the other would put the records outside the reported period.
const ReportsDateRange period{QDate(2025, 3, 1), QDate(2025, 3, 31)};

// Day and hour wrap separately: 0 gives 2025-03-01T00:15:00Z and 30 gives 2025-03-03T06:15:00Z.
// Stopping at 28 keeps the date valid for any index from 0 up.
QString day(int i)
{
    return QStringLiteral("2025-03-%1T%2:15:00Z")
        .arg(1 + i % 28, 2, 10, QLatin1Char('0'))
        .arg(i % 24, 2, 10, QLatin1Char('0'));
}

// The three counts size the inventory, the sales and the statement entries; the other lists have a
// small fixed length. Nothing here is random or read from the clock, so equal counts give equal
// data, which lets a baseline and its subject each build their own copy.
ReportsPrintSnapshot snapshotOf(int items, int sales, int entries)
{
    ReportsPrintSnapshot snapshot;
    snapshot.profile = QJsonObject{{"name_ar", "صيدلية الشفاء"}, {"license_number", "PH-1187"},
                                   {"phone", "07701234567"},     {"manager_name", "د. سارة علي"},
                                   {"governorate", "بغداد"},     {"address", "شارع 14 رمضان"}};
    QJsonArray daily;
    // left(10) cuts the time off, leaving a bare date such as 2025-03-01.
    for (int i = 0; i < 14; ++i)
        daily.append(QJsonObject{{"date", day(i).left(10)},
                                 {"count", 30 + i},
                                 {"total_iqd", 450000 + i * 1000},
                                 {"paid_iqd", 400000}});
    QJsonArray movements;
    for (int i = 0; i < 14; ++i)
        movements.append(QJsonObject{{"created_at", day(i)},
                                     {"product_name", QStringLiteral("أموكسيسيلين %1").arg(i)},
                                     {"movement_type", "sale"},
                                     {"quantity_delta", -2},
                                     {"unit_cost_iqd", 1000},
                                     {"unit_sale_price_iqd", 1500}});
    // The sale count follows the parameter and so agrees with the list below, but the money sums
    // are fixed figures and are not added up from the sales.
    snapshot.reports = QJsonObject{
        {"sales", QJsonObject{{"count", sales}, {"subtotal_iqd", 15000000}, {"total_iqd", 14500000}}},
        {"daily_sales", daily},
        {"payment_methods", QJsonArray{QJsonObject{{"payment_method", "cash"}, {"count", sales}}}},
        {"top_items",
         QJsonArray{QJsonObject{{"product_name_snapshot", "باراسيتامول"}, {"total_quantity", 90}}}},
        {"movements", movements}};
    // 13 and 120 have no common factor, so the first 120 items take each stock from 0 to 119 once,
    // and ten of them fall below the minimum of 10. The barcode is 629 and ten padded digits, 13
    // in all: item 7 gets 6290000000007. The expiry month runs from 01 to 12 and starts again at
    // item 12.
    for (int i = 0; i < items; ++i)
        snapshot.inventory.append(QJsonObject{
            {"product_name", QStringLiteral("باراسيتامول 500 ملغ %1").arg(i)},
            {"barcode", QStringLiteral("629%1").arg(i, 10, 10, QLatin1Char('0'))},
            {"stock_quantity", (i * 13) % 120},
            {"minimum_stock_quantity", 10},
            {"purchase_price_iqd", 250 + (i * 37) % 20000},
            {"sale_price_iqd", 500 + (i * 41) % 25000},
            {"expiry_date", QStringLiteral("2026-%1-15").arg(1 + i % 12, 2, 10, QLatin1Char('0'))},
            {"shelf_location", QStringLiteral("A-%1").arg(i % 40)}});
    // Every third sale has a JSON null for its customer, so the builders meet missing names as
    // well. The paid sum stays at 1,500 while the total moves: sale 0 is settled exactly, sale 1
    // comes to 1,597.
    for (int i = 0; i < sales; ++i)
        snapshot.sales.append(
            QJsonObject{{"sale_number", QStringLiteral("S-%1").arg(10000 + i)},
                        {"sold_at", day(i)},
                        {"customer_name", i % 3 == 0 ? QJsonValue() : QJsonValue("زبون نقدي")},
                        {"payment_method", i % 4 == 0 ? "credit" : "cash"},
                        {"total_iqd", 1500 + (i * 97) % 60000},
                        {"paid_iqd", 1500},
                        {"status", "completed"}});
    QJsonArray lines;
    // Each entry fills one side only. Entry 3 is a payment with credit 593 and debit 0, entry 1 an
    // invoice with debit 1,053 and credit 0. The balance simply counts up from 1,000,000 and is no
    // running total of the two.
    for (int i = 0; i < entries; ++i)
        lines.append(
            QJsonObject{{"created_at", day(i)},
                        {"entry_type", i % 3 == 0 ? "payment" : "invoice"},
                        {"document_number", QStringLiteral("PO-2025-%1").arg(i, 5, 10, QLatin1Char('0'))},
                        {"description_ar", QStringLiteral("فاتورة طلب رقم %1").arg(i)},
                        {"debit_iqd", i % 3 == 0 ? 0 : 1000 + (i * 53) % 90000},
                        {"credit_iqd", i % 3 == 0 ? 500 + (i * 31) % 40000 : 0},
                        {"balance", 1000000 + i}});
    // The entries sit under "data", and plainPass walks the same path. A change of nesting here
    // has to be made there as well.
    snapshot.statement = QJsonObject{
        {"data",
         QJsonObject{{"summary", QJsonObject{{"total_debit", 1}, {"total_credit", 1}, {"balance", 2}}},
                     {"entries", lines}}}};
    snapshot.credit =
        QJsonObject{{"credit_state", "active"}, {"used_iqd", 950000}, {"available_iqd", 1050000}};
    // One loop fills the six short lists, 14 records each. Suggestions alternate between approved
    // and draft, and policies 0, 5 and 10 are marked as excluded.
    for (int i = 0; i < 14; ++i) {
        snapshot.orders.append(QJsonObject{{"order_number", QStringLiteral("PO-%1").arg(i)},
                                           {"warehouse", QJsonObject{{"name_ar", "مذخر الرافدين"}}},
                                           {"status", "delivered"},
                                           {"total_iqd", 1250000},
                                           {"created_at", day(i)}});
        snapshot.returns.append(QJsonObject{{"return_number", QStringLiteral("RT-%1").arg(i)},
                                            {"status", "approved"},
                                            {"total_credit_iqd", 75000},
                                            {"created_at", day(i)}});
        snapshot.suggestions.append(QJsonObject{{"public_id", QStringLiteral("RS-%1").arg(i)},
                                                {"status", i % 2 ? "draft" : "approved"},
                                                {"items_count", 6},
                                                {"estimated_total_iqd", 480000},
                                                {"generated_at", day(i)}});
        snapshot.policies.append(
            QJsonObject{{"inventory_item", QJsonObject{{"product_name", QStringLiteral("مادة %1").arg(i)}}},
                        {"policy", QJsonObject{{"safety_stock_quantity", 10}, {"is_excluded", i % 5 == 0}}}});
        // A typed record and not JSON. The id is left at its default; the two fields set here are
        // the ones plainPass reads.
        korvi::models::WarehouseSummary warehouse;
        warehouse.nameAr = QStringLiteral("مذخر %1").arg(i);
        warehouse.availableProductsCount = 1200 + i;
        snapshot.warehouses.append(warehouse);
        korvi::models::TeamMember member;
        member.name = QStringLiteral("موظف %1").arg(i);
        member.phone = QStringLiteral("0770%1").arg(1000000 + i);
        member.roles = {QStringLiteral("cashier")};
        member.status = QStringLiteral("active");
        snapshot.team.append(member);
    }
    return snapshot;
}

// Every value of every record read into a string, the least any builder does.
qsizetype readAll(const QList<QJsonObject> &records)
{
    // Summing the lengths gives the reads a result the caller can hand to the benchmark, so they
    // are not optimised away.
    qsizetype length = 0;
    for (const QJsonObject &record : records) {
        // A nested object or array turns into a variant map or list, whose toString() is empty.
        // Such a value, like the warehouse of an order, therefore adds only the length of its key.
        for (auto it = record.constBegin(); it != record.constEnd(); ++it)
            length += it.key().size() + it.value().toVariant().toString().size();
    }
    return length;
}

// A missing value or one that is no array gives an empty list and no error, so a mistyped key in
// the caller would only make the baseline cheaper. The conversion is part of the timed work.
QList<QJsonObject> recordsOf(const QJsonValue &list)
{
    QList<QJsonObject> records;
    for (const QJsonValue &value : list.toArray())
        records.append(value.toObject());
    return records;
}

// The counts have to stay equal to those in rebuildDocuments, or the ratio would compare different
// amounts of data. The snapshot is made once, outside the loop.
void plainPass(benchmark::State &state)
{
    const ReportsPrintSnapshot snapshot = snapshotOf(200, 1000, 500);
    for (auto _ : state) {
        qsizetype length = readAll(snapshot.inventory) + readAll(snapshot.sales) + readAll(snapshot.orders) +
                           readAll(snapshot.returns) + readAll(snapshot.suggestions) +
                           readAll(snapshot.policies);
        length += readAll(recordsOf(snapshot.statement.value("data").toObject().value("entries")));
        // These are the four arrays that snapshotOf puts into the reports; the "sales" entry
        // beside them is a single object and is left out.
        for (const char *key : {"daily_sales", "payment_methods", "top_items", "movements"})
            length += readAll(recordsOf(snapshot.reports.value(QLatin1String(key))));
        // Warehouses and team members are structs, which readAll cannot take, so their fields are
        // read by hand. The product count is formatted as text to match the string work done on
        // the records.
        for (const korvi::models::WarehouseSummary &warehouse : snapshot.warehouses)
            length += warehouse.nameAr.size() + QString::number(warehouse.availableProductsCount).size();
        for (const korvi::models::TeamMember &member : snapshot.team)
            length += member.name.size() + member.roles.join(QStringLiteral("، ")).size();
        benchmark::DoNotOptimize(length);
    }
}

// Times the building of the whole document list from a ready snapshot. No PDF is rendered here.
void rebuildDocuments(benchmark::State &state)
{
    const ReportsPrintSnapshot snapshot = snapshotOf(200, 1000, 500);
    for (auto _ : state)
        benchmark::DoNotOptimize(korvi::reports::buildReportDocuments(snapshot, period, QString()));
}

// Built once and shared by both PDF benchmarks, so they draw the same rows. It relies on the full
// report being first in the returned list: another order there would make both measure a different
// document. The document is copied out before the temporary list is destroyed, so the reference
// handed back stays valid.
const ReportsPrintDocument &fullReport()
{
    static const ReportsPrintDocument document =
        korvi::reports::buildReportDocuments(snapshotOf(200, 500, 300), period, QString())
            .constFirst()
            .document;
    return document;
}

// application() comes first because fonts and painting need it. The rows are gathered before the
// loop, leaving only the writing of the PDF in the timing.
void barePdf(benchmark::State &state)
{
    application();
    QList<QStringList> rows;
    // Joins the rows of all sections into one list. Titles, headers and summaries are not drawn,
    // and a page may mix the end of one section with the start of the next.
    for (const KorviPrintSection &section : fullReport().sections)
        rows.append(section.rows);
    // Taken from the document itself, so both sides use the same page size.
    const KorviPageFormat format = fullReport().pageFormat();
    for (auto _ : state) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(72);
        // The width and height already describe the landscape sheet, so Portrait here means "as
        // given"; Landscape would turn the page once more. ExactMatch stops Qt from replacing the
        // size with a similar standard one.
        writer.setPageLayout(QPageLayout(QPageSize(QSizeF(format.width, format.height), QPageSize::Point,
                                                   QString(), QPageSize::ExactMatch),
                                         QPageLayout::Portrait, QMarginsF()));
        QPainter painter(&writer);
        QFont font;
        font.setFamilies({korvi::documents::arabicPrintFamily(), korvi::documents::latinPrintFamily()});
        font.setPointSizeF(7);
        painter.setFont(font);
        for (qsizetype i = 0; i < rows.size(); ++i) {
            // Breaks before rows 14, 28 and so on, counting from 0; the test on i keeps the first
            // page from being left empty.
            if (i > 0 && i % 14 == 0)
                writer.newPage();
            // The lines of a page lie 14 points apart, from the top margin down to the margin plus
            // 13 * 14 = 182.
            painter.drawText(QPointF(format.margin, format.margin + (i % 14) * 14),
                             rows[i].join(QStringLiteral("  ")));
        }
        // Completes the PDF, so the bytes passed on in the next line are a whole document.
        painter.end();
        benchmark::DoNotOptimize(bytes);
    }
}

// The document, settings and metadata are ready before the loop; each iteration then lays out and
// writes the entire report again. The period in the metadata is typed by hand and has to follow
// the constant above if that changes.
void fullReportPdf(benchmark::State &state)
{
    application();
    const ReportsPrintDocument &document = fullReport();
    KorviPrintSettings::Fields fields;
    fields.pharmacyName = QStringLiteral("صيدلية الشفاء");
    const KorviPrintSettings settings(fields);
    const KorviPrintPairs metadata{{QStringLiteral("الصيدلية"), QStringLiteral("صيدلية الشفاء")},
                                   {QStringLiteral("الفترة"), QStringLiteral("2025-03-01 - 2025-03-31")}};
    for (auto _ : state)
        benchmark::DoNotOptimize(
            KorviPrintService::buildDocument(std::nullopt, metadata, document.pageFormat(), document.sections,
                                             settings, document.subtitle, document.title));
}

// Runs during static initialization, before main, and only registers. The snapshots, the full
// report and the application are all made later, inside the benchmark bodies. The rebuild pair is
// reported in microseconds and the PDF pair in milliseconds, the same unit on both sides of each.
const bool registered = [] {
    auto rebuild = korvi::bench::registerPair("reports_documents_rebuild", plainPass, rebuildDocuments);
    rebuild.first->Unit(benchmark::kMicrosecond);
    rebuild.second->Unit(benchmark::kMicrosecond);
    auto pdf = korvi::bench::registerPair("reports_full_report_pdf", barePdf, fullReportPdf);
    pdf.first->Unit(benchmark::kMillisecond);
    pdf.second->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace
