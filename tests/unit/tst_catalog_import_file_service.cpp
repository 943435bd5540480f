// The service around the catalogue import reader: the file dialog's request,
// cancelling, the reader's errors as the user reads them, and the checks and
// normalising of the reader's output.
#include "app/services/catalog_import_file_exception.h"
#include "app/services/catalog_import_file_payload_parser.h"
#include "app/services/catalog_import_file_service.h"
#include "catalog_import_test_files.h"
#include "task_outcome.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using korvi::platform::FakeFileChooser;
using korvi::services::CatalogImportFileData;
using korvi::services::CatalogImportFileException;
using korvi::services::CatalogImportFilePayloadParser;
using korvi::services::CatalogImportFileReading;
using korvi::services::CatalogImportFileService;

namespace {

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

QJsonValue json(const char *text)
{
    return QJsonDocument::fromJson(text).object().value(QStringLiteral("v"));
}

} // namespace

class TestCatalogImportFileService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void asksForOneCsvOrXlsxFile()
    {
        auto chooser = std::make_shared<FakeFileChooser>();
        chooser->queueAnswer(std::nullopt);
        const CatalogImportFileService service(chooser);

        auto outcome = korvi::test::outcomeOf(service.pickAndRead());

        QVERIFY(!outcome.error);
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
        QTest::newRow("reader code") << "stock.csv" << QByteArray(" \n")
                                     << "تعذر قراءة ملف الاستيراد: CSV_EMPTY";
        QTest::newRow("unsupported file")
            << "stock.xls" << QByteArray("a,b\n1,2\n") << "تعذر قراءة ملف الاستيراد: UNSUPPORTED_IMPORT_FILE";
        QTest::newRow("damaged archive")
            << "stock.xlsx" << QByteArray("not a zip")
            << "تعذر قراءة ملف الاستيراد: الملف ليس مصنف XLSX سليماً (الأرشيف تالف).";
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

        QVERIFY(outcome.error);
        QCOMPARE(failureOf(outcome.error), message);
    }

    void theCallOutlivesItsService()
    {
        QTemporaryDir dir;
        const QString path = korvi::test::writeTestFile(dir, "stock.csv", "a,b\n1,2\n");
        auto chooser = std::make_shared<FakeFileChooser>();
        auto service = std::make_unique<CatalogImportFileService>(chooser);
        auto task = service->pickAndRead();
        service.reset();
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
        QTest::newRow("code") << " XLSX_SHEET_MISSING\n"
                              << "تعذر قراءة ملف الاستيراد: XLSX_SHEET_MISSING";
        QTest::newRow("blank") << " \n"
                               << "تعذر قراءة ملف الاستيراد.";
    }

    void readerErrors()
    {
        QFETCH(QString, error);
        QFETCH(QString, message);
        try {
            CatalogImportFileService::dataOf({.payload = {}, .error = error});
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
        QTest::newRow("no titles") << json(R"({"v": {"headers": [" ", null], "rows": [{"a": "1"}]}})")
                                   << "الملف لا يحتوي على عناوين أعمدة.";
        QTest::newRow("titles not an array") << json(R"({"v": {"headers": "a,b", "rows": [{"a": "1"}]}})")
                                             << "الملف لا يحتوي على عناوين أعمدة.";
        QTest::newRow("one title with a tab")
            << json(R"({"v": {"headers": ["a\tb"], "rows": [{"a": "1"}]}})")
            << "تعذر فصل أعمدة الملف. أعد حفظه بصيغة CSV UTF-8 أو XLSX صحيحة.";
        QTest::newRow("one title with a semicolon")
            << json(R"({"v": {"headers": [["a;b"]], "rows": [{"a": "1"}]}})")
            << "تعذر فصل أعمدة الملف. أعد حفظه بصيغة CSV UTF-8 أو XLSX صحيحة.";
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

        QCOMPARE(data.fileName, QStringLiteral("import"));
        QCOMPARE(data.headers, (QStringList{"Name", "Qty", "7"}));
        QCOMPARE(data.rows.size(), 2);
        QCOMPARE(data.rows.first().value(QStringLiteral("Name")).toString(), QStringLiteral(" a "));
        QCOMPARE(data.rows.first().value(QStringLiteral("Qty")).toString(), QStringLiteral("2"));
        QCOMPARE(data.truncated, false);

        const CatalogImportFileData named = CatalogImportFileService::dataOfPayload(json(
            R"({"v": {"file_name": "stock.xlsx", "headers": ["a"], "rows": [{"a": "1"}], "truncated": true}})"));
        QCOMPARE(named.fileName, QStringLiteral("stock.xlsx"));
        QCOMPARE(named.truncated, true);
    }

    void parserFlattensOneWrappingOnly()
    {
        QCOMPARE(CatalogImportFilePayloadParser::headers(json(R"({"v": [["a", "b"]]})")),
                 (QStringList{"a", "b"}));
        QCOMPARE(CatalogImportFilePayloadParser::headers(json(R"({"v": [[["a"]]]})")),
                 (QStringList{R"(["a"])"}));
        QCOMPARE(CatalogImportFilePayloadParser::headers(json(R"({"v": [["a"], "b"]})")),
                 (QStringList{R"(["a"])", "b"}));
        QCOMPARE(CatalogImportFilePayloadParser::rows(json(R"({"v": [[{"a": 1}, {"b": 2}]]})")).size(), 2);
        QCOMPARE(CatalogImportFilePayloadParser::rows(json(R"({"v": {"a": 1}})")).size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestCatalogImportFileService)
#include "tst_catalog_import_file_service.moc"
