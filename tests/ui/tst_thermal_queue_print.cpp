// A raw thermal queue of a private cupsd, linked on the printers page, as on
// a counter PC without Bluetooth: the sale receipt reaches it as an ESC/POS
// raster, and no PDF ever does. The sample receipt and an A4 document go
// through the system print dialog, which starts on the office queue and
// refuses the thermal one with a sentence; so it does once the printer is no
// longer the default, and for a second raw queue never linked at all.
#include "app/screens/printing/print_settings_page.h"
#include "app/screens/printing/printer_connections_page.h"
#include "app/services/korvi_pdf_print_route.h"
#include "app/services/korvi_print_dispatcher.h"
#include "app/services/korvi_print_exception.h"
#include "app/services/korvi_print_section.h"
#include "app/services/thermal/korvi_cups_bridge.h"
#include "app/services/thermal/korvi_esc_pos_printer_service.h"
#include "app/services/thermal/korvi_queue_bridge_support.h"
#include "app/services/thermal/korvi_thermal_printer_adapter.h"
#include "app/ui/korvi_module_print_route.h"
#include "app/ui/korvi_system_document_output.h"
#include "app/ui/korvi_system_pdf_print_route.h"
#include "app/widgets/korvi_snack_bar.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "platform/clock.h"
#include "platform/memory_preferences_store.h"
#include "platform/scheduler.h"
#include "platform/standard_folders.h"
#include "tests/support/private_cupsd.h"

#include <QApplication>
#include <QComboBox>
#include <QJsonArray>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QString kScope =
    QStringLiteral("pharmacy:1|user:aaaaaaaaaaaaaaaaaaaaaaaa|permissions:bbbbbbbbbbbbbbbbbbbbbbbb");
const QString kThermal = QStringLiteral("thermal80");
const QString kOffice = QStringLiteral("office");
// Raw too (no driver), never linked.
const QString kOtherRaw = QStringLiteral("counter2");

QTemporaryDir &daemonFolder()
{
    static QTemporaryDir folder;
    return folder;
}

// The system print dialog once it shows.
QPrintDialog *printDialog()
{
    QPrintDialog *found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                auto *dialog = qobject_cast<QPrintDialog *>(widget);
                if (dialog != nullptr && dialog->isVisible())
                    found = dialog;
            }
            return found != nullptr;
        },
        20000);
    return found;
}

// A centred raster in bands, then the feed and the cut; no PDF in it.
bool isEscPosRaster(const QByteArray &job)
{
    return job.startsWith(QByteArray("\x1b\x61\x31", 3)) && job.contains(QByteArray("\x1d\x76\x30", 3)) &&
           job.endsWith(QByteArray("\x1d\x56\x30", 3)) && !job.contains("%PDF");
}

QJsonObject sale()
{
    return QJsonObject{
        {"sale_number", "KPH-Q-1"},
        {"sold_at", "2026-05-04T09:15:02"},
        {"payment_method", "cash"},
        {"subtotal_iqd", 3000},
        {"total_iqd", 3000},
        {"paid_iqd", 3000},
        {"items", QJsonArray{QJsonObject{{"product_name_snapshot", QStringLiteral("باراسيتامول 500")},
                                         {"quantity", 2},
                                         {"unit_price_iqd", 1500},
                                         {"line_total_iqd", 3000}}}},
    };
}

KorviPrintDocument a4Document()
{
    KorviPrintSection rows;
    rows.title = QStringLiteral("المخزون");
    rows.headers = {QStringLiteral("المادة"), QStringLiteral("الكمية")};
    rows.rows = {{QStringLiteral("باراسيتامول"), QStringLiteral("12")}};
    KorviPrintDocument document;
    document.title = QStringLiteral("كشف المخزون");
    document.sections = {rows};
    return document;
}

// Runs a print task to its end while the test answers the dialog.
struct Printing
{
    bool finished = false;
    QString failure;
};

QCoro::Task<> runPrint(QCoro::Task<> task, std::shared_ptr<Printing> state)
{
    try {
        co_await std::move(task);
    } catch (const KorviPrintException &e) {
        state->failure = e.message();
    } catch (...) {
        state->failure = QStringLiteral("?");
    }
    state->finished = true;
}

} // namespace

class TstThermalQueuePrint : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<korvi::test::PrivateCupsd> m_cupsd;
    korvi::platform::FakeClock m_clock;
    korvi::platform::FakeScheduler m_scheduler{m_clock};
    korvi::platform::MemoryPreferencesStore m_store;
    KorviSystemPdfPrintRoute m_moduleRoute;

    KorviPrintSettingsRepository repository() { return KorviPrintSettingsRepository(m_store, kScope); }

    QList<QByteArray> thermalJobs() const { return m_cupsd->jobsOf(kThermal); }

private Q_SLOTS:
    void initTestCase()
    {
        korvi::design::KorviTheme::install(*qApp);
        m_cupsd = std::make_unique<korvi::test::PrivateCupsd>(daemonFolder().path());
        // The raw thermal queue is the system's default, as the reviewer's was.
        const QString failure = m_cupsd->start({kThermal, kOffice, kOtherRaw}, kThermal, {kOffice});
        if (!failure.isEmpty())
            QSKIP(qPrintable(failure));
        QVERIFY2(QTest::qWaitFor([this] { return KorviCupsBridge::queuesOn(m_cupsd->socket()).size() == 3; },
                                 30000),
                 qPrintable(m_cupsd->errorLog()));
        QTRY_COMPARE_WITH_TIMEOUT(QPrinterInfo::availablePrinters().size(), 3, 30000);
        KorviEscPosPrinterService::installShared(std::make_unique<KorviCupsBridge>(m_cupsd->socket()),
                                                 m_scheduler);
        korvi::ui::setModulePdfPrintRoute(&m_moduleRoute);
    }

    void cleanupTestCase() { korvi::ui::setModulePdfPrintRoute(nullptr); }

    void aLinkedThermalQueueNeverGetsAPdf()
    {
        // Linked on the printers page: its name gives the 80 mm roll.
        {
            PrinterConnectionsPage page(repository(), true);
            page.resize(1080, 680);
            page.show();
            QTRY_VERIFY_WITH_TIMEOUT(!page.isLoading() && !page.isScanning() && page.devices().size() == 3,
                                     20000);
            const QString fingerprint =
                ThermalPrinterAdapter::descriptorFromNative(korvi::thermal::queuePrinterRecord(kThermal))
                    .fingerprint();
            QWidget *row = page.findChild<QWidget *>(QStringLiteral("printer-row:") + fingerprint);
            QVERIFY(row != nullptr);
            QSignalSpy finished(&page, &PrinterConnectionsPage::operationFinished);
            row->findChild<QPushButton *>(QStringLiteral("printer-action"))->click();
            QVERIFY(finished.wait(20000));
            QCOMPARE(KorviSnackBar::current(&page)->text(),
                     QStringLiteral("تم ربط thermal80 واعتمادها كطابعة افتراضية."));
        }
        const KorviPrintSettings settings = repository().loadNow();
        QCOMPARE(settings.paperSize(), KorviPaperSize::thermal80);
        QVERIFY(settings.directPrintEnabled());
        QCOMPARE(settings.defaultPrinter()->address(), std::optional<QString>(kThermal));

        QWidget window;
        window.resize(1080, 680);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const korvi::platform::SystemStandardFolders folders;
        KorviSystemDocumentOutput output(&window, folders);
        KorviPdfPrintService pdfRoute(output);

        // The sale receipt: a raster on the thermal queue, no dialog.
        {
            KorviPrintDispatcher dispatcher(KorviEscPosPrinterService::shared(), pdfRoute);
            auto state = std::make_shared<Printing>();
            runPrint(dispatcher.printSaleReceipt(QPointer<QObject>(&window), sale(), settings), state);
            QTRY_VERIFY_WITH_TIMEOUT(state->finished, 60000);
            QVERIFY2(state->failure.isEmpty(), qPrintable(state->failure + m_cupsd->errorLog()));
            QTRY_COMPARE_WITH_TIMEOUT(thermalJobs().size(), 1, 60000);
            QVERIFY(isEscPosRaster(thermalJobs().first()));
        }

        // The sample receipt of the settings page: the dialog starts on the
        // other queue, which prints it.
        {
            PrintSettingsPage page(repository(), {}, true);
            page.resize(1080, 680);
            page.show();
            QTRY_VERIFY_WITH_TIMEOUT(!page.isLoading(), 20000);
            QSignalSpy done(&page, &PrintSettingsPage::sampleFinished);
            page.findChild<QPushButton *>(QStringLiteral("print-sample"))->click();
            QPrintDialog *dialog = printDialog();
            QVERIFY(dialog != nullptr);
            QCOMPARE(dialog->printer()->printerName(), kOffice);
            dialog->accept();
            QVERIFY(done.wait(60000));
            QTRY_COMPARE_WITH_TIMEOUT(m_cupsd->jobsOf(kOffice).size(), 1, 60000);
            QVERIFY(m_cupsd->jobsOf(kOffice).first().contains("%PDF"));
        }

        // An A4 document with the thermal queue chosen in the dialog: refused
        // with a sentence, nothing sent.
        {
            auto state = std::make_shared<Printing>();
            runPrint(pdfRoute.printPreparedDocument(a4Document(), KorviPaperSize::a4,
                                                    settings.copyWith({.paperSize = KorviPaperSize::a4})),
                     state);
            QPrintDialog *dialog = printDialog();
            QVERIFY(dialog != nullptr);
            QCOMPARE(dialog->printer()->printerName(), kOffice);
            auto *printers = dialog->findChild<QComboBox *>(QStringLiteral("printers"));
            QVERIFY(printers != nullptr);
            printers->setCurrentIndex(printers->findText(kThermal));
            QCOMPARE(printers->currentText(), kThermal);
            dialog->accept();
            QTRY_VERIFY_WITH_TIMEOUT(state->finished, 60000);
            QVERIFY(state->failure.startsWith(QStringLiteral("الطابعة thermal80 طابعة إيصالات حرارية")));
            QVERIFY(state->failure.contains(QStringLiteral("58 أو 80 مم")));
        }

        // Once more A4 through the dialog as it opens: the other queue.
        {
            auto state = std::make_shared<Printing>();
            runPrint(pdfRoute.printPreparedDocument(a4Document(), KorviPaperSize::a4, settings), state);
            QPrintDialog *dialog = printDialog();
            QVERIFY(dialog != nullptr);
            dialog->accept();
            QTRY_VERIFY_WITH_TIMEOUT(state->finished, 60000);
            QVERIFY2(state->failure.isEmpty(), qPrintable(state->failure));
            QTRY_COMPARE_WITH_TIMEOUT(m_cupsd->jobsOf(kOffice).size(), 2, 60000);
        }

        // The thermal queue holds the receipt's raster and nothing else.
        const QList<QByteArray> jobs = thermalJobs();
        QCOMPARE(jobs.size(), 1);
        for (const QByteArray &job : jobs)
            QVERIFY(isEscPosRaster(job));
    }

    void aRawQueueGetsNoPdfWhateverTheDefault_data()
    {
        QTest::addColumn<QString>("queue");
        QTest::newRow("linked, default cancelled") << kThermal;
        QTest::newRow("raw, never linked") << kOtherRaw;
    }

    // After "إلغاء الافتراضية" the thermal queue is no default any more, yet
    // it still takes raw ESC/POS only; so does a raw queue the program never
    // linked. The dialog starts on neither and refuses both.
    void aRawQueueGetsNoPdfWhateverTheDefault()
    {
        QFETCH(QString, queue);
        if (repository().loadNow().defaultPrinter()) {
            PrinterConnectionsPage page(repository(), true);
            page.resize(1080, 680);
            page.show();
            QTRY_VERIFY_WITH_TIMEOUT(!page.isLoading() && !page.isScanning(), 20000);
            QSignalSpy finished(&page, &PrinterConnectionsPage::operationFinished);
            page.findChild<QPushButton *>(QStringLiteral("printers-clear-default"))->click();
            QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
        }
        const KorviPrintSettings settings = repository().loadNow();
        QVERIFY(!settings.defaultPrinter());
        const qsizetype jobsBefore = m_cupsd->jobsOf(queue).size();

        QWidget window;
        window.resize(1080, 680);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const korvi::platform::SystemStandardFolders folders;
        KorviSystemDocumentOutput output(&window, folders);
        KorviPdfPrintService pdfRoute(output);
        auto state = std::make_shared<Printing>();
        runPrint(pdfRoute.printPreparedDocument(a4Document(), KorviPaperSize::a4, settings), state);
        QPrintDialog *dialog = printDialog();
        QVERIFY(dialog != nullptr);
        QCOMPARE(dialog->printer()->printerName(), kOffice);
        auto *printers = dialog->findChild<QComboBox *>(QStringLiteral("printers"));
        QVERIFY(printers != nullptr);
        printers->setCurrentIndex(printers->findText(queue));
        QCOMPARE(printers->currentText(), queue);
        dialog->accept();
        QTRY_VERIFY_WITH_TIMEOUT(state->finished, 60000);
        QVERIFY2(state->failure.contains(QStringLiteral("طابعة إيصالات حرارية")), qPrintable(state->failure));
        // Nothing reached it: a job would be there long before the office
        // queue's next one, which follows here.
        auto office = std::make_shared<Printing>();
        const qsizetype officeBefore = m_cupsd->jobsOf(kOffice).size();
        runPrint(pdfRoute.printPreparedDocument(a4Document(), KorviPaperSize::a4, settings), office);
        dialog = printDialog();
        QVERIFY(dialog != nullptr);
        dialog->accept();
        QTRY_VERIFY_WITH_TIMEOUT(office->finished, 60000);
        QVERIFY2(office->failure.isEmpty(), qPrintable(office->failure));
        QTRY_COMPARE_WITH_TIMEOUT(m_cupsd->jobsOf(kOffice).size(), officeBefore + 1, 60000);
        QCOMPARE(m_cupsd->jobsOf(queue).size(), jobsBefore);
    }
};

int main(int argc, char **argv)
{
    // Qt's print dialog and printer list ask the default server: ours.
    qputenv("CUPS_SERVER", QDir(daemonFolder().path()).filePath(QStringLiteral("cups.sock")).toUtf8());
    QApplication app(argc, argv);
    TstThermalQueuePrint test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_thermal_queue_print.moc"
