// The printer connections page over a fake thermal bridge and fake timers,
// with the print settings in an in-memory preferences store: discovery,
// linking as the default, unlinking, the cancelled default, the three
// printer tests and their failures; the page of its own opened from the
// print settings page; the shell's "printing" and "printers" modules.
#include "app/screens/printing/print_settings_page.h"
#include "app/screens/printing/printer_connections_page.h"
#include "app/screens/shell/korvi_access_denied_page.h"
#include "app/screens/shell/korvi_module_pages.h"
#include "app/services/korvi_esc_pos_exception.h"
#include "app/services/korvi_printer_timeout_exception.h"
#include "app/services/thermal/korvi_esc_pos_commands.h"
#include "app/services/thermal/korvi_esc_pos_printer_service.h"
#include "app/services/thermal/korvi_queue_bridge_support.h"
#include "app/services/thermal/korvi_system_thermal_bridge.h"
#include "app/ui/formats/left_to_right_run.h"
#include "app/ui/korvi_question_dialog.h"
#include "app/widgets/korvi_snack_bar.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "platform/clock.h"
#include "platform/memory_preferences_store.h"
#include "platform/scheduler.h"
#include "tests/support/fake_thermal_bridge.h"
#include "tests/support/screenshot.h"
#include "tests/ui/tst_management_shell_support.h"
#include "tests/unit/failing_preferences_store.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <stdexcept>

using korvi::test::FakeThermalBridge;

namespace {

// The settings page and the printers page are both built with this scope, so they read and write
// the same entry of the store.
const QString kScope =
    QStringLiteral("pharmacy:1|user:aaaaaaaaaaaaaaaaaaaaaaaa|permissions:bbbbbbbbbbbbbbbbbbbbbbbb");

// The 80 in the name is what a link takes the roll width from, so linking this printer asks no
// question. It has no address, which is why its row shows just "USB" in the second line.
KorviThermalPrinterRecord usbPrinter()
{
    KorviThermalPrinterRecord record;
    record.name = QStringLiteral("XP-80C");
    record.type = KorviPrinterTransport::usb;
    record.vendorId = QStringLiteral("0416");
    record.productId = QStringLiteral("5011");
    // The system reports every installed USB printer connected.
    record.connected = true;
    return record;
}

// The counterpart without a width in its name: linking it may need the question about the roll.
// Its address appears in the row after the transport.
KorviThermalPrinterRecord blePrinter()
{
    KorviThermalPrinterRecord record;
    record.name = QStringLiteral("MTP-II");
    record.type = KorviPrinterTransport::ble;
    record.address = QStringLiteral("66:22:B3:0A:41:7C");
    return record;
}

// Printers are compared by fingerprint because the settings hold a descriptor and the bridge a
// record. Going through the adapter's own conversion gives the same value that the page uses in
// its row names.
QString fingerprintOf(const KorviThermalPrinterRecord &record)
{
    return ThermalPrinterAdapter::descriptorFromNative(record).fingerprint();
}

// Finds a widget by type and object name anywhere below the parent. A missing one ends the run,
// since callers use the result unchecked.
template<typename T> T *child(QWidget &parent, const QString &name)
{
    T *widget = parent.findChild<T *>(name);
    if (widget == nullptr)
        qFatal("no widget named %s", qPrintable(name));
    return widget;
}

// Gives null when the printer is not listed. Tests call it anew for each check and keep no row
// pointer across a change of the list.
QWidget *rowOf(QWidget &page, const KorviThermalPrinterRecord &record)
{
    return page.findChild<QWidget *>(QStringLiteral("printer-row:") + fingerprintOf(record));
}

// The button at the end of a printer's row; null while the row shows its
// progress sign.
QPushButton *rowButton(QWidget &page, const KorviThermalPrinterRecord &record)
{
    // Both a missing row and a row without its button give null, so a test that expects a button
    // has to be sure the printer is listed and idle.
    QWidget *row = rowOf(page, record);
    return row != nullptr ? row->findChild<QPushButton *>(QStringLiteral("printer-action")) : nullptr;
}

// An absent bar gives an empty text, so a comparison fails with a readable difference where a null
// pointer would crash the run.
QString snackText(QWidget *page)
{
    KorviSnackBar *bar = KorviSnackBar::current(page);
    return bar != nullptr ? bar->text() : QString();
}

// Runs one operation of the page and waits for its end.
bool finishes(PrinterConnectionsPage &page, const std::function<void()> &start)
{
    // The spy exists before the operation starts, and its count is looked at before waiting: an
    // operation that ends within the click has already sent its signal, and a wait would then run
    // out after five seconds. It does not suit operations that stop at a question unless start()
    // answers that question.
    QSignalSpy finished(&page, &PrinterConnectionsPage::operationFinished);
    start();
    return finished.count() > 0 || finished.wait(5000);
}

// The question dialog over the page, once it is shown.
KorviQuestionDialog *question(QWidget &page)
{
    KorviQuestionDialog *dialog = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            // Looked up again on each poll, because the page creates the dialog some time after
            // the click. If none appears within five seconds the result is null, which callers
            // check before they use it.
            dialog = page.findChild<KorviQuestionDialog *>();
            return dialog != nullptr && dialog->isVisible();
        },
        5000);
    return dialog;
}

// What the user sees once the layouts had their turn.
void shoot(QWidget *widget, const QString &name)
{
    // Pending layouts are carried out first, then the remaining events, so the picture shows
    // widgets in their final places.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
    korvi::test::saveScreenshot(widget, name);
}

// The sentence for whatever has no sentence of its own: a time-out, a failure of an unknown kind,
// a failed save.
QString friendlyGeneric()
{
    return QStringLiteral("تعذر تنفيذ أمر الطابعة. تحقق من اتصالها وإعدادها الافتراضي ثم أعد المحاولة.");
}

// The sentence for a failed connection, also expected when the Bluetooth part fails without naming
// a kind.
QString friendlyConnection()
{
    return QStringLiteral("تعذر الاتصال بالطابعة. أعد توصيل USB أو اقتران Bluetooth ثم أعد المحاولة.");
}

} // namespace

// Each test gets a new fake bridge inside a new shared printer service. The page is handed only a
// repository and finds the service by itself, so init() has to install it before any page opens.
// Checks are then made on three sides: what the page shows, what the store holds, and what the
// bridge was asked to do.
class PrinterConnectionsPageTest : public QObject
{
    Q_OBJECT

private:
    // Declared before the scheduler that is built with it, since members are initialised in the
    // order of their declaration.
    korvi::platform::FakeClock m_clock;
    // Time-outs run on this scheduler and its clock stands still until a test advances it. A held
    // connection therefore stays open for as long as the test needs it.
    korvi::platform::FakeScheduler m_scheduler{m_clock};
    korvi::platform::MemoryPreferencesStore m_store;
    // Not owned: the bridge belongs to the shared service. It is valid until another bridge is
    // installed, and the test that installs its own sets this to null.
    FakeThermalBridge *m_bridge = nullptr;
    KorviEscPosPrinterService *m_service = nullptr;

    KorviPrintSettingsRepository repository() { return KorviPrintSettingsRepository(m_store, kScope); }

    // Writes the settings past the page, as if they had been saved earlier. The paper is an 80 mm
    // roll, so linking a printer without a width in its name asks nothing; direct is separate
    // because a default printer can be kept with direct printing off.
    void storeDefault(const KorviThermalPrinterRecord &record, bool direct)
    {
        repository().saveNow(
            KorviPrintSettings({.paperSize = KorviPaperSize::thermal80,
                                .directPrintEnabled = direct,
                                .defaultPrinter = ThermalPrinterAdapter::descriptorFromNative(record)}));
    }

    // The page once its settings are read and its opening scan ended.
    std::unique_ptr<PrinterConnectionsPage> openPage(KorviPrintSettingsRepository from)
    {
        auto page = std::make_unique<PrinterConnectionsPage>(std::move(from), true);
        page->resize(1080, 680);
        page->show();
        // Both conditions count. A page that has read its settings may still be scanning, and a
        // list arriving late would change the rows under the test.
        if (!QTest::qWaitFor([&page] { return !page->isLoading() && !page->isScanning(); }, 5000))
            qFatal("the page did not load");
        return page;
    }
    // The usual case, over the shared in-memory store; the other overload exists for the test
    // whose store fails.
    std::unique_ptr<PrinterConnectionsPage> openPage() { return openPage(repository()); }

private Q_SLOTS:
    void initTestCase() { korvi::design::KorviTheme::install(*qApp); }

    void init()
    {
        m_store = {};
        // The pointer is taken and the printers are set before the bridge is moved into the
        // service. A new service for each test means that no link and no counter carries over from
        // the one before.
        auto bridge = std::make_unique<FakeThermalBridge>();
        m_bridge = bridge.get();
        m_bridge->printersToReport = {usbPrinter(), blePrinter()};
        m_service = &KorviEscPosPrinterService::installShared(std::move(bridge), m_scheduler);
    }

    // Each row is one run of friendlyTexts(). The details are in several languages or speak of
    // something else than the kind, so a choice made from the words would fail here.
    void friendlyTexts_data()
    {
        // The column names have to match the variables fetched in friendlyTexts(), for QFETCH
        // looks them up by name.
        QTest::addColumn<KorviPrinterFailureKind>("kind");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("text");
        const QString permission =
            QStringLiteral("تعذر الوصول إلى Bluetooth أو USB. امنح التطبيق الصلاحية ثم أعد الفحص.");
        const QString unavailable =
            QStringLiteral("الطابعة غير متاحة حالياً. تحقق من تشغيلها والورق والاتصال.");
        using Kind = KorviPrinterFailureKind;
        QTest::newRow("permission") << Kind::permission << "Keine Berechtigung" << permission;
        QTest::newRow("unavailable") << Kind::unavailable << "Service Unavailable" << unavailable;
        QTest::newRow("connection") << Kind::connection << "adaptateur éteint" << friendlyConnection();
        // A time-out is no connection failure.
        QTest::newRow("time-out") << Kind::timeout << "" << friendlyGeneric();
        QTest::newRow("not found") << Kind::notFound << ""
                                   << QStringLiteral("لم يُعثر على الطابعة. تحقق من توصيلها ومن أنها ما زالت "
                                                     "معرّفة في النظام ثم أعد المحاولة.");
        QTest::newRow("out of paper")
            << Kind::outOfPaper << ""
            << QStringLiteral("نفد الورق في الطابعة. ضع لفة ورق جديدة ثم أعد المحاولة.");
        // The words of the system's text decide nothing.
        QTest::newRow("other, words of a permission")
            << Kind::other << "USB access denied" << friendlyGeneric();
        QTest::newRow("other, empty") << Kind::other << "" << friendlyGeneric();
    }

    // The sentence follows the failure's kind, whatever the system's text.
    void friendlyTexts()
    {
        QFETCH(KorviPrinterFailureKind, kind);
        QFETCH(QString, detail);
        QFETCH(QString, text);
        // The same sentence is expected by both ways in: from the kind alone, and from an
        // exception that carries the kind.
        QCOMPARE(PrinterConnectionsPage::friendlyText(kind), text);
        QCOMPARE(
            PrinterConnectionsPage::friendlyText(std::make_exception_ptr(KorviPrinterFailure(kind, detail))),
            text);
        // A failure that is not a printer's is the page's general one.
        QCOMPARE(PrinterConnectionsPage::friendlyText(
                     std::make_exception_ptr(std::runtime_error(detail.toStdString()))),
                 friendlyGeneric());
        // A direct printing failure says its own sentence.
        QCOMPARE(PrinterConnectionsPage::friendlyText(std::make_exception_ptr(KorviEscPosException(text))),
                 text);
        // The time-out exception is a type of its own and must end in the same sentence as a
        // failure of kind timeout.
        QCOMPARE(
            PrinterConnectionsPage::friendlyText(std::make_exception_ptr(KorviPrinterTimeoutException())),
            friendlyGeneric());
    }

    // One page goes through the whole life of a default printer: USB linked, Bluetooth linked in
    // its place, Bluetooth unlinked, default cancelled, a link refused. Each step builds on the
    // state left by the one before, so the order matters.
    void linkingMakesTheDefaultAndUnlinkingKeepsIt()
    {
        auto page = openPage();
        QCOMPARE(page->devices().size(), 2);
        // The text is read as a property, so the test depends on the name of the line and not on
        // the class that draws it. The expected sentence passes through arabicSentence() because
        // the page's text does.
        QCOMPARE(child<QWidget>(*page, QStringLiteral("printers-default-line"))->property("text").toString(),
                 korvi::ui::arabicSentence(
                     QStringLiteral("لم يتم تحديد طابعة. ستبقى نافذة الطباعة وPDF متاحتين.")));
        QVERIFY(!child<QPushButton>(*page, QStringLiteral("printers-test-print"))->isVisible());
        QCOMPARE(rowOf(*page, blePrinter())->accessibleName(),
                 QStringLiteral("MTP-II\nBluetooth • 66:22:B3:0A:41:7C"));
        QCOMPARE(rowOf(*page, usbPrinter())->accessibleName(), QStringLiteral("XP-80C\nUSB"));
        // The bridge calls the USB printer connected; not linked here, it can
        // still be made the default.
        QCOMPARE(rowButton(*page, usbPrinter())->text(), QStringLiteral("ربط واعتماد"));
        QCOMPARE(rowButton(*page, blePrinter())->text(), QStringLiteral("ربط واعتماد"));

        QVERIFY(finishes(*page, [&] { rowButton(*page, usbPrinter())->click(); }));
        QCOMPARE(m_bridge->connects.size(), 1);
        QCOMPARE(snackText(page.get()), QStringLiteral("تم ربط XP-80C واعتمادها كطابعة افتراضية."));
        KorviPrintSettings stored = repository().loadNow();
        // Nothing was stored before, so the link itself switched direct printing on.
        QVERIFY(stored.directPrintEnabled());
        QCOMPARE(stored.defaultPrinter()->fingerprint(), fingerprintOf(usbPrinter()));
        // Its name gives its roll: receipts now take it, not the print dialog.
        QCOMPARE(stored.paperSize(), KorviPaperSize::thermal80);
        QCOMPARE(child<QWidget>(*page, QStringLiteral("printers-default-line"))->property("text").toString(),
                 QStringLiteral("XP-80C • USB"));
        QVERIFY(child<QPushButton>(*page, QStringLiteral("printers-test-print"))->isVisible());
        QCOMPARE(rowButton(*page, usbPrinter())->text(), QStringLiteral("افتراضية"));
        // The page names the printer it is working on; once the operation has ended, no row may
        // stay marked as busy.
        QVERIFY(page->busyPrinter().isEmpty());

        // A second link replaces the default; the first printer stays linked.
        QVERIFY(finishes(*page, [&] { rowButton(*page, blePrinter())->click(); }));
        stored = repository().loadNow();
        QCOMPARE(stored.defaultPrinter()->fingerprint(), fingerprintOf(blePrinter()));
        QVERIFY(m_service->isLinked(ThermalPrinterAdapter::descriptorFromNative(usbPrinter())));
        // The button tells two facts at once. A printer that is not linked offers to link and
        // become the default, a linked one that is not the default offers to unlink, and a linked
        // default is labelled as the default.
        QCOMPARE(rowButton(*page, usbPrinter())->text(), QStringLiteral("فصل"));
        QCOMPARE(rowButton(*page, blePrinter())->text(), QStringLiteral("افتراضية"));

        // "افتراضية" unlinks the printer but keeps it the default.
        QVERIFY(finishes(*page, [&] { rowButton(*page, blePrinter())->click(); }));
        QCOMPARE(m_bridge->disconnects.size(), 1);
        // The right printer was let go: the disconnect names the Bluetooth address, and the USB
        // printer is still linked.
        QCOMPARE(m_bridge->disconnects.first().address, blePrinter().address);
        QCOMPARE(snackText(page.get()), QStringLiteral("تم فصل MTP-II."));
        QVERIFY(!m_service->isLinked(ThermalPrinterAdapter::descriptorFromNative(blePrinter())));
        QCOMPARE(repository().loadNow().defaultPrinter()->fingerprint(), fingerprintOf(blePrinter()));
        QCOMPARE(rowButton(*page, blePrinter())->text(), QStringLiteral("ربط واعتماد"));

        // Cancelling the default switches direct printing off and hides the
        // tests; the USB printer stays linked.
        QVERIFY(finishes(
            *page, [&] { child<QPushButton>(*page, QStringLiteral("printers-clear-default"))->click(); }));
        // Read again from the store, as the copy above still holds the state after the second
        // link.
        stored = repository().loadNow();
        QVERIFY(!stored.defaultPrinter());
        QVERIFY(!stored.directPrintEnabled());
        QCOMPARE(snackText(page.get()), QStringLiteral("تم إلغاء الطابعة الافتراضية."));
        QVERIFY(!child<QPushButton>(*page, QStringLiteral("printers-test-print"))->isVisible());
        QVERIFY(m_service->isLinked(ThermalPrinterAdapter::descriptorFromNative(usbPrinter())));

        // A refused link stores nothing.
        m_bridge->connectAnswer = false;
        // The bridge answers false here and throws nothing, and the page has a sentence of its own
        // for that refusal.
        QVERIFY(finishes(*page, [&] { rowButton(*page, blePrinter())->click(); }));
        QCOMPARE(snackText(page.get()), QStringLiteral("لم تقبل الطابعة الاتصال."));
        QVERIFY(!repository().loadNow().defaultPrinter());
    }

    // A printer whose name gives no width is linked on the roll the user
    // names, asked once; closing the question links nothing.
    void aLinkAsksTheRollWhenTheNameGivesNone()
    {
        auto page = openPage();
        // The width is asked because A4 is no roll. Where an 80 mm roll is already stored, the
        // same printer is linked without a question, as the other tests show.
        QCOMPARE(repository().loadNow().paperSize(), KorviPaperSize::a4);

        // Clicked directly and not through finishes(): the operation stays open until the question
        // is answered.
        rowButton(*page, blePrinter())->click();
        KorviQuestionDialog *asked = question(*page);
        QVERIFY(asked != nullptr);
        QCOMPARE(asked->objectName(), QStringLiteral("printer-roll-width"));
        // The two buttons are two widths, so "no" is an answer here and not a refusal. Closing the
        // dialog has to remain a third outcome, which the reject() below checks.
        QCOMPARE(asked->noButton()->text(), QStringLiteral("58 ملم"));
        QCOMPARE(asked->yesButton()->text(), QStringLiteral("80 ملم"));
        shoot(asked, QStringLiteral("printers-roll-question"));
        // Answering inside start() lets finishes() see the end of the operation that began with
        // the click above.
        QVERIFY(finishes(*page, [&] { asked->reject(); }));
        QVERIFY(m_bridge->connects.isEmpty());
        QVERIFY(!repository().loadNow().defaultPrinter());

        rowButton(*page, blePrinter())->click();
        asked = question(*page);
        QVERIFY(asked != nullptr);
        // A real mouse click on the 58 mm button, to set it apart from the reject() before: this
        // time the printer is linked and the width stored.
        QVERIFY(finishes(*page, [&] { QTest::mouseClick(asked->noButton(), Qt::LeftButton); }));
        const KorviPrintSettings stored = repository().loadNow();
        QCOMPARE(stored.defaultPrinter()->fingerprint(), fingerprintOf(blePrinter()));
        QCOMPARE(stored.paperSize(), KorviPaperSize::thermal58);
        QVERIFY(stored.directPrintEnabled());
    }

    void aLinkShowsItsPrinterBusyAndAClosedPageStoresNothing()
    {
        storeDefault(usbPrinter(), true);
        auto page = openPage();
        // The bridge keeps the connection open until releaseConnects(), so the busy state lasts
        // long enough to be looked at.
        m_bridge->holdConnects = true;
        rowButton(*page, blePrinter())->click();
        QTRY_VERIFY(rowOf(*page, blePrinter())->findChild<QWidget *>(QStringLiteral("printer-busy")) !=
                    nullptr);
        // Only the default card's buttons wait; other rows stay usable.
        QVERIFY(!child<QPushButton>(*page, QStringLiteral("printers-test-print"))->isEnabled());
        // Another row can still be used while the Bluetooth printer is connecting.
        QVERIFY(rowButton(*page, usbPrinter())->isEnabled());
        shoot(page.get(), QStringLiteral("printers-embedded-busy-1080"));
        page->resize(1440, 900);
        QCoreApplication::processEvents();
        shoot(page.get(), QStringLiteral("printers-embedded-busy-1440"));

        // Closed while the printer answers: the scan is stopped and the late
        // answer changes neither the page nor the stored default.
        const int stopsBefore = m_bridge->stopScans;
        // Destroys the page in the middle of its link operation, before the bridge has answered.
        page.reset();
        QCOMPARE(m_bridge->stopScans, stopsBefore + 1);
        // The held connects resume within the release; what they post runs here.
        m_bridge->releaseConnects();
        // Runs whatever the released connection posted. Without it the check below would pass
        // simply because the late answer had not been handled yet.
        QCoreApplication::processEvents();
        QCOMPARE(repository().loadNow().defaultPrinter()->fingerprint(), fingerprintOf(usbPrinter()));
        // A device list after the close reaches no page.
        Q_EMIT m_bridge->printersChanged({usbPrinter()});
    }

    void aFailedSaveKeepsThePreviousDefault()
    {
        // Declared before the page, so it is destroyed after it; the page's repository works on
        // this store to the end.
        korvi::test::FailingPreferencesStore failing;
        storeDefault(usbPrinter(), true);
        // The entry is prepared in m_store and copied over, so the page starts with a default
        // printer that a failed save could lose.
        failing.setValue(repository().storageKey(), m_store.value(repository().storageKey()));
        auto page = openPage(KorviPrintSettingsRepository(failing, kScope));
        QCOMPARE(page->settings().defaultPrinter()->fingerprint(), fingerprintOf(usbPrinter()));

        QVERIFY(finishes(*page, [&] { rowButton(*page, blePrinter())->click(); }));
        // A store that fails is not a printer failure, so the page falls back to its general
        // sentence.
        QCOMPARE(snackText(page.get()), friendlyGeneric());
        // The page's own copy must not run ahead of the store: the new default is taken over only
        // once it is saved.
        QCOMPARE(page->settings().defaultPrinter()->fingerprint(), fingerprintOf(usbPrinter()));
        QCOMPARE(child<QWidget>(*page, QStringLiteral("printers-default-line"))->property("text").toString(),
                 QStringLiteral("XP-80C • USB"));
        // The printer stays linked in the service.
        QVERIFY(m_service->isLinked(ThermalPrinterAdapter::descriptorFromNative(blePrinter())));
        // Linking comes before saving, so the printer ends up linked without being the default,
        // and its button offers to unlink it.
        QCOMPARE(rowButton(*page, blePrinter())->text(), QStringLiteral("فصل"));
    }

    // Runs the three tests of the default card one after another on one page: cut, test page,
    // drawer. The sends pile up in the bridge, so each check looks at the last one or at the
    // difference to an earlier count.
    void printerTestsReachThePrinter()
    {
        storeDefault(usbPrinter(), true);
        auto page = openPage();

        QVERIFY(finishes(*page,
                         [&] { child<QPushButton>(*page, QStringLiteral("printers-test-cut"))->click(); }));
        QCOMPARE(snackText(page.get()), QStringLiteral("تم إرسال أمر تغذية الورق والقطع."));
        // Not linked yet: reconnection links the default printer first.
        QCOMPARE(m_bridge->connects.size(), 1);
        // A single send with exactly these bytes: the cut test adds nothing of its own around the
        // command.
        QCOMPARE(m_bridge->sends.size(), 1);
        QCOMPARE(m_bridge->sends.last().bytes, korvi::escpos::feedAndCut());
        QCOMPARE(fingerprintOf(m_bridge->sends.last().printer), fingerprintOf(usbPrinter()));

        QVERIFY(finishes(*page,
                         [&] { child<QPushButton>(*page, QStringLiteral("printers-test-print"))->click(); }));
        QCOMPARE(snackText(page.get()), QStringLiteral("تم إرسال نموذج الاختبار للطابعة."));
        // The cut was send number one. How many sends the page takes is left open; there has to be
        // at least one more.
        QVERIFY(m_bridge->sends.size() > 1);
        // A raster image of the test page, sent in long-data mode.
        QVERIFY(m_bridge->sends.last().longData);
        QVERIFY(m_bridge->sends.last().bytes.contains(QByteArray("\x1d\x76\x30", 3)));

        // The drawer: "إلغاء" sends nothing, "إرسال الأمر" sends the pulse.
        const qsizetype sendsBefore = m_bridge->sends.size();
        // Counts both drawer attempts, 1 after the cancelled and 2 after the confirmed one.
        // finishes() would start waiting before the question is answered.
        QSignalSpy finished(page.get(), &PrinterConnectionsPage::operationFinished);
        child<QPushButton>(*page, QStringLiteral("printers-test-drawer"))->click();
        KorviQuestionDialog *ask = question(*page);
        QVERIFY(ask != nullptr);
        QCOMPARE(ask->windowTitle(), QStringLiteral("اختبار درج النقد"));
        QCOMPARE(ask->noButton()->text(), QStringLiteral("إلغاء"));
        ask->noButton()->click();
        // Cancelling ends the operation as well. Waiting for that end before counting the sends
        // makes sure none is still on its way.
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 5000);
        QCOMPARE(m_bridge->sends.size(), sendsBefore);

        child<QPushButton>(*page, QStringLiteral("printers-test-drawer"))->click();
        ask = question(*page);
        QVERIFY(ask != nullptr);
        QCOMPARE(ask->yesButton()->text(), QStringLiteral("إرسال الأمر"));
        ask->yesButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 5000);
        QCOMPARE(m_bridge->sends.size(), sendsBefore + 1);
        // The stored settings name no drawer pin, so the pulse goes to the default, pin2.
        QCOMPARE(m_bridge->sends.last().bytes, korvi::escpos::cashDrawer(KorviCashDrawerPin::pin2));
        QCOMPARE(snackText(page.get()), QStringLiteral("تم إرسال أمر فتح درج النقد."));

        // A send the printer refuses says why in the page's words.
        m_bridge->sendFailure = std::make_exception_ptr(
            KorviPrinterFailure(KorviPrinterFailureKind::unavailable, QStringLiteral("printer offline")));
        QVERIFY(finishes(*page,
                         [&] { child<QPushButton>(*page, QStringLiteral("printers-test-cut"))->click(); }));
        // The sentence comes from the kind "unavailable"; the detail "printer offline" does not
        // reach the user.
        QCOMPARE(snackText(page.get()),
                 QStringLiteral("الطابعة غير متاحة حالياً. تحقق من تشغيلها والورق والاتصال."));
        // A failure has to give the buttons back just as a success does, or the page could not be
        // used for another try.
        QVERIFY(page->busyPrinter().isEmpty());
        QVERIFY(child<QPushButton>(*page, QStringLiteral("printers-test-cut"))->isEnabled());
    }

    // A test page the printer's queue refuses is told by its kind, whole,
    // in the smallest and the usual window.
    void aRefusedTestPageSaysTheQueueRefused()
    {
        // Direct printing is on and a default is stored, so the test page gets as far as the
        // bridge, whose send then fails.
        storeDefault(usbPrinter(), true);
        auto page = openPage();
        m_bridge->sendFailure = std::make_exception_ptr(KorviPrinterFailure(
            KorviPrinterFailureKind::refused, QStringLiteral("Destination is not accepting jobs.")));
        QVERIFY(finishes(*page,
                         [&] { child<QPushButton>(*page, QStringLiteral("printers-test-print"))->click(); }));
        // The kind "refused" has a sentence of its own that points to the system settings. The
        // queue's English text is not shown.
        QCOMPARE(snackText(page.get()),
                 QStringLiteral("رفضت الطابعة مهمة الطباعة. تحقق من أنها مفعّلة وتقبل المهام "
                                "في إعدادات النظام ثم أعد المحاولة."));
        shoot(page.get(), QStringLiteral("printers-refused-1080"));
        page->resize(1440, 900);
        QCoreApplication::processEvents();
        shoot(page.get(), QStringLiteral("printers-refused-1440"));
    }

    // The drawer's question stands whole inside the smallest and the usual
    // window, its buttons inside it.
    void theDrawerQuestionFitsTheWindow_data()
    {
        // Each size becomes one run of the test below.
        QTest::addColumn<QSize>("windowSize");
        QTest::newRow("1080 x 680") << QSize(1080, 680);
        QTest::newRow("1440 x 900") << QSize(1440, 900);
    }

    void theDrawerQuestionFitsTheWindow()
    {
        QFETCH(QSize, windowSize);
        storeDefault(usbPrinter(), true);
        auto page = openPage();
        page->resize(windowSize);
        // The question keeps the operation open, so the end is watched with a spy of the test's
        // own.
        QSignalSpy finished(page.get(), &PrinterConnectionsPage::operationFinished);
        child<QPushButton>(*page, QStringLiteral("printers-test-drawer"))->click();
        KorviQuestionDialog *ask = question(*page);
        QVERIFY(ask != nullptr);
        // A window gets its final position and size once the window system has shown it, so the
        // geometry is read after that.
        QVERIFY(QTest::qWaitForWindowExposed(ask));
        // The dialog is a window of its own and its geometry is in screen coordinates. The page's
        // rectangle is therefore moved to the screen before the two are compared.
        const QRect window(page->mapToGlobal(QPoint(0, 0)), page->size());
        QVERIFY(window.contains(ask->geometry()));
        for (QPushButton *button : {ask->yesButton(), ask->noButton()}) {
            // A button's position counts from its direct parent, which may be a box inside the
            // dialog. mapTo() turns it into dialog coordinates, the ones ask->rect() uses.
            const QRect box(button->mapTo(ask, QPoint(0, 0)), button->size());
            QVERIFY(button->isVisible() && ask->rect().contains(box));
        }
        // The width in the name keeps the pictures of the two runs apart.
        shoot(ask, QStringLiteral("printers-drawer-question-%1").arg(windowSize.width()));
        // Ends the open operation, so the page is not destroyed while it still waits for an
        // answer.
        ask->noButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 5000);
    }

    void theTestPageNeedsDirectPrinting()
    {
        // Switched off on the settings page, the default printer kept.
        storeDefault(usbPrinter(), false);
        // The test buttons are there because a default printer exists. Whether it may be used
        // directly is decided when the test page is printed.
        auto page = openPage();
        QVERIFY(finishes(*page,
                         [&] { child<QPushButton>(*page, QStringLiteral("printers-test-print"))->click(); }));
        QCOMPARE(snackText(page.get()), QStringLiteral("فعّل الطباعة المباشرة وحدد طابعة افتراضية أولاً."));
        // The refusal comes before anything is sent to the printer.
        QVERIFY(m_bridge->sends.isEmpty());
    }

    void aTestThatTimesOutShowsTheGenericText()
    {
        storeDefault(usbPrinter(), true);
        auto page = openPage();
        // The default printer is not linked yet, so the cut test has to connect first and stops at
        // that held connection.
        m_bridge->holdConnects = true;
        QSignalSpy finished(page.get(), &PrinterConnectionsPage::operationFinished);
        // Started without finishes(), since the clock has to be moved while the operation is
        // running.
        child<QPushButton>(*page, QStringLiteral("printers-test-cut"))->click();
        // Waits until the bridge has been asked to connect. Advancing the clock before the
        // operation got there would use up the time ahead of its limit.
        QTRY_COMPARE_WITH_TIMEOUT(m_bridge->connects.size(), 1, 5000);
        QVERIFY(!child<QPushButton>(*page, QStringLiteral("printers-clear-default"))->isEnabled());
        // One millisecond past the limit, in fake time: the time-out comes due at once and the
        // test does not wait for it.
        m_scheduler.advance(ThermalPrinterAdapter::connectLimit + std::chrono::milliseconds(1));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 5000);
        QCOMPARE(snackText(page.get()), friendlyGeneric());
        // A connection that timed out must not be followed by the command it was meant for.
        QVERIFY(m_bridge->sends.isEmpty());
        // Lets the held connection come to its end before the page goes away.
        m_bridge->releaseConnects();
    }

    // The error and the device list are followed through four steps: a failed opening scan, a list
    // that arrives by itself, a rescan, and a failure reported by signal.
    void aBluetoothScanFailureShowsUntilTheNextList()
    {
        m_bridge->printersToReport = {};
        // Set before the page opens, as its opening scan is the one that has to fail.
        m_bridge->scanFailure = std::make_exception_ptr(KorviPrinterFailure(
            KorviPrinterFailureKind::connection, QStringLiteral("Bluetooth adapter is powered off")));
        auto page = openPage();
        QCOMPARE(page->errorText(), friendlyConnection());
        auto *error = child<QWidget>(*page, QStringLiteral("printers-error"));
        QVERIFY(error->isVisible());
        shoot(page.get(), QStringLiteral("printers-error-1080"));
        page->resize(1440, 900);
        QCoreApplication::processEvents();
        shoot(page.get(), QStringLiteral("printers-error-1440"));

        // USB printers keep being reported: the list replaces the error.
        Q_EMIT m_bridge->printersChanged({usbPrinter()});
        // Checked right after the signal and without waiting, so the page has to take the list
        // over within the signal itself.
        QVERIFY(page->errorText().isEmpty());
        // The page may either remove the error card or just hide it; both count as gone.
        QVERIFY(page->findChild<QWidget *>(QStringLiteral("printers-error")) == nullptr ||
                !page->findChild<QWidget *>(QStringLiteral("printers-error"))->isVisible());
        QVERIFY(rowOf(*page, usbPrinter())->isVisible());

        // A rescan keeps the shown list: no progress card over it.
        m_bridge->scanFailure = nullptr;
        // The scan stays under way until releaseScans(), which leaves time to look at the page in
        // between.
        m_bridge->holdScans = true;
        m_bridge->printersToReport = {usbPrinter(), blePrinter()};
        // Made after the opening scan, so the one expected signal belongs to the rescan.
        QSignalSpy scanned(page.get(), &PrinterConnectionsPage::scanFinished);
        child<QPushButton>(*page, QStringLiteral("printers-rescan"))->click();
        QVERIFY(page->isScanning());
        QVERIFY(rowOf(*page, usbPrinter())->isVisible());
        QVERIFY(page->findChild<QWidget *>(QStringLiteral("printers-progress")) == nullptr);
        m_bridge->releaseScans();
        QTRY_COMPARE_WITH_TIMEOUT(scanned.count(), 1, 5000);
        // The printer that only the second scan reported is now listed too.
        QVERIFY(rowOf(*page, blePrinter())->isVisible());

        // An error from the stream shows its friendly text too.
        Q_EMIT m_bridge->scanFailed(KorviPrinterFailureKind::permission, QStringLiteral("Permission denied"));
        QCOMPARE(page->errorText(),
                 QStringLiteral("تعذر الوصول إلى Bluetooth أو USB. امنح التطبيق الصلاحية ثم أعد الفحص."));
    }

    // A PC without Bluetooth: the Bluetooth part of the system's bridge
    // fails every scan, while a usblp node and a CUPS queue are found. Both
    // stay listed beside the failure, and the queue is linked, made the
    // default and prints the test page.
    void aFailingBluetoothScanLeavesTheOtherPrintersUsable()
    {
        auto nodes = std::make_unique<FakeThermalBridge>();
        auto queues = std::make_unique<FakeThermalBridge>();
        auto bluetooth = std::make_unique<FakeThermalBridge>();
        // The plain pointers are taken while the parts are still owned here. After the move below
        // they are the test's way to see what each part was asked to do.
        FakeThermalBridge *queuePart = queues.get();
        FakeThermalBridge *nodePart = nodes.get();
        FakeThermalBridge *bluetoothPart = bluetooth.get();
        KorviThermalPrinterRecord node = usbPrinter();
        // Turns the USB printer into one reached through a device node: it has an address, and
        // unlike a printer reported by the system it does not count as connected.
        node.address = QStringLiteral("/dev/usb/lp0");
        node.connected = false;
        nodes->printersToReport = {node};
        // Built by the function that describes queues, so address and type are those of a real
        // one. The 58 in its name gives the roll width, so linking it asks no question although
        // nothing is stored yet.
        const KorviThermalPrinterRecord queue =
            korvi::thermal::queuePrinterRecord(QStringLiteral("XP-58-raw"));
        queues->printersToReport = {queue};
        bluetooth->scanFailure = std::make_exception_ptr(std::runtime_error("No local adapter found"));
        m_service = &KorviEscPosPrinterService::installShared(
            std::make_unique<KorviSystemThermalBridge>(std::move(nodes), std::move(queues),
                                                       std::move(bluetooth)),
            m_scheduler);
        // The bridge made in init() belonged to the service that was just replaced. Null makes an
        // accidental use in this test show at once.
        m_bridge = nullptr;

        auto page = openPage();
        // The opening scan did ask the Bluetooth part, so the error below comes from that scan.
        QCOMPARE(bluetoothPart->scans, 1);
        // One part failing must not cost the others their results: the node and the queue are both
        // listed while the error is shown.
        QCOMPARE(page->devices().size(), 2);
        // A part that fails without saying why failed its connection.
        QCOMPARE(page->errorText(), friendlyConnection());
        QVERIFY(child<QWidget>(*page, QStringLiteral("printers-error"))->isVisible());
        QCOMPARE(child<QWidget>(*page, QStringLiteral("printers-error-text"))->property("text").toString(),
                 friendlyConnection());
        QVERIFY(rowOf(*page, node)->isVisible());
        QVERIFY(rowOf(*page, queue)->isVisible());
        QCOMPARE(rowButton(*page, queue)->text(), QStringLiteral("ربط واعتماد"));
        shoot(page.get(), QStringLiteral("printers-bluetooth-failed-1080"));
        page->resize(1440, 900);
        QCoreApplication::processEvents();
        shoot(page.get(), QStringLiteral("printers-bluetooth-failed-1440"));

        // Rescanning fails Bluetooth again and keeps both printers.
        QSignalSpy scanned(page.get(), &PrinterConnectionsPage::scanFinished);
        // The retry button in the error card starts a whole new scan, which is why the Bluetooth
        // count goes from 1 to 2 while the list stays at two printers.
        child<QPushButton>(*page, QStringLiteral("printers-error-retry"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(scanned.count(), 1, 5000);
        QCOMPARE(bluetoothPart->scans, 2);
        QCOMPARE(page->devices().size(), 2);
        QCOMPARE(page->errorText(), friendlyConnection());
        QVERIFY(rowOf(*page, queue)->isVisible());

        // The queue is linked and becomes the default printer.
        QVERIFY(finishes(*page, [&] { rowButton(*page, queue)->click(); }));
        QCOMPARE(snackText(page.get()), QStringLiteral("تم ربط XP-58-raw واعتمادها كطابعة افتراضية."));
        // The same result as for a directly attached printer: direct printing on and the queue
        // stored as the default.
        const KorviPrintSettings stored = repository().loadNow();
        QVERIFY(stored.directPrintEnabled());
        QCOMPARE(stored.defaultPrinter()->fingerprint(), fingerprintOf(queue));
        QCOMPARE(child<QWidget>(*page, QStringLiteral("printers-default-line"))->property("text").toString(),
                 QStringLiteral("XP-58-raw • USB"));
        QCOMPARE(rowButton(*page, queue)->text(), QStringLiteral("افتراضية"));
        QVERIFY(rowOf(*page, node)->isVisible());

        // The test page reaches the queue as a raster, and only the queue.
        QVERIFY(finishes(*page,
                         [&] { child<QPushButton>(*page, QStringLiteral("printers-test-print"))->click(); }));
        QCOMPARE(snackText(page.get()), QStringLiteral("تم إرسال نموذج الاختبار للطابعة."));
        QVERIFY(!queuePart->sends.isEmpty());
        // The address tells which queue was printed to; it is the one that was linked.
        QCOMPARE(queuePart->sends.first().printer.address, queue.address);
        // Looks through all sends together, since the image need not be in a particular one.
        QVERIFY(queuePart->allBytes().contains(QByteArray("\x1d\x76\x30", 3)));
        QVERIFY(nodePart->sends.isEmpty());
        QVERIFY(bluetoothPart->sends.isEmpty());
        shoot(page.get(), QStringLiteral("printers-bluetooth-failed-linked-1440"));
    }

    void withoutPrintersTheEmptyCardRescans()
    {
        m_bridge->printersToReport = {};
        auto page = openPage();
        // With no printer and no failure the page shows this card in place of a list.
        auto *empty = child<QWidget>(*page, QStringLiteral("printers-empty"));
        QVERIFY(empty->isVisible());
        shoot(page.get(), QStringLiteral("printers-empty-1080"));
        page->resize(1440, 900);
        QCoreApplication::processEvents();
        shoot(page.get(), QStringLiteral("printers-empty-1440"));
        // Taken after the opening scan, so the check below counts just the scan started by the
        // card.
        const int scansBefore = m_bridge->scans;
        // Changed between the scans, as if the printer had been switched on meanwhile.
        m_bridge->printersToReport = {blePrinter()};
        QSignalSpy scanned(page.get(), &PrinterConnectionsPage::scanFinished);
        // Searched inside the card, because "action" is a general name that could also occur
        // elsewhere on the page.
        auto *button = empty->findChild<QPushButton *>(QStringLiteral("action"));
        QCOMPARE(button->text(), QStringLiteral("فحص جديد"));
        button->click();
        QTRY_COMPARE_WITH_TIMEOUT(scanned.count(), 1, 5000);
        QCOMPARE(m_bridge->scans, scansBefore + 1);
        QVERIFY(rowOf(*page, blePrinter())->isVisible());
    }

    // The settings page's printers row opens the page of its own; coming
    // back, the settings page takes over what was linked there.
    void openedFromTheSettingsPage()
    {
        // Captured by value in the lambda below, so the opener has its own repository for as long
        // as the services live. It works on the same store as the settings page.
        KorviPrintSettingsRepository settingsRepository = repository();
        PrintSettingsPage::Services services;
        services.openPrinterConnections = [settingsRepository](QWidget *opener) {
            return PrinterConnectionsPage::openAsPage(opener, settingsRepository);
        };
        PrintSettingsPage settings(repository(), std::move(services), true);
        settings.resize(1080, 680);
        settings.show();
        // As the page may have loaded while it was shown, the signal is awaited only if loading is
        // still going on.
        if (settings.isLoading()) {
            QSignalSpy loaded(&settings, &PrintSettingsPage::loaded);
            QVERIFY(loaded.wait(5000));
        }
        child<QPushButton>(settings, QStringLiteral("print-paper-2"))->click(); // unsaved 80 mm
        QSignalSpy returned(&settings, &PrintSettingsPage::printersReturned);
        child<QPushButton>(settings, QStringLiteral("print-printers-row"))->click();

        QDialog *dialog = nullptr;
        // The pointer is assigned anew on each try, and && keeps isVisible() from being called
        // while it is still null.
        QTRY_VERIFY((dialog = settings.findChild<QDialog *>(QStringLiteral("printer-connections-dialog"))) !=
                        nullptr &&
                    dialog->isVisible());
        // The dialog covers the settings page completely, so it looks like a page that was pushed
        // over it.
        QCOMPARE(dialog->size(), settings.size());
        auto *page = child<PrinterConnectionsPage>(*dialog, QStringLiteral("printer-connections-page"));
        QTRY_COMPARE_WITH_TIMEOUT(page->devices().size(), 2, 5000);
        auto *scan = child<QPushButton>(*page, QStringLiteral("printers-scan"));
        // This tooltip appears once the opening scan is over. The checks below depend on the same
        // button meaning "scan again" and not "stop".
        QTRY_COMPARE_WITH_TIMEOUT(scan->toolTip(), QStringLiteral("إعادة الفحص"), 5000);
        QVERIFY(finishes(*page, [&] { rowButton(*page, usbPrinter())->click(); }));
        shoot(dialog, QStringLiteral("printers-own-page-1080"));
        dialog->resize(1440, 900);
        QCoreApplication::processEvents();
        shoot(dialog, QStringLiteral("printers-own-page-1440"));

        // The title bar's button stops a discovery that is starting.
        m_bridge->holdScans = true;
        // The button starts a scan now and, while that one runs, stops it on the next click; its
        // tooltip follows the state.
        scan->click();
        QVERIFY(page->isScanning());
        QCOMPARE(scan->toolTip(), QStringLiteral("إيقاف الفحص"));
        // Taken just before the stop, so stops made earlier do not count.
        const int stops = m_bridge->stopScans;
        scan->click();
        QCOMPARE(m_bridge->stopScans, stops + 1);
        // The page leaves the scanning state with the click itself, although the bridge still
        // holds the scan.
        QVERIFY(!page->isScanning());
        m_bridge->releaseScans();

        // Going back closes the dialog and ends the task the settings page was waiting for, which
        // then announces printersReturned.
        child<QPushButton>(*page, QStringLiteral("korvi-pushed-back"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(returned.count(), 1, 5000);
        QVERIFY(child<QPushButton>(settings, QStringLiteral("print-printers-row"))
                    ->accessibleName()
                    .startsWith(QStringLiteral("XP-80C\nUSB • طابعة افتراضية")));
        QVERIFY(child<QCheckBox>(settings, QStringLiteral("print-direct"))->isChecked());
        // The linked printer's roll and the unsaved choice are both 80 mm, so the third paper
        // button stays checked.
        QVERIFY(child<QPushButton>(settings, QStringLiteral("print-paper-2"))->isChecked());
        QCOMPARE(settings.editedSettings().paperSize(), KorviPaperSize::thermal80);
    }

    // The printers page and the settings page, both left open, each store
    // only what was changed on it, and each shows the stored settings when
    // it comes back into view.
    void theTwoPagesKeepEachOthersSaves()
    {
        // Both pages start from the same settings: the USB printer as default, direct printing on,
        // 80 mm paper.
        storeDefault(usbPrinter(), true);
        auto printers = openPage();
        // Opened without services, so this page cannot open the printers page itself. The two
        // pages meet only in the store.
        PrintSettingsPage settings(repository(), {}, true);
        settings.resize(1080, 680);
        settings.show();
        QTRY_VERIFY_WITH_TIMEOUT(!settings.isLoading(), 5000);
        QVERIFY(child<QCheckBox>(settings, QStringLiteral("print-direct"))->isChecked());
        // The settings page's counterpart of finishes(): the spy comes before the click, and a
        // save that ended at once is recognised by its count.
        const auto save = [&settings] {
            QSignalSpy saved(&settings, &PrintSettingsPage::saveFinished);
            child<QPushButton>(settings, QStringLiteral("print-save"))->click();
            return saved.count() > 0 || saved.wait(5000);
        };

        // A4 saved on the settings page...
        child<QPushButton>(settings, QStringLiteral("print-paper-0"))->click();
        QVERIFY(save());
        QCOMPARE(repository().loadNow().paperSize(), KorviPaperSize::a4);
        // The printer row says why receipts no longer reach the printer.
        QVERIFY(child<QPushButton>(settings, QStringLiteral("print-printers-row"))
                    ->accessibleName()
                    .contains(QStringLiteral("لا تُستخدم لورق A4")));
        auto *row = child<QPushButton>(settings, QStringLiteral("print-printers-row"));
        // The printer row may lie outside the visible part; the margin of 160 pixels leaves some
        // of its surroundings in the picture.
        settings.findChild<QScrollArea *>()->ensureWidgetVisible(row, 0, 160);
        shoot(&settings, QStringLiteral("print-settings-a4-printer-1080"));
        settings.resize(1440, 900);
        // Repeated after the resize, since a new window size moves the rows.
        settings.findChild<QScrollArea *>()->ensureWidgetVisible(row, 0, 160);
        shoot(&settings, QStringLiteral("print-settings-a4-printer-1440"));

        // ...stays A4 when the printers page, opened before, cancels the
        // default.
        QVERIFY(finishes(*printers, [&] {
            child<QPushButton>(*printers, QStringLiteral("printers-clear-default"))->click();
        }));
        // The printers page read its settings while the paper was still 80 mm. Writing back its
        // whole copy would undo the A4, so it has to change only the printer and direct printing
        // in what is stored now.
        KorviPrintSettings stored = repository().loadNow();
        QCOMPARE(stored.paperSize(), KorviPaperSize::a4);
        QVERIFY(!stored.defaultPrinter());
        QVERIFY(!stored.directPrintEnabled());

        // A later save of the settings page, which still shows the printer,
        // changes its footer only: the cancelled printer stays cancelled.
        auto *footer = child<QPlainTextEdit>(settings, QStringLiteral("print-footer"));
        footer->setPlainText(QStringLiteral("دمتم بصحة"));
        QVERIFY(save());
        stored = repository().loadNow();
        QCOMPARE(stored.footer(), QStringLiteral("دمتم بصحة"));
        // The same rule the other way round: the settings page still had the printer on the
        // screen, and saving a footer must not bring it back.
        QVERIFY(!stored.defaultPrinter());
        QVERIFY(!stored.directPrintEnabled());
        QCOMPARE(stored.paperSize(), KorviPaperSize::a4);
        // After its save the page shows what is stored, so the direct printing box is no longer
        // checked.
        QVERIFY(!child<QCheckBox>(settings, QStringLiteral("print-direct"))->isChecked());

        // Linked again on the printers page while the settings page is out
        // of view: back in view, it shows the printer, and its own unsaved
        // edit stays.
        settings.hide();
        // Left unsaved, to see that refreshing the page does not overwrite an edit.
        footer->setPlainText(QStringLiteral("مع السلامة"));
        QVERIFY(finishes(*printers, [&] { rowButton(*printers, usbPrinter())->click(); }));
        // Being shown again is what makes the page read the store; the checks that follow do not
        // wait for anything.
        settings.show();
        QVERIFY(child<QCheckBox>(settings, QStringLiteral("print-direct"))->isChecked());
        QVERIFY(child<QPushButton>(settings, QStringLiteral("print-printers-row"))
                    ->accessibleName()
                    .startsWith(QStringLiteral("XP-80C\nUSB • طابعة افتراضية")));
        QCOMPARE(footer->toPlainText(), QStringLiteral("مع السلامة"));
        // The paper was A4 before the page was hidden. The link stored the printer's 80 mm roll,
        // and the page took that over together with the printer.
        QCOMPARE(settings.editedSettings().paperSize(), KorviPaperSize::thermal80);

        // And the printers page shows a default cancelled elsewhere once it
        // is back in view.
        printers->hide();
        // Written straight to the store, past both pages, as any other part of the program might
        // do it.
        repository().saveNow(
            repository().loadNow().copyWith({.directPrintEnabled = false, .clearDefaultPrinter = true}));
        printers->show();
        QVERIFY(!child<QPushButton>(*printers, QStringLiteral("printers-test-print"))->isVisible());
        // The default was cancelled only in the settings. The service still has the printer
        // linked, so the button offers to unlink it.
        QCOMPARE(rowButton(*printers, usbPrinter())->text(), QStringLiteral("فصل"));
    }

    // Two sessions: one holds the print right, the other a different right, so that it is the
    // missing right and not an empty list that closes the pages.
    void shellModulesNeedThePrintRight_data()
    {
        QTest::addColumn<QStringList>("permissions");
        QTest::addColumn<bool>("opens");
        QTest::newRow("documents.print") << QStringList{QStringLiteral("documents.print")} << true;
        QTest::newRow("without it") << QStringList{QStringLiteral("pharmacy.manage")} << false;
    }

    // The program's own pages, as the shell builds them.
    void shellModulesNeedThePrintRight()
    {
        QFETCH(QStringList, permissions);
        QFETCH(bool, opens);
        using namespace korvi::test::shell;
        // Builds a whole shell for a member of staff with the permissions of this row.
        Desk desk(
            session(QStringLiteral("زينب علي حسن"), {QStringLiteral("pharmacy_staff")}, permissions, true));
        // Registers the program's own pages before a module is opened, so the shell builds the
        // real ones.
        KorviModulePages::registerAll(desk.pages);
        QVERIFY(desk.shell->isReady());

        desk.workspace->open(QStringLiteral("printing"));
        QWidget *printing = desk.shell->pageOf(QStringLiteral("printing"));
        QVERIFY(printing != nullptr);
        desk.workspace->open(QStringLiteral("printers"));
        QWidget *printers = desk.shell->pageOf(QStringLiteral("printers"));
        QVERIFY(printers != nullptr);
        // The shell still gives a page for each module, but it is the one that denies access. The
        // rest of the test needs the real pages and ends here.
        if (!opens) {
            QVERIFY(qobject_cast<KorviAccessDeniedPage *>(printing) != nullptr);
            QVERIFY(qobject_cast<KorviAccessDeniedPage *>(printers) != nullptr);
            return;
        }
        auto *settings = qobject_cast<PrintSettingsPage *>(printing);
        QVERIFY(settings != nullptr);
        // Inside the shell the settings page is the embedded one, which has no reset button.
        QVERIFY(settings->findChild<QWidget *>(QStringLiteral("print-settings-reset")) == nullptr);
        QTRY_VERIFY(!settings->isLoading());
        // The printers row leads to the printers page in the real program.
        QVERIFY(child<QPushButton>(*settings, QStringLiteral("print-printers-row"))->isEnabled());
        auto *connections = qobject_cast<PrinterConnectionsPage *>(printers);
        QVERIFY(connections != nullptr);
        // The scan button belongs to the title bar of the page opened on its own; inside the shell
        // there is none.
        QVERIFY(connections->findChild<QWidget *>(QStringLiteral("printers-scan")) == nullptr);
        // These are the two printers from init(): the page built by the shell uses the shared
        // service too.
        QTRY_COMPARE_WITH_TIMEOUT(connections->devices().size(), 2, 5000);
    }
};

// Creates the QApplication before the test object, which qApp in initTestCase() relies on.
QTEST_MAIN(PrinterConnectionsPageTest)
#include "tst_printer_connections_page.moc"
