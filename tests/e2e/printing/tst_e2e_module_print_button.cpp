/*
 * Drives the module print button end to end against a demo devserver. A test places a button in a
 * fresh window, runs its press to completion, then checks the sheet, the snack bar, the server's
 * journal or the output fakes. Since the sheet opens and closes within the press, a timer-driven
 * answerer made beforehand has to act on it. The server, the runtime and the preferences live for
 * the whole run, while init() resets the state that tests leave in them. Routes and preferences
 * are installed as process-wide pointers, so whoever swaps one has to put it back.
 */
#include "app/screens/printing/korvi_module_print_button.h"
#include "app/screens/printing/korvi_module_print_sheet.h"
#include "app/screens/printing/print_settings_page.h"
#include "app/services/korvi_pdf_print_route.h"
#include "app/services/korvi_print_service.h"
#include "app/services/korvi_print_settings_repository.h"
#include "app/services/thermal/korvi_esc_pos_printer_service.h"
#include "app/ui/korvi_auth_scope.h"
#include "app/ui/korvi_module_print_route.h"
#include "app/ui/korvi_module_share_route.h"
#include "app/ui/korvi_system_pdf_share_route.h"
#include "app/widgets/korvi_snack_bar.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_documents/pdf_output.h"
#include "platform/memory_preferences_store.h"
#include "tests/e2e/printing/module_print_fixture.h"
#include "tests/support/fake_document_output.h"
#include "tests/support/fake_print_routes.h"
#include "tests/support/fake_thermal_bridge.h"
#include "tests/support/pdf_probe.h"
#include "tests/support/screenshot.h"

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

using korvi::offline::OfflineRuntime;
using korvi::test::DevServer;
using korvi::test::outcomeOf;
using Module = KorviPrintModule;

namespace {

// Without a pharmacy the session still carries its permissions but no organization, which
// separates a missing right from a missing pharmacy. The organization's id 1 equals
// ModulePrintDevice::pharmacyId, the scope the runtime is opened with.
AuthSession sessionWith(const QStringList &permissions, bool withPharmacy = true)
{
    AuthSession::Fields fields;
    fields.token = QStringLiteral("test-token");
    fields.userId = 1;
    fields.name = QStringLiteral("أحمد كريم");
    fields.status = QStringLiteral("active");
    fields.permissions = permissions;
    fields.permissionsAuthoritative = true;
    if (withPharmacy) {
        fields.organizations = {QJsonObject{{QStringLiteral("type"), QStringLiteral("pharmacy")},
                                            {QStringLiteral("status"), QStringLiteral("approved")},
                                            {QStringLiteral("id"), 1},
                                            {QStringLiteral("name"), QStringLiteral("صيدلية الشفاء")}}};
    }
    return AuthSession(fields);
}

const QStringList printing{QStringLiteral("documents.print")};

// Answers the next print sheet that opens with `answer`, once.
class SheetAnswerer final : public QObject
{
public:
    // Polling starts on construction, so create the answerer before press(): the test's own code
    // does not run again until the press has finished. Locals captured by reference in `answer`
    // must outlive this object.
    explicit SheetAnswerer(std::function<void(KorviModulePrintSheet *)> answer)
        : m_answer(std::move(answer))
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { look(); });
        m_timer.start();
    }
    // Counts sheets, not timer ticks, so 0 after a press means that no sheet was seen.
    int opened = 0;
    // The paper selected when the sheet was first seen, taken before the answer runs, so paper
    // clicks made by the answer do not alter it.
    std::optional<KorviPaperSize> openedOn;

private:
    void look()
    {
        // Tests hold no pointer to the sheet, which the press creates, so it is looked up among
        // the application's top-level windows.
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *sheet = qobject_cast<KorviModulePrintSheet *>(widget);
            if (!sheet || !sheet->isVisible() || sheet->property("answered").toBool())
                continue;
            // Marked before the answer runs, because an answer may spin the event loop (a nested
            // press does) and let the timer fire again on the same sheet. The mark sits on the
            // sheet, so a later sheet starts unanswered.
            sheet->setProperty("answered", true);
            ++opened;
            openedOn = sheet->paper();
            m_answer(sheet);
        }
    }
    std::function<void(KorviModulePrintSheet *)> m_answer;
    QTimer m_timer;
};

} // namespace

// The module print button on a screen over the local backend: its right,
// its sheet and its four actions, with the print routes and the save dialog
// as fakes.
class TestE2eModulePrintButton final : public QObject
{
    Q_OBJECT

private:
    korvi::test::ModulePrintDevice m_device;
    korvi::platform::MemoryPreferencesStore m_preferences;
    // The print route for most of the run: it records each call in `calls` and lets a test see
    // that nothing was printed.
    korvi::test::FakePdfPrintRoute m_pdf;
    // Sits underneath the real PDF services in the tests that use them: `prints` collects the
    // laid-out pages and `saveAnswer` is the path a shared file gets written to.
    korvi::test::FakeDocumentOutput m_output;
    const KorviPrinterDescriptor m_printer{QStringLiteral("XP-80"), KorviPrinterTransport::usb,
                                           QStringLiteral("/dev/usb/lp0")};
    std::unique_ptr<QWidget> m_window;
    // Replaced by each init(). Calling setSession() on it changes the rights while buttons are
    // already on screen.
    KorviAuthScope *m_scope = nullptr;

    // Saves under the runtime's active scope key, so the device must have started first. The
    // button reads the same store through usePreferences(), and does so at each press: the direct
    // button test saves new settings between two presses of one button.
    void storeSettings(const KorviPrintSettings &settings)
    {
        KorviPrintSettingsRepository(m_preferences, OfflineRuntime::instance().activeScopeKey())
            .saveNow(settings);
    }

    // Meets every condition for direct printing at once: a roll paper, the option enabled and a
    // default printer. Tests take one away to see the direct button go.
    KorviPrintSettings directSettings() const
    {
        KorviPrintSettings::Fields fields;
        fields.paperSize = KorviPaperSize::thermal80;
        fields.directPrintEnabled = true;
        fields.defaultPrinter = m_printer;
        return KorviPrintSettings(fields);
    }

    // The layout reparents the button to the window, which then owns it, so the returned pointer
    // is good until cleanup(). The explicit show() is needed because the window is already on
    // screen when the button joins it.
    KorviModulePrintButton *place(Module module, bool compact = true,
                                  KorviModulePrintButton::Arguments arguments = {})
    {
        auto *button = new KorviModulePrintButton(module, compact, std::move(arguments));
        m_window->layout()->addWidget(button);
        button->show();
        return button;
    }

    // Gives an empty string when no bar is up, so isEmpty() reads as "no message was shown".
    QString snackText() const
    {
        KorviSnackBar *bar = KorviSnackBar::current(m_window.get());
        return bar ? bar->text() : QString();
    }

    static void dismiss(KorviModulePrintSheet *sheet) { QTest::keyClick(sheet, Qt::Key_Escape); }

private Q_SLOTS:
    // The device comes before the rest because later steps need its scope. If a check fails here,
    // Qt Test skips the tests but still runs cleanupTestCase(), where stop() copes with a runtime
    // that was never installed.
    void initTestCase()
    {
        QVERIFY(korvi::design::KorviTheme::install(*qApp));
        QString error;
        QVERIFY2(m_device.start(error), qPrintable(error));
        korvi::ui::setModulePdfPrintRoute(&m_pdf);
        KorviModulePrintButton::usePreferences(&m_preferences);
    }

    void init()
    {
        // Faults and journal live in the server and outlast a test. A leftover 500 on the
        // statement would break later statement tests, and old journal entries would spoil the
        // apiPaths() checks.
        QVERIFY(m_device.server->clearFaults());
        QVERIFY(m_device.server->clearJournal());
        KorviEscPosPrinterService::installShared(std::make_unique<korvi::test::FakeThermalBridge>(),
                                                 m_device.scheduler);
        m_pdf.calls.clear();
        m_pdf.failure = nullptr;
        m_output.prints.clear();
        m_output.proposedFileNames.clear();
        m_output.saveAnswer.reset();
        m_output.printAnswer = true;
        // The preferences store is shared by the whole run, so the defaults are written back over
        // whatever the previous test saved.
        storeSettings(KorviPrintSettings());
        m_window = std::make_unique<QWidget>();
        m_window->setLayoutDirection(Qt::RightToLeft);
        m_window->resize(1080, 680);
        // A layout constructed with a widget installs itself on it; place() relies on finding it
        // through m_window->layout().
        new QVBoxLayout(m_window.get());
        // Installed before any button is placed, since a button decides whether to show from the
        // session it finds.
        m_scope = KorviAuthScope::install(m_window.get(), sessionWith(printing));
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    // Deletes the window together with the buttons placed in it, while the server and runtime stay
    // up for the next test.
    void cleanup() { m_window.reset(); }

    // The installed pointers refer to members of this object, so they are cleared while it still
    // exists. The runtime goes last, and stop() first waits up to 20 seconds for a running sync to
    // end.
    void cleanupTestCase()
    {
        korvi::ui::setModulePdfPrintRoute(nullptr);
        korvi::ui::setModuleShareRoute(nullptr);
        KorviModulePrintButton::usePreferences(nullptr);
        m_device.stop();
    }

    // The right is checked at two moments: when a button is placed, which decides whether it
    // shows, and again at the press, which catches a right withdrawn since.
    void theRightDecidesWhetherItShows()
    {
        KorviModulePrintButton *icon = place(Module::orders, true);
        KorviModulePrintButton *labelled = place(Module::statement, false);
        QVERIFY(icon->control()->isVisible());
        QCOMPARE(icon->control()->toolTip(), QStringLiteral("طباعة كشف الطلبات"));
        QCOMPARE(labelled->control()->text(), QStringLiteral("طباعة كشف الحساب"));
        korvi::test::saveScreenshot(icon, QStringLiteral("module_print_button_icon"));
        korvi::test::saveScreenshot(labelled, QStringLiteral("module_print_button_labelled"));

        // A button placed under a session without the right is an empty box.
        m_scope->setSession(sessionWith({QStringLiteral("pharmacy.sales")}));
        KorviModulePrintButton *hidden = place(Module::orders, true);
        QVERIFY(!hidden->control()->isVisible());
        QVERIFY(hidden->sizeHint().isEmpty());

        // The right withdrawn while a button is shown: the press is refused.
        SheetAnswerer answerer(dismiss);
        // The value only tells that the press ran to its end, not that anything was printed: a
        // refusal counts as a completed press too.
        QVERIFY(outcomeOf(icon->press()).value);
        QCOMPARE(snackText(), QStringLiteral("لا يملك حسابك صلاحية طباعة المستندات."));
        QCOMPARE(answerer.opened, 0);
        QVERIFY(m_device.apiPaths().isEmpty());
    }

    // Run under the default settings from init(), so the expected paper follows from the document:
    // the statement goes on the 80 mm roll, the other three on A4.
    void theSheetOpensOnThePaperOfTheDocument_data()
    {
        QTest::addColumn<Module>("module");
        QTest::addColumn<KorviPaperSize>("paper");
        QTest::newRow("statement") << Module::statement << KorviPaperSize::thermal80;
        QTest::newRow("orders") << Module::orders << KorviPaperSize::a4;
        QTest::newRow("warehouses") << Module::warehouses << KorviPaperSize::a4;
        QTest::newRow("policies") << Module::policies << KorviPaperSize::a4;
    }

    void theSheetOpensOnThePaperOfTheDocument()
    {
        QFETCH(Module, module);
        QFETCH(KorviPaperSize, paper);
        KorviModulePrintButton *button = place(module);
        SheetAnswerer answerer(dismiss);
        QVERIFY(outcomeOf(button->press()).value);
        QCOMPARE(answerer.opened, 1);
        QCOMPARE(answerer.openedOn, std::optional<KorviPaperSize>(paper));
        // Dismissed: nothing printed, the button free again.
        QVERIFY(m_pdf.calls.isEmpty());
        QVERIFY(!button->isBusy());
        QVERIFY(button->control()->isEnabled());
        QVERIFY(snackText().isEmpty());
    }

    // Only the order is passed in; the other arguments keep their defaults, and an order holding
    // nothing but its number is enough to reach the sheet.
    void anOrderDetailOpensOnTheRoll()
    {
        KorviModulePrintButton *button =
            place(Module::orderDetail, true,
                  {.order = QJsonObject{{QStringLiteral("order_number"), QStringLiteral("PO-1")}}});
        SheetAnswerer answerer(dismiss);
        QVERIFY(outcomeOf(button->press()).value);
        QCOMPARE(answerer.openedOn, std::optional<KorviPaperSize>(KorviPaperSize::thermal80));
    }

    // Follows one sheet through its papers: it opens on 80 mm with the direct button visible, and
    // a click on A4 hides the button. A second press then repeats the 80 mm case with no printer
    // stored.
    void theDirectButtonNeedsARollAndAPrinter()
    {
        storeSettings(directSettings());
        KorviModulePrintButton *button = place(Module::statement);
        // Both flags start at the opposite of what is expected, so the test fails if the answer
        // never runs.
        bool onRoll = false;
        bool onA4 = true;
        QString directText;
        {
            // Results are stored here and compared after the press, because a failing QVERIFY
            // inside a lambda leaves only the lambda. The enclosing block ends this answerer
            // before the second one exists; otherwise both would compete for the next sheet.
            SheetAnswerer answerer([&](KorviModulePrintSheet *sheet) {
                onRoll = sheet->directButton()->isVisible();
                directText = sheet->directButton()->text();
                korvi::test::saveScreenshot(sheet, QStringLiteral("module_print_sheet_80mm"));
                QTest::mouseClick(sheet->paperButton(KorviPaperSize::a4), Qt::LeftButton);
                onA4 = sheet->directButton()->isVisible();
                QTest::mouseClick(sheet->paperButton(KorviPaperSize::thermal58), Qt::LeftButton);
                dismiss(sheet);
            });
            QVERIFY(outcomeOf(button->press()).value);
        }
        QVERIFY(onRoll);
        QVERIFY(!onA4);
        QCOMPARE(directText, QStringLiteral("طباعة مباشرة على XP-80"));

        // Without a default printer there is nothing to print on directly.
        storeSettings(directSettings().copyWith({.clearDefaultPrinter = true}));
        bool without = true;
        SheetAnswerer second([&](KorviModulePrintSheet *sheet) {
            without = sheet->directButton()->isVisible();
            dismiss(sheet);
        });
        QVERIFY(outcomeOf(button->press()).value);
        QVERIFY(!without);
    }

    void aServerErrorNamesTheDocument()
    {
        QVERIFY(m_device.server->armFault(
            DevServer::fault(QStringLiteral("GET"), QStringLiteral("/api/v1/finance/pharmacy/statement"),
                             QStringLiteral("status"), {{QStringLiteral("status"), 500}})));
        KorviModulePrintButton *button = place(Module::statement, false);
        SheetAnswerer answerer(dismiss);
        QVERIFY(outcomeOf(button->press()).value);
        // No sheet at all: the document is read before the sheet opens, so a failed read ends the
        // press early with a message.
        QCOMPARE(answerer.opened, 0);
        QCOMPARE(snackText(),
                 QStringLiteral("تعذر تجهيز كشف الحساب. أعد المحاولة وتحقق من البيانات وإعدادات PDF."));
        QVERIFY(button->control()->isEnabled());
        QVERIFY(!button->isBusy());
    }

    // The account may print, but neither its session nor the button's arguments name a pharmacy.
    // The refusal comes before the team is requested.
    void aTeamWithoutAPharmacyIsRefused()
    {
        m_scope->setSession(sessionWith(printing, false));
        KorviModulePrintButton *button = place(Module::team);
        SheetAnswerer answerer(dismiss);
        QVERIFY(outcomeOf(button->press()).value);
        QCOMPARE(snackText(), QStringLiteral("تعذر تحديد الصيدلية لطباعة الفريق."));
        QVERIFY(!m_device.apiPaths().contains(QStringLiteral("/team")));
    }

    // Unlike the statement's own data, the pharmacy profile is optional: when its read fails the
    // document prints anyway, with no message.
    void aFailedProfileReadStillPrints()
    {
        QVERIFY(m_device.server->armFault(
            DevServer::fault(QStringLiteral("GET"), QStringLiteral("/api/v1/pharmacy/management/profile"),
                             QStringLiteral("status"), {{QStringLiteral("status"), 500}})));
        KorviModulePrintButton *button = place(Module::orders);
        SheetAnswerer answerer(
            [](KorviModulePrintSheet *sheet) { QTest::mouseClick(sheet->printButton(), Qt::LeftButton); });
        QVERIFY(outcomeOf(button->press()).value);
        QCOMPARE(m_pdf.calls.size(), 1);
        QCOMPARE(m_pdf.calls[0].document.title, QStringLiteral("كشف الطلبات"));
        QCOMPARE(m_pdf.calls[0].paper, KorviPaperSize::a4);
        // Proves that the profile was really requested. Without this, the test would also pass if
        // the read, and so the fault, never happened.
        QVERIFY(m_device.apiPaths().contains(QStringLiteral("/pharmacy/management/profile")));
        QVERIFY(snackText().isEmpty());
    }

    // Uses the real PDF service over the fake output, so actual pages can be measured and read
    // back. PDF sizes are in points, 72 to the inch: 80 mm / 25.4 * 72 gives 226.77.
    void theStatementPrintsItsBalancesOnTheRoll()
    {
        KorviPdfPrintService pdf(m_output);
        korvi::ui::setModulePdfPrintRoute(&pdf);
        KorviModulePrintButton *button = place(Module::statement, false);
        SheetAnswerer answerer(
            [](KorviModulePrintSheet *sheet) { QTest::mouseClick(sheet->printButton(), Qt::LeftButton); });
        // The result is kept and the route restored before any check, because a failing QVERIFY
        // returns at once and would leave the route pointing at the destroyed local `pdf`.
        const bool pressed = outcomeOf(button->press()).value;
        korvi::ui::setModulePdfPrintRoute(&m_pdf);
        QVERIFY(pressed);
        QVERIFY2(snackText().isEmpty(), qPrintable(snackText()));
        QCOMPARE(m_output.prints.size(), 1);
        const QByteArray file = korvi::documents::writePdf(*m_output.prints[0].pages, {});
        korvi::test::savePdfPages(file, QStringLiteral("module_print_statement_80mm"));
        // The roll's page is 80 mm wide.
        QVERIFY(qAbs(m_output.prints[0].pages->pageSize().width() - 226.77) < 1);

        // Every running balance of the server's statement is on the paper.
        const KorviModulePrintService service;
        // Builds the same document a second time, straight from the service, to get the expected
        // balances without going through the layout.
        const auto built = outcomeOf(service.build(Module::statement));
        QVERIFY(built.value);
        // Text extracted from a PDF can be broken up by spaces and line ends, so all whitespace is
        // dropped before searching.
        const QString text = korvi::test::pdfText(file).remove(QRegularExpression(QStringLiteral("\\s")));
        // With no rows the loop below would check nothing and still pass.
        QVERIFY(!built.value->sections[1].rows.isEmpty());
        for (const QStringList &row : built.value->sections[1].rows) {
            // Keeps what stands before the first space of the sixth column: a cell "1,500 X" is
            // searched for as "1,500".
            const QString balance = row.value(5).section(u' ', 0, 0);
            QVERIFY2(text.contains(balance), qPrintable(balance));
        }
    }

    void sharingProposesTheTitleAsFileName()
    {
        QTemporaryDir dir;
        KorviPdfShareService share(m_output);
        korvi::ui::setModuleShareRoute(&share);
        // The chosen name differs from the proposed one, so the checks on the proposal and on the
        // written file do not depend on each other.
        m_output.saveAnswer = dir.filePath(QStringLiteral("team.pdf"));
        // The pharmacy is given in the arguments here, which is what the refused team press lacks.
        KorviModulePrintButton *button =
            place(Module::team, true, {.pharmacyId = 1, .pharmacyName = QStringLiteral("صيدلية الشفاء")});
        SheetAnswerer answerer(
            [](KorviModulePrintSheet *sheet) { QTest::mouseClick(sheet->shareButton(), Qt::LeftButton); });
        QVERIFY(outcomeOf(button->press()).value);
        korvi::ui::setModuleShareRoute(nullptr);
        QCOMPARE(m_output.proposedFileNames,
                 QStringList{KorviPrintService::_safeFileName(QStringLiteral("فريق الصيدلية")) +
                             QStringLiteral(".pdf")});
        QFile file(dir.filePath(QStringLiteral("team.pdf")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Every PDF file begins with this marker, so real document bytes reached the chosen path.
        QVERIFY(file.readAll().startsWith("%PDF-"));
        QVERIFY(m_pdf.calls.isEmpty());
    }

    void aSecondPressWhileBusyIsIgnored()
    {
        KorviModulePrintButton *button = place(Module::orders);
        int sheets = 0;
        SheetAnswerer answerer([&](KorviModulePrintSheet *sheet) {
            ++sheets;
            // The sheet is open: the button is busy and ignores presses.
            QVERIFY(button->isBusy());
            QVERIFY(!button->control()->isEnabled());
            // This press runs inside the first one, which is still waiting for its sheet. It must
            // finish at once; a second sheet would be answered too and raise `sheets` to 2.
            QVERIFY(outcomeOf(button->press()).value);
            dismiss(sheet);
        });
        QVERIFY(outcomeOf(button->press()).value);
        QCOMPARE(sheets, 1);
        QVERIFY(!button->isBusy());
    }

    void theSettingsActionOpensThePrintSettings()
    {
        KorviModulePrintButton *button = place(Module::orders);
        bool shown = false;
        SheetAnswerer answerer(
            [](KorviModulePrintSheet *sheet) { QTest::mouseClick(sheet->settingsButton(), Qt::LeftButton); });
        // The settings page opens within the press as well, so a second timer has to find and
        // close it. It must be running before the press starts.
        QTimer closer;
        closer.setInterval(20);
        connect(&closer, &QTimer::timeout, this, [&shown] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                // The page may sit inside another window, so each visible top-level window is
                // searched for it and the window itself is closed.
                if (widget->isVisible() && widget->findChild<PrintSettingsPage *>() != nullptr) {
                    shown = true;
                    widget->close();
                }
            }
        });
        closer.start();
        QVERIFY(outcomeOf(button->press()).value);
        QVERIFY(shown);
        QVERIFY(m_pdf.calls.isEmpty());
        QVERIFY(!button->isBusy());
    }
};

// Supplies main() with a QApplication, which widgets require. The .moc include that follows is
// needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestE2eModulePrintButton)
#include "tst_e2e_module_print_button.moc"
