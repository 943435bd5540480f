// PDF documents from a ready document to their bytes, fonts already loaded.
// - "pdf_receipt_80mm": a 30-line sale receipt on an 80 mm roll (header,
//   metadata, items table, totals, Code 128 barcode, footer). Baseline: a
//   bare QPdfWriter page of the same size drawing the same 30 lines with
//   drawText.
// - "pdf_a4_list_200_rows": a 200-row A4 list (15 pages of 14 rows).
//   Baseline: the same bare writer drawing the 200 rows on 15 A4 pages.
#include "bench_ratio.h"

#include "app/services/korvi_print_service.h"
#include "packages/korvi_mobile_documents/print_fonts.h"

#include <QApplication>
#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

namespace {

// Made on the first call and kept for the whole run. Each benchmark calls it before its timing
// loop, so neither the start of Qt nor the warmup is counted. The object is never deleted, so no
// QApplication destructor runs at exit.
QApplication &application()
{
    static QApplication *app = [] {
        // Has to come before the constructor below, which picks the platform plugin. A platform
        // already set in the environment is kept, and without one no display is needed.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // QApplication keeps a reference to argc and uses argv for as long as it lives, so all
        // three are static and outlast this lambda.
        static int argc = 1;
        static char name[] = "korvi_bench_print_pdf";
        static char *argv[] = {name, nullptr};
        auto *made = new QApplication(argc, argv);
        // Runs after the application exists, because Qt's font handling needs one.
        KorviPrintService::warmup();
        return made;
    }();
    return *app;
}

// Four cells a row, in the order of the headers in receiptSubject. Thirty rows of 3,000 make the
// 90,000 written by hand in that summary, so a change to the count or the price has to be made
// there too.
QList<QStringList> receiptRows()
{
    QList<QStringList> rows;
    for (int i = 1; i <= 30; ++i)
        rows.append({QStringLiteral("أموكسيسيلين 500 ملغ %1").arg(i), QStringLiteral("2 علبة"),
                     QStringLiteral("1,500 د.ع"), QStringLiteral("3,000 د.ع")});
    return rows;
}

// Row 1 reads KPH-10001 with quantity 3. The day cycles through 1 to 28: row 27 gets 28 and row 28
// starts again at 1.
QList<QStringList> listRows()
{
    QList<QStringList> rows;
    for (int i = 1; i <= 200; ++i)
        rows.append({QStringLiteral("باراسيتامول %1").arg(i), QStringLiteral("KPH-%1").arg(10000 + i),
                     QString::number(i * 3), QStringLiteral("2026-01-%1").arg(1 + i % 28)});
    return rows;
}

// The plain floor: one line of text per row, no layout, no shaping choices.
QByteArray bareWriter(const QList<QStringList> &rows, QSizeF page, int rowsPerPage)
{
    QByteArray bytes;
    // The buffer writes straight into bytes. Declared in this order, the painter goes first at
    // scope end, then the writer, then the buffer, so none outlives what it writes to.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // At 72 dots per inch one drawing unit is one point, so the text coordinates below share the
    // unit of the page size.
    writer.setResolution(72);
    // ExactMatch keeps the given size instead of snapping to a near standard one, and zero margins
    // put the origin in the page corner.
    writer.setPageLayout(QPageLayout(QPageSize(page, QPageSize::Point, QString(), QPageSize::ExactMatch),
                                     QPageLayout::Portrait, QMarginsF()));
    QPainter painter(&writer);
    QFont font;
    font.setFamilies({korvi::documents::arabicPrintFamily(), korvi::documents::latinPrintFamily()});
    font.setPointSizeF(7);
    painter.setFont(font);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // The test on i avoids an empty first page. With 200 rows at 14 a page it breaks at 14, 28
        // and so on up to 196: 14 breaks, 15 pages, the last holding 4 rows.
        if (i > 0 && i % rowsPerPage == 0)
            writer.newPage();
        // The row's place on its page sets the height, so each page starts again at 40. The 30th
        // receipt row lands at 40 + 29 * 14 = 446, well inside the 841.89 points of the page.
        painter.drawText(QPointF(10, 40 + (i % rowsPerPage) * 14), rows[i].join(QStringLiteral("  ")));
    }
    // Ending the painter completes the PDF, which has to happen before bytes is returned.
    painter.end();
    return bytes;
}

// 226.77 points are 80 mm (80 / 25.4 * 72). All 30 rows fit the limit of 30, so no second page is
// started.
void receiptBaseline(benchmark::State &state)
{
    application();
    const QList<QStringList> rows = receiptRows();
    for (auto _ : state)
        benchmark::DoNotOptimize(bareWriter(rows, QSizeF(226.77, 841.89), 30));
}

// Section, settings and metadata are prepared before the loop, so the timing covers only
// buildDocument, from the ready values to the result.
void receiptSubject(benchmark::State &state)
{
    application();
    KorviPrintSection section;
    section.title = QStringLiteral("المواد");
    section.headers = {QStringLiteral("المادة"), QStringLiteral("الكمية"), QStringLiteral("السعر"),
                       QStringLiteral("الإجمالي")};
    section.rows = receiptRows();
    section.summary = {{QStringLiteral("المجموع الفرعي"), QStringLiteral("90,000 د.ع")},
                       {QStringLiteral("الصافي"), QStringLiteral("90,000 د.ع")},
                       {QStringLiteral("المدفوع"), QStringLiteral("90,000 د.ع")}};
    section.layout = KorviPrintSectionLayout::saleReceiptItems;
    KorviPrintSettings::Fields fields;
    fields.paperSize = KorviPaperSize::thermal80;
    fields.pharmacyName = QStringLiteral("صيدلية الشفاء");
    const KorviPrintSettings settings(fields);
    const KorviPrintPairs metadata{{QStringLiteral("رقم الفاتورة"), QStringLiteral("KPH-DEMO-1001")},
                                   {QStringLiteral("طريقة الدفع"), QStringLiteral("نقدي")}};
    for (auto _ : state)
        benchmark::DoNotOptimize(KorviPrintService::buildDocument(
            QStringLiteral("KPH-DEMO-1001"), metadata,
            KorviPrintService::pageFormatFor(KorviPaperSize::thermal80), {section}, settings, std::nullopt,
            QStringLiteral("فاتورة بيع")));
}

// The page is A4 in points, and 14 rows a page give the 15 pages named at the top.
void listBaseline(benchmark::State &state)
{
    application();
    const QList<QStringList> rows = listRows();
    for (auto _ : state)
        benchmark::DoNotOptimize(bareWriter(rows, QSizeF(595.28, 841.89), 14));
}

// Takes the same 200 rows as listBaseline, again prepared outside the timed loop.
void listSubject(benchmark::State &state)
{
    application();
    KorviPrintSection section;
    section.title = QStringLiteral("المخزون");
    section.headers = {QStringLiteral("المادة"), QStringLiteral("الرمز"), QStringLiteral("الكمية"),
                       QStringLiteral("الانتهاء")};
    section.rows = listRows();
    section.layout = KorviPrintSectionLayout::table;
    KorviPrintSettings::Fields fields;
    fields.showLogo = false;
    const KorviPrintSettings settings(fields);
    for (auto _ : state)
        benchmark::DoNotOptimize(KorviPrintService::buildDocument(
            std::nullopt, {}, KorviPrintService::pageFormatFor(KorviPaperSize::a4), {section}, settings,
            std::nullopt, QStringLiteral("قائمة المخزون")));
}

// The constant exists only so that its initializer registers both pairs before main runs. No
// QApplication is made at that point; that waits until a benchmark body calls application().
const bool registered = [] {
    auto receipt = korvi::bench::registerPair("pdf_receipt_80mm", receiptBaseline, receiptSubject);
    receipt.first->Unit(benchmark::kMillisecond);
    receipt.second->Unit(benchmark::kMillisecond);
    auto list = korvi::bench::registerPair("pdf_a4_list_200_rows", listBaseline, listSubject);
    list.first->Unit(benchmark::kMillisecond);
    list.second->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace
