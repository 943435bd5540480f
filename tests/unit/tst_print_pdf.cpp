// The PDF documents as their readers see them: pdfinfo for pages, sizes and
// information entries, pdffonts for the embedded fonts, pdftotext for the
// words and zbarimg for the receipt barcode.
#include "app/services/korvi_print_exception.h"
#include "app/services/korvi_print_service.h"
#include "packages/korvi_mobile_documents/pdf_text_map.h"
#include "task_outcome.h"
#include "tests/support/fake_document_output.h"
#include "tests/support/pdf_probe.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using korvi::test::outcomeOf;

namespace {

// 72 points to an inch divided by 25.4 mm to an inch. A width of 80 mm becomes 226.77 points and a
// height of 297 mm becomes 841.89, the figures the page checks below use.
constexpr double pointsPerMillimetre = 2.834645669291339;

// Builds a list whose content tells its own position, so that a page's text shows which rows
// landed there. With zero rows only the headers, the empty message and a summary of 0 remain.
KorviPrintSection listSection(int rows, KorviPrintSectionLayout layout = KorviPrintSectionLayout::table)
{
    KorviPrintSection section;
    section.title = QStringLiteral("المخزون");
    section.headers = {QStringLiteral("المادة"), QStringLiteral("الرمز"), QStringLiteral("الكمية")};
    // Counting from 1 makes row i carry the code 1000 + i: row 14 is KPH-1014 with quantity 42.
    // Tests for page limits rely on this numbering.
    for (int i = 1; i <= rows; ++i)
        section.rows.append({QStringLiteral("باراسيتامول %1").arg(i), QStringLiteral("KPH-%1").arg(1000 + i),
                             QString::number(i * 3)});
    section.summary = {{QStringLiteral("عدد المواد"), QString::number(rows)}};
    section.emptyMessage = QStringLiteral("لا توجد مواد.");
    section.layout = layout;
    return section;
}

// Fills the pharmacy's name, phone and address but leaves the footer at its default. The logo is
// off unless asked for, so that most tests do not start its loading.
KorviPrintSettings settingsOn(KorviPaperSize paper, bool logo = false)
{
    KorviPrintSettings::Fields fields;
    fields.paperSize = paper;
    fields.showLogo = logo;
    fields.pharmacyName = QStringLiteral("صيدلية الشفاء");
    fields.phone = QStringLiteral("+964 770 123 4567");
    fields.address = QStringLiteral("بغداد - الكرادة");
    fields.receiptBarcodePosition = KorviReceiptBarcodePosition::bottom;
    return KorviPrintSettings(fields);
}

// Puts the arguments most tests vary first and takes the page format from the paper in the
// settings. The default title and subtitle are also what the tests expect in the Title and Subject
// entries of the file.
QByteArray build(const QList<KorviPrintSection> &sections, const KorviPrintSettings &settings,
                 const KorviPrintPairs &metadata = {}, const std::optional<QString> &barcode = {},
                 const QString &title = QStringLiteral("تقرير المخزون"),
                 const std::optional<QString> &subtitle = QStringLiteral("كل الفروع"))
{
    return KorviPrintService::buildDocument(barcode, metadata,
                                            KorviPrintService::pageFormatFor(settings.paperSize()), sections,
                                            settings, subtitle, title);
}

// The receipt of the size cases: six metadata entries, five rows, five
// visible summary lines (six with the total that the net hides).
KorviPrintSection receiptSection(int rows)
{
    KorviPrintSection section;
    section.title = QStringLiteral("المواد");
    section.headers = {QStringLiteral("المادة"), QStringLiteral("الكمية"), QStringLiteral("السعر"),
                       QStringLiteral("الإجمالي")};
    for (int i = 1; i <= rows; ++i)
        section.rows.append({QStringLiteral("أموكسيسيلين %1").arg(i), QStringLiteral("2 علبة"),
                             QStringLiteral("1,500 د.ع"), QStringLiteral("3,000 د.ع")});
    // These figures are fixed text and do not follow from the rows: 7,000 less 500 is 6,500, and
    // 7,000 paid against that leaves 500 in change.
    section.summary = {{QStringLiteral("المجموع الفرعي"), QStringLiteral("7,000 د.ع")},
                       {QStringLiteral("الخصم"), QStringLiteral("500 د.ع")},
                       {QStringLiteral("الإجمالي"), QStringLiteral("6,500 د.ع")},
                       {QStringLiteral("الصافي"), QStringLiteral("6,500 د.ع")},
                       {QStringLiteral("المدفوع"), QStringLiteral("7,000 د.ع")},
                       {QStringLiteral("الباقي للعميل"), QStringLiteral("500 د.ع")}};
    section.emptyMessage = QStringLiteral("لا توجد بيانات.");
    section.layout = KorviPrintSectionLayout::saleReceiptItems;
    return section;
}

// The number of entries matters as well as their text, because the height of a roll receipt is
// worked out from that count.
KorviPrintPairs receiptMetadata()
{
    return {{QStringLiteral("رقم الفاتورة"), QStringLiteral("KPH-DEMO-1001")},
            {QStringLiteral("التاريخ والوقت"), QStringLiteral("2025-03-07 09:05")},
            {QStringLiteral("طريقة الدفع"), QStringLiteral("نقدي")},
            {QStringLiteral("الكاشير"), QStringLiteral("سارة")},
            {QStringLiteral("العميل"), QStringLiteral("أحمد علي")},
            {QStringLiteral("هاتف العميل"), QStringLiteral("07701234567")}};
}

// Half a point is about 0.18 mm: enough to absorb rounding in the sizes read back, and far too
// little to confuse two paper formats.
bool near(double a, double b)
{
    return std::abs(a - b) <= 0.5;
}

// Text without any whitespace: words wrapped over lines and pages join.
QString joined(QString text)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    return text.remove(space);
}

} // namespace

// Most tests build a PDF in memory and judge it by what outside readers report, not by the
// service's own state. Qt Test runs the slots in order of declaration, and the first slot depends
// on that.
class TestPrintPdf : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // First, while nothing in the process has asked for the logo.
    void aDocumentWithoutLogoNeverLoadsIt()
    {
        // The build without a logo has to come first. logoLoadStarted() speaks for the whole
        // process, so after a build with a logo the first check could prove nothing.
        build({listSection(3)}, settingsOn(KorviPaperSize::a4, false));
        QVERIFY(!KorviPrintService::logoLoadStarted());
        build({listSection(3)}, settingsOn(KorviPaperSize::a4, true));
        QVERIFY(KorviPrintService::logoLoadStarted());
    }

    void a4ListsFlowOrSplitIntoChunksOfFourteenRows()
    {
        const KorviPrintSettings settings = settingsOn(KorviPaperSize::a4);
        const KorviPrintPairs metadata{{QStringLiteral("الفرع"), QStringLiteral("الرئيسي")}};

        // Fourteen rows are the most that stay on one page. The next list has a single row more
        // and must become two pages.
        const QByteArray fourteen = build({listSection(14)}, settings, metadata);
        const korvi::test::PdfInfo one = korvi::test::pdfInfo(fourteen);
        QCOMPARE(one.pages, 1);
        QVERIFY(near(one.pageSizes.first().width(), 595.28) && near(one.pageSizes.first().height(), 841.89));

        const QByteArray fifteen = build({listSection(15)}, settings, metadata);
        korvi::test::savePdfPages(fifteen, QStringLiteral("pdf-a4-list"));
        const korvi::test::PdfInfo two = korvi::test::pdfInfo(fifteen);
        QCOMPARE(two.pages, 2);
        for (const QSizeF &size : two.pageSizes)
            QVERIFY(near(size.width(), 595.28) && near(size.height(), 841.89));
        // The title and subtitle come from the defaults of build(); the two entries after them are
        // fixed by the service.
        QCOMPARE(two.fields.value(QStringLiteral("Title")), QStringLiteral("تقرير المخزون"));
        QCOMPARE(two.fields.value(QStringLiteral("Subject")), QStringLiteral("كل الفروع"));
        QCOMPARE(two.fields.value(QStringLiteral("Author")), QStringLiteral("Korvi Pharma"));
        QCOMPARE(two.fields.value(QStringLiteral("Creator")), QStringLiteral("Korvi Pharma Management"));

        const QString first = korvi::test::pdfText(fifteen, 1, 1);
        const QString second = korvi::test::pdfText(fifteen, 2, 2);
        // Page 1: 14 rows, the summary chip and the metadata; page 2: row 15
        // under the continued title.
        QVERIFY(first.contains(QStringLiteral("KPH-1014")));
        // Row 15 must not appear here: finding its code on page 1 would mean that the cut came too
        // late.
        QVERIFY(!first.contains(QStringLiteral("KPH-1015")));
        QVERIFY(first.contains(QStringLiteral("عدد المواد")));
        QVERIFY(first.contains(QStringLiteral("الرئيسي")));
        // pdftotext moves the spaces next to numbers inside right-to-left
        // lines; the words and their order are what counts.
        QVERIFY(joined(first).contains(QStringLiteral("صفحة1من2")));
        QVERIFY(second.contains(QStringLiteral("KPH-1015")));
        // pdftotext does not mirror the brackets back.
        QVERIFY(joined(second)
                    .remove(QRegularExpression(QStringLiteral("[()]")))
                    .contains(QStringLiteral("المخزونتابع2/2")));
        // Summary and metadata belong to the first page alone. Repeating them would make a
        // continued page look like a list of its own.
        QVERIFY(!second.contains(QStringLiteral("عدد المواد")));
        QVERIFY(!second.contains(QStringLiteral("الرئيسي")));
        QVERIFY(joined(second).contains(QStringLiteral("صفحة2من2")));
        // The header repeats with the title on both pages.
        QVERIFY(second.contains(QStringLiteral("تقرير المخزون")));
        QVERIFY(joined(second).contains(QStringLiteral("كورفيفارما-إدارةالصيدلية")));
    }

    void statementSummariesAndRollsAreNeverCut()
    {
        // Forty rows are well over the limit of fourteen, so a table would be cut here. The word
        // for "continued" must be absent, because this layout flows from page to page in one
        // piece.
        const QByteArray summary = build({listSection(40, KorviPrintSectionLayout::statementSummary)},
                                         settingsOn(KorviPaperSize::a4));
        QVERIFY(!korvi::test::pdfText(summary).contains(QStringLiteral("تابع")));

        // A roll list flows over pages of 297 mm, without chunk titles.
        const QByteArray roll = build({listSection(60)}, settingsOn(KorviPaperSize::thermal80));
        const korvi::test::PdfInfo info = korvi::test::pdfInfo(roll);
        QVERIFY(info.pages > 1);
        // 226.77 points are the 80 mm of the roll and 841.89 the 297 mm of a page. A list on a
        // roll is not fitted to its content as a receipt is.
        for (const QSizeF &size : info.pageSizes)
            QVERIFY(near(size.width(), 226.77) && near(size.height(), 841.89));
        const QString text = korvi::test::pdfText(roll);
        QVERIFY(!text.contains(QStringLiteral("تابع")));
        // The code of the last row shows that the end of the list was printed, not just that
        // several pages exist.
        QVERIFY(text.contains(QStringLiteral("KPH-1060")));
    }

    void bothFamiliesAreEmbeddedAndSignsPrint()
    {
        KorviPrintSection section = listSection(2);
        // The signs stand in a cell of their own between two dashes, so that the search below can
        // ask for them as one unbroken string.
        section.rows.append({QStringLiteral("-"), QStringLiteral("USB $ € + ( ) / #"), QStringLiteral("-")});
        const QByteArray pdf = build({section}, settingsOn(KorviPaperSize::a4));
        const QStringList fonts = korvi::test::embeddedFonts(pdf);
        // Only the start of the name is compared, since an embedded font carries its weight too,
        // as in NotoNaskhArabic-Bold. On failure the list of fonts found is printed.
        QVERIFY2(
            std::any_of(fonts.cbegin(), fonts.cend(),
                        [](const QString &f) { return f.startsWith(QStringLiteral("NotoNaskhArabic")); }),
            qPrintable(fonts.join(u',')));
        QVERIFY2(std::any_of(fonts.cbegin(), fonts.cend(),
                             [](const QString &f) { return f.startsWith(QStringLiteral("NotoSans")); }),
                 qPrintable(fonts.join(u',')));
        const QString text = korvi::test::pdfText(pdf);
        QVERIFY(text.contains(QStringLiteral("USB $ € + ( ) / #")));
        QVERIFY(text.contains(QStringLiteral("KPH-1002")));
        QVERIFY(text.contains(QStringLiteral("صيدلية الشفاء")));
        QVERIFY(text.contains(QStringLiteral("+964 770 123 4567")));
    }

    void anA4ReceiptOfThirtyItemsKeepsTotalsAndBarcodeInPlace()
    {
        KorviPrintSettings::Fields fields = settingsOn(KorviPaperSize::a4).fields();
        // Moved from the bottom to the top, so that the barcode is expected on page 1 while the
        // totals end up on the last page.
        fields.receiptBarcodePosition = KorviReceiptBarcodePosition::top;
        const QByteArray pdf =
            build({receiptSection(30)}, KorviPrintSettings(fields), receiptMetadata(),
                  QStringLiteral("KPH-DEMO-1001"), QStringLiteral("فاتورة بيع"), std::nullopt);
        // Thirty rows are cut into 14, 14 and 2, which makes three pages.
        QCOMPARE(korvi::test::pdfInfo(pdf).pages, 3);
        for (int page = 1; page <= 3; ++page) {
            const QString text = korvi::test::pdfText(pdf, page, page);
            // A receipt carries its totals after the last item, so on page 3 here. A plain list
            // differs: its summary stands on the first page.
            QCOMPARE(text.contains(QStringLiteral("الصافي")), page == 3);
            QCOMPARE(text.contains(QStringLiteral("KPH-DEMO-1001")), page == 1);
        }
        // The colon matters. The bare word is also a column header and would be found on the page;
        // with the colon it would be the summary line that is dropped when a net amount is
        // present.
        QVERIFY(!korvi::test::pdfText(pdf, 3, 3).contains(QStringLiteral("الإجمالي:")));
        const QList<QStringList> codes = korvi::test::barcodesByPage(pdf, 200);
        QCOMPARE(codes.size(), 3);
        // The sale number is also printed as text in the metadata, so finding it there proves
        // nothing about the barcode. This check scans the bars themselves.
        QCOMPARE(codes[0], QStringList{QStringLiteral("KPH-DEMO-1001")});
        QVERIFY(codes[1].isEmpty() && codes[2].isEmpty());
    }

    void rollReceiptsAreFittedToTheirContent_data()
    {
        QTest::addColumn<KorviPaperSize>("paper");
        QTest::addColumn<bool>("full");
        QTest::addColumn<int>("rows");
        QTest::addColumn<double>("millimetres");
        // Same content on both rolls: the narrower one needs 232 mm against 196 mm. The third row
        // strips all optional parts and leaves the height of what is always printed.
        QTest::newRow("80 mm, the full receipt") << KorviPaperSize::thermal80 << true << 5 << 196.0;
        QTest::newRow("58 mm, the full receipt") << KorviPaperSize::thermal58 << true << 5 << 232.0;
        QTest::newRow("80 mm, the fixed part only") << KorviPaperSize::thermal80 << false << 0 << 105.0;
        // For this long receipt the test fixes only the height of the page. How many such pages
        // there are is left open, since the one-page check below applies to five rows.
        QTest::newRow("58 mm, 60 rows") << KorviPaperSize::thermal58 << true << 60 << 600.0;
    }

    void rollReceiptsAreFittedToTheirContent()
    {
        QFETCH(KorviPaperSize, paper);
        QFETCH(bool, full);
        QFETCH(int, rows);
        QFETCH(double, millimetres);
        KorviPrintSettings::Fields fields = settingsOn(paper).fields();
        KorviPrintSection section = receiptSection(rows);
        KorviPrintPairs metadata = receiptMetadata();
        std::optional<QString> barcode = QStringLiteral("KPH-DEMO-1001");
        // Removes whatever can add height: pharmacy lines, footer, summary, metadata and barcode.
        // The logo is already off. What remains is the fixed part, expected at 105 mm.
        if (!full) {
            fields.pharmacyName.clear();
            fields.phone.clear();
            fields.address.clear();
            fields.footer.clear();
            section.summary.clear();
            metadata.clear();
            barcode.reset();
        }
        const KorviPrintSettings settings(fields);
        // The height is worked out before anything is drawn, from the number of metadata entries
        // and not their text. Title and subtitle are not passed, so they cannot change it.
        const KorviPageFormat format = KorviPrintService::resolvePageFormatForContent(
            barcode, metadata.size(), KorviPrintService::pageFormatFor(paper), {section}, settings);
        // The computed height is held to a hundredth of a point: 196 mm must give about 555.59.
        // The size read back from the file gets the wider tolerance of near().
        QVERIFY2(std::abs(format.height - millimetres * pointsPerMillimetre) < 0.01,
                 qPrintable(QString::number(format.height)));

        const QByteArray pdf = build({section}, settings, metadata, barcode, QStringLiteral("فاتورة بيع"));
        const korvi::test::PdfInfo info = korvi::test::pdfInfo(pdf);
        QVERIFY(info.pages >= 1);
        QVERIFY(near(info.pageSizes.first().width(), KorviPrintService::pageFormatFor(paper).width));
        QVERIFY2(near(info.pageSizes.first().height(), millimetres * pointsPerMillimetre),
                 qPrintable(QString::number(info.pageSizes.first().height())));
        if (full && rows == 5) {
            QCOMPARE(info.pages, 1);
            const QString text = korvi::test::pdfText(pdf);
            QVERIFY(text.contains(QStringLiteral("KPH-DEMO-1001")));
            QVERIFY(text.contains(QStringLiteral("الباقي للعميل")));
            const QList<QStringList> codes = korvi::test::barcodesByPage(pdf, 300);
            // value(0) gives an empty list when nothing was scanned, so a missing barcode shows as
            // a failed comparison and not as an access past the end.
            QCOMPARE(codes.value(0), QStringList{QStringLiteral("KPH-DEMO-1001")});
            korvi::test::savePdfPages(pdf,
                                      paper == KorviPaperSize::thermal58 ? QStringLiteral("pdf-receipt-58")
                                                                         : QStringLiteral("pdf-receipt-80"),
                                      300);
        }
    }

    void moreThanAHundredChunksAreRefusedBeforeAnyDialog()
    {
        // 7 sections of 15 rows give 14 chunks: 101 with one more section of
        // 3 chunks... kept simple: one section of 1,401 rows is 101 chunks.
        korvi::test::FakeDocumentOutput output;
        // 1,401 rows are 100 full chunks of 14 and one row over, the smallest list that breaks the
        // limit. The sections are passed loose here, not as a prepared document.
        const auto refused =
            outcomeOf(KorviPrintService::printDocument(output, QStringLiteral("تقرير"), std::nullopt, {},
                                                       {listSection(1401)}, settingsOn(KorviPaperSize::a4)));
        QVERIFY(refused.failedWith<KorviPrintException>());
        // The outcome holds only an exception pointer, so it is rethrown to read the message. The
        // type was checked just before, so this handler is enough.
        try {
            std::rethrow_exception(refused.error);
        } catch (const KorviPrintException &e) {
            QCOMPARE(e.message(),
                     QStringLiteral("يتجاوز التقرير حد 100 صفحة. قسّم نطاق التقرير ثم أعد المحاولة."));
        }
        // The fake output records each print handed to it. An empty list means the refusal came
        // before the dialog would have opened.
        QVERIFY(output.prints.isEmpty());
        // 100 chunks still print.
        const QByteArray hundred = build({listSection(1400)}, settingsOn(KorviPaperSize::a4));
        // 1,400 rows divided by 14 are exactly 100, so the limit itself is still allowed.
        QCOMPARE(korvi::test::pdfInfo(hundred).pages, 100);
    }

    void aLongCellPrintsWholeAcrossPages()
    {
        QString cell;
        // Each step adds 11 characters, ten letters and a digit, so 455 steps give 5,005 and the
        // cut below trims them to 5,000. The changing digit makes a lost or doubled line visible.
        for (int i = 0; cell.size() < 5000; ++i)
            cell += QStringLiteral("ABCDEFGHIJ%1").arg(i % 10);
        cell.truncate(5000);
        KorviPrintSection section = listSection(1);
        // The other cells empty, so that nothing else is read between its lines.
        section.rows = {{QString(), cell, QString()}};
        // The summary holds a number, which could be read as part of the cell.
        section.summary.clear();
        // A piece needs at least two characters, so that a lone digit such as a page number
        // between two parts of the cell is passed over.
        static const QRegularExpression pieces(QStringLiteral("[A-J0-9]{2,}"));
        for (const KorviPaperSize paper : {KorviPaperSize::a4, KorviPaperSize::thermal58}) {
            // Fresh settings and not settingsOn(): the digits of its phone number would match the
            // pattern above and mix with the cell.
            KorviPrintSettings::Fields fields;
            fields.paperSize = paper;
            fields.showLogo = false;
            const QByteArray pdf = build({section}, KorviPrintSettings(fields));
            korvi::test::savePdfPages(pdf, QStringLiteral("pdf-long-cell-%1").arg(int(paper)));
            // Only the narrow roll is required to break the cell over pages; on A4 the test asks
            // just for complete text.
            if (paper == KorviPaperSize::thermal58)
                QVERIFY2(korvi::test::pdfInfo(pdf).pages > 1, "the cell is taller than a page");
            // Its pieces, read over every page and past the page parts
            // between them, make the whole cell once.
            QString read;
            const QString text = joined(korvi::test::pdfText(pdf, 1, 0, false));
            for (auto match = pieces.globalMatch(text); match.hasNext();)
                read += match.next().captured();
            // Comparing the whole string catches a piece that is lost, printed twice or out of
            // order, which a search for single words would miss.
            QCOMPARE(read, cell);
        }
    }

    void arabicWordsCopyAsTheyRead_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<KorviPaperSize>("paper");
        // Each word listed must occur in the document that the test builds for its kind. A word
        // added here needs a place there too, unless the settings or the service print it on their
        // own.
        QTest::addColumn<QStringList>("words");
        // Lam-alef in each of its forms (لا لأ لإ لآ, alone and joined to
        // the letter before), in bold titles and regular cells, beside
        // letters that join in every position and marks (tanween, damma,
        // shadda).
        const QStringList receiptWords{QStringLiteral("الإجمالي"),
                                       QStringLiteral("الأساس"),
                                       QStringLiteral("شكراً لاختياركم صيدليتنا"),
                                       QStringLiteral("الصافي"),
                                       QStringLiteral("الباقي للعميل"),
                                       QStringLiteral("أموكسيسيلين")};
        QTest::newRow("receipt, 80 mm")
            << QStringLiteral("receipt") << KorviPaperSize::thermal80 << receiptWords;
        QTest::newRow("receipt, 58 mm")
            << QStringLiteral("receipt") << KorviPaperSize::thermal58 << receiptWords;
        QTest::newRow("receipt, A4") << QStringLiteral("receipt") << KorviPaperSize::a4 << receiptWords;
        // The sentence in the entries table is asked for as two phrases, so a line break between
        // them on the narrow roll does not fail the test.
        const QStringList statementWords{QStringLiteral("كشف حساب"),    QStringLiteral("الرصيد الافتتاحي"),
                                         QStringLiteral("تسديد الآجل"), QStringLiteral("بلا فائدة"),
                                         QStringLiteral("الاستلام"),    QStringLiteral("إجمالي المدين")};
        QTest::newRow("statement, A4") << QStringLiteral("statement") << KorviPaperSize::a4 << statementWords;
        QTest::newRow("statement, 80 mm")
            << QStringLiteral("statement") << KorviPaperSize::thermal80 << statementWords;
        const QStringList moduleWords{QStringLiteral("أصناف بلا باركود"),
                                      QStringLiteral("الإجمالي"),
                                      QStringLiteral("لا توجد مواد."),
                                      QStringLiteral("سلام"),
                                      QStringLiteral("الإسلامي"),
                                      QStringLiteral("علاج"),
                                      QStringLiteral("أولاً"),
                                      QStringLiteral("مُحمّد"),
                                      QStringLiteral("جدّاً لا")};
        QTest::newRow("module document, A4") << QStringLiteral("module") << KorviPaperSize::a4 << moduleWords;
    }

    // The text a reader copies or searches holds the words as the page
    // shows them, letter for letter: no presentation forms, and lam-alef
    // as both its letters.
    void arabicWordsCopyAsTheyRead()
    {
        QFETCH(QString, kind);
        QFETCH(KorviPaperSize, paper);
        QFETCH(QStringList, words);
        const KorviPrintSettings settings = settingsOn(paper);
        QByteArray pdf;
        if (kind == QStringLiteral("receipt")) {
            KorviPrintSection section = receiptSection(3);
            // Puts a second line into the quantity cell of the second row. This is the only source
            // of one of the expected receipt words, so the section needs at least two rows.
            section.rows[1][1] = QStringLiteral("1 علبة\nالأساس: 30");
            pdf = build({section}, settings, receiptMetadata(), QStringLiteral("KPH-DEMO-1001"),
                        QStringLiteral("فاتورة بيع"), std::nullopt);
        } else if (kind == QStringLiteral("statement")) {
            KorviPrintSection summary;
            summary.title = QStringLiteral("الملخص");
            summary.rows = {{QStringLiteral("الرصيد الافتتاحي"), QStringLiteral("0 د.ع")},
                            {QStringLiteral("إجمالي المدين"), QStringLiteral("12,000 د.ع")}};
            summary.layout = KorviPrintSectionLayout::statementSummary;
            KorviPrintSection entries;
            entries.title = QStringLiteral("الحركات");
            entries.headers = {QStringLiteral("التاريخ"), QStringLiteral("البيان"), QStringLiteral("المستند"),
                               QStringLiteral("مدين"),    QStringLiteral("دائن"),   QStringLiteral("الرصيد")};
            // Each row has six cells to match the six headers. The dash fills the document column
            // of an entry that has none.
            entries.rows = {{QStringLiteral("2026-05-04"), QStringLiteral("تسديد الآجل بلا فائدة"),
                             QStringLiteral("PAY-1"), QStringLiteral("0 د.ع"), QStringLiteral("5,000 د.ع"),
                             QStringLiteral("7,000 د.ع")},
                            {QStringLiteral("2026-05-05"), QStringLiteral("الاستلام"), QStringLiteral("-"),
                             QStringLiteral("2,000 د.ع"), QStringLiteral("0 د.ع"),
                             QStringLiteral("9,000 د.ع")}};
            entries.layout = KorviPrintSectionLayout::statementEntries;
            pdf =
                build({summary, entries}, settings, {{QStringLiteral("العميل"), QStringLiteral("أحمد علي")}},
                      std::nullopt, QStringLiteral("كشف حساب"), QStringLiteral("أحمد علي"));
        } else {
            KorviPrintSection section = listSection(2);
            section.title = QStringLiteral("أصناف بلا باركود");
            section.headers = {QStringLiteral("المادة"), QStringLiteral("الفئة"), QStringLiteral("الإجمالي")};
            section.rows = {{QStringLiteral("مرهم سلام"), QStringLiteral("الإسلامي"), QStringLiteral("3")},
                            {QStringLiteral("علاج"), QStringLiteral("أولاً"), QStringLiteral("4")},
                            {QStringLiteral("مُحمّد"), QStringLiteral("جدّاً لا"), QStringLiteral("5")}};
            // A section without rows prints its empty message, which is one of the expected words.
            // Its summary is cleared to leave nothing else to print but title and headers.
            KorviPrintSection empty = listSection(0);
            empty.summary.clear();
            pdf = build({section, empty}, settings);
        }
        korvi::test::savePdfPages(pdf, QStringLiteral("pdf-words-%1-%2").arg(kind).arg(int(paper)));
        // Reads the text as a copy from the page would give it, not through pdfText(), whose
        // output moves spaces and leaves brackets unmirrored.
        const QString copied = korvi::test::pdfCopiedText(pdf);
        for (const QString &word : words)
            QVERIFY2(copied.contains(word), qPrintable(word + QStringLiteral(" in:\n") + copied));
        // The two ranges are the Arabic presentation forms, the code points of already shaped
        // letters. They look right on the page, but a search typed with ordinary letters would not
        // find them.
        for (const QChar c : copied)
            QVERIFY2(!(c.unicode() >= 0xFB50 && c.unicode() <= 0xFDFF) &&
                         !(c.unicode() >= 0xFE70 && c.unicode() <= 0xFEFF),
                     qPrintable(QString::number(c.unicode(), 16)));
    }

    // A long A4 list is cut into pages of fourteen rows: each page carries
    // the table's header row and the continued title, the rows follow one
    // another across the pages, and the summary stands on the first page.
    void aFiveHundredRowListPrintsFourteenRowsAPage()
    {
        const QByteArray pdf = build({listSection(500)}, settingsOn(KorviPaperSize::a4));
        korvi::test::savePdfPages(pdf, QStringLiteral("pdf-500-rows"), 40);
        const korvi::test::PdfInfo info = korvi::test::pdfInfo(pdf);
        // 35 full pages hold 490 rows and the last one the remaining 10.
        QCOMPARE(info.pages, 36);
        for (const QSizeF &size : info.pageSizes)
            QVERIFY(near(size.width(), 595.28) && near(size.height(), 841.89));
        QCOMPARE(info.fields.value(QStringLiteral("Title")), QStringLiteral("تقرير المخزون"));
        QCOMPARE(info.fields.value(QStringLiteral("Subject")), QStringLiteral("كل الفروع"));
        const QStringList fonts = korvi::test::embeddedFonts(pdf);
        QVERIFY(fonts.contains(QStringLiteral("NotoNaskhArabic-Bold")));
        QVERIFY(fonts.contains(QStringLiteral("NotoSans-Regular")));
        static const QRegularExpression codes(QStringLiteral("KPH-(\\d+)"));
        // The expected code runs on across all pages and is not reset, so a row that is missing,
        // repeated or out of order fails at the first code that differs.
        int next = 1001;
        for (int page = 1; page <= 36; ++page) {
            const QString text = korvi::test::pdfText(pdf, page, page);
            const QString where = QStringLiteral("page %1").arg(page);
            for (const QString &header :
                 {QStringLiteral("المادة"), QStringLiteral("الرمز"), QStringLiteral("الكمية")})
                QVERIFY2(text.contains(header), qPrintable(where));
            QCOMPARE(text.contains(QStringLiteral("تابع")), page > 1);
            // The continued title counts the pages of the section: the second one carries 2/36.
            // The first page has no such mark, so it is left out.
            if (page > 1)
                QVERIFY2(text.contains(QStringLiteral("%1/36").arg(page)), qPrintable(where + u'\n' + text));
            QCOMPARE(text.contains(QStringLiteral("عدد المواد")), page == 1);
            for (auto match = codes.globalMatch(text); match.hasNext();)
                QCOMPARE(match.next().captured(1).toInt(), next++);
            // Checks that the page held its full share, which the order of codes alone would not
            // show. After page 2 the counter is 1029; after page 36 the minimum caps 504 at 500
            // and it is 1501.
            QCOMPARE(next, 1001 + std::min(500, page * 14));
        }
    }

    // The text mapping reads the writer's objects; a file it cannot read
    // (cut short, not a PDF, pointing past its end) passes unchanged.
    void anUnreadableFileKeepsItsBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray pdf = build({listSection(2)}, settingsOn(KorviPaperSize::a4));
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not a PDF") << QByteArray("hello startxref 99999 %%EOF");
        // The first half keeps a valid beginning but loses the end of the file, where a PDF says
        // where its cross-reference table starts.
        QTest::newRow("cut in half") << pdf.left(pdf.size() / 2);
        QByteArray pointingPast = pdf;
        // Replaces the 9 bytes of the last marker with the marker and a huge offset of its own.
        // The position is searched in the untouched copy, which is the same up to that point.
        pointingPast.replace(pdf.lastIndexOf("startxref"), 9, "startxref\n999999999 ");
        // The inserted text is 20 bytes long, so 22 keep it and the first two bytes that followed
        // the old marker. The rest of the original ending is dropped.
        QTest::newRow("start past the end") << pointingPast.left(pdf.lastIndexOf("startxref") + 22);
    }

    void anUnreadableFileKeepsItsBytes()
    {
        QFETCH(QByteArray, bytes);
        // The whole array is compared: a file that cannot be read must come back byte for byte,
        // neither emptied nor partly changed.
        QCOMPARE(korvi::documents::mendArabicTextMapping(bytes), bytes);
    }

    void aTableOverPagesRepeatsItsHeader()
    {
        KorviPrintSection section = listSection(0);
        // The second header is in Latin capitals, so it is found without regard to Arabic shaping,
        // and it adds nothing to the count of small letters below.
        section.headers = {QStringLiteral("المادة"), QStringLiteral("REF-HEADER")};
        // Ten rows stay under the limit of fourteen, so the list is not cut into chunks; the pages
        // come from the height of the cells. Each row uses its own letter from a to j, none of
        // which occurs in the word "row".
        for (int i = 0; i < 10; ++i)
            section.rows.append({QStringLiteral("row%1").arg(i), QString(600, QLatin1Char('a' + i))});
        const QByteArray pdf = build({section}, settingsOn(KorviPaperSize::a4));
        const int pages = korvi::test::pdfInfo(pdf).pages;
        // With a single page the loop below would prove nothing about repeating the header.
        QVERIFY(pages > 1);
        for (int page = 1; page <= pages; ++page)
            QVERIFY(korvi::test::pdfText(pdf, page, page).contains(QStringLiteral("REF-HEADER")));
        // Every row whole and printed once: each letter 600 times in all.
        const QString all = korvi::test::pdfText(pdf, 1, 0, false);
        for (int i = 0; i < 10; ++i)
            QCOMPARE(all.count(QLatin1Char('a' + i)), 600);
    }

    void noSectionsIsRefused()
    {
        try {
            // Must throw. If it returns, QFAIL records the failure and leaves the test; an
            // exception of another type is not caught here and fails it as well.
            build({}, settingsOn(KorviPaperSize::a4));
            QFAIL("built without sections");
        } catch (const KorviPrintException &e) {
            QCOMPARE(e.message(), QStringLiteral("لا توجد أقسام قابلة للطباعة."));
        }
    }

    void safeFileNames_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("name");
        // The two spaces in a row become one underscore, not two.
        QTest::newRow("spaces") << QStringLiteral("تقرير  المبيعات اليومي")
                                << QStringLiteral("تقرير_المبيعات_اليومي");
        // After C++ escapes the title holds two backslashes. A run of forbidden characters gives
        // one hyphen: the slash, the backslashes and the seven signs before d make three hyphens
        // in all.
        QTest::newRow("forbidden runs") << QStringLiteral("a/b\\\\c:*?\"<>|d") << QStringLiteral("a-b-c-d");
        // Spaces and forbidden characters are replaced separately, so " : " becomes an underscore,
        // a hyphen and an underscore.
        QTest::newRow("both") << QStringLiteral("كشف 2025/03 : الفرع")
                              << QStringLiteral("كشف_2025-03_-_الفرع");
        // Direction marks and the control character are removed, and the space left among them
        // does not survive as an underscore. With nothing left the fixed name is used, as for an
        // empty title.
        QTest::newRow("only removed characters")
            << QStringLiteral("\u200f\u202a \u0007") << QStringLiteral("korvi-pharma-report");
        QTest::newRow("empty") << QString() << QStringLiteral("korvi-pharma-report");
    }

    void safeFileNames()
    {
        QFETCH(QString, title);
        QFETCH(QString, name);
        QCOMPARE(KorviPrintService::_safeFileName(title), name);
    }

    void printingGoesThroughTheDialog()
    {
        korvi::test::FakeDocumentOutput output;
        KorviPrintDocument document;
        document.title = QStringLiteral("كشف: الحساب");
        document.sections = {receiptSection(3)};
        document.barcodeData = QStringLiteral("S-1");
        // The paper argument and the paper in the settings differ on purpose, so that the page
        // size below shows which of the two was used.
        const auto printed = outcomeOf(KorviPrintService::printPreparedDocument(
            output, document, KorviPaperSize::thermal80, settingsOn(KorviPaperSize::a4)));
        QVERIFY(printed.value);
        QCOMPARE(output.prints.size(), 1);
        // The job name goes through the same replacements as a file name: the colon becomes a
        // hyphen and the space an underscore.
        QCOMPARE(output.prints[0].jobName, QStringLiteral("كشف-_الحساب"));
        // The prepared document's paper wins: a fitted 80 mm page.
        QVERIFY(near(output.prints[0].pages->pageSize().width(), 226.77));
        // Below the 297 mm of a full page, so the receipt was fitted to its content here too.
        QVERIFY(output.prints[0].pages->pageSize().height() < 841);

        // From here the fake answers as if the user had closed the print dialog. The caller must
        // get an error with a message, not a plain false.
        output.printAnswer = false;
        const auto cancelled = outcomeOf(KorviPrintService::printPreparedDocument(
            output, document, KorviPaperSize::a4, settingsOn(KorviPaperSize::a4)));
        QVERIFY(cancelled.failedWith<KorviPrintException>());
        try {
            std::rethrow_exception(cancelled.error);
        } catch (const KorviPrintException &e) {
            QCOMPARE(e.message(), QStringLiteral("تم إلغاء الطباعة أو لم يحدد النظام طابعة."));
        }
    }

    void savingWritesOnlyWhereTheUserChose()
    {
        QTemporaryDir dir;
        korvi::test::FakeDocumentOutput output;
        KorviPrintDocument document;
        document.title = QStringLiteral("\u202b\u202c");
        document.sections = {listSection(2)};

        // No path has been set on the fake yet, which stands for a user who closes the save
        // dialog.
        const auto cancelled = outcomeOf(KorviPrintService::sharePreparedDocument(
            output, document, KorviPaperSize::a4, settingsOn(KorviPaperSize::a4)));
        // Cancelling a save counts as success, unlike cancelling a print, which fails with an
        // exception.
        QVERIFY(cancelled.value);
        // The title consists of direction marks only, so the proposed name is the fixed one with
        // the extension added.
        QCOMPARE(output.proposedFileNames, QStringList{QStringLiteral("korvi-pharma-report.pdf")});
        QVERIFY(QDir(dir.path()).isEmpty());

        const QString path = dir.filePath(QStringLiteral("chosen.pdf"));
        output.saveAnswer = path;
        const auto saved = outcomeOf(KorviPrintService::sharePreparedDocument(
            output, document, KorviPaperSize::a4, settingsOn(KorviPaperSize::a4)));
        QVERIFY(saved.value);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.startsWith("%PDF-"));
        QCOMPARE(korvi::test::pdfInfo(bytes).pages, 1);
        // The chosen file must be the only one in the folder, so a temporary file left beside it
        // would fail the test.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("chosen.pdf")});
    }
};

// Unlike the guiless variant, this main creates a GUI application when the Qt GUI module is part
// of the build; Qt's font classes need one.
QTEST_MAIN(TestPrintPdf)
#include "tst_print_pdf.moc"
