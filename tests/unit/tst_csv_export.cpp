/*
 * Checks that rows of data become one fixed CSV text and reach the disk as a complete file or not
 * at all. Sales from goldenSales() go into a DesktopCustomerFinanceView, whose accounts and cash
 * snapshot become documents that are compared byte for byte with golden files. The same kind of
 * view then goes through the export service, which takes its target from a StandardFolders object,
 * and outcomeOf turns a finished task into a value or an error. main sets the time zone before the
 * tests run, so dates do not depend on the machine.
 */
#include "app/models/failure_text.h"
#include "app/services/csv_export_writer.h"
#include "app/services/desktop_customer_finance_export_service.h"
#include "platform/standard_folders.h"
#include "tests/unit/customers_finance_sales.h"
#include "tests/unit/task_outcome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using korvi::services::CsvCell;
using korvi::services::CsvDocument;
using korvi::services::CsvExportError;
using korvi::services::CsvExportWriter;
using korvi::test::outcomeOf;
using namespace korvi::test::finance;

namespace {

// QFINDTESTDATA gives an empty path when nothing is found, so the open fails and qFatal ends the
// whole run. A missing golden file therefore cannot pass for empty expected content.
QByteArray golden(const QString &name)
{
    QFile file(QFINDTESTDATA(QStringLiteral("data/customers_finance/") + name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("golden file %s is missing", qPrintable(name));
    return file.readAll();
}

// A file that cannot be opened reads as empty. That still fails the comparison with a golden file,
// since a document starts with the three byte order mark bytes even when it has no rows.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Folders whose Downloads and documents are what the test says.
class ChosenFolders final : public korvi::platform::StandardFolders
{
public:
    ChosenFolders(QString downloads, QString documents)
        : m_downloads(std::move(downloads))
        , m_documents(std::move(documents))
    {}

    QString applicationSupport() const override { return {}; }
    QString configuration() const override { return {}; }
    QString downloads() const override { return m_downloads; }
    QString documents() const override { return m_documents; }
    QString temporary() const override { return {}; }

private:
    QString m_downloads;
    QString m_documents;
};

} // namespace

// The one CSV format and its writer, and the customers page's two exports
// compared byte for byte with golden files.
class TestCsvExport final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each field is quoted, and a quote inside it is doubled. Text that begins with =, +, -, @, a
    // tab or a carriage return also gets an apostrophe in front, so that a spreadsheet shows it as
    // text and does not work it out as a formula.
    void fields_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("number");
        QTest::addColumn<QString>("field");
        QTest::newRow("plain") << "Panadol 500" << false << "\"Panadol 500\"";
        QTest::newRow("quote doubled") << "a \"b\" c" << false << "\"a \"\"b\"\" c\"";
        QTest::newRow("comma and line break stay") << "a,b\nc" << false << "\"a,b\nc\"";
        QTest::newRow("empty") << "" << false << "\"\"";
        QTest::newRow("formula") << "=1+1" << false << "\"'=1+1\"";
        QTest::newRow("plus phone") << "+964 770" << false << "\"'+964 770\"";
        QTest::newRow("minus text") << "-3" << false << "\"'-3\"";
        QTest::newRow("at sign") << "@SUM(A1)" << false << "\"'@SUM(A1)\"";
        QTest::newRow("tab") << "\tx" << false << "\"'\tx\"";
        QTest::newRow("carriage return") << "\rx" << false << "\"'\rx\"";
        // The two rules combine: ="x" gains the apostrophe, its two quotes become four, and the
        // outer pair closes round them, giving "'=""x""".
        QTest::newRow("formula with quote") << "=\"x\"" << false << "\"'=\"\"x\"\"\"";
        QTest::newRow("inner equals") << "a=b" << false << "\"a=b\"";
        // The number flag lifts the apostrophe rule: -3 as a number stays a value to calculate
        // with, while the text -3 above becomes '-3.
        QTest::newRow("negative number") << "-3" << true << "\"-3\"";
    }

    void fields()
    {
        QFETCH(QString, text);
        QFETCH(bool, number);
        QFETCH(QString, field);
        QCOMPARE(CsvDocument::escape({text, number}), field);
    }

    void documentLines()
    {
        CsvDocument document;
        // A qint64 makes a number cell, so -3 has no apostrophe here. Lines end with a bare line
        // feed, and the empty line adds just one more.
        document.addTitles({"a", "b"}).addRow({CsvCell::of(qint64(-3)), CsvCell::of("x")}).addEmptyLine();
        QCOMPARE(document.toUtf8(), QByteArray("\xEF\xBB\xBF\"a\",\"b\"\n\"-3\",\"x\"\n\n"));
        QCOMPARE(CsvDocument().toUtf8(), QByteArray("\xEF\xBB\xBF"));
    }

    void customersGolden()
    {
        const DesktopCustomerFinanceView view(goldenSales(), {}, DesktopCustomerFilter::all,
                                              DesktopCustomerSort::outstandingDescending, loadTime());
        const QByteArray bytes =
            DesktopCustomerFinanceExportService::customersDocument(view.allCustomers()).toUtf8();
        QCOMPARE(bytes, golden("customers_debts.csv"));
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF\""));
        QVERIFY(!bytes.contains('\r'));
        QCOMPARE(DesktopCustomerFinanceExportService::customersDocument({}).toUtf8(),
                 golden("customers_debts_empty.csv"));
    }

    void cashGolden()
    {
        const QList<QJsonObject> sales = goldenSales();
        const DesktopCustomerFinanceView view(sales, {}, DesktopCustomerFilter::all,
                                              DesktopCustomerSort::outstandingDescending, loadTime());
        const QByteArray bytes =
            DesktopCustomerFinanceExportService::cashDocument(view.cashSnapshot(), sales).toUtf8();
        QCOMPARE(bytes, golden("cash_summary.csv"));
    }

    void exportsWriteTheirFiles()
    {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        // Downloads is made beforehand because an export into a folder that does not exist fails,
        // as failedWritesLeaveNoFile() checks.
        QVERIFY(QDir(root.path()).mkpath("Downloads"));
        const korvi::platform::RootedStandardFolders folders(root.path());
        const DesktopCustomerFinanceExportService service(folders);
        const QList<QJsonObject> sales = goldenSales();
        const DesktopCustomerFinanceView view(sales, {}, DesktopCustomerFilter::all,
                                              DesktopCustomerSort::outstandingDescending, loadTime());

        const auto customers = outcomeOf(service.exportCustomersCsv(view.allCustomers()));
        QVERIFY(!customers.error);
        // The export is given no time, so only the shape of the stamp can be checked, for example
        // 2025-03-07T14-05-09-123.
        const QRegularExpression name(QStringLiteral(
            R"(^korvi-pharma-customers-debts-\d{4}-\d{2}-\d{2}T\d{2}-\d{2}-\d{2}-\d{3}\.csv$)"));
        QCOMPARE(QFileInfo(*customers.value).absolutePath(), root.path() + "/Downloads");
        QVERIFY2(name.match(QFileInfo(*customers.value).fileName()).hasMatch(), qPrintable(*customers.value));
        QCOMPARE(contentOf(*customers.value), golden("customers_debts.csv"));

        const auto cash = outcomeOf(service.exportCashCsv(view.cashSnapshot(), sales));
        QVERIFY(!cash.error);
        QVERIFY(QFileInfo(*cash.value).fileName().startsWith("korvi-pharma-cash-summary-"));
        QCOMPARE(contentOf(*cash.value), golden("cash_summary.csv"));
    }

    // A fresh account may have neither Downloads nor Documents: the
    // documents folder is made, or the home folder takes the file.
    void exportsWithTheStandardFoldersMissing_data()
    {
        QTest::addColumn<bool>("documentsBlocked");
        QTest::newRow("documents made") << false;
        QTest::newRow("documents cannot be made: home") << true;
    }

    void exportsWithTheStandardFoldersMissing()
    {
        QFETCH(bool, documentsBlocked);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        if (documentsBlocked) {
            // An empty file called Documents takes the name, so no folder can be created there and
            // the home folder is the expected fallback.
            QFile blocker(home.filePath("Documents"));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        const QByteArray oldHome = qgetenv("HOME");
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", QFile::encodeName(home.path()));
        // On Linux, Qt reads the user's folder settings from this directory. Pointing it into the
        // temporary home keeps the real user's settings out of the result.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(".config")));
        // A failed check returns from the function at once, so a guard puts the environment back;
        // otherwise later tests would run with a deleted home folder.
        const auto restore = qScopeGuard([&] {
            qputenv("HOME", oldHome);
            // A null array means the variable was not set, which differs from set but empty, so it
            // is removed again.
            if (oldConfig.isNull())
                qunsetenv("XDG_CONFIG_HOME");
            else
                qputenv("XDG_CONFIG_HOME", oldConfig);
        });

        const korvi::platform::SystemStandardFolders folders;
        QVERIFY(folders.downloads().isEmpty());
        const QString expected = documentsBlocked ? home.path() : home.filePath("Documents");
        QCOMPARE(folders.documents(), expected);
        const DesktopCustomerFinanceExportService service(folders);
        const auto customers = outcomeOf(service.exportCustomersCsv({}));
        QVERIFY2(!customers.error, qPrintable(korvi::whatOf(customers.error).value_or(QString())));
        QCOMPARE(QFileInfo(*customers.value).absolutePath(), expected);
        QVERIFY(QFileInfo(*customers.value).isFile());
    }

    void fileNames()
    {
        const QDateTime at(QDate(2025, 3, 7), QTime(14, 5, 9, 123));
        QCOMPARE(CsvExportWriter::timeStamp(at), QStringLiteral("2025-03-07T14-05-09-123"));
        QCOMPARE(CsvExportWriter::timeStamp(QDateTime(QDate(2025, 3, 7), QTime(14, 5, 9))),
                 QStringLiteral("2025-03-07T14-05-09-000"));
        // Without a Downloads folder the documents folder takes the file.
        const ChosenFolders documentsOnly(QString(), "/home/u/Documents");
        QCOMPARE(CsvExportWriter(documentsOnly).newFilePath("p", at),
                 QDir::toNativeSeparators("/home/u/Documents/p-2025-03-07T14-05-09-123.csv"));
        const ChosenFolders none{QString(), QString()};
        // With both folders empty there is no place to put the file, and the call throws instead
        // of returning a bare file name.
        QVERIFY_THROWS_EXCEPTION(CsvExportError, CsvExportWriter(none).newFilePath("p", at));
    }

    void failedWritesLeaveNoFile_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::newRow("read-only folder") << "read-only";
        QTest::newRow("missing folder") << "missing";
        QTest::newRow("a file where the folder should be") << "file";
    }

    void failedWritesLeaveNoFile()
    {
        QFETCH(QString, setup);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        QString folder = root.path() + "/Downloads";
        if (setup == u"read-only") {
            QVERIFY(QDir(root.path()).mkpath("Downloads"));
            // Without the write bit the folder can be entered and listed, but no file can be
            // created in it.
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
            // Permissions do not bind root; /proc refuses new files to everyone.
            if (geteuid() == 0)
                folder = "/proc";
        } else if (setup == u"file") {
            QFile file(folder);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // The documents folder is the writable root. If the export fell back to it after a failed
        // write, the last check would find a CSV there.
        const ChosenFolders folders(folder, root.path());
        const DesktopCustomerFinanceExportService service(folders);
        const auto outcome = outcomeOf(service.exportCustomersCsv({}));
        // Write permission comes back before any check can return, because the temporary folder
        // must be able to delete its contents.
        QFile::setPermissions(root.path() + "/Downloads",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(outcome.error);
        QString message;
        try {
            // Rethrowing gives access to the typed exception. Another type leaves the message
            // empty, and the check below then fails.
            std::rethrow_exception(outcome.error);
        } catch (const CsvExportError &e) {
            message = e.message();
        } catch (...) {
        }
        QVERIFY2(!message.isEmpty(), "the failure carries a sentence for the screen");
        // The path inside the Arabic sentence keeps its left-to-right order.
        QVERIFY2(message.contains(QChar(0x2066) + QDir::toNativeSeparators(folder)), qPrintable(message));
        // Nothing was left behind, not even the writer's temporary file.
        const QStringList left = QDir(root.path() + "/Downloads").entryList(QDir::Files | QDir::Hidden);
        QVERIFY2(left.isEmpty(), qPrintable(left.join(", ")));
        QVERIFY(QDir(root.path()).entryList({"*.csv"}, QDir::Files).isEmpty());
    }
};

int main(int argc, char *argv[])
{
    useBaghdadTime();
    QCoreApplication app(argc, argv);
    TestCsvExport test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_csv_export.moc"
