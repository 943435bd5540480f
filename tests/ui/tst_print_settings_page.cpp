// The print settings page over an in-memory preferences store, a profile
// answered by the test and the PDF route replaced by a recording fake.
#include "app/screens/printing/print_settings_page.h"
#include "app/services/korvi_print_exception.h"
#include "app/ui/korvi_module_print_route.h"
#include "app/widgets/korvi_snack_bar.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "platform/memory_preferences_store.h"
#include "tests/support/fake_print_routes.h"
#include "tests/support/screenshot.h"
#include "tests/support/wheel.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>

#include <memory>

namespace {

// Each repository() call and each page in these tests uses this one scope. A page opened later, or
// a repository made for a check, therefore finds the entry an earlier page saved.
const QString kScope =
    QStringLiteral("pharmacy:1|user:aaaaaaaaaaaaaaaaaaaaaaaa|permissions:bbbbbbbbbbbbbbbbbbbbbbbb");

// Answer given for the profile unless a test brings its own. The page fills its blank name, phone
// and address from these three keys, and the tests compare the fields with the same literals, so a
// text changed here has to change there as well.
QJsonObject demoProfile()
{
    return QJsonObject{{"name_ar", QStringLiteral("صيدلية النور")},
                       {"phone", QStringLiteral("07701234567")},
                       {"address", QStringLiteral("بغداد - الكرادة")}};
}

// Searches the whole subtree by object name and type, so a widget of the right name but another
// class counts as missing too. It ends the run instead of returning null because callers use the
// result without a check.
template<typename T> T *child(QWidget &page, const char *name)
{
    T *widget = page.findChild<T *>(QLatin1String(name));
    if (widget == nullptr)
        qFatal("no widget named %s", name);
    return widget;
}

// Goes through QAbstractButton so that one helper serves push buttons and check boxes. Qt ignores
// click() on a disabled button; the check reports that state under the button's name, where
// otherwise a later wait would just run out.
void click(QWidget &page, const char *name)
{
    QAbstractButton *button = child<QAbstractButton>(page, name);
    QVERIFY2(button->isEnabled(), name);
    button->click();
}

} // namespace

// The tests share one store and one recording print route, both emptied by init(). Each test opens
// a page with openPage(), works it through its object names, and reads the outcome back from the
// store with a new repository, so what is compared is what was really stored and not what the page
// remembers.
class PrintSettingsPageTest : public QObject
{
    Q_OBJECT

private:
    korvi::platform::MemoryPreferencesStore m_store;
    // Registered by address in initTestCase() for the whole run, so it has to stay a member that
    // outlives each page.
    korvi::test::FakePdfPrintRoute m_pdf;

    // A new repository for each call. It shares nothing with the page but the store and the scope,
    // so loadNow() on it proves that a save arrived there.
    KorviPrintSettingsRepository repository() { return KorviPrintSettingsRepository(m_store, kScope); }

    // Returns a shown page that has finished loading. With embedded true the page has no reset
    // button; with false it stands alone and has one. The store is not touched here, so a test can
    // fill it beforehand or open a second page over the first one's save.
    std::unique_ptr<PrintSettingsPage> openPage(bool embedded, PrintSettingsPage::Services services = {})
    {
        // Filled in only when the caller left it empty, which keeps the failing profile read that
        // one test passes in.
        if (!services.readProfile)
            services.readProfile = []() -> QCoro::Task<QJsonObject> { co_return demoProfile(); };
        auto page = std::make_unique<PrintSettingsPage>(repository(), std::move(services), embedded);
        page->resize(1080, 680);
        page->show();
        // A page that loaded while it was being shown sends no further signal, and the wait would
        // then run its full five seconds and abort. Nothing can slip in between the check and the
        // spy, as no events are handled there.
        if (page->isLoading()) {
            QSignalSpy loaded(page.get(), &PrintSettingsPage::loaded);
            // QVERIFY expands to a plain return, which does not compile in a function that returns
            // a page, hence qFatal.
            if (!loaded.wait(5000))
                qFatal("the page did not load");
        }
        return page;
    }

private Q_SLOTS:
    void initTestCase()
    {
        korvi::design::KorviTheme::install(*qApp);
        // From here on the PDF route leads to m_pdf, so a printed sample ends up in m_pdf.calls
        // and no system dialog blocks the run.
        korvi::ui::setModulePdfPrintRoute(&m_pdf);
    }
    // The route holds a plain pointer to a member of this object, so it is taken out before the
    // object is destroyed.
    void cleanupTestCase() { korvi::ui::setModulePdfPrintRoute(nullptr); }
    // Runs before each test function. The store is assigned to, not replaced, so its address stays
    // the same; a failure left behind by one test would otherwise make the next one's sample fail.
    void init()
    {
        m_store = {};
        m_pdf.calls.clear();
        m_pdf.failure = nullptr;
    }

    void blankHeaderFieldsComeFromTheProfileAndAreSaved()
    {
        auto page = openPage(true);
        QCOMPARE(child<QLineEdit>(*page, "print-pharmacy-name")->text(), QStringLiteral("صيدلية النور"));
        QCOMPARE(child<QLineEdit>(*page, "print-phone")->text(), QStringLiteral("07701234567"));
        QCOMPARE(child<QPlainTextEdit>(*page, "print-address")->toPlainText(),
                 QStringLiteral("بغداد - الكرادة"));
        QCOMPARE(child<QPlainTextEdit>(*page, "print-footer")->toPlainText(),
                 KorviPrintSettings::defaultFooter());
        QVERIFY(page->findChild<QPushButton *>(QStringLiteral("print-settings-reset")) == nullptr);
        // Taking texts over from the profile changes the fields alone. The entry first comes into
        // being with the save below.
        QVERIFY(!m_store.contains(repository().storageKey()));

        // The blanks around the number are there on purpose: "  07800000000 " has to be stored as
        // "07800000000".
        child<QLineEdit>(*page, "print-phone")->setText(QStringLiteral("  07800000000 "));
        // Set up before the click, because a save that ends within the click would be missed by a
        // spy made afterwards.
        QSignalSpy saved(page.get(), &PrintSettingsPage::saveFinished);
        click(*page, "print-save");
        QTRY_COMPARE_WITH_TIMEOUT(saved.count(), 1, 5000);
        QCOMPARE(KorviSnackBar::current(page.get())->text(), QStringLiteral("تم حفظ إعدادات الطباعة."));
        // The name and address were not typed by anyone, yet they are stored: a save writes the
        // texts taken from the profile along with the edited phone.
        const KorviPrintSettings stored = repository().loadNow();
        QCOMPARE(stored.pharmacyName(), QStringLiteral("صيدلية النور"));
        QCOMPARE(stored.phone(), QStringLiteral("07800000000"));
        QCOMPARE(stored.address(), QStringLiteral("بغداد - الكرادة"));
        QCOMPARE(stored.footer(), KorviPrintSettings::defaultFooter());

        // A failed profile read leaves the stored texts as they are.
        auto again = openPage(true, {.readProfile = []() -> QCoro::Task<QJsonObject> {
                                  throw std::runtime_error("offline");
                                  // Not reached, but needed: co_return is what makes the lambda a
                                  // coroutine. The exception then travels in the task and appears
                                  // where the page awaits it; without this line the lambda would
                                  // throw straight out of the call.
                                  co_return QJsonObject{};
                              }});
        QCOMPARE(child<QLineEdit>(*again, "print-phone")->text(), QStringLiteral("07800000000"));
    }

    // Scrolling the settings past the currency keeps the currency.
    void wheelOverTheCurrencyScrollsThePage()
    {
        auto page = openPage(true);
        // Makes the window lower than its content, so that there is something to scroll.
        page->resize(1080, 400);
        auto *currency = child<QComboBox>(*page, "print-currency");
        QScrollArea *scroll = korvi::test::scrollAreaAround(currency);
        QVERIFY(scroll != nullptr);
        // The scroll range is known only after the layout has run. With a maximum of 0 the wheel
        // could not move the page and the last check would fail for the wrong reason.
        QVERIFY(QTest::qWaitFor([scroll] { return scroll->verticalScrollBar()->maximum() > 0; }));
        const int before = currency->currentIndex();
        korvi::test::turnWheel(currency, -1);
        QCOMPARE(currency->currentIndex(), before);
        // The second half of the rule: the wheel turn must not just be swallowed by the list, it
        // has to reach the scroll area around it.
        QVERIFY(scroll->verticalScrollBar()->value() > 0);
    }

    // Two settings are shown only while another one calls for them: the symbol with the custom
    // currency, the pin with the drawer. Both are set, hidden again and saved, and must be stored
    // as they were entered.
    void hiddenRowsKeepTheirValues()
    {
        auto page = openPage(true);
        auto *currency = child<QComboBox>(*page, "print-currency");
        // The page shows and hides the row around the field, so the parent widget is the one to
        // watch.
        auto *symbolRow = child<QLineEdit>(*page, "print-custom-symbol")->parentWidget();
        QVERIFY(!symbolRow->isVisible());
        // Looked up by the enum value kept as item data, so the order of the list may change
        // without touching the test.
        currency->setCurrentIndex(currency->findData(int(KorviReceiptCurrency::custom)));
        QVERIFY(symbolRow->isVisible());
        // Typed key by key, as a user would. The field stops at eight characters: of the ten in
        // "USD-LONGER" the last two are refused and "USD-LONG" remains.
        QTest::keyClicks(child<QLineEdit>(*page, "print-custom-symbol"), QStringLiteral("USD-LONGER"));
        QCOMPARE(child<QLineEdit>(*page, "print-custom-symbol")->text(), QStringLiteral("USD-LONG"));
        currency->setCurrentIndex(currency->findData(int(KorviReceiptCurrency::eur)));
        QVERIFY(!symbolRow->isVisible());

        auto *drawer = child<QCheckBox>(*page, "print-drawer");
        QVERIFY(!drawer->isChecked());
        drawer->click();
        QVERIFY(child<QPushButton>(*page, "print-pin-1")->isVisible());
        // The second pin button, which line by line below turns out as pin5 in the stored
        // settings. Choosing it matters, since a stored pin2 could also be the untouched default.
        click(*page, "print-pin-1");
        drawer->click();
        QVERIFY(!child<QPushButton>(*page, "print-pin-1")->isVisible());

        QSignalSpy saved(page.get(), &PrintSettingsPage::saveFinished);
        click(*page, "print-save");
        QTRY_COMPARE_WITH_TIMEOUT(saved.count(), 1, 5000);
        // The stored settings hold both the choice that hides a row and the hidden value itself:
        // euro beside "USD-LONG", and a closed drawer beside pin5.
        const KorviPrintSettings stored = repository().loadNow();
        QCOMPARE(stored.receiptCurrency(), KorviReceiptCurrency::eur);
        QCOMPARE(stored.customCurrencySymbol(), QStringLiteral("USD-LONG"));
        QCOMPARE(stored.openDrawerAfterCashSale(), false);
        QCOMPARE(stored.cashDrawerPin(), KorviCashDrawerPin::pin5);
    }

    void theSampleGoesToTheSystemDialogWithTheUnsavedValues()
    {
        auto page = openPage(true);
        // No default printer: direct printing is off and cannot be turned on.
        QVERIFY(!child<QCheckBox>(*page, "print-direct")->isChecked());
        QVERIFY(!child<QCheckBox>(*page, "print-direct")->isEnabled());
        click(*page, "print-paper-2"); // 80 mm, not saved
        // One spy serves both samples below, so the expected count goes from 1 to 2.
        QSignalSpy printed(page.get(), &PrintSettingsPage::sampleFinished);
        click(*page, "print-sample");
        QTRY_COMPARE_WITH_TIMEOUT(printed.count(), 1, 5000);
        QCOMPARE(m_pdf.calls.size(), 1);
        QCOMPARE(m_pdf.calls.first().paper, KorviPaperSize::thermal80);
        QCOMPARE(m_pdf.calls.first().settings.pharmacyName(), QStringLiteral("صيدلية النور"));
        // Printing a sample uses the values on the screen without saving them, so the store still
        // has no entry.
        QVERIFY(!m_store.contains(repository().storageKey()));

        // The fake route fails with this exception on the next sample. The page shows the
        // exception's own sentence unchanged and still reports the sample as finished.
        m_pdf.failure = std::make_exception_ptr(
            KorviPrintException(QStringLiteral("تم إلغاء الطباعة أو لم يحدد النظام طابعة.")));
        click(*page, "print-sample");
        QTRY_COMPARE_WITH_TIMEOUT(printed.count(), 2, 5000);
        QCOMPARE(KorviSnackBar::current(page.get())->text(),
                 QStringLiteral("تم إلغاء الطباعة أو لم يحدد النظام طابعة."));
    }

    void resetRemovesTheStoredSettingsAtOnce()
    {
        // Stored before the page opens, so the page starts from a saved name and not from the one
        // in the profile.
        repository().saveNow(KorviPrintSettings(
            {.paperSize = KorviPaperSize::thermal58, .pharmacyName = QStringLiteral("اسم محفوظ")}));
        auto page = openPage(false);
        QCOMPARE(child<QLineEdit>(*page, "print-pharmacy-name")->text(), QStringLiteral("اسم محفوظ"));
        // Made after openPage(), so the first load is not counted and the 1 expected below is the
        // reload that the reset starts.
        QSignalSpy loaded(page.get(), &PrintSettingsPage::loaded);
        click(*page, "print-settings-reset");
        // Checked without waiting: the entry is gone by the time the click returns, while the
        // reload may still be under way.
        QVERIFY(!m_store.contains(repository().storageKey()));
        QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, 5000);
        // With nothing stored the page is back at its defaults, so the 58 mm paper gives way to
        // the first choice and the blank name is filled from the profile again.
        QVERIFY(child<QPushButton>(*page, "print-paper-0")->isChecked());
        QCOMPARE(child<QLineEdit>(*page, "print-pharmacy-name")->text(), QStringLiteral("صيدلية النور"));
    }

    void returningFromThePrintersTakesOverDirectPrintingAndThePaper()
    {
        // Shared between the test and the lambda, which is copied along with the services; a plain
        // captured value would count in the copy.
        auto opened = std::make_shared<int>(0);
        PrintSettingsPage::Services services;
        // The printers page links a USB printer: stored as the default with
        // direct printing on and its roll as the paper (and other fields of
        // the stored copy changed, which the screen must not take over).
        services.openPrinterConnections = [this, opened](QWidget *) -> QCoro::Task<> {
            ++*opened;
            // Starts from the stored settings. Nothing was saved so far, so these are the
            // defaults, without the page's unsaved paper and name.
            KorviPrintSettings::Fields fields = repository().loadNow().fields();
            fields.defaultPrinter =
                KorviPrinterDescriptor(QStringLiteral("XP-80C"), KorviPrinterTransport::usb);
            fields.directPrintEnabled = true;
            fields.autoReconnectPrinter = false;
            fields.cashDrawerPin = KorviCashDrawerPin::pin5;
            fields.paperSize = KorviPaperSize::thermal58;
            fields.pharmacyName = QStringLiteral("من صفحة الطابعات");
            repository().saveNow(KorviPrintSettings(fields));
            // Makes the lambda a coroutine that returns a task, although it awaits nothing.
            co_return;
        };
        auto page = openPage(true, services);
        click(*page, "print-paper-2"); // unsaved 80 mm
        child<QLineEdit>(*page, "print-pharmacy-name")->setText(QStringLiteral("اسم لم يحفظ"));
        QSignalSpy returned(page.get(), &PrintSettingsPage::printersReturned);
        click(*page, "print-printers-row");
        QTRY_COMPARE_WITH_TIMEOUT(returned.count(), 1, 5000);
        QCOMPARE(*opened, 1);
        QVERIFY(child<QPushButton>(*page, "print-printers-row")
                    ->accessibleName()
                    .startsWith(QStringLiteral("XP-80C\nUSB • طابعة افتراضية")));
        QVERIFY(child<QCheckBox>(*page, "print-direct")->isChecked());
        QVERIFY(child<QCheckBox>(*page, "print-direct")->isEnabled());
        QVERIFY(!child<QCheckBox>(*page, "print-reconnect")->isChecked());
        // Linking a printer sets the paper to its roll: the 58 mm the
        // printers page stored replaces the unsaved 80 mm.
        QVERIFY(child<QPushButton>(*page, "print-paper-1")->isChecked());
        QCOMPARE(child<QLineEdit>(*page, "print-pharmacy-name")->text(), QStringLiteral("اسم لم يحفظ"));
        // The settings as the screen would save them now. They mix both sides: printer, direct
        // printing, reconnection, pin and paper come from the printers page, the pharmacy name
        // from the unsaved edit.
        const KorviPrintSettings edited = page->editedSettings();
        QCOMPARE(edited.cashDrawerPin(), KorviCashDrawerPin::pin5);
        QCOMPARE(edited.paperSize(), KorviPaperSize::thermal58);

        // The look, with the custom symbol and the drawer pin shown.
        auto *currency = child<QComboBox>(*page, "print-currency");
        currency->setCurrentIndex(currency->findData(int(KorviReceiptCurrency::custom)));
        child<QLineEdit>(*page, "print-custom-symbol")->setText(QStringLiteral("IQD"));
        child<QCheckBox>(*page, "print-drawer")->click();
        // The rows that have just appeared get their place when the layout events are handled, so
        // the heights are measured after that.
        QCoreApplication::processEvents();
        QVERIFY(fieldsKeepTheirHeight(*page));
        korvi::test::saveScreenshot(page.get(), QStringLiteral("print-settings-1080"));
        // The cards wrap differently at another width, so heights and overlaps are measured a
        // second time.
        page->resize(1440, 900);
        QCoreApplication::processEvents();
        QVERIFY(fieldsKeepTheirHeight(*page));
        korvi::test::saveScreenshot(page.get(), QStringLiteral("print-settings-1440"));
    }

    // Every one-line field and the currency list are as tall as their text
    // needs, and no field runs into the widget under it: with the column
    // centred by alignment they were squeezed to 44 pixels, cutting the
    // lower part of their letters, and the wrapped cards overlapped them.
    static bool fieldsKeepTheirHeight(QWidget &page)
    {
        QList<QWidget *> fields;
        for (QWidget *field : page.findChildren<QWidget *>()) {
            // A spin box holds a line edit of its own whose size the spin box decides, so that one
            // is left out.
            if ((qobject_cast<QLineEdit *>(field) != nullptr &&
                 field->parent()->inherits("QAbstractSpinBox") == false) ||
                qobject_cast<QComboBox *>(field) != nullptr) {
                if (field->isVisible())
                    fields.append(field);
            }
        }
        // An empty list would pass the loop below without a single check. Four is the least the
        // page shows in the tested state, so callers have to bring up the custom symbol first.
        if (fields.size() < 4)
            return false;
        for (QWidget *field : std::as_const(fields)) {
            if (field->height() < field->sizeHint().height()) {
                qWarning() << field->objectName() << field->height() << "<" << field->sizeHint().height();
                return false;
            }
        }
        // The closed currency list has the room of a whole line for its text
        // ("الدينار العراقي (د.ع)" lost the strokes under its line when not).
        auto *currency = page.findChild<QComboBox *>(QStringLiteral("print-currency"));
        QStyleOptionComboBox option;
        option.initFrom(currency);
        option.editable = false;
        option.currentText = currency->currentText();
        // Asks the style for the part of the closed list that is left for text once frame and
        // arrow are taken off. The widget's full height would not show that the text is cut.
        const QRect text = currency->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                             QStyle::SC_ComboBoxEditField, currency);
        if (text.height() < currency->fontMetrics().height()) {
            qWarning() << "currency text room" << text.height() << "<" << currency->fontMetrics().height();
            return false;
        }
        // The column's rows, one under another, never overlapping.
        QWidget *column = page.findChild<QComboBox *>(QStringLiteral("print-currency"))->parentWidget();
        // Only direct children of the column are compared. Their geometry shares one coordinate
        // system, whereas a nested widget lies inside its parent and would count as an overlap.
        QList<QRect> rows;
        for (QWidget *row : column->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (row->isVisible())
                rows.append(row->geometry());
        }
        for (qsizetype i = 0; i < rows.size(); ++i) {
            // Starting at i + 1 compares each pair once and no row with itself: three rows give
            // 0-1, 0-2 and 1-2. Rows that merely touch do not intersect.
            for (qsizetype j = i + 1; j < rows.size(); ++j) {
                if (rows.at(i).intersects(rows.at(j))) {
                    qWarning() << "overlap" << rows.at(i) << rows.at(j);
                    return false;
                }
            }
        }
        return true;
    }

    void withoutAPrintersPageTheRowIsDisabled()
    {
        // The default services carry no openPrinterConnections, and that missing function is what
        // disables the row.
        auto page = openPage(false);
        QVERIFY(!child<QPushButton>(*page, "print-printers-row")->isEnabled());
        korvi::test::saveScreenshot(page.get(), QStringLiteral("print-settings-own-page"));
    }
};

// Creates the QApplication that the widgets and the qApp in initTestCase() need, then runs the
// private slots above.
QTEST_MAIN(PrintSettingsPageTest)
#include "tst_print_settings_page.moc"
