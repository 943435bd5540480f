// Each section layout drawn in A4 and in roll style, read back with
// pdftotext: what must show and what must not.
#include "app/services/korvi_print_service.h"
#include "tests/support/pdf_probe.h"

#include <QtTest>

// Lets a whole section travel through a QVariant, which QTest::addColumn and QFETCH need. It has
// to stay at global scope, ahead of the first use as a column type.
Q_DECLARE_METATYPE(KorviPrintSection)

namespace {

// One row of a layout test. The cases fill it by position, so swapping the two token lists would
// compile and turn the expectations round.
struct Case
{
    KorviPrintSection section;
    QStringList shown;
    QStringList hidden;
};

// Each section gets the same recognisable empty message, even when it has rows, so a case can ask
// for that token to appear or to stay away.
KorviPrintSection section(KorviPrintSectionLayout layout, QStringList headers, QList<QStringList> rows,
                          KorviPrintPairs summary = {})
{
    KorviPrintSection s;
    s.title = QStringLiteral("القسم");
    s.headers = std::move(headers);
    s.rows = std::move(rows);
    s.summary = std::move(summary);
    s.emptyMessage = QStringLiteral("EMPTY-MESSAGE");
    s.layout = layout;
    return s;
}

// Draws one section and returns the text of the finished PDF. The paper size goes both into the
// settings and into the page format; the two must agree, or the style and the page would belong to
// different papers.
QString render(const KorviPrintSection &s, KorviPaperSize paper)
{
    KorviPrintSettings::Fields fields;
    fields.paperSize = paper;
    fields.showLogo = false;
    // Without logo and footer, the text left comes from the document title and the section, so a
    // footer word cannot satisfy or spoil a token.
    fields.footer.clear();
    const KorviPrintSettings settings(fields);
    const QByteArray pdf =
        KorviPrintService::buildDocument(std::nullopt, {}, KorviPrintService::pageFormatFor(paper), {s},
                                         settings, std::nullopt, QStringLiteral("مستند"));
    return korvi::test::pdfText(pdf);
}

// The order here is the cell order of the statement rows below: date, description, document,
// debit, credit, balance.
const QStringList entryHeaders{QStringLiteral("التاريخ"), QStringLiteral("البيان"), QStringLiteral("المستند"),
                               QStringLiteral("مدين"),    QStringLiteral("دائن"),   QStringLiteral("الرصيد")};
// Total and net differ on purpose, so the figure found in the text tells which of the two lines
// was printed.
const KorviPrintPairs receiptTotals{{QStringLiteral("الإجمالي"), QStringLiteral("9,999")},
                                    {QStringLiteral("الصافي"), QStringLiteral("6,500")}};

// The streaming order must match the order of the columns declared in columns(), since QTest fills
// a row by position and type.
void addCase(const char *name, const Case &c)
{
    QTest::newRow(name) << c.section << c.shown << c.hidden;
}

void columns()
{
    QTest::addColumn<KorviPrintSection>("section");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("hidden");
}

// Shared body of both styles; QFETCH reads the current row of whichever slot is running. Tokens
// are looked up as substrings of the whole text, so a hidden token must not be part of something
// legitimately shown. QVERIFY2 only returns from this function, so a caller should do nothing
// after it.
void check(KorviPaperSize paper)
{
    QFETCH(KorviPrintSection, section);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, hidden);
    const QString text = render(section, paper);
    for (const QString &token : shown)
        QVERIFY2(text.contains(token), qPrintable(token + QStringLiteral(" missing in:\n") + text));
    for (const QString &token : hidden)
        QVERIFY2(!text.contains(token), qPrintable(token + QStringLiteral(" shown in:\n") + text));
}

} // namespace

class TestPrintPdfSections : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void a4Style_data()
    {
        using L = KorviPrintSectionLayout;
        columns();
        // Two headers fix the width at two cells: the one-cell row must still print, and the third
        // cell of the other row must vanish.
        addCase("table: short rows padded, extra cells dropped",
                {section(L::table, {QStringLiteral("البند"), QStringLiteral("الرمز")},
                         {{QStringLiteral("X1")},
                          {QStringLiteral("Y1"), QStringLiteral("Y2"), QStringLiteral("EXTRA9")}}),
                 {QStringLiteral("X1"), QStringLiteral("Y1"), QStringLiteral("Y2"), QStringLiteral("الرمز")},
                 {QStringLiteral("EXTRA9")}});
        // A4 shows the empty message together with the summary; the roll style below drops the
        // message in the same situation.
        addCase("table without rows: empty message and chips",
                {section(L::table, {QStringLiteral("البند")}, {},
                         {{QStringLiteral("العدد"), QStringLiteral("0 items")}}),
                 {QStringLiteral("EMPTY-MESSAGE"), QStringLiteral("العدد:"), QStringLiteral("0 items")},
                 {}});
        // A row with a caption but no value still prints its caption. Headers and summary pairs
        // are ignored by this layout.
        addCase("statement summary: captions and values only",
                {section(L::statementSummary, {QStringLiteral("HEADER-X")},
                         {{QStringLiteral("رصيد أول المدة"), QStringLiteral("1,000")},
                          {QStringLiteral("الحركات")}},
                         {{QStringLiteral("SUMMARY-X"), QStringLiteral("1")}}),
                 {QStringLiteral("رصيد أول المدة"), QStringLiteral("1,000"), QStringLiteral("الحركات")},
                 {QStringLiteral("HEADER-X"), QStringLiteral("SUMMARY-X")}});
        addCase("statement summary without rows",
                {section(L::statementSummary, {}, {}), {QStringLiteral("EMPTY-MESSAGE")}, {}});
        // The 24 characters split into ABCDEFGH, IJKLMNOP and QRSTUVWX. Hiding the nine-character
        // run ABCDEFGHI proves the break after the eighth. The seventh cell has no header and is
        // dropped.
        addCase("statement entries: a long reference wraps every 8 characters",
                {section(L::statementEntries, entryHeaders,
                         {{QStringLiteral("2025-03-07"), QStringLiteral("فاتورة شراء"),
                           QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWX"), QStringLiteral("1,000"),
                           QStringLiteral("0"), QStringLiteral("1,000"), QStringLiteral("EXTRA9")}}),
                 {QStringLiteral("ABCDEFGH"), QStringLiteral("QRSTUVWX"), QStringLiteral("فاتورة شراء"),
                  QStringLiteral("2025-03-07"), QStringLiteral("الرصيد")},
                 {QStringLiteral("ABCDEFGHI"), QStringLiteral("EXTRA9")}});
        // Only the first heading is supplied; it takes the place of the default one, and the other
        // three are still expected. The total heading is matched by its ending only. As the
        // summary holds a net, the 9,999 total must not show.
        addCase("sale receipt: default headers, the net without the total",
                {section(L::saleReceiptItems, {QStringLiteral("الصنف")},
                         {{QStringLiteral("شراب"), QStringLiteral("2"), QStringLiteral("1,500"),
                           QStringLiteral("3,000")}},
                         receiptTotals),
                 {QStringLiteral("الصنف"), QStringLiteral("الكمية"), QStringLiteral("السعر"),
                  QStringLiteral("جمالي"), QStringLiteral("شراب"), QStringLiteral("3,000"),
                  QStringLiteral("6,500")},
                 {QStringLiteral("9,999"), QStringLiteral("المادة")}});
        // On A4 the message replaces the headings as well, while the roll style keeps its header
        // row.
        addCase("sale receipt without rows", {section(L::saleReceiptItems, {}, {}),
                                              {QStringLiteral("EMPTY-MESSAGE")},
                                              {QStringLiteral("الكمية")}});
    }

    void a4Style() { check(KorviPaperSize::a4); }

    void rollStyle_data()
    {
        using L = KorviPrintSectionLayout;
        columns();
        // The same 14 characters stand in both columns: the first column keeps them whole, the
        // second prints them as 6 + 6 + 2.
        addCase("table: one line per column, later cells broken every 6",
                {section(L::table, {QStringLiteral("البند"), QStringLiteral("المرجع")},
                         {{QStringLiteral("ABCDEFGHIJKLMN"), QStringLiteral("ABCDEFGHIJKLMN")}}),
                 {QStringLiteral("البند"), QStringLiteral("المرجع"), QStringLiteral("ABCDEFGHIJKLMN"),
                  QStringLiteral("ABCDEF GHIJKL MN")},
                 {}});
        addCase("table without rows but with a summary: the box, no empty message",
                {section(L::table, {QStringLiteral("البند")}, {},
                         {{QStringLiteral("العدد"), QStringLiteral("0 items")}}),
                 {QStringLiteral("العدد:"), QStringLiteral("0 items")},
                 {QStringLiteral("EMPTY-MESSAGE")}});
        addCase("table without rows or summary",
                {section(L::table, {QStringLiteral("البند")}, {}), {QStringLiteral("EMPTY-MESSAGE")}, {}});
        addCase("statement summary: one box per row",
                {section(L::statementSummary, {}, {{QStringLiteral("الرصيد"), QStringLiteral("2,500")}}),
                 {QStringLiteral("الرصيد:"), QStringLiteral("2,500")},
                 {}});
        // A dash counts as no document and an empty cell as no balance, so both captions
        // disappear. A debit of 0 is a real value, and its caption stays.
        addCase("statement entries: no document line for -, no balance line when empty",
                {section(L::statementEntries, entryHeaders,
                         {{QStringLiteral("2025-03-07"), QStringLiteral("دفعة"), QStringLiteral("-"),
                           QStringLiteral("0"), QStringLiteral("5,000"), QString()}}),
                 {QStringLiteral("#1"), QStringLiteral("2025-03-07"), QStringLiteral("دفعة"),
                  QStringLiteral("مدين"), QStringLiteral("دائن"), QStringLiteral("5,000")},
                 {QStringLiteral("المستند"), QStringLiteral("الرصيد")}});
        // The 15-character reference is broken into groups, so its first six characters are found
        // but the unbroken whole is not.
        addCase("statement entries: document and balance lines",
                {section(L::statementEntries, entryHeaders,
                         {{QStringLiteral("2025-03-07"), QStringLiteral("فاتورة"),
                           QStringLiteral("INV-2025-000123"), QStringLiteral("7,000"), QStringLiteral("0"),
                           QStringLiteral("7,000")}}),
                 {QStringLiteral("المستند:"), QStringLiteral("INV-20"), QStringLiteral("الرصيد:")},
                 {QStringLiteral("INV-2025-000123")}});
        addCase("sale receipt without rows: the header row and the empty message",
                {section(L::saleReceiptItems, {}, {}),
                 {QStringLiteral("المادة"), QStringLiteral("الكمية"), QStringLiteral("EMPTY-MESSAGE")},
                 {}});
        // The roll style follows the A4 rule for the summary: with a net present, the total's
        // 9,999 is left out.
        addCase("sale receipt: the net line only",
                {section(L::saleReceiptItems, {},
                         {{QStringLiteral("شراب"), QStringLiteral("2"), QStringLiteral("1,500"),
                           QStringLiteral("3,000")}},
                         receiptTotals),
                 {QStringLiteral("شراب"), QStringLiteral("6,500"), QStringLiteral("الصافي:")},
                 {QStringLiteral("9,999")}});
    }

    void rollStyle() { check(KorviPaperSize::thermal80); }
};

QTEST_MAIN(TestPrintPdfSections)
#include "tst_print_pdf_sections.moc"
