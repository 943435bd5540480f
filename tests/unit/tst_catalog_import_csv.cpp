// The CSV side of the catalogue import reader: encodings, the delimiter,
// quoting, titles, the row limit and the reader's error codes, each read
// from a real file.
#include "app/services/catalog_import/catalog_import_csv_reader.h"
#include "app/services/catalog_import/catalog_import_file_reader.h"
#include "app/services/catalog_import/catalog_import_table.h"
#include "catalog_import_test_files.h"

#include <QJsonArray>
#include <QStringEncoder>
#include <QTest>

using korvi::services::CatalogImportCsvReader;
using korvi::services::CatalogImportFileReader;
using korvi::services::CatalogImportFileReading;
using korvi::services::CatalogImportTable;

namespace {

// The byte order mark is written first, as it tells the reader which of the two byte orders the
// file has.
QByteArray utf16(const QString &text, QStringConverter::Encoding encoding)
{
    QStringEncoder encoder(encoding, QStringConverter::Flag::WriteBom);
    return encoder.encode(text);
}

// Each row's cells in title order.
QList<QStringList> cellsOf(const CatalogImportFileReading &reading)
{
    // A QJsonObject keeps its keys sorted and not in column order, so the cells are looked up by
    // title to get the file's order back.
    const QJsonArray headers = reading.payload.value(QStringLiteral("headers")).toArray();
    QList<QStringList> cells;
    for (const QJsonValue &row : reading.payload.value(QStringLiteral("rows")).toArray()) {
        QStringList line;
        for (const QJsonValue &title : headers) {
            const QJsonValue cell = row.toObject().value(title.toString());
            // Keeps a cell that is absent or no string apart from one that is there but empty;
            // short records must give the latter.
            line.append(cell.isString() ? cell.toString() : QStringLiteral("<missing>"));
        }
        cells.append(line);
    }
    return cells;
}

QStringList headersOf(const CatalogImportFileReading &reading)
{
    QStringList titles;
    for (const QJsonValue &title : reading.payload.value(QStringLiteral("headers")).toArray())
        titles.append(title.toString());
    return titles;
}

// One title line, then rows such as "B1,Item 1". The tail is appended as raw bytes, so a case can
// end in blank lines, empty fields or bytes that do not decode.
QByteArray rowsFile(int dataRows, const QByteArray &tail = {})
{
    QByteArray bytes = "Barcode,Name\n";
    for (int n = 1; n <= dataRows; ++n)
        bytes += "B" + QByteArray::number(n) + ",Item " + QByteArray::number(n) + "\n";
    return bytes + tail;
}

} // namespace

// Each case writes its bytes to a file in a fresh temporary directory and goes through the public
// file reader, so file type, decoding, parsing and table building are tested together. A reading
// ends either with a payload of titles and rows or with an error and an empty payload.
class TestCatalogImportCsv : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsFile_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("headers");
        QTest::addColumn<QList<QStringList>>("rows");

        const QString arabicFile = QStringLiteral("الباركود,الاسم\r\n6291,باراسيتامول 500\r\n");
        // The mark must not end up in the first title, which would then no longer match its column
        // name.
        QTest::newRow("utf-8 with mark")
            << "items.csv" << ("\xEF\xBB\xBF" + arabicFile.toUtf8()) << QStringList{"الباركود", "الاسم"}
            << QList<QStringList>{{"6291", "باراسيتامول 500"}};
        QTest::newRow("utf-8 without mark")
            << "items.csv" << arabicFile.toUtf8() << QStringList{"الباركود", "الاسم"}
            << QList<QStringList>{{"6291", "باراسيتامول 500"}};
        // These bytes are no valid UTF-8 and carry no mark, so they are read as code page 1256.
        // The title line has semicolons and no comma, which settles the delimiter.
        QTest::newRow("code page 1256 with semicolons")
            << "items.csv"
            << QByteArray("\xC7\xE1\xC8\xC7\xD1\xDF\xE6\xCF;\xC7\xE1\xC7\xD3\xE3;\xC7\xE1\xD3\xDA\xD1\r\n"
                          "6291;\xC8\xE4\xC7\xCF\xE6\xE1 \xC5\xDF\xD3\xCA\xD1\xC7;1500\r\n")
            << QStringList{"الباركود", "الاسم", "السعر"}
            << QList<QStringList>{{"6291", "بنادول إكسترا", "1500"}};
        QTest::newRow("utf-16 little-endian")
            << "items.csv" << utf16(arabicFile, QStringConverter::Utf16LE) << QStringList{"الباركود", "الاسم"}
            << QList<QStringList>{{"6291", "باراسيتامول 500"}};
        QTest::newRow("utf-16 big-endian")
            << "items.csv" << utf16(arabicFile, QStringConverter::Utf16BE) << QStringList{"الباركود", "الاسم"}
            << QList<QStringList>{{"6291", "باراسيتامول 500"}};
        // C7 opens a two-byte UTF-8 character, but E1 cannot continue one. The title line is plain
        // ASCII, so the encoding cannot be settled from the first line alone.
        QTest::newRow("invalid utf-8 without mark is code page 1256")
            << "items.csv" << QByteArray("Name\n\xC7\xE1\xD1\xDD\n") << QStringList{"Name"}
            << QList<QStringList>{{"الرف"}};
        // D8 would need one more byte in UTF-8 and the file ends there. An unfinished last
        // character counts as invalid too, and the byte becomes a letter of the code page.
        QTest::newRow("utf-8 cut inside its last character is code page 1256")
            << "items.csv" << QByteArray("Name\nab\xD8") << QStringList{"Name"}
            << QList<QStringList>{{"abط"}};
        QTest::newRow("upper-case extension") << "ITEMS.CSV" << QByteArray("a,b\n1,2\n")
                                              << QStringList{"a", "b"} << QList<QStringList>{{"1", "2"}};

        // Titles are trimmed and an empty one is named after its position. Repeats are found
        // without regard to case and numbered, each keeping its own spelling: the second "barcode"
        // gets _2 and the third, BARCODE, gets _3.
        QTest::newRow("titles made unique")
            << "items.csv" << QString("Barcode,barcode,, x ,\uFEFF Name,BARCODE\n1,2,3,4,5,6\n").toUtf8()
            << QStringList{"Barcode", "barcode_2", "column_3", "x", "Name", "BARCODE_3"}
            << QList<QStringList>{{"1", "2", "3", "4", "5", "6"}};
        // "A" repeats "a" and would become A_2, but that equals the existing "a_2" when case is
        // ignored, so the number moves on to 3.
        QTest::newRow("title equal to a made-up suffix")
            << "items.csv" << QByteArray("a_2,a,A\n1,2,3\n") << QStringList{"a_2", "a", "A_3"}
            << QList<QStringList>{{"1", "2", "3"}};

        // One semicolon against one comma. The comma wins, and the semicolon stays as ordinary
        // text in the title and the cell.
        QTest::newRow("delimiter tie goes to comma")
            << "items.csv" << QByteArray("a;b,c\n1;2,3\n") << QStringList{"a;b", "c"}
            << QList<QStringList>{{"1;2", "3"}};
        // Two of each in the title line, so the order of preference is comma, semicolon, tab.
        QTest::newRow("delimiter tie of semicolon and tab goes to semicolon")
            << "items.csv" << QByteArray("a;b\tc;d\te\n1;2\t3;4\t5\n") << QStringList{"a", "b\tc", "d\te"}
            << QList<QStringList>{{"1", "2\t3", "4\t5"}};
        QTest::newRow("tab delimiter") << "items.csv" << QByteArray("a\tb\n1\t2\n") << QStringList{"a", "b"}
                                       << QList<QStringList>{{"1", "2"}};
        // The empty line and the line of spaces are passed over both for choosing the delimiter
        // and for finding the titles.
        QTest::newRow("delimiter from the first non-blank line")
            << "items.csv" << QByteArray("\n   \r\na;b\n1;2\n") << QStringList{"a", "b"}
            << QList<QStringList>{{"1", "2"}};

        QTest::newRow("quoted delimiter and doubled quotes")
            << "items.csv" << QByteArray("a,b\n\"x,y\",\"say \"\"hi\"\"\"\n") << QStringList{"a", "b"}
            << QList<QStringList>{{"x,y", "say \"hi\""}};
        // The break inside the quotes belongs to the cell and is kept as CR LF, not shortened to a
        // single line feed.
        QTest::newRow("line break inside quotes")
            << "items.csv" << QByteArray("a,b\r\n\"line 1\r\nline 2\",z\r\n") << QStringList{"a", "b"}
            << QList<QStringList>{{"line 1\r\nline 2", "z"}};
        // The second field reads as an opening quote, a doubled quote standing for one, x, the
        // closing quote and then y, which gives "xy with its leading quote.
        QTest::newRow("text after the closing quote is kept")
            << "items.csv" << QByteArray("a,b\n\"ab\"cd,\"\"\"x\"y\n") << QStringList{"a", "b"}
            << QList<QStringList>{{"abcd", "\"xy"}};
        // A quote opens a quoted field only as the field's very first character. After "ab" or a
        // leading space it is plain text, and so is its partner.
        QTest::newRow("quote inside an unquoted field")
            << "items.csv" << QByteArray("a,b\nab\"c, \"d\"\n") << QStringList{"a", "b"}
            << QList<QStringList>{{"ab\"c", " \"d\""}};
        // Cells keep their spaces, unlike titles, which are trimmed.
        QTest::newRow("spaces and empty quoted fields kept")
            << "items.csv" << QByteArray("a,b,c\n  x  ,\"\",\" \"\n") << QStringList{"a", "b", "c"}
            << QList<QStringList>{{"  x  ", "", " "}};
        // A short record is filled up with empty cells, and fields beyond the last title are
        // dropped.
        QTest::newRow("short and long records")
            << "items.csv" << QByteArray("a,b,c\n1\n1,2,3,4\n") << QStringList{"a", "b", "c"}
            << QList<QStringList>{{"1", "", ""}, {"1", "2", "3"}};
        // A record counts as blank when all its fields are empty or white space, even if they are
        // quoted. Such records give no row.
        QTest::newRow("blank records and lines skipped")
            << "items.csv" << QByteArray("a,b\n\n , \n,\n\"\",\"\"\n  \n1,2\n") << QStringList{"a", "b"}
            << QList<QStringList>{{"1", "2"}};
        // Control characters are removed before blankness is judged, so the last record, made of
        // nothing else, is skipped. The NUL sits inside a QStringLiteral because that keeps its
        // full length, where a plain C string would end there.
        QTest::newRow("control characters dropped, tab and line breaks kept")
            << "items.csv"
            << QStringLiteral("Bar\u0001code,Name\n62910\u000041500213,\"Pana\u001Fdol\r\n\tExtra\"\n"
                              "\u0000,\u0002\u0003\n")
                   .toUtf8()
            << QStringList{"Barcode", "Name"} << QList<QStringList>{{"6291041500213", "Panadol\r\n\tExtra"}};
        // Blankness is judged over all fields, also those without a title. The x keeps its record
        // alive although its column is dropped, which leaves a row with one empty cell.
        QTest::newRow("blank fields past the titles, one with text")
            << "items.csv" << QByteArray("a\n1\n,,,\n,, ,x\n") << QStringList{"a"}
            << QList<QStringList>{{"1"}, {""}};
        // The last record has no line end at all and must still be read.
        QTest::newRow("carriage returns alone end lines")
            << "items.csv" << QByteArray("a,b\r1,2\r3,4") << QStringList{"a", "b"}
            << QList<QStringList>{{"1", "2"}, {"3", "4"}};
    }

    void readsFile()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, headers);
        QFETCH(QList<QStringList>, rows);
        QTemporaryDir dir;
        const QString path = korvi::test::writeTestFile(dir, fileName, bytes);

        const CatalogImportFileReading reading = CatalogImportFileReader::read(path);

        // Prints the reader's error when a case fails, which a bare check would hide.
        QVERIFY2(reading.succeeded(), qPrintable(reading.error));
        QCOMPARE(headersOf(reading), headers);
        QCOMPARE(cellsOf(reading), rows);
        QCOMPARE(reading.payload.value(QStringLiteral("file_name")).toString(), fileName);
        QCOMPARE(reading.payload.value(QStringLiteral("file_path")).toString(), path);
        // Compared as a QJsonValue so that a missing "truncated" fails; toBool() would turn it
        // into false.
        QCOMPARE(reading.payload.value(QStringLiteral("truncated")), QJsonValue(false));
    }

    void failsWithReaderError_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");

        QTest::newRow("empty file") << "items.csv" << QByteArray() << "CSV_EMPTY";
        QTest::newRow("blank lines only") << "items.csv" << QByteArray("\r\n  \n\t\n") << "CSV_EMPTY";
        QTest::newRow("mark only") << "items.csv" << QByteArray("\xEF\xBB\xBF") << "CSV_EMPTY";
        // The title line is found, so the file is not empty; the blank lines after it give no
        // rows, and that has an error of its own.
        QTest::newRow("titles only") << "items.csv" << QByteArray("Barcode,Name\n\n ,\n")
                                     << "IMPORT_FILE_HAS_NO_DATA_ROWS";
        // The same bytes read well as .csv, so the extension alone decides here.
        QTest::newRow("text file") << "items.txt" << QByteArray("a,b\n1,2\n") << "UNSUPPORTED_IMPORT_FILE";
        QTest::newRow("no extension") << "items" << QByteArray("a,b\n1,2\n") << "UNSUPPORTED_IMPORT_FILE";
        // The quote before the 2 is never closed, so the field takes in the line break and the
        // next line up to the end of the file.
        QTest::newRow("unterminated quote")
            << "items.csv" << QByteArray("a,b\n1,\"2\n3,4\n") << "CSV_MALFORMED_QUOTE";
        // A mark commits the file to UTF-8. The same two bytes fall back to the code page when
        // there is no mark; here they are an error.
        QTest::newRow("invalid utf-8 after the mark")
            << "items.csv" << QByteArray("\xEF\xBB\xBFName\n\xC7\xE1\n")
            << "الملف معلَن بترميز UTF-8 لكنه يحتوي على بايتات غير صالحة.";
        // The bad bytes come after row 600, past the 500 that are kept. The decoding is still
        // checked there, so the file fails and is not returned as truncated.
        QTest::newRow("invalid utf-8 after the mark beyond the row limit")
            << "items.csv" << ("\xEF\xBB\xBF" + rowsFile(600, "\xC7\xE1\n"))
            << "الملف معلَن بترميز UTF-8 لكنه يحتوي على بايتات غير صالحة.";
        // The record is two characters over the limit, "1," plus the full length in commas. It is
        // made of empty fields, so no cell is long and only the record limit can apply.
        QTest::newRow("record over the limit")
            << "items.csv" << ("a,b\n1," + QByteArray(CatalogImportCsvReader::kMaxRecordLength, ',') + "\n")
            << "CSV_RECORD_TOO_LARGE";
        // One character too many, with no delimiter or line break: the limit also holds while the
        // title line is being read.
        QTest::newRow("first line over the limit")
            << "items.csv" << QByteArray(CatalogImportCsvReader::kMaxRecordLength + 1, 'x')
            << "CSV_RECORD_TOO_LARGE";
    }

    void failsWithReaderError()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QString path = korvi::test::writeTestFile(dir, fileName, bytes);

        const CatalogImportFileReading reading = CatalogImportFileReader::read(path);

        QCOMPARE(reading.error, error);
        // A failure leaves no partial rows behind, even when the fault came after many good ones.
        QVERIFY(reading.payload.isEmpty());
    }

    void aRecordJustUnderTheLimitIsRead()
    {
        // The longest cell, then empty fields past the titles up to the
        // longest record.
        QTemporaryDir dir;
        const QByteArray cell(CatalogImportTable::kMaxCellLength, 'x');
        QByteArray record = "1,\"" + cell + "\"";
        // Fills the record up to exactly the limit with empty fields. This needs kMaxRecordLength
        // to be at least kMaxCellLength + 4, for the "1," and the two quotes.
        record += QByteArray(CatalogImportCsvReader::kMaxRecordLength - record.size(), ',');
        const QString path = korvi::test::writeTestFile(dir, "items.csv", "a,b\n" + record + "\n");

        const CatalogImportFileReading reading = CatalogImportFileReader::read(path);

        QVERIFY2(reading.succeeded(), qPrintable(reading.error));
        QCOMPARE(cellsOf(reading), (QList<QStringList>{{"1", QString::fromLatin1(cell)}}));
    }

    void unreadableFileIsAShortSentence()
    {
        QTemporaryDir dir;
        // A folder named like a CSV file cannot be opened as one.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("locked.csv")));

        const CatalogImportFileReading reading =
            CatalogImportFileReader::read(QDir(dir.path()).filePath(QStringLiteral("locked.csv")));

        QCOMPARE(reading.error, QStringLiteral("الملف مقفل أو لا يمكن فتحه."));
    }

    void rowLimit_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("truncated");

        QTest::newRow("500 rows") << rowsFile(500) << 500 << false;
        // One row too many is enough to set the flag, and the result still holds 500.
        QTest::newRow("501 rows") << rowsFile(501) << 500 << true;
        QTest::newRow("500 rows and blank lines") << rowsFile(500, "\n \r\n\t\n") << 500 << false;
        // Once 500 rows are in, a record with delimiters sets the flag even though its fields are
        // empty. Lines without any delimiter, as in the case above, do not.
        QTest::newRow("500 rows and a row of empty fields") << rowsFile(500, ",,,\n") << 500 << true;
        // Puts blank records between rows 250 and 251. They are skipped and do not use up the
        // limit, so row 500 is still reached and nothing is cut off.
        QTest::newRow("500 rows and blank rows between them")
            << rowsFile(500).replace("\nB251,", "\n,\n \n\nB251,") << 500 << false;
        QTest::newRow("far beyond the limit") << rowsFile(20000) << 500 << true;
    }

    void rowLimit()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, rows);
        QFETCH(bool, truncated);
        QTemporaryDir dir;
        const QString path = korvi::test::writeTestFile(dir, "items.csv", bytes);

        const CatalogImportFileReading reading = CatalogImportFileReader::read(path);

        QVERIFY2(reading.succeeded(), qPrintable(reading.error));
        const QJsonArray read = reading.payload.value(QStringLiteral("rows")).toArray();
        QCOMPARE(read.size(), rows);
        // Shows that the rows kept are the first 500 and that the last one is complete; each case
        // has at least that many.
        QCOMPARE(read.last().toObject().value(QStringLiteral("Name")).toString(), QStringLiteral("Item 500"));
        QCOMPARE(reading.payload.value(QStringLiteral("truncated")).toBool(), truncated);
    }

    void readsInBackground()
    {
        QTemporaryDir dir;
        const QString path = korvi::test::writeTestFile(dir, "items.csv", rowsFile(3));

        // The second argument replaces the usual row limit: of three rows two are kept, and the
        // third sets the flag.
        QFuture<CatalogImportFileReading> future = CatalogImportFileReader::readInBackground(path, 2);
        // Blocks this thread until the reading is done, so the test needs no event loop of its
        // own. The directory must outlive the reading, which this wait also ensures.
        future.waitForFinished();

        QCOMPARE(future.result().payload.value(QStringLiteral("rows")).toArray().size(), 2);
        QCOMPARE(future.result().payload.value(QStringLiteral("truncated")).toBool(), true);
    }
};

QTEST_GUILESS_MAIN(TestCatalogImportCsv)
#include "tst_catalog_import_csv.moc"
