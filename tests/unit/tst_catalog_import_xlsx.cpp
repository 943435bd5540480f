// The XLSX side of the catalogue import reader: workbooks written by a real
// spreadsheet program (committed fixtures), hand-built archives for what such
// programs never write, every error code, and hostile files.
#include "app/services/catalog_import/catalog_import_file_reader.h"
#include "app/services/catalog_import/catalog_import_read_messages.h"
#include "app/services/catalog_import/catalog_import_table.h"
#include "app/services/catalog_import/catalog_import_xlsx_reader.h"
#include "catalog_import_archive.h"
#include "catalog_import_test_files.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QTest>

using korvi::services::CatalogImportFileReader;
using korvi::services::CatalogImportFileReading;
using korvi::services::CatalogImportTable;
using korvi::test::ArchiveEntry;
using korvi::test::oneSheetWorkbook;
using korvi::test::withEntry;

// Lets a QVariant hold the list, which is how a data table stores a column and how QFETCH takes it
// back by type. The macro specialises a Qt template, so it has to stand outside any namespace.
Q_DECLARE_METATYPE(QList<ArchiveEntry>)

namespace {

// The macro has to expand to a string literal, because it is joined to "/" at compile time. A
// build that leaves it undefined or unquoted does not compile.
QString fixture(const QString &name)
{
    return QStringLiteral(KORVI_CATALOG_IMPORT_FIXTURES "/") + name;
}

// Keeps the order of the payload's array, which cellsOf() relies on to put cells in column order.
// A failed reading without "headers" gives an empty list, not an error.
QStringList headersOf(const CatalogImportFileReading &reading)
{
    QStringList titles;
    for (const QJsonValue &title : reading.payload.value(QStringLiteral("headers")).toArray())
        titles.append(title.toString());
    return titles;
}

// Turns the row objects, which are keyed by title, back into lists in title order so that a test
// can compare them with plain literals. Two equal titles would read the same key twice, so the
// comparison relies on the reader making titles unique.
QList<QStringList> cellsOf(const CatalogImportFileReading &reading)
{
    const QStringList headers = headersOf(reading);
    QList<QStringList> cells;
    for (const QJsonValue &row : reading.payload.value(QStringLiteral("rows")).toArray()) {
        QStringList line;
        for (const QString &title : headers) {
            // An absent key gives an undefined value and a number gives a non-string one; both
            // become "<missing>". An expected "" therefore proves that the reader wrote an empty
            // string for the cell, not that it left the key out.
            const QJsonValue cell = row.toObject().value(title);
            line.append(cell.isString() ? cell.toString() : QStringLiteral("<missing>"));
        }
        cells.append(line);
    }
    return cells;
}

// "column_1" to "column_<count>".
QStringList generatedTitles(int count)
{
    QStringList titles;
    for (int n = 1; n <= count; ++n)
        titles.append(QStringLiteral("column_") + QString::number(n));
    return titles;
}

// An element left open on purpose: the caller appends Target="..."/> to finish it. Its Id, rId1,
// is what the sheet elements in these tests name in r:id, so the two must change together.
const QByteArray kSheetRelationship =
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" ";

// Both arguments go into the XML unchanged. Text has to be escaped by the caller ("a &amp; b"),
// and malformed references such as "12" pass through as the tests need. An empty reference leaves
// the r attribute out, so the reader must work out the column itself.
QByteArray inlineCell(const QByteArray &reference, const QByteArray &text)
{
    const QByteArray r = reference.isEmpty() ? QByteArray() : " r=\"" + reference + "\"";
    return "<c" + r + " t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}

// The smallest sheet that reads without error: one title and one data row. Tests append further
// rows to it, so an error they expect comes from what was added and not from missing titles or
// data.
const QByteArray kTitlesAndOneRow = "<row r=\"1\">" + inlineCell("A1", "Name") + "</row><row r=\"2\">" +
                                    inlineCell("A2", "Panadol") + "</row>";

// Entities that double at every level: about 10^9 characters if expanded.
const QByteArray kEntityBomb =
    "<?xml version=\"1.0\"?>\n<!DOCTYPE worksheet [\n"
    "<!ENTITY a \"aaaaaaaaaa\">\n"
    "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n"
    "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">\n"
    "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">\n"
    "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">\n"
    "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">\n"
    "<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">\n"
    "<!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">\n"
    "<!ENTITY i \"&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;\">\n"
    "]>\n"
    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>&i;</t></is></c></row>"
    "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>x</t></is></c></row>"
    "</sheetData></worksheet>";

} // namespace

// Qt Test runs a private slot as a test and, where a slot of the same name with _data exists, runs
// it once for each row that slot adds. The tests share no state: those that build a workbook write
// it into a temporary directory of their own.
class TestCatalogImportXlsx : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The values streamed into a row must follow the order and the exact types of the addColumn()
    // calls; Qt Test checks this at run time, not when compiling.
    void readsSpreadsheetProgramFiles_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QStringList>("headers");
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::addColumn<bool>("truncated");
        QTest::addRow("inline strings, gaps and column AA")
            << "openpyxl_mixed.xlsx"
            << QStringList{"Barcode",   "Name",      "Price",     "Active",    "Expiry",    "Check",
                           "column_7",  "Qty",       "column_9",  "column_10", "column_11", "column_12",
                           "column_13", "column_14", "column_15", "column_16", "column_17", "column_18",
                           "column_19", "column_20", "column_21", "column_22", "column_23", "column_24",
                           "column_25", "column_26", "Notes"}
            << QList<QStringList>{QStringList{"6291234567890", "باراسيتامول 500", "1250", "true",
                                              "2027-03-01", "#N/A", "", "12.5"} +
                                      QStringList(18) + QStringList{"رف 3"},
                                  QStringList{"6290000000001", "Ibuprofen 400", "", "false", "2026-12-31",
                                              "#DIV/0!", "", "0"} +
                                      QStringList(19)}
            << false;
        // Booleans are expected as "1" and "0" here but as "true" and "false" in the file above,
        // so the two fixtures cannot share expectations. The last line has text in its first two
        // cells and 25 empty ones, again 27 in all.
        QTest::addRow("shared and rich strings, errors from formulas")
            << "calc_mixed.xlsx"
            << QStringList{"Barcode",   "Name",      "Price",     "Active",    "Expiry",    "Check",
                           "column_7",  "Qty",       "column_9",  "column_10", "column_11", "column_12",
                           "column_13", "column_14", "column_15", "column_16", "column_17", "column_18",
                           "column_19", "column_20", "column_21", "column_22", "column_23", "column_24",
                           "column_25", "column_26", "Notes"}
            << QList<QStringList>{QStringList{"6291234567890", "Paracetamol 500", "1250", "1", "2027-03-01",
                                              "#DIV/0!", "", "12.5"} +
                                      QStringList(18) + QStringList{"رف 3"},
                                  QStringList{"6290000000001", "باراسيتامول 500", "", "0", "2026-12-31",
                                              "#N/A", "", "0"} +
                                      QStringList(19),
                                  QStringList{"Name", "Name"} + QStringList(25)}
            << false;
        // The untitled first column keeps its place as column_1 with empty cells; dropping it
        // would shift the other values under the wrong titles.
        QTest::addRow("titles below blank rows")
            << "openpyxl_blank_top.xlsx" << QStringList{"column_1", "Name", "name_2"}
            << QList<QStringList>{{"", "Amoxicillin", "أموكسيسيلين"}, {"", "Cetirizine", ""}} << false;
    }

    // Success is checked first so that a failure prints the reader's error instead of a puzzling
    // difference between empty lists. The reader is given a full path, while file_name must hold
    // the bare name.
    void readsSpreadsheetProgramFiles()
    {
        QFETCH(QString, fileName);
        QFETCH(QStringList, headers);
        QFETCH(QList<QStringList>, rows);
        QFETCH(bool, truncated);

        const CatalogImportFileReading reading = CatalogImportFileReader::read(fixture(fileName));

        QVERIFY2(reading.succeeded(), qPrintable(reading.error));
        QCOMPARE(headersOf(reading), headers);
        QCOMPARE(cellsOf(reading), rows);
        QCOMPARE(reading.payload.value(QStringLiteral("file_name")).toString(), fileName);
        QCOMPARE(reading.payload.value(QStringLiteral("truncated")).toBool(), truncated);
    }

    // Pins what the flag means at the boundary: it is set once the 500th data row has been taken,
    // without waiting to find a further row. The smaller files above cover the false case.
    void aSheetOfExactlyTheLimitIsTruncated()
    {
        const CatalogImportFileReading reading =
            CatalogImportFileReader::read(fixture("openpyxl_500_rows.xlsx"));

        QVERIFY2(reading.succeeded(), qPrintable(reading.error));
        const QJsonArray rows = reading.payload.value(QStringLiteral("rows")).toArray();
        QCOMPARE(rows.size(), 500);
        // The number in the last name shows that the 500 rows are the first 500 in order, with the
        // title row not counted among them.
        QCOMPARE(rows.last().toObject().value(QStringLiteral("Name")).toString(), QStringLiteral("Item 500"));
        QCOMPARE(reading.payload.value(QStringLiteral("truncated")).toBool(), true);
    }

    // The limit is inclusive: a cell of exactly kMaxCellLength characters must come back whole.
    // Longer text is expected to fail with IMPORT_CELL_TOO_LONG, as a later test checks.
    void theLongestCellASpreadsheetWritesIsRead()
    {
        const CatalogImportFileReading reading =
            CatalogImportFileReader::read(fixture("openpyxl_longest_cell.xlsx"));

        QVERIFY2(reading.succeeded(), qPrintable(reading.error));
        // The expected list is in parentheses because QCOMPARE is a macro and would otherwise
        // split its arguments at the commas inside the braces.
        QCOMPARE(cellsOf(reading),
                 (QList<QStringList>{{"6291", "Panadol"},
                                     {"6292", QString(CatalogImportTable::kMaxCellLength, u'x')}}));
    }

    // The first argument of oneSheetWorkbook() is the rows of the sheet, the optional second one
    // the items of the shared string table. All of these workbooks are unusual but must read
    // without an error.
    void readsHandBuiltArchive_data()
    {
        QTest::addColumn<QList<ArchiveEntry>>("entries");
        QTest::addColumn<QStringList>("headers");
        QTest::addColumn<QList<QStringList>>("rows");

        // The text of a rich string is its runs joined without a separator, "Na" and "me" giving
        // "Name", with formatting elements passed over. The entity in the second row must arrive
        // decoded.
        QTest::addRow("rich inline strings")
            << oneSheetWorkbook(
                   "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><r><t>Na</t></r><r><rPr><b/></rPr>"
                   "<t>me</t></r></is></c></row><row r=\"2\">" +
                   inlineCell("A2", "a &amp; b") + "</row>")
            << QStringList{"Name"} << QList<QStringList>{{"a & b"}};
        // The table has four items, so indexes 7, x and -1 point at nothing and the cells keep
        // their stored text. Item 2 is trimmed when used as a title but keeps its outer spaces as
        // a cell. Item 3 joins the text inside rPh too, hence "Qtykana".
        QTest::addRow("shared and rich shared strings")
            << oneSheetWorkbook(
                   "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
                   "<c r=\"C1\" t=\"s\"><v>2</v></c><c r=\"D1\" t=\"s\"><v>3</v></c></row>"
                   "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>2</v></c><c r=\"B2\" t=\"s\"><v>7</v></c>"
                   "<c r=\"C2\" t=\"s\"><v>x</v></c><c r=\"D2\" t=\"s\"><v>-1</v></c></row>",
                   "<si><t>Barcode</t></si><si><r><t>Na</t></r><r><rPr><i/></rPr><t>me</t></r></si>"
                   "<si><t xml:space=\"preserve\"> باراسيتامول </t></si><si><t>Qty</t>"
                   "<rPh><t>kana</t></rPh></si>")
            << QStringList{"Barcode", "Name", "باراسيتامول", "Qtykana"}
            << QList<QStringList>{{" باراسيتامول ", "7", "x", "-1"}};
        // Item 1 is white space spread over two elements, item 4 is empty, and item 2 is one
        // character too long. Rows one and three hold only blank items and are skipped, which
        // makes row two the titles. No cell uses item 2, so its length is no error, yet it must
        // still take up an index or 3 would no longer mean "Qty".
        QTest::addRow("shared strings: blank ones make a blank row, an unused long one is no matter")
            << oneSheetWorkbook("<row><c t=\"s\"><v>1</v></c><c t=\"s\"><v>1</v></c></row>"
                                "<row><c t=\"s\"><v>0</v></c><c t=\"s\"><v>3</v></c></row>"
                                "<row><c t=\"s\"><v>1</v></c><c t=\"s\"><v>4</v></c></row>"
                                "<row><c t=\"s\"><v>3</v></c><c t=\"s\"><v>3</v></c></row>",
                                "<si><t>Name</t></si><si><t xml:space=\"preserve\"> </t><r><t>\t</t></r></si>"
                                "<si><t>" +
                                    QByteArray(CatalogImportTable::kMaxCellLength + 1, 'x') +
                                    "</t></si><si><t>Qty</t></si><si/>")
            << QStringList{"Name", "Qty"} << QList<QStringList>{{"Qty", "Qty"}};
        // A cell without a reference goes one column right of the cell before it, or to A at the
        // start of a row. After D1 comes E for Notes, which leaves C untitled. In the last row C3
        // is followed by a cell that lands in D, so 1 and 2 stand under column_3 and Shelf.
        QTest::addRow("cells without references follow the one before")
            << oneSheetWorkbook("<row>" + inlineCell({}, "Name") + inlineCell({}, "Qty") +
                                inlineCell("D1", "Shelf") + inlineCell({}, "Notes") + "</row><row>" +
                                inlineCell({}, "Panadol") +
                                "<c><v>4</v></c></row><row><c r=\"C3\"><v>1</v></c><c><v>2</v></c></row>")
            << QStringList{"Name", "Qty", "column_3", "Shelf", "Notes"}
            << QList<QStringList>{{"Panadol", "4", "", "", ""}, {"", "", "1", "2", ""}};
        // For type b, "1" gives true, while "0" and the unknown "yes" give false. A formula cell
        // yields its stored result from v and not the formula in f. Error codes, the number 0.1
        // and the value of type d pass through as text.
        QTest::addRow("booleans, types and values as stored")
            << oneSheetWorkbook(
                   "<row>" + inlineCell("A1", "Name") + inlineCell("B1", "Flag") + "</row><row>" +
                   inlineCell("A2", "Panadol") +
                   "<c r=\"B2\" t=\"b\"><v>1</v></c></row>"
                   "<row r=\"3\"><c r=\"A3\" t=\"b\"><v>0</v></c><c r=\"B3\" t=\"b\"><v>yes</v></c>"
                   "</row><row r=\"4\"><c r=\"A4\" t=\"str\"><f>A1&amp;A2</f><v>NamePanadol</v></c>"
                   "<c r=\"B4\" t=\"e\"><v>#REF!</v></c></row><row r=\"5\"><c r=\"A5\"><v>0.1</v></c>"
                   "<c r=\"B5\" t=\"d\"><v>2026-01-31T00:00:00</v></c></row>")
            << QStringList{"Name", "Flag"}
            << QList<QStringList>{{"Panadol", "true"},
                                  {"false", "false"},
                                  {"NamePanadol", "#REF!"},
                                  {"0.1", "2026-01-31T00:00:00"}};
        // "12" names no column, so the cell is dropped and does not move its neighbours.
        // Lower-case "b1" still means column B. When A2 comes twice the second text replaces the
        // first, and the absent B2 reads as an empty string.
        QTest::addRow("reference without letters skipped, later cell wins")
            << oneSheetWorkbook("<row>" + inlineCell("A1", "Name") + inlineCell("12", "Lost") +
                                inlineCell("b1", "Qty") + "</row><row>" + inlineCell("A2", "first") +
                                inlineCell("A2", "second") + "</row>")
            << QStringList{"Name", "Qty"} << QList<QStringList>{{"second", ""}};
        // The three rows before the titles hold no element, a space, and a cell with no column;
        // none may be taken for the titles. The row numbers then start again from 1, so the reader
        // has to go by the order of rows in the file and not by their r values.
        QTest::addRow("blank rows and rows without positioned cells skipped")
            << oneSheetWorkbook("<row r=\"1\"/><row r=\"2\">" + inlineCell("A2", " ") + "</row><row>" +
                                inlineCell("7", "Lost") + "</row>" + kTitlesAndOneRow + "<row>" +
                                inlineCell("C9", "\t") + "</row>")
            << QStringList{"Name"} << QList<QStringList>{{"Panadol"}};
        // GR is 7 * 26 + 18 = 200, so 199 generated titles come before "Last" and the data line
        // holds 199 empty cells before "z".
        QTest::addRow("last column allowed")
            << oneSheetWorkbook("<row>" + inlineCell("GR1", "Last") + "</row><row>" + inlineCell("GR2", "z") +
                                "</row>")
            << (generatedTitles(199) + QStringList{"Last"})
            << QList<QStringList>{QStringList(199) + QStringList{"z"}};
        // XFD is column 16384, far right of the single title. Text out there keeps its row from
        // counting as blank but adds no column, so both rows come back as one empty cell.
        QTest::addRow("cells past the titles make a row count, and nothing more")
            << oneSheetWorkbook(kTitlesAndOneRow + "<row>" + inlineCell("XFD3", "far") + "</row><row>" +
                                inlineCell("B4", "near") + "</row>")
            << QStringList{"Name"} << QList<QStringList>{{"Panadol"}, {""}, {""}};

        // A target that begins with "/" counts from the root of the package and not from xl/, and
        // %20 has to be decoded to match the part name with a space.
        QList<ArchiveEntry> absolute = oneSheetWorkbook(kTitlesAndOneRow);
        absolute = withEntry(
            absolute, "xl/_rels/workbook.xml.rels",
            korvi::test::relationshipsXml(kSheetRelationship + "Target=\"/xl/data/my%20sheet.xml\"/>"));
        // The usual sheet part loses its content, so a reader that ignored the target and opened
        // the customary path would find no rows and fail.
        absolute = withEntry(absolute, "xl/worksheets/sheet1.xml", QByteArray());
        absolute = withEntry(absolute, "xl/data/my sheet.xml", korvi::test::sheetXml(kTitlesAndOneRow));
        QTest::addRow("absolute, escaped target")
            << absolute << QStringList{"Name"} << QList<QStringList>{{"Panadol"}};

        // The order of sheet elements in the workbook decides, not sheetId or the order of
        // relationships. "First" has the higher sheetId and its relationship is listed second, so
        // going by either of those would return Name and Panadol instead of Barcode and 6291.
        QList<ArchiveEntry> secondListed = oneSheetWorkbook(kTitlesAndOneRow);
        secondListed =
            withEntry(secondListed, "xl/workbook.xml",
                      korvi::test::workbookXml(
                          "<sheet name=\"First\" sheetId=\"2\" r:id=\"rId2\"/><sheet name=\"Second\" "
                          "sheetId=\"1\" r:id=\"rId1\"/>"));
        // Relative targets start from xl/, so "../xl/./worksheets/sheet2.xml" climbs to the root
        // and comes back to xl/worksheets/sheet2.xml. This relationship has no Type, so the sheet
        // has to be found by Id alone.
        secondListed = withEntry(secondListed, "xl/_rels/workbook.xml.rels",
                                 korvi::test::relationshipsXml(
                                     kSheetRelationship + "Target=\"worksheets/sheet1.xml\"/>" +
                                     "<Relationship Id=\"rId2\" Target=\"../xl/./worksheets/sheet2.xml\"/>"));
        secondListed = withEntry(secondListed, "xl/worksheets/sheet2.xml",
                                 korvi::test::sheetXml("<row>" + inlineCell("A1", "Barcode") + "</row><row>" +
                                                       inlineCell("A2", "6291") + "</row>"));
        QTest::addRow("the first sheet listed, by its relationship")
            << secondListed << QStringList{"Barcode"} << QList<QStringList>{{"6291"}};
    }

    void readsHandBuiltArchive()
    {
        QFETCH(QList<ArchiveEntry>, entries);
        QFETCH(QStringList, headers);
        QFETCH(QList<QStringList>, rows);
        QTemporaryDir dir;
        // The capital extension is deliberate: the reader must choose the XLSX path whatever the
        // case of the suffix.
        const QString path = QDir(dir.path()).filePath(QStringLiteral("items.XLSX"));
        QVERIFY(korvi::test::writeArchive(path, entries));

        const CatalogImportFileReading reading = CatalogImportFileReader::read(path);

        QVERIFY2(reading.succeeded(), qPrintable(reading.error));
        QCOMPARE(headersOf(reading), headers);
        QCOMPARE(cellsOf(reading), rows);
        QCOMPARE(reading.payload.value(QStringLiteral("truncated")).toBool(), false);
    }

    // A number in a date or time format is the date the cell shows, by the
    // workbook's styles (their relationship, not a fixed part name) and its
    // 1900 or 1904 date system; every other cell keeps its stored text.
    void datesAreReadAsShown_data()
    {
        // The format column holds either a built-in number ("14") or a custom format code; the
        // test tells them apart by whether the text parses as an integer. The type is the cell's t
        // attribute, empty for none, and the cell column is the raw XML inside the c element.
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("cell");
        QTest::addColumn<bool>("date1904");
        QTest::addColumn<QString>("shown");

        // In the 1900 system 45292 is 1 January 2024; four years of 1461 days later 46753 is 1
        // January 2028, and 45 more days give 46798 as 15 February 2028.
        const QByteArray serial = "<v>46798</v>";
        QTest::newRow("built-in 14") << QByteArray("14") << QByteArray() << serial << false << "2028-02-15";
        // The format shows just month and year, yet the full date is expected: the format decides
        // that the number is a date, not how it is written out.
        QTest::newRow("built-in 17 (mmm-yy)")
            << QByteArray("17") << QByteArray() << serial << false << "2028-02-15";
        // The fraction is the part of the day: 0.75 * 24 = 18 hours. Seconds are left out when
        // they are zero.
        QTest::newRow("built-in 22 with a time")
            << QByteArray("22") << QByteArray() << QByteArray("<v>46798.75</v>") << false
            << "2028-02-15 18:00";
        // The fraction times 86400 is 43201 seconds, one past noon, so seconds appear and no date
        // is written before the time.
        QTest::newRow("built-in 21 (time only)")
            << QByteArray("21") << QByteArray() << QByteArray("<v>0.5000115740740741</v>") << false
            << "12:00:01";
        QTest::newRow("built-in 46 (elapsed time)")
            << QByteArray("46") << QByteArray() << QByteArray("<v>0.25</v>") << false << "06:00";
        QTest::newRow("built-in 2 (a number)")
            << QByteArray("2") << QByteArray() << serial << false << "46798";
        QTest::newRow("custom d/m/yyyy")
            << QByteArray("d/m/yyyy") << QByteArray() << serial << false << "2028-02-15";
        QTest::newRow("custom escaped dashes")
            << QByteArray("yyyy\\-mm\\-dd") << QByteArray() << serial << false << "2028-02-15";
        // The bracketed locale and the text section after the semicolon must not keep the rest of
        // the code from being seen as a date.
        QTest::newRow("custom with locale")
            << QByteArray("[$-409]mmmm d, yyyy;@") << QByteArray() << serial << false << "2028-02-15";
        QTest::newRow("custom month and year")
            << QByteArray("MM/YY") << QByteArray() << serial << false << "2028-02-15";
        QTest::newRow("custom hours and minutes")
            << QByteArray("h:mm AM/PM") << QByteArray() << QByteArray("<v>0.75</v>") << false << "18:00";
        // The quoted word contains d, y and s, letters that mean date parts outside quotes, so
        // quoted text has to be passed over. The quotes are written as entities because the code
        // is placed in an XML attribute.
        QTest::newRow("custom quoted days is a number")
            << QByteArray("0 &quot;days&quot;") << QByteArray() << serial << false << "46798";
        // The d in [Red] belongs to a colour name, so letters inside brackets must not turn a
        // number into a date.
        QTest::newRow("custom colour is a number")
            << QByteArray("[Red]#,##0") << QByteArray() << serial << false << "46798";
        QTest::newRow("custom General")
            << QByteArray("General") << QByteArray() << serial << false << "46798";
        // The two systems start 1462 days apart: 46798 - 1462 = 45336, the same day as in the
        // first rows.
        QTest::newRow("1904 date system")
            << QByteArray("14") << QByteArray() << QByteArray("<v>45336</v>") << true << "2028-02-15";
        // The 1900 system counts a 29 February 1900 that never was. Serials after it fit a count
        // from 30 December 1899, but with that count 59 would give 27 February, so earlier serials
        // need one day more.
        QTest::newRow("1900 system before its leap day")
            << QByteArray("14") << QByteArray() << QByteArray("<v>59</v>") << false << "1900-02-28";
        // Serial 60 is the day that does not exist, so no real date can be given and the stored
        // text is kept.
        QTest::newRow("1900 system's 29 February")
            << QByteArray("14") << QByteArray() << QByteArray("<v>60</v>") << false << "60";
        QTest::newRow("negative number")
            << QByteArray("14") << QByteArray() << QByteArray("<v>-3</v>") << false << "-3";
        // 2958465 is 31 December 9999, the last day these formats cover; one more keeps its stored
        // text.
        QTest::newRow("beyond the year 9999")
            << QByteArray("14") << QByteArray() << QByteArray("<v>2958466</v>") << false << "2958466";
        QTest::newRow("not a number")
            << QByteArray("14") << QByteArray() << QByteArray("<v>soon</v>") << false << "soon";
        // A date format applies to numbers. Digits stored as text, here and as a formula's text
        // result in the next row, have to stay as they are.
        QTest::newRow("text in a date format") << QByteArray("14") << QByteArray("inlineStr")
                                               << QByteArray("<is><t>46798</t></is>") << false << "46798";
        QTest::newRow("formula text in a date format")
            << QByteArray("14") << QByteArray("str") << QByteArray("<f>A1</f><v>46798</v>") << false
            << "46798";
        QTest::newRow("number typed as a number")
            << QByteArray("14") << QByteArray("n") << serial << false << "2028-02-15";
    }

    // Builds a workbook with two data cells: A2 carries the format under test, and B2 holds a
    // plain 46798 that must never turn into a date. Both are compared, so a mix-up of styles shows
    // even when A2 happens to be right.
    void datesAreReadAsShown()
    {
        QFETCH(QByteArray, format);
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, cell);
        QFETCH(bool, date1904);
        QFETCH(QString, shown);

        const QByteArray attributes = type.isEmpty() ? QByteArray() : " t=\"" + type + "\"";
        bool builtIn = false;
        const int builtInId = format.toInt(&builtIn);
        // A custom code needs a definition whose id matches the numFmtId used in cellXfs below,
        // here 170. Built-in numbers need none, so the element is left out for them.
        const QByteArray numFmts = builtIn ? QByteArray()
                                           : "<numFmts count=\"1\"><numFmt numFmtId=\"170\" formatCode=\"" +
                                                 format + "\"/></numFmts>";
        // A cell's s attribute counts the xf elements of cellXfs alone. The one in cellStyleXfs
        // has the date format 14 on purpose: a reader that counted it too would take it for style
        // 0 and show B2 as a date. The alignment child checks that content inside an xf does not
        // upset the count.
        const QByteArray styles =
            "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" + numFmts +
            "<cellStyleXfs count=\"1\"><xf numFmtId=\"14\"/></cellStyleXfs><cellXfs count=\"2\">"
            "<xf numFmtId=\"0\"/><xf numFmtId=\"" +
            (builtIn ? QByteArray::number(builtInId) : QByteArray("170")) +
            "\" applyNumberFormat=\"1\"><alignment horizontal=\"left\"/></xf></cellXfs></styleSheet>";
        QList<ArchiveEntry> entries =
            oneSheetWorkbook("<row r=\"1\">" + inlineCell("A1", "Expiry") + inlineCell("B1", "Plain") +
                             "</row><row r=\"2\"><c r=\"A2\" s=\"1\"" + attributes + ">" + cell +
                             "</c><c r=\"B2\" s=\"0\"><v>46798</v></c></row>");
        // The replacement has to list the sheet's relationship again, or the sheet itself could
        // not be found.
        entries = withEntry(entries, "xl/_rels/workbook.xml.rels",
                            korvi::test::relationshipsXml(
                                kSheetRelationship + "Target=\"worksheets/sheet1.xml\"/>" +
                                "<Relationship Id=\"rId9\" Type=\"http://schemas.openxmlformats.org/"
                                "officeDocument/2006/relationships/styles\" Target=\"/xl/theStyles.xml\"/>"));
        entries = withEntry(entries, "xl/theStyles.xml", styles);
        if (date1904) {
            QByteArray workbook =
                korvi::test::workbookXml("<sheet name=\"Items\" sheetId=\"1\" r:id=\"rId1\"/>");
            // The setting goes in before the sheet list. If workbookXml() stopped writing a bare
            // <sheets> tag, replace() would change nothing and the row would fail, as 45336 in the
            // 1900 system is 14 February 2024.
            workbook.replace("<sheets>", "<workbookPr date1904=\"1\"/><sheets>");
            entries = withEntry(entries, "xl/workbook.xml", workbook);
        }
        QTemporaryDir dir;
        const QString path = QDir(dir.path()).filePath(QStringLiteral("dates.xlsx"));
        QVERIFY(korvi::test::writeArchive(path, entries));

        const CatalogImportFileReading reading = CatalogImportFileReader::read(path);

        QVERIFY2(reading.succeeded(), qPrintable(reading.error));
        QCOMPARE(cellsOf(reading), (QList<QStringList>{{shown, "46798"}}));
    }

    void failsWithReaderError_data()
    {
        QTest::addColumn<QList<ArchiveEntry>>("entries");
        QTest::addColumn<QString>("error");

        // Many of the rows below change one part of this readable workbook, so the expected error
        // can be traced to that single change.
        const QList<ArchiveEntry> valid = oneSheetWorkbook(kTitlesAndOneRow);
        QTest::addRow("no workbook") << withEntry(valid, "xl/workbook.xml", QByteArray())
                                     << "XLSX_WORKBOOK_MISSING";
        QTest::addRow("blank workbook")
            << withEntry(valid, "xl/workbook.xml", " \r\n") << "XLSX_WORKBOOK_MISSING";
        QTest::addRow("no relationships")
            << withEntry(valid, "xl/_rels/workbook.xml.rels", QByteArray()) << "XLSX_WORKBOOK_MISSING";
        // With both faults present the missing relationships are reported, which fixes the order
        // of the checks. The next row has relationships but no sheet and gets the other code.
        QTest::addRow("no relationships and no sheet")
            << withEntry(withEntry(valid, "xl/_rels/workbook.xml.rels", QByteArray()), "xl/workbook.xml",
                         korvi::test::workbookXml({}))
            << "XLSX_WORKBOOK_MISSING";
        QTest::addRow("no sheet") << withEntry(valid, "xl/workbook.xml", korvi::test::workbookXml({}))
                                  << "XLSX_SHEET_MISSING";
        QTest::addRow("sheet without relationship id")
            << withEntry(valid, "xl/workbook.xml",
                         korvi::test::workbookXml("<sheet name=\"a\" sheetId=\"1\"/>"))
            << "XLSX_SHEET_RELATIONSHIP_MISSING";
        // The workbook asks for rId1 but the part offers rId7. Its target is the right sheet, so
        // the reader must not fall back to the sole relationship there is.
        QTest::addRow("relationship not found")
            << withEntry(valid, "xl/_rels/workbook.xml.rels",
                         korvi::test::relationshipsXml(
                             "<Relationship Id=\"rId7\" Target=\"worksheets/sheet1.xml\"/>"))
            << "XLSX_SHEET_RELATIONSHIP_MISSING";
        QTest::addRow("sheet part missing")
            << withEntry(valid, "xl/worksheets/sheet1.xml", QByteArray()) << "XLSX_SHEET_XML_MISSING";
        QTest::addRow("sheet part blank")
            << withEntry(valid, "xl/worksheets/sheet1.xml", "\n") << "XLSX_SHEET_XML_MISSING";
        // A target with a scheme is no path inside the package, even though its end matches a real
        // part. It counts as a missing sheet.
        QTest::addRow("target outside the package")
            << withEntry(valid, "xl/_rels/workbook.xml.rels",
                         korvi::test::relationshipsXml(kSheetRelationship +
                                                       "Target=\"file:///xl/worksheets/sheet1.xml\"/>"))
            << "XLSX_SHEET_XML_MISSING";
        QTest::addRow("no rows") << oneSheetWorkbook({}) << "XLSX_HEADERS_MISSING";
        QTest::addRow("blank rows only")
            << oneSheetWorkbook("<row>" + inlineCell("A1", " ") + "</row><row/>") << "XLSX_HEADERS_MISSING";
        QTest::addRow("titles only") << oneSheetWorkbook("<row>" + inlineCell("A1", "Name") + "</row>")
                                     << "IMPORT_FILE_HAS_NO_DATA_ROWS";
        // XFE is column 16385, one past the last that a sheet can have. Unlike XFD in the readable
        // workbooks, which is merely ignored, it ends the import.
        QTest::addRow("column beyond XFD")
            << oneSheetWorkbook(kTitlesAndOneRow + "<row>" + inlineCell("XFE3", "x") + "</row>")
            << "XLSX_COLUMN_OUT_OF_RANGE";
        // The smallest reference of four letters, AAAA, is column 18279 and so already past 16384.
        // It stands in the first row here, so the range is checked before any titles are known.
        QTest::addRow("reference of four letters")
            << oneSheetWorkbook("<row>" + inlineCell("AAAA1", "x") + "</row>") << "XLSX_COLUMN_OUT_OF_RANGE";
        // The second cell has no reference and would follow XFD as column 16385, so the range
        // check must cover worked-out columns as well as written ones.
        QTest::addRow("cell without reference after XFD")
            << oneSheetWorkbook(kTitlesAndOneRow + "<row>" + inlineCell("XFD3", "x") + inlineCell({}, "y") +
                                "</row>")
            << "XLSX_COLUMN_OUT_OF_RANGE";
        // The document ends with its elements still open. The error is a ready Arabic sentence
        // that names the part, not a code, so a change to the wording breaks this row.
        QTest::addRow("sheet not well-formed")
            << withEntry(valid, "xl/worksheets/sheet1.xml", "<worksheet><sheetData>")
            << "بنية XML تالفة في الجزء xl/worksheets/sheet1.xml.";
        // The expected error is the one for damaged XML, not the one for a cell too long: the
        // parsing has to stop before the entity is expanded into text.
        QTest::addRow("entity bomb") << withEntry(valid, "xl/worksheets/sheet1.xml", kEntityBomb)
                                     << "بنية XML تالفة في الجزء xl/worksheets/sheet1.xml.";
    }

    // Compares the whole error string, so a workbook that unexpectedly reads well fails here too.
    void failsWithReaderError()
    {
        QFETCH(QList<ArchiveEntry>, entries);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QString path = QDir(dir.path()).filePath(QStringLiteral("items.xlsx"));
        QVERIFY(korvi::test::writeArchive(path, entries));

        const CatalogImportFileReading reading = CatalogImportFileReader::read(path);

        QCOMPARE(reading.error, error);
    }

    void zipBombsStopAtTheCap_data()
    {
        QTest::addColumn<QString>("part");
        QTest::addRow("shared strings") << "xl/sharedStrings.xml";
        QTest::addRow("sheet before its titles") << "xl/worksheets/sheet1.xml";
        QTest::addRow("styles") << "xl/styles.xml";
    }

    void zipBombsStopAtTheCap()
    {
        // Small archives of parts that inflate beyond the cap: what is
        // counted is what comes out of the inflater.
        QFETCH(QString, part);
        // The shortest repeated unit below, the x element with its six spaces, is exactly 16
        // bytes. The count therefore passes the cap by about 16 KB for it and by more for the
        // longer units. A shorter unit could end below the cap and the test would prove nothing.
        const qsizetype count = korvi::services::CatalogImportXlsxReader::kMaxPartSize / 16 + 1024;
        const bool styles = part == QLatin1StringView("xl/styles.xml");
        // The sheet is filled with x elements and not rows, so neither titles nor the row limit
        // can end the reading early; the byte count has to do it.
        const QByteArray bomb =
            part == QLatin1StringView("xl/sharedStrings.xml")
                ? korvi::test::sharedStringsXml(QByteArray("<si><t>ab</t></si>").repeated(count))
            : styles ? "<styleSheet "
                       "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><cellXfs>" +
                           QByteArray("<xf numFmtId=\"14\"/>  ").repeated(count) + "</cellXfs></styleSheet>"
                     : korvi::test::sheetXml(QByteArray("<x r=\"1\"/>      ").repeated(count));
        QList<ArchiveEntry> entries = withEntry(oneSheetWorkbook(kTitlesAndOneRow), part, bomb);
        // Styles are reached through their relationship, so without this entry the oversized part
        // would not be opened by that route. The sheet's own relationship is repeated because the
        // whole part is replaced.
        if (styles)
            entries = withEntry(entries, "xl/_rels/workbook.xml.rels",
                                korvi::test::relationshipsXml(
                                    kSheetRelationship + "Target=\"worksheets/sheet1.xml\"/>" +
                                    "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/"
                                    "officeDocument/2006/relationships/styles\" Target=\"styles.xml\"/>"));
        QTemporaryDir dir;
        const QString path = QDir(dir.path()).filePath(QStringLiteral("items.xlsx"));
        QVERIFY(korvi::test::writeArchive(path, entries));
        // Shows that the archive itself is under 1 MiB, so the refusal must come from the inflated
        // size and not from the size of the file.
        QVERIFY(QFileInfo(path).size() < 1024 * 1024);

        const CatalogImportFileReading reading = CatalogImportFileReader::read(path);

        QCOMPARE(reading.error, QStringLiteral("XLSX_PART_TOO_LARGE"));
    }

    void hostilePartsAreRefusedByWhatTheyHold_data()
    {
        QTest::addColumn<QList<ArchiveEntry>>("entries");
        QTest::addColumn<QString>("error");

        using korvi::services::CatalogImportXlsxReader;
        const QList<ArchiveEntry> valid = oneSheetWorkbook(kTitlesAndOneRow);
        // One level more than allowed, counted in the nested elements alone, so the limit is
        // passed however many elements of the part enclose them.
        const int tooDeep = CatalogImportXlsxReader::kMaxDepth + 1;
        const QByteArray nested =
            QByteArray("<r>").repeated(tooDeep) + "x" + QByteArray("</r>").repeated(tooDeep);
        const QByteArray deepCell = "<c r=\"A2\" t=\"inlineStr\"><is>" + nested + "</is></c>";
        QTest::addRow("nesting in a sheet's cell")
            << oneSheetWorkbook("<row r=\"1\">" + inlineCell("A1", "Name") + "</row><row r=\"2\">" +
                                deepCell + "</row>")
            << "XLSX_XML_TOO_DEEP";
        QTest::addRow("nesting in the shared strings")
            << oneSheetWorkbook(kTitlesAndOneRow, "<si>" + nested + "</si>") << "XLSX_XML_TOO_DEEP";
        // The nesting stands before the sheet element, in content the reader has no use for.
        // Elements that are skipped must count towards the depth as well.
        QTest::addRow("nesting in the workbook")
            << withEntry(
                   valid, "xl/workbook.xml",
                   korvi::test::workbookXml(nested + "<sheet name=\"Items\" sheetId=\"1\" r:id=\"rId1\"/>"))
            << "XLSX_XML_TOO_DEEP";
        // The nested elements replace the relationships altogether, so the depth has to be
        // reported before the lookup of rId1 can fail with its own code.
        QTest::addRow("nesting in the relationships")
            << withEntry(valid, "xl/_rels/workbook.xml.rels", korvi::test::relationshipsXml(nested))
            << "XLSX_XML_TOO_DEEP";

        // Blank rows never appear in the result, but they must be counted; otherwise the 500-row
        // limit would not be reached and the reading would go on to the end of the part.
        const QByteArray blankRows =
            QByteArray("<row/>").repeated(qsizetype(CatalogImportXlsxReader::kMaxRows) + 1);
        QTest::addRow("more blank rows than a sheet holds")
            << oneSheetWorkbook(kTitlesAndOneRow + blankRows) << "XLSX_TOO_MANY_ROWS";
        // Under 1 MB zipped, 36 MB of sheet, no declared range to refuse.
        QTest::addRow("six million blank rows")
            << oneSheetWorkbook(kTitlesAndOneRow + QByteArray("<row/>").repeated(6'000'000))
            << "XLSX_TOO_MANY_ROWS";
        // A sheet ends at row 1048576, which is 2 to the power 20. Just three rows are present, so
        // it is the number written in r that is refused.
        QTest::addRow("a row past a sheet's last")
            << oneSheetWorkbook(kTitlesAndOneRow + "<row r=\"1048577\"/>") << "XLSX_TOO_MANY_ROWS";
        // The sheet really holds two rows; the range it declares is what must be refused.
        QList<ArchiveEntry> declared = oneSheetWorkbook(kTitlesAndOneRow);
        declared = withEntry(declared, "xl/worksheets/sheet1.xml",
                             korvi::test::sheetXml(kTitlesAndOneRow)
                                 .replace("<sheetData>", "<dimension ref=\"A1:B6000000\"/><sheetData>"));
        QTest::addRow("a declared range past a sheet's last row") << declared << "XLSX_TOO_MANY_ROWS";

        // One character more than the longest run of white space allowed between tags.
        const QByteArray space(CatalogImportXlsxReader::kMaxMarkupGap + 1, ' ');
        QTest::addRow("white space between rows")
            << oneSheetWorkbook(kTitlesAndOneRow + space) << "XLSX_BLANK_TOO_LONG";
        // The unit is four bytes, and size / 4 + 1 repeats always come to more bytes than the
        // single run above. Line breaks must not start the count again.
        QTest::addRow("white space across lines")
            << oneSheetWorkbook(kTitlesAndOneRow + QByteArray(" \r\n\t").repeated(space.size() / 4 + 1))
            << "XLSX_BLANK_TOO_LONG";
        // Attribute names have to differ, as XML forbids repeats within a tag, hence the running
        // number. Together they come to about 89 KB inside one start tag.
        QByteArray attributes;
        for (int n = 0; n < 9000; ++n)
            attributes += " a" + QByteArray::number(n) + "=\"x\"";
        QTest::addRow("a cell of 9000 attributes")
            << oneSheetWorkbook(kTitlesAndOneRow + "<row r=\"3\"><c r=\"A3\"" + attributes +
                                " t=\"inlineStr\"><is><t>y</t></is></c></row>")
            << "XLSX_TAG_TOO_LONG";
        // Text is still text: a long run of it is a cell too long.
        QTest::addRow("text after white space")
            << oneSheetWorkbook(kTitlesAndOneRow + "<row r=\"3\">" +
                                inlineCell("A3", QByteArray(1000, ' ') + QByteArray(space.size(), 'x')) +
                                "</row>")
            << "IMPORT_CELL_TOO_LONG";
    }

    // Repeats the check of the error code and then asks for its wording, so a new code added to
    // this table also needs a sentence.
    void hostilePartsAreRefusedByWhatTheyHold()
    {
        QFETCH(QList<ArchiveEntry>, entries);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QString path = QDir(dir.path()).filePath(QStringLiteral("items.xlsx"));
        QVERIFY(korvi::test::writeArchive(path, entries));

        const CatalogImportFileReading reading = CatalogImportFileReader::read(path);

        QCOMPARE(reading.error, error);
        // Each refusal reaches the user as a sentence of its own.
        const QString sentence = korvi::services::CatalogImportReadMessages::sentenceOf(error);
        QVERIFY(!sentence.contains(error));
    }

    void theNestingASpreadsheetWritesIsRead()
    {
        // Rich text in a cell, as deep as the limit allows in all.
        using korvi::services::CatalogImportXlsxReader;
        // Six levels are taken by worksheet, sheetData, row, c and is around the runs and by t
        // inside them. The t element therefore sits at exactly kMaxDepth, the deepest that is
        // accepted. Changing the elements around the runs means changing the 6.
        const int depth = CatalogImportXlsxReader::kMaxDepth - 6;
        const QByteArray nested =
            QByteArray("<r>").repeated(depth) + "<t>Panadol</t>" + QByteArray("</r>").repeated(depth);
        QTemporaryDir dir;
        const QString path = QDir(dir.path()).filePath(QStringLiteral("items.xlsx"));
        QVERIFY(korvi::test::writeArchive(
            path, oneSheetWorkbook("<row r=\"1\">" + inlineCell("A1", "Name") +
                                   "</row><row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is>" + nested +
                                   "</is></c></row>")));

        const CatalogImportFileReading reading = CatalogImportFileReader::read(path);

        QVERIFY2(reading.succeeded(), qPrintable(reading.error));
        QCOMPARE(cellsOf(reading), QList<QStringList>({{QStringLiteral("Panadol")}}));
    }

    // A data row is 248 bytes, so 280000 of them make about 69 MB. The test has meaning while that
    // is more than kMaxPartSize; if the cap is raised, the row count must grow with it. Reading
    // has to stop at the 500th row, before the byte count reaches the cap.
    void aSheetBeyondTheCapIsReadUpToTheLimit()
    {
        // The sheet is left at the row limit, so a large sheet reads like a small one.
        const QByteArray rows =
            "<row>" + inlineCell({}, "Name") + "</row>" +
            QByteArray("<row>" + inlineCell({}, QByteArray(200, 'x')) + "</row>").repeated(280000);
        QTemporaryDir dir;
        const QString path = QDir(dir.path()).filePath(QStringLiteral("items.xlsx"));
        QVERIFY(korvi::test::writeArchive(path, oneSheetWorkbook(rows)));

        const CatalogImportFileReading reading = CatalogImportFileReader::read(path);

        QVERIFY2(reading.succeeded(), qPrintable(reading.error));
        QCOMPARE(reading.payload.value(QStringLiteral("rows")).toArray().size(), 500);
        QCOMPARE(reading.payload.value(QStringLiteral("truncated")).toBool(), true);
    }

    // Three kinds of broken input that must end in the same sentence: text under an .xlsx name, no
    // bytes at all, and a file that stops inside its first entry.
    void damagedArchivesAreShortSentences_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addRow("not an archive") << QByteArray("Barcode,Name\n1,2\n");
        QTest::addRow("empty file") << QByteArray();
        // The length is passed because the data contains zero bytes; without it the array would
        // end at the first one, after five bytes. Ten bytes is less than the 30 of a ZIP entry's
        // fixed header.
        QTest::addRow("archive cut short") << QByteArray("PK\x03\x04\x14\x00\x00\x00\x08\x00", 10);
    }

    // The whole sentence is compared, so no detail from the archive library may be added to what
    // the user sees.
    void damagedArchivesAreShortSentences()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        const QString path = korvi::test::writeTestFile(dir, "items.xlsx", bytes);

        const CatalogImportFileReading reading = CatalogImportFileReader::read(path);

        QCOMPARE(reading.error, QStringLiteral("الملف ليس مصنف XLSX سليماً (الأرشيف تالف)."));
    }
};

// Runs the tests with a core application, so no display is needed. The class is declared in a
// source file, which is why the generated moc code must be included after it.
QTEST_GUILESS_MAIN(TestCatalogImportXlsx)
#include "tst_catalog_import_xlsx.moc"
