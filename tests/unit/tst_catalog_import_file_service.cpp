// The service around the catalogue import reader: the file dialog's request,
// cancelling, the reader's errors as the user reads them, and the checks and
// normalising of the reader's output.
#include "app/services/catalog_import_file_exception.h"
#include "app/services/catalog_import_file_payload_parser.h"
#include "app/services/catalog_import_file_service.h"
#include "catalog_import_archive.h"
#include "catalog_import_test_files.h"
#include "task_outcome.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringEncoder>
#include <QTest>

using korvi::platform::FakeFileChooser;
using korvi::services::CatalogImportFileData;
using korvi::services::CatalogImportFileException;
using korvi::services::CatalogImportFilePayloadParser;
using korvi::services::CatalogImportFileReading;
using korvi::services::CatalogImportFileService;

// Runs the import service end to end against a fake file chooser, then calls its static conversion
// steps and the payload parser directly. In the end-to-end tests a path is given to the chooser,
// pickAndRead() returns a task, and outcomeOf() turns that task into either a value or a stored
// exception. Failures are compared by their full Arabic sentence, so a changed wording fails here.
// Each table of cases is filled by a _data slot that Qt Test runs before the slot of the same
// name, and the column names in the two must match. The test slots share no state, as each builds
// its own chooser and temporary directory.
Q_DECLARE_METATYPE(QList<korvi::test::ArchiveEntry>)

namespace {

// Rethrowing is the way to get at the exception held by the pointer. The pointer must not be null,
// which is why callers check outcome.error first. An exception of another type gives a marker text
// that matches none of the expected sentences, so the comparison fails and shows it.
QString failureOf(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CatalogImportFileException &e) {
        return e.message();
    } catch (...) {
        return QStringLiteral("<another failure>");
    }
}

// A QJsonDocument holds an object or an array at the top, so the value under test is wrapped as
// {"v": ...} and taken out again. Malformed text does not stop here: it yields an undefined value,
// which then looks like a bad payload.
QJsonValue json(const char *text)
{
    return QJsonDocument::fromJson(text).object().value(QStringLiteral("v"));
}

// The prefix has to stay above the constants built from it, because globals in one source file are
// initialised in the order they are written.
const QString kUnreadable = QStringLiteral("تعذر قراءة ملف الاستيراد: ");
const QString kCellTooLong =
    kUnreadable + QStringLiteral("في الملف خلية أطول من 32767 حرفاً، وهو أكثر مما تتسع له خلية جدول، فلم "
                                 "يُستورد شيء من الملف. اختصر نص هذه الخلية أو احذفه ثم أعد المحاولة.");
const QString kTooManyColumns =
    kUnreadable + QStringLiteral("في الملف أكثر من 200 عمود. احذف الأعمدة غير اللازمة والخلايا البعيدة عن "
                                 "جدول المواد ثم أعد المحاولة.");
const QString kTextTooLarge =
    kUnreadable +
    QStringLiteral("نص الصفوف المقروءة أكبر من أن يُرسل في معاينة واحدة (أكثر من مليوني "
                   "حرف). احذف الأعمدة غير اللازمة أو قسّم الملف إلى ملفات أصغر ثم أعد المحاولة.");
const QString kSaveAsUtf8 =
    kUnreadable + QStringLiteral("عناوين الأعمدة تحتوي على محارف فارغة، وهذا يحدث غالباً مع ملف محفوظ "
                                 "بترميز UTF-16. احفظ الملف بترميز UTF-8 ثم أعد المحاولة.");

// A hostile file: committed (made by a spreadsheet library), or bytes made
// here, as CSV or as the parts of a workbook.
struct HostileFile
{
    QString fixture;
    QByteArray csv;
    QList<korvi::test::ArchiveEntry> workbook;
};

// Rows start at 2 because row 1 holds the title: sharedCells(500, 1, "0") writes rows 2 to 501.
// Every cell points at the same entry of the shared string table, so a small sheet can stand for a
// very large amount of text. The cells carry no reference of their own, which leaves their column
// to be taken from their order.
QByteArray sharedCells(int rows, int columns, const QByteArray &index)
{
    QByteArray sheet;
    for (int r = 2; r < rows + 2; ++r) {
        sheet += "<row r=\"" + QByteArray::number(r) + "\">";
        for (int c = 0; c < columns; ++c)
            sheet += "<c t=\"s\"><v>" + index + "</v></c>";
        sheet += "</row>";
    }
    return sheet;
}

// The title is an inline string, so entry 0 of the shared string table stays free for the data
// cells.
const QByteArray kTitleRow = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Name</t></is></c></row>";

// The encoder writes a byte order mark only when asked to, so these bytes carry no hint of their
// encoding. Latin letters, digits, commas and line ends each get a zero byte: a comma is 2C 00 in
// little-endian and 00 2C in big-endian.
QByteArray utf16WithoutMark(const QString &text, QStringConverter::Encoding encoding)
{
    QStringEncoder encoder(encoding);
    return encoder.encode(text);
}

// Each record is a seven-digit barcode, a comma and the quoted cell, so it is ten characters
// longer than the cell. The cell is inserted as it is, so it must not contain a quote.
QByteArray csvRows(int rows, const QByteArray &cell)
{
    QByteArray bytes = "Barcode,Name\n";
    for (int n = 0; n < rows; ++n)
        bytes += QByteArray::number(6291000 + n) + ",\"" + cell + "\"\n";
    return bytes;
}

} // namespace

class TestCatalogImportFileService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void asksForOneCsvOrXlsxFile()
    {
        auto chooser = std::make_shared<FakeFileChooser>();
        // An empty answer stands for the user closing the dialog without choosing.
        chooser->queueAnswer(std::nullopt);
        const CatalogImportFileService service(chooser);

        auto outcome = korvi::test::outcomeOf(service.pickAndRead());

        QVERIFY(!outcome.error);
        // Two optionals are nested here: the outer one says the task finished with a value, the
        // inner one is empty because nothing was chosen. Cancelling is therefore a normal result
        // and not an error.
        QVERIFY(outcome.value.has_value());
        QVERIFY(!outcome.value->has_value());
        QCOMPARE(chooser->requests().size(), 1);
        QCOMPARE(chooser->requests().first().title, QStringLiteral("Select catalog import file"));
        QCOMPARE(chooser->requests().first().filters,
                 (QStringList{"CSV or Excel (*.csv *.xlsx *.CSV *.XLSX)", "CSV (*.csv *.CSV)",
                              "Excel (*.xlsx *.XLSX)"}));
    }

    void readsTheChosenFile()
    {
        QTemporaryDir dir;
        // Two byte order marks and a space stand before the first title, and all of them must be
        // gone from the header and from the row's key. The space also ends the last hex escape;
        // without it the B and a of Barcode would be read as further hex digits.
        const QString path = korvi::test::writeTestFile(dir, "stock.csv",
                                                        "\xEF\xBB\xBF\xEF\xBB\xBF Barcode;Name\n1;Panadol\n");
        auto chooser = std::make_shared<FakeFileChooser>();
        chooser->queueAnswer(path);
        const CatalogImportFileService service(chooser);

        auto outcome = korvi::test::outcomeOf(service.pickAndRead());

        QVERIFY(!outcome.error);
        const CatalogImportFileData data = outcome.value->value();
        QCOMPARE(data.fileName, QStringLiteral("stock.csv"));
        QCOMPARE(data.headers, (QStringList{"Barcode", "Name"}));
        QCOMPARE(data.rows.size(), 1);
        QCOMPARE(data.rows.first().value(QStringLiteral("Barcode")).toString(), QStringLiteral("1"));
        QCOMPARE(data.truncated, false);
    }

    void fileFailuresReachTheUserAsSentences_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        // The file is not zero bytes long: white space alone has to count as empty.
        QTest::newRow("reader code")
            << "stock.csv" << QByteArray(" \n")
            << "تعذر قراءة ملف الاستيراد: الملف فارغ. اختر ملف CSV يحتوي على عناوين الأعمدة وصفوف المواد.";
        // The bytes would be valid CSV, so it is the extension that gets this file refused.
        QTest::newRow("unsupported file")
            << "stock.xls" << QByteArray("a,b\n1,2\n")
            << "تعذر قراءة ملف الاستيراد: نوع الملف غير مدعوم. اختر ملفاً بصيغة CSV أو XLSX.";
        QTest::newRow("damaged archive")
            << "stock.xlsx" << QByteArray("not a zip")
            << "تعذر قراءة ملف الاستيراد: الملف ليس مصنف XLSX سليماً (الأرشيف تالف).";
        QTest::newRow("quote left open")
            << "stock.csv" << QByteArray("a,b\n1,\"2\n")
            << "تعذر قراءة ملف الاستيراد: في الملف علامة تنصيص (\") فُتحت ولم تُغلق. صحّح الخلية أو أعد حفظ "
               "الملف من برنامج الجداول بصيغة CSV UTF-8 ثم أعد المحاولة.";
        // The second record is 1, followed by 1,048,577 commas, which takes it just past 1024 *
        // 1024 characters.
        QTest::newRow("record over a million characters")
            << "stock.csv" << ("a,b\n1," + QByteArray(1024 * 1024 + 1, ',') + "\n")
            << "تعذر قراءة ملف الاستيراد: في الملف سطر واحد أطول من مليون حرف، فهو على الأغلب ليس جدولاً "
               "سليماً. تأكد من اختيار الملف الصحيح أو أعد حفظه من برنامج الجداول بصيغة CSV UTF-8.";
        // The Arabic comma is not taken as a separator, so the whole first line becomes one title.
        // This sentence has no "could not read" prefix, like the ones payloadChecks expects from
        // the payload stage.
        QTest::newRow("columns not separated")
            << "stock.csv" << QString("اسم،باركود\nبنادول،6291\n").toUtf8()
            << "تعذر فصل أعمدة الملف. أعد حفظه بصيغة CSV UTF-8 أو XLSX صحيحة.";
    }

    void fileFailuresReachTheUserAsSentences()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        QTemporaryDir dir;
        auto chooser = std::make_shared<FakeFileChooser>();
        chooser->queueAnswer(korvi::test::writeTestFile(dir, fileName, bytes));
        const CatalogImportFileService service(chooser);

        auto outcome = korvi::test::outcomeOf(service.pickAndRead());

        // This check must come before failureOf, which cannot rethrow a null pointer.
        QVERIFY(outcome.error);
        QCOMPARE(failureOf(outcome.error), message);
    }

    void hostileFilesEndInASentence_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QByteArray>("csv");
        QTest::addColumn<QList<korvi::test::ArchiveEntry>>("workbook");
        QTest::addColumn<QString>("message");
        using korvi::test::oneSheetWorkbook;
        // The three helpers fill the columns they do not use with empty values, because the test
        // picks its source by which column is filled.
        const auto workbook = [](const QString &name, const QList<korvi::test::ArchiveEntry> &entries,
                                 const QString &message) {
            QTest::addRow("%s", qPrintable(name))
                << "stock.xlsx" << QString() << QByteArray() << entries << message;
        };
        const auto fixture = [](const QString &name, const QString &file, const QString &message) {
            QTest::addRow("%s", qPrintable(name))
                << file << file << QByteArray() << QList<korvi::test::ArchiveEntry>() << message;
        };
        const auto csv = [](const QString &name, const QByteArray &bytes, const QString &message) {
            QTest::addRow("%s", qPrintable(name))
                << "stock.csv" << QString() << bytes << QList<korvi::test::ArchiveEntry>() << message;
        };

        // The megabyte is stored once but used by 200 cells, so it must be refused for its length,
        // 1,048,576 against 32,767, before the copies add up.
        workbook("shared string of a megabyte in 200 rows",
                 oneSheetWorkbook(kTitleRow + sharedCells(200, 1, "0"),
                                  "<si><t>" + QByteArray(1024 * 1024, 'x') + "</t></si>"),
                 kCellTooLong);
        // Each cell is exactly at the limit and so allowed, which leaves the total to be caught:
        // 500 times 32,767 is 16,383,500 characters, far over two million.
        workbook("shared string at the cell limit in 500 rows",
                 oneSheetWorkbook(kTitleRow + sharedCells(500, 1, "0"),
                                  "<si><t>" + QByteArray(32767, 'x') + "</t></si>"),
                 kTextTooLarge);
        workbook("inline cell of a megabyte",
                 oneSheetWorkbook(kTitleRow + "<row r=\"2\"><c t=\"inlineStr\"><is><t>" +
                                  QByteArray(1024 * 1024, 'x') + "</t></is></c></row>"),
                 kCellTooLong);
        // XFD is column 16,384, the last one Excel allows, so the reference itself is valid and
        // the limit of 200 columns has to catch it. Only two cells are stored in the row; the
        // width comes from the reference alone.
        workbook("title in column XFD",
                 oneSheetWorkbook("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Name</t></is></c>"
                                  "<c r=\"XFD1\" t=\"inlineStr\"><is><t>Far</t></is></c></row>" +
                                      sharedCells(1, 1, "0"),
                                  "<si><t>Panadol</t></si>"),
                 kTooManyColumns);
        fixture("spreadsheet library: title in column XFD", "openpyxl_far_column.xlsx", kTooManyColumns);
        fixture("spreadsheet library: three million characters", "openpyxl_much_text.xlsx", kTextTooLarge);

        // The numbers 1 to 20000 with their commas make about 109,000 characters, well under the
        // limit for one record, so the column count is what gets the file refused.
        QByteArray wide;
        for (int n = 1; n <= 20000; ++n)
            wide += (n > 1 ? "," : "") + QByteArray::number(n);
        csv("20,000 columns", wide + "\n" + wide + "\n", kTooManyColumns);
        // A record here is 1,000,010 characters, still below 1024 * 1024, so the expected sentence
        // is the one about the cell and not the one about the record.
        csv("fields of a megabyte", csvRows(5, QByteArray(1000 * 1000, 'x')), kCellTooLong);
        // Each field passes the cell limit on its own, but 200 times 32,000 is 6,400,000
        // characters.
        csv("200 fields just under the cell limit", csvRows(200, QByteArray(32000, 'x')), kTextTooLarge);
        const QString utf16Text = QStringLiteral("الباركود,الاسم\r\n6291,بنادول\r\n");
        csv("utf-16 little-endian without a mark", utf16WithoutMark(utf16Text, QStringConverter::Utf16LE),
            kSaveAsUtf8);
        csv("utf-16 big-endian without a mark, Latin titles",
            utf16WithoutMark(QStringLiteral("Barcode,Name\n6291,Panadol\n"), QStringConverter::Utf16BE),
            kSaveAsUtf8);
        // The length is passed because a plain C string would end at the NUL. It has to follow the
        // text: 14 bytes for the title line and 13 for the data line.
        csv("NUL inside a title", QByteArray("Bar\0code,Name\n6291,Panadol\n", 27), kSaveAsUtf8);
    }

    // Each ends with a sentence for the user and nothing read: no rows are
    // handed on from a file that is refused.
    void hostileFilesEndInASentence()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, fixture);
        QFETCH(QByteArray, csv);
        QFETCH(QList<korvi::test::ArchiveEntry>, workbook);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QString path;
        // The first filled source wins: a committed fixture, then a workbook packed here, then the
        // CSV bytes.
        if (!fixture.isEmpty()) {
            path = QStringLiteral(KORVI_CATALOG_IMPORT_FIXTURES "/") + fixture;
        } else if (!workbook.isEmpty()) {
            path = QDir(dir.path()).filePath(fileName);
            QVERIFY(korvi::test::writeArchive(path, workbook));
        } else {
            path = korvi::test::writeTestFile(dir, fileName, csv);
        }
        // A missing fixture or a failed write should stop the test here, not show up later as a
        // different sentence from the reader.
        QVERIFY(QFileInfo::exists(path));
        auto chooser = std::make_shared<FakeFileChooser>();
        chooser->queueAnswer(path);
        const CatalogImportFileService service(chooser);

        auto outcome = korvi::test::outcomeOf(service.pickAndRead());

        QVERIFY(outcome.error);
        QCOMPARE(failureOf(outcome.error), message);
    }

    // No answer is queued, so the request stays open while the service is destroyed. The running
    // task must therefore own whatever it still needs, the chooser included, and not reach back
    // into the service.
    void theCallOutlivesItsService()
    {
        QTemporaryDir dir;
        const QString path = korvi::test::writeTestFile(dir, "stock.csv", "a,b\n1,2\n");
        auto chooser = std::make_shared<FakeFileChooser>();
        auto service = std::make_unique<CatalogImportFileService>(chooser);
        auto task = service->pickAndRead();
        service.reset();
        // The count is still one after the reset: the request was made by the call itself, and
        // destroying the service did not withdraw it.
        QCOMPARE(chooser->pendingCount(), 1);

        chooser->answerPending(path);
        auto outcome = korvi::test::outcomeOf(std::move(task));

        QVERIFY(!outcome.error);
        QCOMPARE(outcome.value->value().headers, (QStringList{"a", "b"}));
    }

    void readerErrors_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("message");
        // The white space around the code shows that the error is trimmed before it is looked up.
        QTest::newRow("code") << " XLSX_SHEET_MISSING\n"
                              << "تعذر قراءة ملف الاستيراد: المصنف لا يحتوي على أي ورقة. ضع المواد في "
                                 "الورقة الأولى ثم احفظ الملف وأعد المحاولة.";
        QTest::newRow("part too large")
            << "XLSX_PART_TOO_LARGE"
            << "تعذر قراءة ملف الاستيراد: المصنف أكبر من أن يُقرأ (جزء منه يتجاوز 64 ميغابايت بعد فك الضغط). "
               "انقل المواد وحدها إلى مصنف جديد أو احفظها بصيغة CSV ثم أعد المحاولة.";
        QTest::newRow("column out of range")
            << "XLSX_COLUMN_OUT_OF_RANGE"
            << "تعذر قراءة ملف الاستيراد: في المصنف خلية بعد آخر عمود يسمح به Excel، فالملف تالف. افتحه في "
               "برنامج الجداول واحفظه من جديد بصيغة XLSX ثم أعد المحاولة.";
        // Text that is not a known code is shown as it stands after the prefix.
        QTest::newRow("sentence") << "الملف مقفل أو لا يمكن فتحه."
                                  << "تعذر قراءة ملف الاستيراد: الملف مقفل أو لا يمكن فتحه.";
        // Nothing is left after trimming, so the sentence ends in a full stop instead of a colon
        // with nothing behind it.
        QTest::newRow("blank") << " \n"
                               << "تعذر قراءة ملف الاستيراد.";
    }

    void readerErrors()
    {
        QFETCH(QString, error);
        QFETCH(QString, message);
        try {
            CatalogImportFileService::dataOf({.payload = {}, .error = error});
            // Without this line a call that returned data would pass unnoticed, since the
            // comparison sits in the catch block.
            QFAIL("no failure");
        } catch (const CatalogImportFileException &e) {
            QCOMPARE(e.message(), message);
        }
    }

    void payloadChecks_data()
    {
        QTest::addColumn<QJsonValue>("payload");
        QTest::addColumn<QString>("message");
        QTest::newRow("not an object") << json(R"({"v": [1]})") << "صيغة نتيجة قراءة الملف غير صالحة.";
        // Blank and null titles are dropped, which leaves none. The row is valid, so the failure
        // can only be about the titles.
        QTest::newRow("no titles") << json(R"({"v": {"headers": [" ", null], "rows": [{"a": "1"}]}})")
                                   << "الملف لا يحتوي على عناوين أعمدة.";
        QTest::newRow("titles not an array") << json(R"({"v": {"headers": "a,b", "rows": [{"a": "1"}]}})")
                                             << "الملف لا يحتوي على عناوين أعمدة.";
        QTest::newRow("one title with a tab")
            << json(R"({"v": {"headers": ["a\tb"], "rows": [{"a": "1"}]}})")
            << "تعذر فصل أعمدة الملف. أعد حفظه بصيغة CSV UTF-8 أو XLSX صحيحة.";
        // The title is wrapped in a second array, so the wrapping has to be removed before the
        // search for separators.
        QTest::newRow("one title with a semicolon")
            << json(R"({"v": {"headers": [["a;b"]], "rows": [{"a": "1"}]}})")
            << "تعذر فصل أعمدة الملف. أعد حفظه بصيغة CSV UTF-8 أو XLSX صحيحة.";
        // A separator inside a title is suspicious only when it is the sole title. With two titles
        // the check is passed, and the rows then fail because none of them is an object.
        QTest::newRow("two titles with separators pass to the row check")
            << json(R"({"v": {"headers": ["a;b", "c"], "rows": ["x", 1]}})")
            << "الملف لا يحتوي على صفوف بيانات.";
    }

    void payloadChecks()
    {
        QFETCH(QJsonValue, payload);
        QFETCH(QString, message);
        try {
            CatalogImportFileService::dataOfPayload(payload);
            QFAIL("no failure");
        } catch (const CatalogImportFileException &e) {
            QCOMPARE(e.message(), message);
        }
    }

    void payloadIsNormalised()
    {
        const CatalogImportFileData data = CatalogImportFileService::dataOfPayload(json(R"({"v": {
            "file_path": "/tmp/x.csv",
            "headers": [[" Name ", "\ufeff Qty", 7, null, ""]],
            "rows": [{" Name": " a ", "\ufeff Qty": "2"}, "skipped", [1], {"7": "x"}],
            "truncated": "true"}})"));

        // There is no file_name, so the fallback name is used; file_path does not supply one.
        QCOMPARE(data.fileName, QStringLiteral("import"));
        // The number 7 becomes the text "7", while null and the empty title are dropped.
        QCOMPARE(data.headers, (QStringList{"Name", "Qty", "7"}));
        QCOMPARE(data.rows.size(), 2);
        // Keys are cleaned but cell values are not, so the spaces around a survive.
        QCOMPARE(data.rows.first().value(QStringLiteral("Name")).toString(), QStringLiteral(" a "));
        QCOMPARE(data.rows.first().value(QStringLiteral("Qty")).toString(), QStringLiteral("2"));
        // The text "true" is not a JSON boolean and counts as false.
        QCOMPARE(data.truncated, false);

        const CatalogImportFileData named = CatalogImportFileService::dataOfPayload(json(
            R"({"v": {"file_name": "stock.xlsx", "headers": ["a"], "rows": [{"a": "1"}], "truncated": true}})"));
        QCOMPARE(named.fileName, QStringLiteral("stock.xlsx"));
        QCOMPARE(named.truncated, true);
    }

    // An outer array is removed only when its single element is an array. [[["a"]]] loses one
    // level, and the array left inside becomes the title text ["a"]. [["a"], "b"] has two
    // elements, so nothing is unwrapped.
    void parserFlattensOneWrappingOnly()
    {
        QCOMPARE(CatalogImportFilePayloadParser::headers(json(R"({"v": [["a", "b"]]})")),
                 (QStringList{"a", "b"}));
        QCOMPARE(CatalogImportFilePayloadParser::headers(json(R"({"v": [[["a"]]]})")),
                 (QStringList{R"(["a"])"}));
        QCOMPARE(CatalogImportFilePayloadParser::headers(json(R"({"v": [["a"], "b"]})")),
                 (QStringList{R"(["a"])", "b"}));
        QCOMPARE(CatalogImportFilePayloadParser::rows(json(R"({"v": [[{"a": 1}, {"b": 2}]]})")).size(), 2);
        // A bare object is not taken as a list of one row.
        QCOMPARE(CatalogImportFilePayloadParser::rows(json(R"({"v": {"a": 1}})")).size(), 0);
    }
};

// The chooser is a fake, so no window system is needed and a core application is enough. The class
// with Q_OBJECT lives in this .cpp, which is why its generated moc file is included at the end.
QTEST_GUILESS_MAIN(TestCatalogImportFileService)
#include "tst_catalog_import_file_service.moc"
