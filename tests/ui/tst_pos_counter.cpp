#include "app/pos/desktop_pos_draft_repository.h"
#include "app/screens/pos/desktop_pos_confirm_dialog.h"
#include "app/screens/pos/desktop_pos_invoice_action_strip.h"
#include "app/screens/pos/desktop_pos_payment_panel.h"
#include "app/screens/sales/desktop_pos_held_invoices_dialog.h"
#include "app/screens/sales/desktop_pos_invoice_panel.h"
#include "app/screens/sales/desktop_pos_keyboard.h"
#include "app/screens/sales/desktop_pos_line_tile.h"
#include "app/screens/sales/desktop_pos_result_model.h"
#include "app/screens/sales/desktop_pos_search_panel.h"
#include "app/screens/sales/desktop_pos_unit_sheet.h"
#include "app/ui/formats/number_format.h"
#include "app/ui/korvi_keyboard_conventions.h"
#include "app/ui/korvi_question_dialog.h"
#include "packages/korvi_mobile_design_system/korvi_busy_button.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "tests/support/double_press.h"
#include "tests/support/late_answers.h"
#include "tests/support/queued_work.h"
#include "tests/support/screenshot.h"
#include "tests/ui/tst_pos_page_support.h"
#include "tests/unit/offline_runtime_fixture.h"

#include <QBoxLayout>
#include <QJsonDocument>
#include <QListView>
#include <QPointer>
#include <QScopeGuard>
#include <QShortcut>
#include <QSignalSpy>

using korvi::test::DevServer;
using korvi::test::outcomeOf;
using korvi::test::started;
using korvi::test::pos::shownDialog;
using korvi::test::pos::Till;
using korvi::test::pos::typeText;
using korvi::test::pos::waitForDialog;

namespace {

const QString salesPath = QStringLiteral("/api/v1/pharmacy/management/sales");
const QString inventoryPath = QStringLiteral("/api/v1/pharmacy/management/inventory");
// Paracetamol 500: tablets (unit 10011) and strips of 10 (unit 10012).
constexpr qint64 multiUnitItem = 1001;
constexpr qint64 tabletUnit = 10011;
constexpr qint64 stripUnit = 10012;
// Metformin 500: tablets, strips and boxes.
constexpr qint64 otherMultiUnitItem = 1005;

// The widget of the dialog that takes the keys: the focused one, else the
// button Enter would press.
QWidget *keyTarget(QDialog *dialog, QWidget *fallback)
{
    QWidget *focus = QApplication::focusWidget();
    return focus != nullptr && (focus == dialog || dialog->isAncestorOf(focus)) ? focus : fallback;
}

// A person reads the sale's question before answering it: its keys answer
// only from then on.
void readTheQuestion()
{
    QTest::qWait(KorviEarlyEnterGuard::readMs + 50);
}

// A scanner's code as fast keys, then Enter, all sent to `target`.
void burst(QWidget *target, const QString &code)
{
    typeText(target, code);
    QTest::keyClick(target, Qt::Key_Return);
}

// Where a key typed now lands: the widget that has the focus, else
// `fallback`.
QWidget *focusedOr(QWidget *fallback)
{
    QWidget *focus = QApplication::focusWidget();
    return focus != nullptr ? focus : fallback;
}

// A keyboard-wedge scanner: as burst, each key after the first to the
// widget that has the focus by then (`target` while none has).
void wedge(QWidget *target, const QString &code)
{
    QTest::keyClick(target, code.at(0).toLatin1());
    for (const QChar c : code.mid(1))
        QTest::keyClick(focusedOr(target), c.toLatin1());
    QTest::keyClick(focusedOr(target), Qt::Key_Return);
}

// A key as the window system hands it over: every event from this one
// place, so each has the address of the one before, as in Qt's own delivery.
void deliverKey(QWidget *to, QEvent::Type type, int key, const QString &text)
{
    QKeyEvent event(type, key, Qt::NoModifier, text);
    QApplication::sendEvent(to, &event);
}

// The time a scanner's keys are measured on: it moves only as the scanner
// or the cashier does, however slowly the machine runs the test.
struct KeyClock
{
    qint64 ms = 1'000'000;
};

// A scanner's digits 5 ms apart, each key to the widget that has the focus
// by then.
void keysAt(KeyClock &clock, QWidget *fallback, const QString &digits)
{
    for (const QChar c : digits) {
        clock.ms += 5;
        QTest::keyClick(focusedOr(fallback), c.toLatin1());
    }
}

// A scanner at the counter: the digits 5 ms apart and Enter `enterAfterMs`
// after the last one, each key to the widget that has the focus by then.
void scanAt(KeyClock &clock, QWidget *fallback, const QString &code, int enterAfterMs)
{
    keysAt(clock, fallback, code);
    clock.ms += enterAfterMs;
    QTest::keyClick(focusedOr(fallback), Qt::Key_Return);
    clock.ms += 5;
}

} // namespace

// The point of sale as a cashier drives it, against the local backend: a
// held invoice goes with its sale, a scanner's Enter approves nothing and
// its code always reaches the search, the page's keys wherever the focus
// is, the commands while a sale posts, and leaving with an open invoice.
class TestPosCounter final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<DevServer> m_server;
    QJsonObject m_single;
    // Two more items sold in one unit, with stock and a barcode.
    QList<QJsonObject> m_moreSingles;

    qint64 singleId() const { return DesktopPosResultModel::inventoryId(m_single); }
    QString singleCode() const { return DesktopPosResultModel::barcode(m_single); }

    // A till whose keyboard counts any pause as a burst's: key clicks under
    // load stay a burst however slowly the machine runs them.
    static bool openTill(Till &till, QSize size = {1450, 900})
    {
        if (!till.start() || !till.open(size))
            return false;
        till.page->keyboard()->setMaxGapMs(60000);
        till.window->activateWindow();
        return QTest::qWaitForWindowActive(till.window.get());
    }

    // Checks reachability until the runtime holds the expected view; a check
    // asked for while another runs is dropped by the runtime.
    static bool knowUnavailable(Till &till, bool unavailable)
    {
        for (int attempt = 0; attempt < 50; ++attempt) {
            outcomeOf(till.runtime->checkReachabilityNow(false));
            if (till.runtime->serverKnownUnavailable() == unavailable)
                return true;
            QTest::qWait(20);
        }
        return false;
    }

    // The server stops answering until the faults are cleared.
    bool serverAway(Till &till)
    {
        return m_server->armFault(DevServer::fault(QStringLiteral("HEAD"), QStringLiteral("/api/v1"),
                                                   QStringLiteral("close_before"), {}, 100)) &&
               knowUnavailable(till, true);
    }

    // The stock the results list shows for an item; -1 while it is not listed.
    static qint64 listedStock(const Till &till, qint64 inventoryId)
    {
        for (const QJsonObject &record : till.page->results()) {
            if (DesktopPosResultModel::inventoryId(record) == inventoryId)
                return DesktopPosResultModel::stock(record);
        }
        return -1;
    }

    static qint64 quantityOf(const Till &till, qint64 inventoryId)
    {
        qint64 quantity = 0;
        for (const DesktopPosLine &line : till.page->checkout()->cart().lines()) {
            if (line.inventoryId() == inventoryId)
                quantity += line.quantity();
        }
        return quantity;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(korvi::design::KorviTheme::install(*qApp));
        m_server = std::make_unique<DevServer>(DevServer::Seed::Demo);
        QVERIFY2(m_server->isReady(), qPrintable(m_server->errorString()));
        Till till(*m_server);
        QVERIFY(till.start());
        const auto listed = outcomeOf(till.api->inventory({.query = QStringLiteral("Ceftriaxone"),
                                                           .barcode = {},
                                                           .lowStock = false,
                                                           .expiringDays = {},
                                                           .limit = 50}));
        QVERIFY(listed.value.has_value());
        for (const QJsonObject &record : *listed.value) {
            if (DesktopPosLine::fromInventory(record).saleUnits().size() == 1 &&
                DesktopPosResultModel::barcode(record).size() >= 6)
                m_single = record;
        }
        QVERIFY(!m_single.isEmpty());
        const auto all = outcomeOf(till.api->inventory({.limit = 200}));
        QVERIFY(all.value.has_value());
        for (const QJsonObject &record : *all.value) {
            if (DesktopPosLine::fromInventory(record).saleUnits().size() == 1 &&
                DesktopPosResultModel::barcode(record).size() >= 6 &&
                DesktopPosResultModel::stock(record) > 5 &&
                DesktopPosResultModel::inventoryId(record) != singleId() && m_moreSingles.size() < 2)
                m_moreSingles.append(record);
        }
        QCOMPARE(m_moreSingles.size(), 2);
    }

    // What became of the answer to each inventory request the server has
    // received ("held" while it keeps it back), oldest first.
    QStringList inventoryAnswers()
    {
        QStringList states;
        for (const QJsonValue &value : m_server->journal()) {
            const QJsonObject entry = value.toObject();
            if (entry.value(QStringLiteral("path")).toString() == inventoryPath)
                states.append(entry.value(QStringLiteral("delayed_answer")).toString());
        }
        return states;
    }

    void init()
    {
        QVERIFY(m_server->clearFaults());
        QVERIFY(m_server->setStock(singleId(), 40));
        QVERIFY(m_server->setStock(multiUnitItem, 500));
    }

    void aHeldInvoiceGoesWithItsSaleWhenThePageCloses()
    {
        auto preferences = std::make_shared<korvi::platform::MemoryPreferencesStore>();
        Till till(*m_server, preferences);
        QVERIFY(openTill(till));
        DesktopPosPage *page = till.page;
        outcomeOf(page->addResult(m_single));
        outcomeOf(page->holdSale());
        QCOMPARE(page->drafts().size(), 1);
        const DesktopPosDraft held = page->drafts().first();
        QVERIFY(page->checkout()->restoreCart(held.cart(), held.id()));
        const qint64 salesBefore = m_server->serverSales(till.pharmacyId).size();

        // The sale is slow to answer; the cashier refreshes the page meanwhile.
        QVERIFY(m_server->armFault(DevServer::fault(QStringLiteral("POST"), salesPath,
                                                    QStringLiteral("delay"), {{"delay_ms", 700}})));
        QTest::keyClick(page->searchPanel()->field(), Qt::Key_F8);
        auto *confirm = waitForDialog<DesktopPosConfirmDialog>();
        QVERIFY(confirm != nullptr);
        QTest::mouseClick(confirm->approveButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return page->checkout()->submitting(); }, 5000));
        till.window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        // Once the server has the sale, the held entry is gone from the store.
        QVERIFY(QTest::qWaitFor(
            [&] { return m_server->serverSales(till.pharmacyId).size() == salesBefore + 1; }, 10000));
        DesktopPosDraftRepository repository(*preferences, till.runtime->activeScopeKey());
        QVERIFY(QTest::qWaitFor([&] { return repository.loadNow().isEmpty(); }, 5000));
        // The next page finds nothing to restore and sell again.
        QVERIFY(till.open());
        QVERIFY(till.page->drafts().isEmpty());
    }

    void theConfirmationShowsPaidAndChange()
    {
        Till till(*m_server);
        QVERIFY(openTill(till));
        DesktopPosPage *page = till.page;
        outcomeOf(page->addResult(m_single));
        const qint64 net = page->checkout()->cart().totalIqd();
        // A code that landed in the paid field as typing.
        QLineEdit *paid = page->paymentPanel()->paidField();
        paid->selectAll();
        paid->insert(QStringLiteral("626123402500"));
        QTest::keyClick(page->searchPanel()->field(), Qt::Key_F8);
        auto *confirm = waitForDialog<DesktopPosConfirmDialog>();
        QVERIFY(confirm != nullptr);
        QCOMPARE(confirm->rowValue(QStringLiteral("الصافي")), iqFormat(net));
        QCOMPARE(confirm->rowValue(QStringLiteral("المدفوع")), iqFormat(626123402500));
        QCOMPARE(confirm->rowValue(QStringLiteral("الباقي")), iqFormat(626123402500 - net));
        korvi::test::saveScreenshot(confirm, QStringLiteral("pos-confirm-paid-and-change"));
        QTest::mouseClick(confirm->reviewButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !page->checkout()->busy(); }, 3000));

        // Credit with part paid: what stays due.
        page->checkout()->setPaymentMethod(DesktopPosCart::creditMethod());
        page->paymentPanel()->customerNameField()->insert(QStringLiteral("سارة"));
        paid->insert(QStringLiteral("1000"));
        QTest::keyClick(page->searchPanel()->field(), Qt::Key_F8);
        confirm = waitForDialog<DesktopPosConfirmDialog>();
        QVERIFY(confirm != nullptr);
        QCOMPARE(confirm->rowValue(QStringLiteral("المدفوع")), iqFormat(1000));
        QCOMPARE(confirm->rowValue(QStringLiteral("المتبقي")), iqFormat(net - 1000));
        QCOMPARE(confirm->rowValue(QStringLiteral("الباقي")), QString());
        QTest::mouseClick(confirm->reviewButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !page->checkout()->busy(); }, 3000));
    }

    void aScannersEnterApprovesNoQuestion_data()
    {
        QTest::addColumn<QString>("question");
        QTest::newRow("sale confirmation") << QStringLiteral("confirm");
        QTest::newRow("new sale") << QStringLiteral("new");
        QTest::newRow("restore") << QStringLiteral("restore");
    }

    void aScannersEnterApprovesNoQuestion()
    {
        QFETCH(QString, question);
        auto preferences = std::make_shared<korvi::platform::MemoryPreferencesStore>();
        Till till(*m_server, preferences);
        QVERIFY(openTill(till));
        DesktopPosPage *page = till.page;
        if (question == u"restore") {
            outcomeOf(page->addResult(m_single));
            outcomeOf(page->holdSale());
        }
        outcomeOf(page->addResult(m_single));
        const qint64 salesBefore = m_server->serverSales(till.pharmacyId).size();

        QDialog *dialog = nullptr;
        QPushButton *no = nullptr;
        QPushButton *yes = nullptr;
        if (question == u"confirm") {
            QTest::keyClick(page->searchPanel()->field(), Qt::Key_F8);
            auto *confirm = waitForDialog<DesktopPosConfirmDialog>();
            QVERIFY(confirm != nullptr);
            dialog = confirm;
            no = confirm->reviewButton();
            yes = confirm->approveButton();
        } else if (question == u"new") {
            QTest::keyClick(page->searchPanel()->field(), Qt::Key_F2);
            auto *asked = waitForDialog<KorviQuestionDialog>();
            QVERIFY(asked != nullptr);
            dialog = asked;
            no = asked->noButton();
            yes = asked->yesButton();
        } else {
            QTest::mouseClick(page->heldButton(), Qt::LeftButton);
            auto *list = waitForDialog<DesktopPosHeldInvoicesDialog>();
            QVERIFY(list != nullptr);
            QTest::mouseClick(list->entryButtons().first(), Qt::LeftButton);
            auto *asked = waitForDialog<KorviQuestionDialog>();
            QVERIFY(asked != nullptr);
            dialog = asked;
            no = asked->noButton();
            yes = asked->yesButton();
        }
        const QPointer<QDialog> open(dialog);

        // The scan's Enter leaves the question open and changes nothing:
        // the code is caught and held, and nothing it could start is under way.
        QSignalSpy scanned(page->keyboard(), &DesktopPosKeyboard::scanned);
        burst(keyTarget(dialog, yes), singleCode());
        QTRY_COMPARE(scanned.size(), 1);
        QVERIFY(korvi::test::answersSettled(*m_server, *till.runtime));
        QVERIFY(open && open->isVisible());
        QCOMPARE(quantityOf(till, singleId()), qint64(1));
        QCOMPARE(m_server->serverSales(till.pharmacyId).size(), salesBefore);

        // Answered by the cashier: the code then reaches the search and adds its line.
        QTest::mouseClick(no, Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return quantityOf(till, singleId()) == 2; }, 5000));
        QCOMPARE(m_server->serverSales(till.pharmacyId).size(), salesBefore);
    }

    // The sale's question and a scan in the same moment: asked in the midst
    // of a code, the question waits until the code has come (the window
    // system would drop the keys that come while it hands them over); a
    // code that follows at once, into the question, is whole even though
    // the key that asked never had its release (the question took the
    // window's keys first), and the window system hands each key over at
    // the address of the one before.
    void aScanRoundTheSalesQuestionIsWhole_data()
    {
        QTest::addColumn<bool>("askedMidCode");
        QTest::newRow("F8 in the midst of a code") << true;
        QTest::newRow("a code right after F8") << false;
    }

    void aScanRoundTheSalesQuestionIsWhole()
    {
        QFETCH(bool, askedMidCode);
        // The keys' time moves only as the scanner and the cashier do: a
        // machine that stalls between two keys makes no pause of the scanner.
        KeyClock clock;
        Till till(*m_server);
        QVERIFY(openTill(till));
        DesktopPosPage *page = till.page;
        page->keyboard()->setClock([&clock] { return clock.ms; });
        QLineEdit *search = page->searchPanel()->field();
        outcomeOf(page->addResult(m_single));
        search->setFocus();
        const qint64 salesBefore = m_server->serverSales(till.pharmacyId).size();
        const QString code = singleCode();
        QSignalSpy scanned(page->keyboard(), &DesktopPosKeyboard::scanned);

        if (askedMidCode) {
            const qsizetype half = code.size() / 2;
            keysAt(clock, search, code.left(half));
            clock.ms += 5;
            QTest::keyClick(search, Qt::Key_F8);
            QVERIFY(korvi::test::queuedWorkRan());
            QCOMPARE(shownDialog<DesktopPosConfirmDialog>(), nullptr);
            scanAt(clock, search, code.mid(half), 5);
            QVERIFY(korvi::test::queuedWorkRan());
            QCOMPARE(shownDialog<DesktopPosConfirmDialog>(), nullptr);
            // The scanner is done: the question opens once the keys are quiet.
            clock.ms += DesktopPosKeyboard::quietMs;
        } else {
            deliverKey(search, QEvent::KeyPress, Qt::Key_F8, QString());
            clock.ms += DesktopPosKeyboard::quietMs;
            auto *opening = waitForDialog<DesktopPosConfirmDialog>();
            QVERIFY(opening != nullptr);
            QWidget *target = keyTarget(opening, opening->approveButton());
            for (const QChar c : code) {
                clock.ms += 5;
                deliverKey(target, QEvent::KeyPress, c.unicode(), c);
                deliverKey(target, QEvent::KeyRelease, c.unicode(), c);
            }
            clock.ms += 5;
            deliverKey(target, QEvent::KeyPress, Qt::Key_Return, QStringLiteral("\r"));
            QCOMPARE(scanned.size(), 1);
            QCOMPARE(scanned.first().first().toString(), code);
        }

        auto *confirm = waitForDialog<DesktopPosConfirmDialog>();
        QVERIFY(confirm != nullptr);
        // What the keys queued has run, and the question still stands.
        QVERIFY(korvi::test::queuedWorkRan());
        QVERIFY(confirm->isVisible());
        QCOMPARE(quantityOf(till, singleId()), qint64(1));
        QTest::mouseClick(confirm->reviewButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return quantityOf(till, singleId()) == 2; }, 5000));
        QCOMPARE(m_server->serverSales(till.pharmacyId).size(), salesBefore);
    }

    void aPersonsEnterStillApproves()
    {
        Till till(*m_server);
        QVERIFY(openTill(till));
        DesktopPosPage *page = till.page;
        outcomeOf(page->addResult(m_single));
        // Typed into the customer field at a person's pace: no burst.
        page->keyboard()->setMaxGapMs(-1);
        QLineEdit *name = page->paymentPanel()->customerNameField();
        name->setFocus();
        typeText(name, QStringLiteral("Ali Hasan"));
        QTest::keyClick(name, Qt::Key_Return);
        QCOMPARE(page->checkout()->cart().customerName(), QStringLiteral("Ali Hasan"));
        const qint64 salesBefore = m_server->serverSales(till.pharmacyId).size();
        QTest::keyClick(page->searchPanel()->field(), Qt::Key_F8);
        auto *confirm = waitForDialog<DesktopPosConfirmDialog>();
        QVERIFY(confirm != nullptr);
        // A lone Enter as the question opens (a scan's, its digits lost to
        // the window system while the question took the keys) approves
        // nothing. The question is not yet read however slowly the machine
        // runs the test; then it is.
        QPointer<DesktopPosConfirmDialog> asked(confirm);
        auto *guard = confirm->findChild<KorviEarlyEnterGuard *>();
        QVERIFY(guard != nullptr);
        guard->setReadMs(60'000);
        QTest::keyClick(keyTarget(confirm, confirm->approveButton()), Qt::Key_Return);
        QVERIFY(korvi::test::queuedWorkRan());
        QVERIFY(asked && asked->isVisible());
        QVERIFY(!page->checkout()->submitting());
        QCOMPARE(page->checkout()->cart().lines().size(), 1);
        guard->setReadMs(0);
        QTest::keyClick(keyTarget(confirm, confirm->approveButton()), Qt::Key_Return);
        QVERIFY(QTest::qWaitFor([&] { return page->checkout()->cart().isEmpty(); }, 10000));
        QCOMPARE(m_server->serverSales(till.pharmacyId).size(), salesBefore + 1);
    }

    // A double press on the approve asks once, and one on the question's
    // approve records one sale, by the mouse or by Enter, with the
    // program's keyboard conventions in place as in the application.
    void aDoublePressSellsOnce_data()
    {
        QTest::addColumn<bool>("keyboard");
        QTest::newRow("mouse") << false;
        QTest::newRow("keyboard") << true;
    }

    void aDoublePressSellsOnce()
    {
        QFETCH(bool, keyboard);
        korvi::ui::installKeyboardConventions(*qApp);
        Till till(*m_server);
        QVERIFY(openTill(till));
        DesktopPosPage *page = till.page;
        // Keys at a person's pace: no Enter is taken for a scanner's.
        page->keyboard()->setMaxGapMs(-1);
        outcomeOf(page->addResult(m_single));
        const qint64 salesBefore = m_server->serverSales(till.pharmacyId).size();
        const qint64 stockBefore = m_server->stockOf(singleId());
        QVERIFY(m_server->clearJournal());
        QVERIFY(m_server->armFault(DevServer::fault(QStringLiteral("POST"), salesPath,
                                                    QStringLiteral("delay"), {{"delay_ms", 300}})));

        korvi::test::pressTwice(page->paymentPanel()->approveButton(), keyboard);
        auto *confirm = waitForDialog<DesktopPosConfirmDialog>();
        QVERIFY(confirm != nullptr);
        QVERIFY(korvi::test::queuedWorkRan());
        qsizetype questions = 0;
        for (QWidget *widget : QApplication::topLevelWidgets())
            questions += qobject_cast<DesktopPosConfirmDialog *>(widget) != nullptr && widget->isVisible();
        QCOMPARE(questions, 1);
        readTheQuestion();
        korvi::test::pressTwice(confirm->approveButton(), keyboard);
        QVERIFY(QTest::qWaitFor([&] { return page->checkout()->cart().isEmpty(); }, 10000));
        QVERIFY(QTest::qWaitFor([&] { return !page->checkout()->busy(); }, 10000));
        // Nothing the second press started is still to come: the held answer
        // has gone and the client has nothing under way.
        QVERIFY(korvi::test::answersSettled(*m_server, *till.runtime, 1));
        QVERIFY(waitForDialog<DesktopPosConfirmDialog>(100) == nullptr);
        int posts = 0;
        for (const QJsonValue &entry : m_server->journal()) {
            const QJsonObject row = entry.toObject();
            posts += row.value(QStringLiteral("method")).toString() == u"POST" &&
                     row.value(QStringLiteral("path")).toString() == salesPath;
        }
        QCOMPARE(posts, 1);
        QCOMPARE(m_server->serverSales(till.pharmacyId).size(), salesBefore + 1);
        QCOMPARE(m_server->stockOf(singleId()), stockBefore - 1);
    }

    // Scans made while the sale is confirmed and posted belong to the next
    // invoice, in their order, once the sold one is reset: none is refused
    // against the invoice being sold, and a unit sheet opens only then.
    void scansDuringTheSaleStartTheNextInvoice_data()
    {
        QTest::addColumn<QList<qint64>>("items");
        const qint64 single = DesktopPosResultModel::inventoryId(m_single);
        QTest::newRow("one unit") << QList<qint64>{single};
        QTest::newRow("several units") << QList<qint64>{multiUnitItem};
        QTest::newRow("both, in order") << QList<qint64>{single, multiUnitItem};
    }

    void scansDuringTheSaleStartTheNextInvoice()
    {
        QFETCH(QList<qint64>, items);
        Till till(*m_server);
        QVERIFY(openTill(till));
        DesktopPosPage *page = till.page;
        outcomeOf(page->addResult(m_single));
        const qint64 salesBefore = m_server->serverSales(till.pharmacyId).size();
        QVERIFY(m_server->armFault(DevServer::fault(QStringLiteral("POST"), salesPath,
                                                    QStringLiteral("delay"), {{"delay_ms", 600}})));
        QTest::keyClick(page->searchPanel()->field(), Qt::Key_F8);
        auto *confirm = waitForDialog<DesktopPosConfirmDialog>();
        QVERIFY(confirm != nullptr);
        for (const qint64 id : items)
            burst(keyTarget(confirm, confirm->approveButton()),
                  DesktopPosResultModel::barcode(m_server->serverItem(id)));
        QVERIFY(confirm->isVisible());
        readTheQuestion();
        QTest::keyClick(keyTarget(confirm, confirm->approveButton()), Qt::Key_Return);
        QVERIFY(QTest::qWaitFor([&] { return page->checkout()->submitting(); }, 5000));

        QList<qint64> units;
        for (const qint64 id : items) {
            const DesktopPosLine line = DesktopPosLine::fromInventory(m_server->serverItem(id));
            if (line.saleUnits().size() == 1) {
                units.append(line.unit().id());
                continue;
            }
            DesktopPosUnitSheet *sheet = nullptr;
            QVERIFY(QTest::qWaitFor(
                [&] { return (sheet = waitForDialog<DesktopPosUnitSheet>(50)) != nullptr; }, 10000));
            // The sheet is the new invoice's: the sale is done by then.
            QVERIFY(!page->checkout()->busy());
            QCOMPARE(m_server->serverSales(till.pharmacyId).size(), salesBefore + 1);
            QTest::keyClick(sheet->entries().at(0), Qt::Key_Return);
            units.append(line.saleUnits().at(0).id());
        }
        QVERIFY(QTest::qWaitFor(
            [&] {
                return !page->checkout()->busy() && page->checkout()->cart().lines().size() == items.size();
            },
            10000));
        QVERIFY(
            QTest::qWaitFor([&] { return !page->isSearching() && !page->keyboard()->isHolding(); }, 10000));
        QCOMPARE(m_server->serverSales(till.pharmacyId).size(), salesBefore + 1);
        const QList<DesktopPosLine> lines = page->checkout()->cart().lines();
        QCOMPARE(lines.size(), items.size());
        for (qsizetype index = 0; index < lines.size(); ++index) {
            QCOMPARE(lines.at(index).inventoryId(), items.at(index));
            QCOMPARE(lines.at(index).unit().id(), units.at(index));
            QCOMPARE(lines.at(index).quantity(), qint64(1));
        }
        QVERIFY(till.snack() != QStringLiteral("تعذر إضافة المادة إلى الفاتورة."));
    }

    // A scan into the open quantity dialog takes back what it typed and
    // leaves the offered value selected: the digit typed next replaces it.
    void aScanIntoTheQuantityKeepsItsValueSelected()
    {
        Till till(*m_server);
        QVERIFY(openTill(till));
        DesktopPosPage *page = till.page;
        outcomeOf(page->addResult(m_single));
        const QString key = page->checkout()->cart().lines().first().key();
        const auto editing = started(page->editQuantity(key));
        auto *dialog = waitForDialog<DesktopPosNumberDialog>();
        QVERIFY(dialog != nullptr);
        QLineEdit *field = dialog->field();
        QTRY_COMPARE(QApplication::focusWidget(), field);
        QCOMPARE(field->text(), QStringLiteral("1"));
        QCOMPARE(field->selectedText(), QStringLiteral("1"));
        burst(field, singleCode());
        QVERIFY(dialog->isVisible());
        QCOMPARE(field->text(), QStringLiteral("1"));
        QCOMPARE(field->selectedText(), QStringLiteral("1"));
        QTest::keyClick(field, '3');
        QCOMPARE(field->text(), QStringLiteral("3"));
        QTest::keyClick(field, Qt::Key_Escape);
        // The scan lands once the dialog has closed.
        QVERIFY(QTest::qWaitFor([&] { return quantityOf(till, singleId()) == 2; }, 10000));
    }

    // In the payment panel Tab goes from the customer's name to the phone,
    // and a credit sale refused for want of a name puts the cursor there.
    void aCreditSaleWithoutANameTakesTheCursorToTheName()
    {
        Till till(*m_server);
        QVERIFY(openTill(till));
        DesktopPosPage *page = till.page;
        outcomeOf(page->addResult(m_single));
        QLineEdit *name = page->paymentPanel()->customerNameField();
        name->setFocus(Qt::TabFocusReason);
        QTest::keyClick(name, Qt::Key_Tab);
        QVERIFY(QApplication::focusWidget() != nullptr);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("pos-customer-phone"));
        page->checkout()->setPaymentMethod(DesktopPosCart::creditMethod());
        page->searchPanel()->field()->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(page->searchPanel()->field(), Qt::Key_F8);
        QTRY_COMPARE(till.snack(), DesktopPosCheckout::creditNameRequiredText());
        QCOMPARE(QApplication::focusWidget(), name);
        QVERIFY(waitForDialog<DesktopPosConfirmDialog>(100) == nullptr);
    }

    void aScanReachesTheSearchFromAnywhereInThePage()
    {
        Till till(*m_server);
        QVERIFY(openTill(till));
        DesktopPosPage *page = till.page;
        outcomeOf(page->addResult(m_single));
        QLineEdit *search = page->searchPanel()->field();

        // After clicking the invoice row.
        const QString key = page->checkout()->cart().lines().first().key();
        DesktopPosLineTile *tile = page->invoicePanel()->tileFor(key);
        QVERIFY(tile != nullptr);
        QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(tile->width() / 2, 6));
        QVERIFY(!search->hasFocus());
        wedge(QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : page, singleCode());
        QVERIFY(QTest::qWaitFor([&] { return quantityOf(till, singleId()) == 2; }, 5000));
        QVERIFY(search->hasFocus());

        // After clicking a quick discount chip.
        QPushButton *chip = page->paymentPanel()->quickDiscountChips().first();
        QTest::mouseClick(chip, Qt::LeftButton);
        chip->setFocus();
        wedge(chip, singleCode());
        QVERIFY(QTest::qWaitFor([&] { return quantityOf(till, singleId()) == 3; }, 5000));

        // In the discount and paid fields: the typed code is taken back.
        QLineEdit *discount = page->paymentPanel()->discountField();
        discount->setFocus();
        burst(discount, singleCode());
        QVERIFY(QTest::qWaitFor([&] { return quantityOf(till, singleId()) == 4; }, 5000));
        QCOMPARE(discount->text(), QStringLiteral("0"));
        QCOMPARE(page->checkout()->cart().discountIqd(), qint64(0));
        QVERIFY(QTest::qWaitFor([&] { return !page->isSearching(); }, 5000));
        QLineEdit *paid = page->paymentPanel()->paidField();
        paid->setFocus();
        paid->end(false);
        burst(paid, singleCode());
        QVERIFY(QTest::qWaitFor([&] { return quantityOf(till, singleId()) == 5; }, 5000));
        // Cash: the paid amount is the net again, not the code.
        QCOMPARE(page->checkout()->fieldText(DesktopPosCheckout::Field::Paid),
                 QString::number(page->checkout()->cart().totalIqd()));
    }

    void thePagesKeysWhereverTheFocusIs()
    {
        Till till(*m_server);
        QVERIFY(till.start());
        till.build();
        // The shell around the page: its own bindings of the same keys and
        // a focusable control and a text field outside the page.
        int shellKeys = 0;
        for (const Qt::Key key : {Qt::Key_F4, Qt::Key_F6, Qt::Key_F8}) {
            auto *shortcut = new QShortcut(QKeySequence(key), till.window.get());
            connect(shortcut, &QShortcut::activated, this, [&shellKeys] { ++shellKeys; });
        }
        auto *nav = new QPushButton(QStringLiteral("nav"), till.window.get());
        nav->setFocusPolicy(Qt::StrongFocus);
        nav->setGeometry(0, 0, 10, 10);
        auto *headerSearch = new QLineEdit(till.window.get());
        headerSearch->setGeometry(10, 0, 10, 10);
        till.window->show();
        till.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(till.window.get()));
        DesktopPosPage *page = till.page;
        QVERIFY(QTest::qWaitFor([&] { return !page->isSearching(); }, 10000));
        outcomeOf(page->addResult(m_single));
        QLineEdit *search = page->searchPanel()->field();

        // F4 from the shell's control focuses the search.
        nav->setFocus();
        QTest::keyClick(nav, Qt::Key_F4);
        QVERIFY(search->hasFocus());
        // F8 from the shell's control pays.
        nav->setFocus();
        QTest::keyClick(nav, Qt::Key_F8);
        auto *confirm = waitForDialog<DesktopPosConfirmDialog>();
        QVERIFY(confirm != nullptr);
        QTest::mouseClick(confirm->reviewButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !page->checkout()->busy(); }, 3000));
        // No window manager gives the keyboard back once the dialog is gone.
        till.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(till.window.get()));
        // Delete with the focus nowhere removes the selected line.
        if (QWidget *focus = QApplication::focusWidget())
            focus->clearFocus();
        QTest::keyClick(till.window.get(), Qt::Key_Delete);
        QVERIFY(page->checkout()->cart().isEmpty());
        // F6 holds.
        outcomeOf(page->addResult(m_single));
        nav->setFocus();
        QTest::keyClick(nav, Qt::Key_F6);
        QVERIFY(QTest::qWaitFor([&] { return page->drafts().size() == 1; }, 3000));
        QCOMPARE(shellKeys, 0);
        // A text field of the shell keeps its Delete.
        headerSearch->setFocus();
        headerSearch->setText(QStringLiteral("ab"));
        headerSearch->setCursorPosition(0);
        QTest::keyClick(headerSearch, Qt::Key_Delete);
        QCOMPARE(headerSearch->text(), QStringLiteral("b"));

        // Another module shown: the keys are the shell's again.
        page->hide();
        nav->setFocus();
        QTest::keyClick(nav, Qt::Key_F8);
        QCOMPARE(shellKeys, 1);
        // Back on the page, the focus is in the search field.
        nav->setFocus();
        page->show();
        QVERIFY(QTest::qWaitFor([&] { return search->hasFocus(); }, 3000));
        // F4 selects what the field still holds: the next code replaces it
        // rather than joining it.
        search->setText(QStringLiteral("6261234"));
        search->end(false);
        nav->setFocus();
        QTest::keyClick(nav, Qt::Key_F4);
        QVERIFY(search->hasFocus());
        QCOMPARE(search->selectedText(), QStringLiteral("6261234"));
        QTest::keyClick(search, Qt::Key_9);
        QCOMPARE(search->text(), QStringLiteral("9"));
    }

    void commandsWaitWhileASalePosts()
    {
        Till till(*m_server);
        QVERIFY(openTill(till));
        DesktopPosPage *page = till.page;
        outcomeOf(page->addResult(m_single));
        QVERIFY(m_server->armFault(DevServer::fault(QStringLiteral("POST"), salesPath,
                                                    QStringLiteral("delay"), {{"delay_ms", 1200}})));
        QTest::keyClick(page->searchPanel()->field(), Qt::Key_F8);
        auto *confirm = waitForDialog<DesktopPosConfirmDialog>();
        QVERIFY(confirm != nullptr);
        QTest::mouseClick(confirm->approveButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return page->checkout()->submitting(); }, 5000));
        QVERIFY(!page->newButton()->isEnabled());
        QVERIFY(!page->holdButton()->isEnabled());
        QVERIFY(!page->heldButton()->isEnabled());
        QVERIFY(!page->payButton()->isEnabled());
        DesktopPosInvoiceActionStrip *strip = page->invoicePanel()->actionStrip();
        QVERIFY(!strip->holdButton()->isEnabled());
        QVERIFY(!strip->clearButton()->isEnabled());
        QVERIFY(!strip->heldListButton()->isEnabled());
        // A new sale asks nothing it could not do.
        QTest::keyClick(page->searchPanel()->field(), Qt::Key_F2);
        QVERIFY(korvi::test::queuedWorkRan());
        QVERIFY(waitForDialog<KorviQuestionDialog>(100) == nullptr);

        QVERIFY(QTest::qWaitFor([&] { return !page->checkout()->submitting(); }, 10000));
        QVERIFY(page->newButton()->isEnabled());
        QVERIFY(page->holdButton()->isEnabled());
        QVERIFY(page->heldButton()->isEnabled());
        QVERIFY(strip->heldListButton()->isEnabled());
    }

    void leavingWithAnOpenInvoiceAsksFirst()
    {
        auto preferences = std::make_shared<korvi::platform::MemoryPreferencesStore>();
        Till till(*m_server, preferences);
        QVERIFY(openTill(till));
        DesktopPosPage *page = till.page;

        // Nothing on the invoice: nothing to ask.
        QCOMPARE(*outcomeOf(page->confirmLeave()).value, true);

        outcomeOf(page->addResult(m_single));
        struct Round
        {
            DesktopPosLeaveDialog::Choice choice;
            bool leaves;
            int held;
            bool emptied;
        };
        for (const Round &round : {Round{DesktopPosLeaveDialog::Choice::Stay, false, 0, false},
                                   Round{DesktopPosLeaveDialog::Choice::Hold, true, 1, true}}) {
            const auto asking = started(page->confirmLeave());
            auto *dialog = waitForDialog<DesktopPosLeaveDialog>();
            QVERIFY(dialog != nullptr);
            QCOMPARE(dialog->windowTitle(), DesktopPosLeaveDialog::title());
            if (round.choice == DesktopPosLeaveDialog::Choice::Hold)
                korvi::test::saveScreenshot(dialog, QStringLiteral("pos-leave-dialog"));
            QTest::mouseClick(round.choice == DesktopPosLeaveDialog::Choice::Hold ? dialog->holdButton()
                                                                                  : dialog->stayButton(),
                              Qt::LeftButton);
            QVERIFY(QTest::qWaitFor([&] { return asking->finished; }, 5000));
            QCOMPARE(*asking->value, round.leaves);
            QCOMPARE(page->drafts().size(), round.held);
            QCOMPARE(page->checkout()->cart().isEmpty(), round.emptied);
        }
        QCOMPARE(DesktopPosDraftRepository(*preferences, till.runtime->activeScopeKey()).loadNow().size(), 1);

        // Going on without holding leaves the store as it was.
        outcomeOf(page->addResult(m_single));
        const auto asking = started(page->confirmLeave());
        auto *dialog = waitForDialog<DesktopPosLeaveDialog>();
        QVERIFY(dialog != nullptr);
        QTest::mouseClick(dialog->dropButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return asking->finished; }, 5000));
        QCOMPARE(*asking->value, true);
        QCOMPARE(page->drafts().size(), 1);
    }

    void aQuantityAboveTheStockIsHeldWithANote()
    {
        Till till(*m_server);
        QVERIFY(openTill(till));
        DesktopPosPage *page = till.page;
        outcomeOf(page->addResult(m_single));
        const DesktopPosLine line = page->checkout()->cart().lines().first();
        DesktopPosLineTile *tile = page->invoicePanel()->tileFor(line.key());
        QVERIFY(tile != nullptr);
        // The stock the line knows, whatever the server holds by now.
        const qint64 most = page->checkout()->cart().maxQuantityFor(line);
        QTest::mouseClick(tile->quantityButton(), Qt::LeftButton);
        auto *dialog = waitForDialog<DesktopPosNumberDialog>();
        QVERIFY(dialog != nullptr);
        dialog->field()->setText(QString::number(most + 60));
        QTest::mouseClick(dialog->applyButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return quantityOf(till, singleId()) == most; }, 3000));
        QCOMPARE(till.snack(), QStringLiteral("المتوفر ") + QString::number(most) + u' ' +
                                   line.unit().nameAr() + QStringLiteral(" فقط؛ ضُبطت الكمية على المتوفر."));
        QVERIFY(!tile->plusButton()->isEnabled());
    }

    void theUnitSheetTakesArrowsEnterAndEscape()
    {
        Till till(*m_server);
        QVERIFY(openTill(till));
        DesktopPosPage *page = till.page;
        const QJsonObject record = m_server->serverItem(multiUnitItem);

        const auto adding = started(page->addResult(record));
        auto *sheet = waitForDialog<DesktopPosUnitSheet>();
        QVERIFY(sheet != nullptr);
        QVERIFY(sheet->entries().size() >= 2);
        QCOMPARE(sheet->focusWidget(), sheet->entries().at(0));
        QTest::keyClick(sheet->entries().at(0), Qt::Key_Down);
        QCOMPARE(sheet->focusWidget(), sheet->entries().at(1));
        QTest::keyClick(sheet->entries().at(1), Qt::Key_Up);
        QCOMPARE(sheet->focusWidget(), sheet->entries().at(0));
        QTest::keyClick(sheet->entries().at(0), Qt::Key_Down);
        const QString second = sheet->entries().at(1)->objectName();
        QTest::keyClick(sheet->entries().at(1), Qt::Key_Return);
        QVERIFY(QTest::qWaitFor([&] { return adding->finished; }, 5000));
        QCOMPARE(page->checkout()->cart().lines().size(), 1);
        QCOMPARE(QStringLiteral("pos-unit-") +
                     QString::number(page->checkout()->cart().lines().first().unit().id()),
                 second);

        // Escape closes it with nothing added.
        const auto dismissed = started(page->addResult(record));
        sheet = waitForDialog<DesktopPosUnitSheet>();
        QVERIFY(sheet != nullptr);
        QTest::keyClick(sheet->entries().at(0), Qt::Key_Escape);
        QVERIFY(QTest::qWaitFor([&] { return dismissed->finished; }, 5000));
        QCOMPARE(page->checkout()->cart().lines().size(), 1);
        QCOMPARE(page->checkout()->cart().lines().first().quantity(), qint64(1));
    }

    // The scan after one that asks for a unit: its first keys reach the
    // search field before the sheet opens, the rest and its Enter the
    // sheet. That Enter answers nothing, and the whole code is searched
    // once the sheet is answered.
    // Scans back to back, the first of an item sold in several units: the
    // next ones come while its lookup runs or once its unit sheet is open,
    // their Enter right after the digits or 80 ms later. The sheet is
    // answered by the cashier's keys alone, and every code ends up on the
    // invoice once, in the order scanned.
    // A server that keeps its answers back (a bad link) does not hold the
    // counter up: a scan it leaves waiting is answered by the local copy,
    // the scan made meanwhile does not wait in turn, and each lands once in
    // the order scanned, a unit sheet included. A code the copy does not
    // hold still waits for the server's answer.
    void aSilentServerLeavesScansToTheLocalCopy_data()
    {
        QTest::addColumn<bool>("unitSheetFirst");
        QTest::newRow("two items sold in one unit") << false;
        QTest::newRow("a unit sheet, then an item sold in one unit") << true;
    }

    void aSilentServerLeavesScansToTheLocalCopy()
    {
        QFETCH(bool, unitSheetFirst);
        Till till(*m_server);
        QVERIFY(openTill(till));
        DesktopPosPage *page = till.page;
        QLineEdit *search = page->searchPanel()->field();
        search->setFocus();
        const QJsonObject first = m_server->serverItem(
            unitSheetFirst ? multiUnitItem : DesktopPosResultModel::inventoryId(m_moreSingles.at(0)));
        const QJsonObject second = m_server->serverItem(singleId());
        const QJsonObject notCopied = m_moreSingles.at(1);
        QVERIFY(!first.isEmpty() && !second.isEmpty());
        till.runtime->database().replaceInventory(QJsonArray{first, second}).waitForFinished();
        const std::chrono::milliseconds patience = korvi::services::PharmacyManagementLimits{}.promptAnswer;
        const quint64 localBefore = till.api->localAnswers();

        // Each lookup's answer is kept back well within the read limit, so
        // the server stays reachable throughout.
        QVERIFY(m_server->armFault(DevServer::fault(QStringLiteral("GET"), inventoryPath,
                                                    QStringLiteral("delay"), {{"delay_ms", 4000}}, 2)));
        QVERIFY(m_server->clearJournal());
        burst(search, DesktopPosResultModel::barcode(first));
        // The next scan comes while the first one still waits.
        burst(search, singleCode());

        QVERIFY(
            QTest::qWaitFor([&] { return inventoryAnswers() == QStringList{QStringLiteral("held")}; }, 5000));
        till.scheduler.advance(patience);
        QList<qint64> units{DesktopPosLine::fromInventory(first).unit().id()};
        if (unitSheetFirst) {
            DesktopPosUnitSheet *sheet = waitForDialog<DesktopPosUnitSheet>();
            QVERIFY(sheet != nullptr);
            QCOMPARE(sheet->windowTitle(),
                     DesktopPosUnitSheet::titleFor(DesktopPosLine::fromInventory(first).productName()));
            QCOMPARE(quantityOf(till, multiUnitItem), qint64(0));
            QTest::mouseClick(sheet->entries().at(1), Qt::LeftButton);
            units = {DesktopPosLine::fromInventory(first).saleUnits().at(1).id()};
        }
        QVERIFY(QTest::qWaitFor([&] { return page->checkout()->cart().lines().size() == 1; }, 5000));
        // Added while the server still kept its answer.
        QCOMPARE(inventoryAnswers().value(0), QStringLiteral("held"));

        QVERIFY(QTest::qWaitFor([&] { return inventoryAnswers().size() == 2; }, 5000));
        QCOMPARE(inventoryAnswers().value(1), QStringLiteral("held"));
        till.scheduler.advance(patience);
        QVERIFY(QTest::qWaitFor([&] { return page->checkout()->cart().lines().size() == 2; }, 5000));
        QCOMPARE(inventoryAnswers().value(1), QStringLiteral("held"));
        units.append(DesktopPosLine::fromInventory(second).unit().id());
        QCOMPARE(till.api->localAnswers(), localBefore + 2);

        // A code the copy does not hold waits for the server.
        QVERIFY(m_server->armFault(DevServer::fault(QStringLiteral("GET"), inventoryPath,
                                                    QStringLiteral("delay"), {{"delay_ms", 1500}})));
        QVERIFY(QTest::qWaitFor([&] { return !page->keyboard()->isHolding(); }, 5000));
        burst(search, DesktopPosResultModel::barcode(notCopied));
        QVERIFY(QTest::qWaitFor([&] { return inventoryAnswers().size() == 3; }, 5000));
        till.scheduler.advance(patience);
        QVERIFY(QTest::qWaitFor([&] { return page->checkout()->cart().lines().size() == 3; }, 10000));
        QCOMPARE(inventoryAnswers().value(2), QStringLiteral("sent"));
        units.append(DesktopPosLine::fromInventory(notCopied).unit().id());
        QCOMPARE(till.api->localAnswers(), localBefore + 2);

        QVERIFY(QTest::qWaitFor([&] { return !page->isSearching(); }, 5000));
        const QList<qint64> items{DesktopPosResultModel::inventoryId(first), singleId(),
                                  DesktopPosResultModel::inventoryId(notCopied)};
        const QList<DesktopPosLine> lines = page->checkout()->cart().lines();
        QCOMPARE(lines.size(), items.size());
        for (qsizetype index = 0; index < lines.size(); ++index) {
            QCOMPARE(lines.at(index).inventoryId(), items.at(index));
            QCOMPARE(lines.at(index).unit().id(), units.at(index));
            QCOMPARE(lines.at(index).quantity(), qint64(1));
        }
        QVERIFY(!till.runtime->serverKnownUnavailable());
    }

    // The owner changed a price; the server keeps the scan waiting, so the
    // local copy's old price answers it. When the server's answer comes
    // while the line is open, the line takes the owner's price and says so,
    // unless the cashier set the line's price meanwhile.
    void aLateServerAnswerBringsTheOwnersPrice_data()
    {
        QTest::addColumn<bool>("cashierPriced");
        QTest::newRow("line as scanned") << false;
        QTest::newRow("price set by the cashier") << true;
    }

    void aLateServerAnswerBringsTheOwnersPrice()
    {
        QFETCH(bool, cashierPriced);
        Till till(*m_server);
        QVERIFY(openTill(till));
        DesktopPosPage *page = till.page;
        QLineEdit *search = page->searchPanel()->field();
        search->setFocus();
        const qint64 itemId = DesktopPosResultModel::inventoryId(m_moreSingles.at(0));
        const QJsonObject before = m_server->serverItem(itemId);
        const qint64 oldPrice = DesktopPosLine::inventoryPrice(before);
        const qint64 ownersPrice = oldPrice + 1500;
        const auto changed =
            outcomeOf(till.api->updateInventoryItem(itemId, QJsonObject{{"sale_price_iqd", ownersPrice}}));
        QVERIFY(!changed.error);
        QCOMPARE(DesktopPosLine::inventoryPrice(m_server->serverItem(itemId)), ownersPrice);
        // The change was made on this device, so the page reads its results
        // again. That read ends before the scan: it would meet the fault
        // meant for the scan, and its answer would bring the owner's price
        // into the copy that is put back below.
        QVERIFY(till.caughtUp(*m_server));
        // The device's copy is from before the change.
        till.runtime->database().replaceInventory(QJsonArray{before}).waitForFinished();
        const std::chrono::milliseconds patience = korvi::services::PharmacyManagementLimits{}.promptAnswer;

        QVERIFY(m_server->armFault(DevServer::fault(QStringLiteral("GET"), inventoryPath,
                                                    QStringLiteral("delay"), {{"delay_ms", 3000}})));
        QVERIFY(m_server->clearJournal());
        QSignalSpy taken(page, &DesktopPosPage::lateAnswerTaken);
        burst(search, DesktopPosResultModel::barcode(before));
        QVERIFY2(
            QTest::qWaitFor([&] { return inventoryAnswers() == QStringList{QStringLiteral("held")}; }, 30000),
            qPrintable(QJsonDocument(m_server->journal()).toJson(QJsonDocument::Compact)));
        till.scheduler.advance(patience);
        QVERIFY(QTest::qWaitFor([&] { return page->checkout()->cart().lines().size() == 1; }, 30000));
        QCOMPARE(inventoryAnswers().value(0), QStringLiteral("held"));
        DesktopPosLine line = page->checkout()->cart().lines().first();
        QCOMPARE(line.unit().unitPriceIqd(), oldPrice);
        qint64 kept = ownersPrice;
        if (cashierPriced) {
            kept = oldPrice + 250;
            page->checkout()->setCart(page->checkout()->cart().updatePrice(itemId, kept, line.unit().id()));
        }

        QVERIFY(taken.wait(15000) || taken.size() == 1);
        QCOMPARE(inventoryAnswers().value(0), QStringLiteral("sent"));
        line = page->checkout()->cart().lines().first();
        QCOMPARE(line.unit().unitPriceIqd(), kept);
        QCOMPARE(page->checkout()->cart().totalIqd(), kept * line.quantity());
        const QString told = till.snack();
        QCOMPARE(told.contains(iqFormat(ownersPrice)), !cashierPriced);
        const auto restored =
            outcomeOf(till.api->updateInventoryItem(itemId, QJsonObject{{"sale_price_iqd", oldPrice}}));
        QVERIFY(!restored.error);
    }

    // The stock the results show follows the local copy: a sale kept on the
    // device while the server is away is sent once it answers again, and
    // the server's stock has moved meanwhile (another till sold). Once the
    // synchronisation has refreshed the copy, the results show what is left
    // without a new search, and what the cashier typed and the line marked
    // on the invoice stay as they were.
    void theResultsFollowTheCopyOnceAKeptSaleIsSent()
    {
        const qint64 item = singleId();
        const qint64 other = DesktopPosResultModel::inventoryId(m_moreSingles.at(0));
        Till till(*m_server);
        QVERIFY(till.start());
        // The signed-in start takes the lease and the local copy.
        outcomeOf(till.runtime->startSignedInSession());
        QTRY_VERIFY_WITH_TIMEOUT(!till.runtime->syncRunning(), 20000);
        till.settle();
        QVERIFY(till.open());
        DesktopPosPage *page = till.page;
        page->checkout()->setConfirmation([](DesktopPosCart) -> QCoro::Task<bool> { co_return true; });

        QVERIFY(serverAway(till));
        outcomeOf(page->addResult(m_server->serverItem(item)));
        const QString soldLine = page->checkout()->cart().lines().first().key();
        page->checkout()->setCart(page->checkout()->cart().updateQuantity(
            item, 3, page->checkout()->cart().lines().first().unit().id()));
        const DesktopPosCheckout::Result kept = *outcomeOf(page->checkout()->checkout()).value;
        QVERIFY2(kept.outcome == DesktopPosCheckout::Outcome::Recorded, qPrintable(kept.message));
        QVERIFY(kept.sale.value(QStringLiteral("sale_number")).toString().startsWith(u"OFFLINE-"));

        // The cashier looks the item up by its name and starts the next
        // invoice with another item, whose line is marked.
        const QString typed = DesktopPosResultModel::productName(m_single);
        page->searchPanel()->field()->setText(typed);
        QTRY_VERIFY_WITH_TIMEOUT(!page->searchPending() && !page->isSearching(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(listedStock(till, item), qint64(40 - 3), 10000);
        outcomeOf(page->addResult(m_server->serverItem(other)));
        const QString marked = page->selectedLineKey();
        QVERIFY(!marked.isEmpty() && marked != soldLine);
        // The item's row is the current one of the results.
        QListView *results = page->searchPanel()->resultsView();
        results->setCurrentIndex(
            page->searchPanel()->model()->index(page->searchPanel()->model()->rowOf(item)));

        // Another till sold 5 while this one was cut off.
        QVERIFY(m_server->setStock(item, 40 - 5));
        const int searches = page->searchSequence();
        QVERIFY(m_server->clearFaults());
        QVERIFY(knowUnavailable(till, false));
        // A run asked for while another runs is dropped: ask until the kept sale is sent.
        for (int attempt = 0; attempt < 20 && till.runtime->status().value().pending() > 0; ++attempt) {
            outcomeOf(till.runtime->synchronize(true));
            QTRY_VERIFY_WITH_TIMEOUT(!till.runtime->syncRunning(), 20000);
        }
        QCOMPARE(till.runtime->status().value().pending(), qint64(0));
        QCOMPARE(m_server->stockOf(item), qint64(40 - 5 - 3));
        const auto copied = till.runtime->database().inventoryByDisplayId(item).result();
        QVERIFY(copied.has_value());
        QCOMPARE(DesktopPosResultModel::stock(*copied), qint64(40 - 5 - 3));

        QTRY_COMPARE_WITH_TIMEOUT(listedStock(till, item), qint64(40 - 5 - 3), 20000);
        QVERIFY(page->searchSequence() > searches);
        QCOMPARE(page->searchPanel()->field()->text(), typed);
        QCOMPARE(page->selectedLineKey(), marked);
        QVERIFY(results->currentIndex().isValid());
        QCOMPARE(results->currentIndex().data(DesktopPosResultModel::InventoryIdRole).toLongLong(), item);
        QCOMPARE(page->checkout()->cart().lines().size(), 1);
    }

    // An item the pharmacy stopped selling is listed as stopped and never
    // reaches the invoice, online and offline alike: a scan says so at once,
    // before any question, and a click on its row adds nothing.
    void aStoppedItemIsRefusedAtOnce_data()
    {
        QTest::addColumn<bool>("offline");
        QTest::addColumn<bool>("scanned");
        QTest::newRow("online, scanned") << false << true;
        QTest::newRow("online, clicked") << false << false;
        QTest::newRow("offline, scanned") << true << true;
        QTest::newRow("offline, clicked") << true << false;
    }

    void aStoppedItemIsRefusedAtOnce()
    {
        QFETCH(bool, offline);
        QFETCH(bool, scanned);
        const qint64 item = DesktopPosResultModel::inventoryId(m_moreSingles.at(1));
        const QString code = DesktopPosResultModel::barcode(m_moreSingles.at(1));
        Till till(*m_server);
        QVERIFY(openTill(till));
        DesktopPosPage *page = till.page;
        QJsonObject stopped = m_server->serverItem(item);
        stopped.insert(QStringLiteral("is_active"), false);
        if (offline) {
            // The local copy marks it stopped; the server is away.
            till.runtime->database().replaceInventory(QJsonArray{stopped}).waitForFinished();
            QVERIFY(serverAway(till));
        } else {
            QVERIFY(!outcomeOf(till.api->updateInventoryItem(item, QJsonObject{{"is_active", false}})).error);
            // The results the change made the page read again are in before the scan.
            QVERIFY(till.caughtUp(*m_server));
        }
        const auto restore = qScopeGuard([&] {
            if (!offline)
                outcomeOf(till.api->updateInventoryItem(item, QJsonObject{{"is_active", true}}));
        });
        bool asked = false;
        page->checkout()->setConfirmation([&asked](DesktopPosCart) -> QCoro::Task<bool> {
            asked = true;
            co_return false;
        });

        QLineEdit *search = page->searchPanel()->field();
        search->setFocus();
        if (scanned) {
            burst(search, code);
            QTRY_COMPARE_WITH_TIMEOUT(till.snack(), DesktopPosPage::stoppedItemText(), 10000);
            QTRY_VERIFY_WITH_TIMEOUT(!page->isSearching(), 10000);
        } else {
            search->setText(code);
            QTRY_VERIFY_WITH_TIMEOUT(!page->searchPending() && !page->isSearching() &&
                                         page->searchPanel()->model()->rowOf(item) >= 0,
                                     10000);
            QListView *view = page->searchPanel()->resultsView();
            const QModelIndex row =
                page->searchPanel()->model()->index(page->searchPanel()->model()->rowOf(item));
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(row).center());
        }
        // Listed as stopped, with its add button closed.
        const int row = page->searchPanel()->model()->rowOf(item);
        QVERIFY(row >= 0);
        const QModelIndex index = page->searchPanel()->model()->index(row);
        QVERIFY(index.data(DesktopPosResultModel::OutOfStockRole).toBool());
        QCOMPARE(
            DesktopPosResultModel::stockText(index.data(DesktopPosResultModel::RecordRole).toJsonObject()),
            QStringLiteral("موقوفة عن البيع"));
        QVERIFY(page->checkout()->cart().isEmpty());

        // Nothing to sell: the checkout asks nothing.
        QTest::keyClick(search, Qt::Key_F8);
        QTRY_COMPARE(till.snack(), DesktopPosCheckout::emptyInvoiceText());
        QVERIFY(!asked);
        QCOMPARE(till.runtime->status().value().pending(), qint64(0));
    }

    void backToBackScansEachLandOnceInOrder_data()
    {
        QTest::addColumn<QList<qint64>>("items");
        QTest::addColumn<int>("enterAfterMs");
        QTest::addColumn<bool>("intoTheSheet");
        const qint64 single = DesktopPosResultModel::inventoryId(m_single);
        const QList<qint64> two{multiUnitItem, single};
        const QList<qint64> three{multiUnitItem, single, otherMultiUnitItem};
        for (const int enter : {5, 80}) {
            const QByteArray after = " (Enter " + QByteArray::number(enter) + " ms)";
            QTest::newRow(QByteArray("two during the lookup" + after).constData()) << two << enter << false;
            QTest::newRow(QByteArray("two into the sheet" + after).constData()) << two << enter << true;
            QTest::newRow(QByteArray("three during the lookup" + after).constData())
                << three << enter << false;
            QTest::newRow(QByteArray("three into the sheet" + after).constData()) << three << enter << true;
        }
        QTest::newRow("two sheets in a row")
            << QList<qint64>{multiUnitItem, otherMultiUnitItem} << 80 << true;
    }

    void backToBackScansEachLandOnceInOrder()
    {
        QFETCH(QList<qint64>, items);
        QFETCH(int, enterAfterMs);
        QFETCH(bool, intoTheSheet);
        QVERIFY(m_server->setStock(otherMultiUnitItem, 500));
        Till till(*m_server);
        QVERIFY(till.start() && till.open());
        KeyClock clock;
        till.page->keyboard()->setClock([&clock] { return clock.ms; });
        till.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(till.window.get()));
        DesktopPosPage *page = till.page;
        QLineEdit *search = page->searchPanel()->field();
        search->setFocus();

        QList<QJsonObject> records;
        for (const qint64 id : items)
            records.append(m_server->serverItem(id));
        const auto codeOf = [](const QJsonObject &record) { return DesktopPosResultModel::barcode(record); };
        const auto soldInUnits = [](const QJsonObject &record) {
            return DesktopPosLine::fromInventory(record).saleUnits().size() > 1;
        };
        QVERIFY(soldInUnits(records.first()));

        // Every text the field shows is the beginning of a code as scanned:
        // never a code without its first digit, even for a moment.
        QStringList shown;
        connect(search, &QLineEdit::textChanged, search,
                [&shown](const QString &text) { shown.append(text); });

        scanAt(clock, search, codeOf(records.first()), enterAfterMs);
        qsizetype sent = 1;
        if (intoTheSheet) {
            clock.ms += 1000;
            QVERIFY(waitForDialog<DesktopPosUnitSheet>() != nullptr);
        }
        for (; sent < records.size(); ++sent)
            scanAt(clock, search, codeOf(records.at(sent)), enterAfterMs);
        QCoreApplication::processEvents();
        // The scanner is done.
        clock.ms += 1000;

        // Each sheet in turn, answered by the cashier: the second entry.
        QList<qint64> units;
        for (const QJsonObject &record : std::as_const(records)) {
            const DesktopPosLine line = DesktopPosLine::fromInventory(record);
            if (!soldInUnits(record)) {
                units.append(line.unit().id());
                continue;
            }
            const QString title = DesktopPosUnitSheet::titleFor(line.productName());
            DesktopPosUnitSheet *sheet = nullptr;
            QVERIFY(QTest::qWaitFor(
                [&] {
                    sheet = waitForDialog<DesktopPosUnitSheet>(50);
                    return sheet != nullptr && sheet->windowTitle() == title;
                },
                10000));
            // No scan answered it.
            QCoreApplication::processEvents();
            QVERIFY(sheet->isVisible());
            QCOMPARE(quantityOf(till, line.inventoryId()), qint64(0));
            // The item's code is its base unit's own: that entry has the focus.
            qsizetype offered = 0;
            for (qsizetype at = 0; at < line.saleUnits().size(); ++at) {
                if (line.saleUnits().at(at).barcode() == codeOf(record))
                    offered = at;
            }
            QCOMPARE(sheet->focusWidget(), sheet->entries().at(offered));
            clock.ms += 700;
            QTest::keyClick(sheet->entries().at(0), Qt::Key_Down);
            clock.ms += 400;
            QTest::keyClick(sheet->entries().at(1), Qt::Key_Return);
            clock.ms += 1000;
            units.append(line.saleUnits().at(1).id());
        }

        QVERIFY(QTest::qWaitFor([&] { return page->checkout()->cart().lines().size() == records.size(); },
                                10000));
        QVERIFY(QTest::qWaitFor([&] { return !page->isSearching(); }, 10000));
        const QList<DesktopPosLine> lines = page->checkout()->cart().lines();
        QCOMPARE(lines.size(), records.size());
        for (qsizetype index = 0; index < lines.size(); ++index) {
            QCOMPARE(lines.at(index).inventoryId(), items.at(index));
            QCOMPARE(lines.at(index).unit().id(), units.at(index));
            QCOMPARE(lines.at(index).quantity(), qint64(1));
        }
        QVERIFY(search->text().isEmpty());
        QCOMPARE(till.window->focusWidget(), search);
        QVERIFY(!page->keyboard()->isHolding());
        for (const QString &text : std::as_const(shown)) {
            bool begins = text.isEmpty();
            for (const QJsonObject &record : std::as_const(records))
                begins = begins || codeOf(record).startsWith(text);
            QVERIFY2(begins, qPrintable(shown.join(u" | ")));
        }
    }

    void aScanBegunBeforeTheUnitSheetOpensIsWhole()
    {
        Till till(*m_server);
        QVERIFY(openTill(till));
        DesktopPosPage *page = till.page;
        QLineEdit *search = page->searchPanel()->field();
        search->setFocus();
        const QString code = singleCode();
        const qsizetype half = code.size() / 2;
        typeText(search, code.left(half));

        const auto adding = started(page->addResult(m_server->serverItem(multiUnitItem)));
        auto *sheet = waitForDialog<DesktopPosUnitSheet>();
        QVERIFY(sheet != nullptr);
        QSignalSpy scanned(page->keyboard(), &DesktopPosKeyboard::scanned);
        burst(keyTarget(sheet, sheet->entries().at(0)), code.mid(half));
        QTRY_COMPARE(scanned.size(), 1);
        QCOMPARE(scanned.first().first().toString(), code);
        QVERIFY(sheet->isVisible());
        QVERIFY(!adding->finished);
        QCOMPARE(quantityOf(till, singleId()), qint64(0));

        QTest::keyClick(keyTarget(sheet, sheet->entries().at(0)), Qt::Key_Escape);
        QVERIFY(QTest::qWaitFor([&] { return adding->finished; }, 5000));
        QVERIFY(QTest::qWaitFor([&] { return quantityOf(till, singleId()) == 1; }, 5000));
        QCOMPARE(quantityOf(till, multiUnitItem), qint64(0));
    }

    // A scan whose first keys reach a unit sheet that the cashier answers
    // with a click before the rest comes: the rest lands in the search
    // field, which then holds the whole code (never the code without its
    // first digit) and searches that.
    // Also when the sheet took the whole code before the click (its Enter
    // then comes to the field), and when the rest lands outside the field.
    void aScanBegunInAClosingSheetIsWhole_data()
    {
        QTest::addColumn<bool>("holding");
        QTest::addColumn<bool>("wholeInSheet");
        QTest::addColumn<bool>("restOnPage");
        QTest::newRow("after a line added by hand") << false << false << false;
        QTest::newRow("while a scan is handled") << true << false << false;
        QTest::newRow("whole code in the sheet, Enter after the click") << false << true << false;
        QTest::newRow("rest typed outside the field") << false << false << true;
    }

    void aScanBegunInAClosingSheetIsWhole()
    {
        QFETCH(bool, holding);
        QFETCH(bool, wholeInSheet);
        QFETCH(bool, restOnPage);
        Till till(*m_server);
        QVERIFY(openTill(till));
        DesktopPosPage *page = till.page;
        QLineEdit *search = page->searchPanel()->field();
        search->setFocus();
        const QString code = singleCode();
        const QString multiCode = DesktopPosResultModel::barcode(m_server->serverItem(multiUnitItem));
        QStringList shown;
        connect(search, &QLineEdit::textChanged, search,
                [&shown](const QString &text) { shown.append(text); });
        if (holding)
            burst(search, multiCode);
        else
            started(page->addResult(m_server->serverItem(multiUnitItem)));
        auto *sheet = waitForDialog<DesktopPosUnitSheet>();
        QVERIFY(sheet != nullptr);
        shown.clear();
        const qsizetype inSheet = wholeInSheet ? code.size() : 1;
        for (const QChar c : code.left(inSheet))
            QTest::keyClick(keyTarget(sheet, sheet->entries().at(0)), c.toLatin1());
        QTest::mouseClick(sheet->entries().at(1), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !sheet->isVisible(); }, 5000));
        // The window system hands the activation back.
        till.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(till.window.get()));
        QVERIFY(QTest::qWaitFor([&] { return search->hasFocus(); }, 5000));
        QVERIFY(QTest::qWaitFor([&] { return quantityOf(till, multiUnitItem) == 1; }, 5000));
        if (wholeInSheet) {
            QVERIFY(QTest::qWaitFor([&] { return !page->keyboard()->isHolding(); }, 5000));
            QTest::keyClick(search, Qt::Key_Return);
        } else if (restOnPage) {
            page->setFocus(Qt::MouseFocusReason);
            wedge(page, code.mid(1));
        } else {
            wedge(search, code.mid(1));
        }
        QVERIFY(QTest::qWaitFor([&] { return quantityOf(till, singleId()) == 1; }, 5000));
        QVERIFY(
            QTest::qWaitFor([&] { return !page->isSearching() && !page->keyboard()->isHolding(); }, 5000));
        for (const QString &text : std::as_const(shown))
            QVERIFY2(text.isEmpty() || code.startsWith(text) || text == multiCode,
                     qPrintable(shown.join(u" | ")));
    }

    // A scan begun as the click answers the unit sheet: the sheet stays up
    // until the scanner is quiet, so the code is typed into it whole (the
    // window system's hand-over of the keys to the window would lose some)
    // and searched once the sheet's answer is on the invoice.
    void aScanRightAfterTheClickThatAnswersTheSheetIsWhole()
    {
        Till till(*m_server);
        QVERIFY(openTill(till));
        DesktopPosPage *page = till.page;
        QLineEdit *search = page->searchPanel()->field();
        search->setFocus();
        const QString code = singleCode();
        burst(search, DesktopPosResultModel::barcode(m_server->serverItem(multiUnitItem)));
        auto *sheet = waitForDialog<DesktopPosUnitSheet>();
        QVERIFY(sheet != nullptr);
        QSignalSpy scanned(page->keyboard(), &DesktopPosKeyboard::scanned);

        QTest::mouseClick(sheet->entries().at(1), Qt::LeftButton);
        QVERIFY(sheet->isVisible());
        burst(keyTarget(sheet, sheet->entries().at(0)), code);
        QCOMPARE(scanned.size(), 1);
        QCOMPARE(scanned.first().first().toString(), code);
        QVERIFY(QTest::qWaitFor([&] { return !sheet->isVisible(); }, 5000));
        QVERIFY(QTest::qWaitFor([&] { return quantityOf(till, singleId()) == 1; }, 5000));
        QCOMPARE(quantityOf(till, multiUnitItem), qint64(1));
        QCOMPARE(till.page->checkout()->cart().lines().first().inventoryId(), multiUnitItem);
    }

    // A scan that adds no line (its unit sheet dismissed, its code unknown)
    // leaves its code in the field, selected: the next scan replaces it.
    void theNextScanReplacesACodeThatAddedNothing()
    {
        Till till(*m_server);
        QVERIFY(openTill(till));
        DesktopPosPage *page = till.page;
        QLineEdit *search = page->searchPanel()->field();
        search->setFocus();
        const QString multiCode = DesktopPosResultModel::barcode(m_server->serverItem(multiUnitItem));
        QVERIFY(DesktopPosSearchPanel::isBarcodeLike(multiCode));
        burst(search, multiCode);
        auto *sheet = waitForDialog<DesktopPosUnitSheet>();
        QVERIFY(sheet != nullptr);
        QTest::keyClick(keyTarget(sheet, sheet->entries().at(0)), Qt::Key_Escape);
        QVERIFY(QTest::qWaitFor([&] { return !sheet->isVisible() && !page->isSearching(); }, 5000));
        QCOMPARE(search->text(), multiCode);

        const QString unknown = QStringLiteral("9990001112223");
        burst(search, unknown);
        QVERIFY(QTest::qWaitFor([&] { return !page->isSearching(); }, 5000));
        QCOMPARE(search->text(), unknown);

        burst(search, singleCode());
        QVERIFY(QTest::qWaitFor([&] { return quantityOf(till, singleId()) == 1; }, 5000));
        QCOMPARE(quantityOf(till, multiUnitItem), qint64(0));
    }

    // One sheet serves every choice of a page: each opening shows the item's
    // own title and units (more or fewer than the last), its focus on the
    // first it can sell, and answers with a unit of that item.
    void aKeptUnitSheetShowsEachItemsUnits()
    {
        const auto unit = [](qint64 id, const QString &name, qint64 factor) {
            return KorviProductUnit({.id = id,
                                     .code = name,
                                     .nameAr = name,
                                     .nameEn = std::nullopt,
                                     .factorToBase = factor,
                                     .unitPriceIqd = 250 * factor,
                                     .isBase = factor == 1,
                                     .canSell = true,
                                     .isActive = true,
                                     .minimumOrderQuantity = 1,
                                     .barcode = std::nullopt});
        };
        struct Choice
        {
            QString name;
            QList<KorviProductUnit> units;
            qint64 stock;
            // Entries the sheet can sell; the focus is on the first.
            QList<bool> enabled;
            Qt::Key key;
            std::optional<qint64> answer;
        };
        const QList<Choice> choices{
            {QStringLiteral("أموكسيسيلين"),
             {unit(31, QStringLiteral("علبة"), 30), unit(32, QStringLiteral("شريط"), 10),
              unit(33, QStringLiteral("حبة"), 1)},
             45,
             {true, true, true},
             Qt::Key_Down,
             32},
            // Fewer units, the first not sold out of this stock.
            {QStringLiteral("باراسيتامول"),
             {unit(41, QStringLiteral("علبة"), 20), unit(42, QStringLiteral("حبة"), 1)},
             12,
             {false, true},
             Qt::Key_Return,
             42},
            {QStringLiteral("فيتامين"),
             {unit(51, QStringLiteral("علبة"), 100), unit(52, QStringLiteral("شريط"), 10),
              unit(53, QStringLiteral("حبة"), 1)},
             150,
             {true, true, true},
             Qt::Key_Escape,
             std::nullopt},
        };

        QWidget host;
        host.resize(900, 600);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QPointer<DesktopPosUnitSheet> kept;
        for (const Choice &choice : choices) {
            const auto choosing =
                started(DesktopPosUnitSheet::choose(&host, choice.name, choice.units, choice.stock));
            DesktopPosUnitSheet *sheet = waitForDialog<DesktopPosUnitSheet>();
            QVERIFY(sheet != nullptr);
            if (kept)
                QCOMPARE(sheet, kept.data());
            kept = sheet;
            QCOMPARE(sheet->windowTitle(), DesktopPosUnitSheet::titleFor(choice.name));
            QCOMPARE(sheet->entries().size(), choice.units.size());
            QList<bool> enabled;
            for (qsizetype index = 0; index < choice.units.size(); ++index) {
                QPushButton *entry = sheet->entries().at(index);
                const KorviProductUnit &shown = choice.units.at(index);
                QVERIFY(entry->isVisible());
                QCOMPARE(entry->objectName(), QStringLiteral("pos-unit-") + QString::number(shown.id()));
                QCOMPARE(entry->text(),
                         shown.nameAr() + u'\n' + DesktopPosUnitSheet::entryDetail(shown, choice.stock));
                enabled.append(entry->isEnabled());
            }
            QCOMPARE(enabled, choice.enabled);
            // No entry of a longer list before stays in view.
            int shownEntries = 0;
            for (QPushButton *any : sheet->findChildren<QPushButton *>())
                shownEntries += any->isVisible() ? 1 : 0;
            QCOMPARE(shownEntries, int(choice.units.size()));
            QWidget *first = sheet->entries().at(choice.enabled.indexOf(true));
            QTRY_COMPARE(sheet->focusWidget(), first);

            QTest::keyClick(first, choice.key);
            if (choice.key == Qt::Key_Down)
                QTest::keyClick(sheet->focusWidget(), Qt::Key_Return);
            QVERIFY(QTest::qWaitFor([&] { return choosing->finished; }, 5000));
            QVERIFY(choosing->value.has_value());
            const std::optional<KorviProductUnit> &answered = *choosing->value;
            QCOMPARE(answered.has_value(), choice.answer.has_value());
            if (answered)
                QCOMPARE(answered->id(), *choice.answer);
            // Closed, not gone.
            QVERIFY(kept);
            QVERIFY(!kept->isVisible());
        }
    }

    void aLineAddedBelowTheViewIsScrolledTo()
    {
        QJsonObject record = m_server->serverItem(multiUnitItem);
        record.insert(QStringLiteral("stock_quantity"), 45);
        DesktopPosInvoicePanel panel;
        panel.resize(700, 600);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        DesktopPosCart cart;
        for (qint64 copy = 1; copy <= 8; ++copy) {
            record.insert(QStringLiteral("id"), multiUnitItem * 100 + copy);
            cart = cart.addInventory(record, tabletUnit);
            const QString key = cart.lines().last().key();
            panel.setCart(cart, key);
            DesktopPosLineTile *tile = panel.tileFor(key);
            QVERIFY(tile != nullptr);
            // The line just scanned shows whole, however many came before it.
            QTRY_COMPARE(tile->visibleRegion().boundingRect().height(), tile->height());
        }
    }

    // A row fits its name to the width it has and the line it shows, the
    // same as a row made for that line at that width, whatever it was
    // before: narrower, wider, another line, a line's new quantity.
    void aRowFitsItsNameToItsWidthAndLine()
    {
        const QJsonObject record = m_server->serverItem(multiUnitItem);
        const QString longName =
            QStringLiteral("باراسيتامول ٥٠٠ ملغ أقراص مغلفة للبالغين والأطفال فوق اثني عشر "
                           "عاماً عبوة اقتصادية كبيرة من عشرين شريطاً");
        const auto lineOf = [&](const QString &name, qint64 quantity) {
            QJsonObject named = record;
            named.insert(QStringLiteral("product_name"), name);
            named.insert(QStringLiteral("stock_quantity"), 500);
            DesktopPosCart cart = DesktopPosCart().addInventory(named, tabletUnit);
            cart = cart.updateQuantity(multiUnitItem, quantity, tabletUnit);
            return cart.lines().first();
        };
        QWidget holder;
        holder.setLayoutDirection(Qt::RightToLeft);
        holder.resize(1000, 600);
        holder.show();
        QVERIFY(QTest::qWaitForWindowExposed(&holder));
        auto *row = new DesktopPosLineTile(lineOf(longName, 1), &holder);
        row->setGeometry(0, 0, 900, 64);
        row->show();

        struct Step
        {
            int width;
            QString name;
            qint64 quantity;
        };
        const Step steps[] = {
            {360, longName, 1},
            {900, longName, 1},
            {900, QStringLiteral("شراب السعال"), 1},
            {360, QStringLiteral("شراب السعال"), 1},
            {360, longName, 1},
            {360, longName, 12'345},
            {620, longName, 12'345},
        };
        for (const Step &step : steps) {
            const DesktopPosLine line = lineOf(step.name, step.quantity);
            row->setLine(line);
            row->setGeometry(0, 0, step.width, 64);
            auto *made = new DesktopPosLineTile(line, &holder);
            made->setGeometry(0, 300, step.width, 64);
            made->show();
            // The height each asks for at this width, as the invoice gives it.
            row->resize(step.width, row->minimumHeight());
            made->resize(step.width, made->minimumHeight());
            QTRY_COMPARE(row->size(), made->size());
            // The layouts those sizes ask for.
            QCoreApplication::sendPostedEvents();
            QCOMPARE(row->controlsBelow(), made->controlsBelow());
            QCOMPARE(row->shownName(), made->shownName());
            QCOMPARE(row->minimumHeight(), made->minimumHeight());
            QCOMPARE(row->grab().toImage(), made->grab().toImage());
            delete made;
        }
    }

    void theStepButtonsFollowTheCartsLimits()
    {
        // 45 tablets; strips of 10 whose minimum order is 2, beside a line of tablets.
        QJsonObject record = m_server->serverItem(multiUnitItem);
        record.insert(QStringLiteral("stock_quantity"), 45);
        QJsonArray units = record.value(QStringLiteral("sale_units")).toArray();
        for (qsizetype index = 0; index < units.size(); ++index) {
            QJsonObject unit = units.at(index).toObject();
            if (unit.value(QStringLiteral("id")).toInteger() == stripUnit)
                unit.insert(QStringLiteral("minimum_order_quantity"), 2);
            units[index] = unit;
        }
        record.insert(QStringLiteral("sale_units"), units);
        DesktopPosCart cart =
            DesktopPosCart().addInventory(record, stripUnit).addInventory(record, tabletUnit);
        const QString strips = DesktopPosLine::keyFor(multiUnitItem, stripUnit);
        const QString tablets = DesktopPosLine::keyFor(multiUnitItem, tabletUnit);
        QCOMPARE(cart.lineFor(strips)->quantity(), qint64(2));

        DesktopPosInvoicePanel panel;
        panel.resize(700, 600);
        panel.setCart(cart, QString());
        DesktopPosLineTile *strip = panel.tileFor(strips);
        DesktopPosLineTile *tablet = panel.tileFor(tablets);
        QVERIFY(strip != nullptr && tablet != nullptr);
        // Two strips are the minimum: no minus.
        QVERIFY(!strip->minusButton()->isEnabled());
        QVERIFY(strip->plusButton()->isEnabled());
        QVERIFY(!tablet->minusButton()->isEnabled());
        QVERIFY(tablet->plusButton()->isEnabled());
        // 25 tablets beside the two strips take the whole stock: no plus on either line.
        cart = cart.updateQuantity(multiUnitItem, 25, tabletUnit);
        panel.setCart(cart, QString());
        QVERIFY(!strip->plusButton()->isEnabled());
        QVERIFY(!tablet->plusButton()->isEnabled());
        QVERIFY(tablet->minusButton()->isEnabled());
        // Three strips beside one tablet: both ways open for the strips.
        cart = cart.updateQuantity(multiUnitItem, 1, tabletUnit).updateQuantity(multiUnitItem, 3, stripUnit);
        panel.setCart(cart, QString());
        QCOMPARE(cart.lineFor(strips)->quantity(), qint64(3));
        QVERIFY(strip->minusButton()->isEnabled());
        QVERIFY(strip->plusButton()->isEnabled());
    }

    // Enter on a focused button of the counter's dialogs presses that
    // button, not the dialog's default one (or nothing, where the dialog
    // has none), with the program's keyboard conventions in place as in
    // the application; the page's scan keyboard still sees keys first.
    void enterPressesTheFocusedDialogButton_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("quantity, cancel") << QStringLiteral("quantity cancel");
        QTest::newRow("quantity, apply") << QStringLiteral("quantity apply");
        QTest::newRow("held invoices, an entry") << QStringLiteral("held entry");
        QTest::newRow("held invoices, its delete button") << QStringLiteral("held delete");
    }

    void enterPressesTheFocusedDialogButton()
    {
        QFETCH(QString, button);
        korvi::ui::installKeyboardConventions(*qApp);
        auto preferences = std::make_shared<korvi::platform::MemoryPreferencesStore>();
        Till till(*m_server, preferences);
        QVERIFY(openTill(till));
        DesktopPosPage *page = till.page;
        const auto enterOn = [](QPushButton *target) {
            QTRY_VERIFY(target->isActiveWindow());
            target->setFocus(Qt::TabFocusReason);
            QTRY_COMPARE(QApplication::focusWidget(), target);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        };
        if (button.startsWith(u"quantity")) {
            outcomeOf(page->addResult(m_single));
            DesktopPosLineTile *tile =
                page->invoicePanel()->tileFor(page->checkout()->cart().lines().first().key());
            QVERIFY(tile != nullptr);
            QTest::mouseClick(tile->quantityButton(), Qt::LeftButton);
            auto *dialog = waitForDialog<DesktopPosNumberDialog>();
            QVERIFY(dialog != nullptr);
            const QPointer<QDialog> open(dialog);
            dialog->field()->setText(QStringLiteral("3"));
            const bool apply = button.endsWith(u"apply");
            enterOn(apply ? dialog->applyButton() : dialog->cancelButton());
            QVERIFY(QTest::qWaitFor([&] { return !open || !open->isVisible(); }, 3000));
            if (apply) {
                QTRY_COMPARE(quantityOf(till, singleId()), qint64(3));
            } else {
                QVERIFY(korvi::test::queuedWorkRan());
                QCOMPARE(quantityOf(till, singleId()), qint64(1));
            }
            return;
        }
        outcomeOf(page->addResult(m_single));
        outcomeOf(page->holdSale());
        outcomeOf(page->addResult(m_single));
        QCOMPARE(page->drafts().size(), 1);
        QTest::mouseClick(page->heldButton(), Qt::LeftButton);
        auto *list = waitForDialog<DesktopPosHeldInvoicesDialog>();
        QVERIFY(list != nullptr);
        if (button.endsWith(u"entry")) {
            enterOn(list->entryButtons().first());
            // Taken up: asked first, as the current invoice has a line.
            auto *asked = waitForDialog<KorviQuestionDialog>();
            QVERIFY(asked != nullptr);
            QCOMPARE(page->drafts().size(), 1);
            QTest::mouseClick(asked->noButton(), Qt::LeftButton);
        } else {
            const QPointer<QDialog> open(list);
            enterOn(list->deleteButtons().first());
            QVERIFY(QTest::qWaitFor([&] { return page->drafts().isEmpty(); }, 3000));
            // Deleted, not taken up: the list stays, no question opens.
            QVERIFY(open && open->isVisible());
            QVERIFY(waitForDialog<KorviQuestionDialog>(100) == nullptr);
            open->reject();
        }
        QCOMPARE(quantityOf(till, singleId()), qint64(1));
    }
    // The invoice's lines from the keyboard alone, with the focus where
    // every scan leaves it (the search field): the arrows select the line
    // above or below, held at the ends; Delete in the empty field removes
    // the selected line and, in a field with text, edits the text.
    void theLinesAnswerTheKeysFromTheSearchField_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QList<int>>("keys");
        // The line selected afterwards (-1: none) and the lines left, by
        // their place when added.
        QTest::addColumn<int>("selected");
        QTest::addColumn<QList<int>>("left");
        QTest::addColumn<QString>("textAfter");
        QTest::newRow("Delete removes the line just scanned")
            << QString() << QList<int>{Qt::Key_Delete} << -1 << QList<int>{0, 1} << QString();
        QTest::newRow("Up selects the line above, Delete removes it")
            << QString() << QList<int>{Qt::Key_Up, Qt::Key_Delete} << -1 << QList<int>{0, 2} << QString();
        QTest::newRow("Up stops at the first line")
            << QString() << QList<int>{Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Up} << 0
            << QList<int>{0, 1, 2} << QString();
        QTest::newRow("Down stops at the last line")
            << QString() << QList<int>{Qt::Key_Up, Qt::Key_Up, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down} << 2
            << QList<int>{0, 1, 2} << QString();
        QTest::newRow("after a removal Down selects the first line")
            << QString() << QList<int>{Qt::Key_Delete, Qt::Key_Down, Qt::Key_Delete} << -1 << QList<int>{1}
            << QString();
        QTest::newRow("Delete in a field with text edits the text")
            << QStringLiteral("ab") << QList<int>{Qt::Key_Delete} << 2 << QList<int>{0, 1, 2}
            << QStringLiteral("b");
    }

    void theLinesAnswerTheKeysFromTheSearchField()
    {
        QFETCH(QString, typed);
        QFETCH(QList<int>, keys);
        QFETCH(int, selected);
        QFETCH(QList<int>, left);
        QFETCH(QString, textAfter);
        Till till(*m_server);
        QVERIFY(openTill(till, {1080, 680}));
        DesktopPosPage *page = till.page;
        QLineEdit *search = page->searchPanel()->field();
        const QList<QJsonObject> records{m_single, m_moreSingles.at(0), m_moreSingles.at(1)};
        QStringList keysAdded;
        for (const QJsonObject &record : records) {
            burst(search, DesktopPosResultModel::barcode(record));
            const qint64 id = DesktopPosResultModel::inventoryId(record);
            QVERIFY(QTest::qWaitFor([&] { return quantityOf(till, id) == 1; }, 5000));
            QVERIFY(till.searchSettled());
            keysAdded.append(page->checkout()->cart().lines().last().key());
        }
        QVERIFY(search->hasFocus());
        search->setText(typed);
        search->setCursorPosition(0);

        for (const int key : keys)
            QTest::keyClick(search, Qt::Key(key));

        QStringList expected;
        for (const int at : left)
            expected.append(keysAdded.at(at));
        QStringList lines;
        for (const DesktopPosLine &line : page->checkout()->cart().lines())
            lines.append(line.key());
        QCOMPARE(lines, expected);
        const QString selectedKey = selected >= 0 ? keysAdded.at(selected) : QString();
        QCOMPARE(page->selectedLineKey(), selectedKey);
        // The selection is the one shown.
        for (const QString &key : std::as_const(lines)) {
            DesktopPosLineTile *tile = page->invoicePanel()->tileFor(key);
            QVERIFY(tile != nullptr);
            QCOMPARE(tile->isSelected(), key == selectedKey);
        }
        QCOMPARE(search->text(), textAfter);
        QVERIFY(search->hasFocus());
    }

    // F11 and F12 open the quantity and price dialogs of the selected line
    // (chosen with the arrows), from the search field as from the shell's
    // navigation; what is typed there applies to that line only.
    void theSelectedLinesQuantityAndPriceFromTheKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("fromShell");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("typed");
        QTest::newRow("F11 quantity")
            << int(Qt::Key_F11) << false << QStringLiteral("تعديل كمية ") << QStringLiteral("3");
        QTest::newRow("F12 price") << int(Qt::Key_F12) << false << QStringLiteral("تعديل سعر ")
                                   << QStringLiteral("750");
        QTest::newRow("F11 from the shell")
            << int(Qt::Key_F11) << true << QStringLiteral("تعديل كمية ") << QStringLiteral("2");
    }

    void theSelectedLinesQuantityAndPriceFromTheKeys()
    {
        QFETCH(int, key);
        QFETCH(bool, fromShell);
        QFETCH(QString, title);
        QFETCH(QString, typed);
        Till till(*m_server);
        QVERIFY(till.start());
        till.build({1080, 680});
        auto *nav = new QPushButton(QStringLiteral("nav"), till.window.get());
        nav->setFocusPolicy(Qt::StrongFocus);
        nav->setGeometry(0, 0, 10, 10);
        till.window->show();
        till.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(till.window.get()));
        DesktopPosPage *page = till.page;
        page->keyboard()->setMaxGapMs(60000);
        QVERIFY(till.searchSettled());
        QLineEdit *search = page->searchPanel()->field();
        outcomeOf(page->addResult(m_single));
        outcomeOf(page->addResult(m_moreSingles.at(0)));
        const DesktopPosLine first = page->checkout()->cart().lines().first();
        const DesktopPosLine second = page->checkout()->cart().lines().last();
        search->setFocus();
        QTest::keyClick(search, Qt::Key_Up);
        QCOMPARE(page->selectedLineKey(), first.key());

        QWidget *target = search;
        if (fromShell) {
            nav->setFocus();
            target = nav;
        }
        QTest::keyClick(target, Qt::Key(key));
        auto *dialog = waitForDialog<DesktopPosNumberDialog>();
        QVERIFY(dialog != nullptr);
        QCOMPARE(dialog->windowTitle(), title + first.productName());
        QTRY_VERIFY(dialog->field()->hasFocus());
        dialog->field()->selectAll();
        QTest::keyClicks(dialog->field(), typed);
        QTest::keyClick(dialog->field(), Qt::Key_Return);
        QVERIFY(QTest::qWaitFor(
            [&] {
                const std::optional<DesktopPosLine> now = page->checkout()->cart().lineFor(first.key());
                return now && (key == Qt::Key_F11 ? now->quantity() : now->unit().unitPriceIqd()) ==
                                  typed.toLongLong();
            },
            5000));
        const std::optional<DesktopPosLine> other = page->checkout()->cart().lineFor(second.key());
        QVERIFY(other.has_value());
        QCOMPARE(other->quantity(), second.quantity());
        QCOMPARE(other->unit().unitPriceIqd(), second.unit().unitPriceIqd());
    }

    // Every return to the page (its key, the navigation, its tab) selects
    // what the search field still holds: the next scan replaces it.
    void aReturnToThePageSelectsWhatTheSearchHolds_data()
    {
        QTest::addColumn<QString>("left");
        QTest::newRow("a name being typed") << QStringLiteral("asp");
        QTest::newRow("a code that added nothing") << QStringLiteral("6269999999999");
    }

    void aReturnToThePageSelectsWhatTheSearchHolds()
    {
        QFETCH(QString, left);
        Till till(*m_server);
        QVERIFY(openTill(till, {1080, 680}));
        DesktopPosPage *page = till.page;
        QLineEdit *search = page->searchPanel()->field();
        search->setFocus();
        search->setText(left);
        search->end(false);
        QVERIFY(till.searchSettled());
        page->hide();
        page->show();
        QTRY_VERIFY(search->hasFocus());
        QTRY_COMPARE(search->selectedText(), left);
        burst(search, singleCode());
        QVERIFY(QTest::qWaitFor([&] { return quantityOf(till, singleId()) == 1; }, 5000));
    }

    // A code typed with Arabic-Indic (or Persian) digits is the same
    // barcode: it is looked up and its item added.
    void aBarcodeInArabicIndicDigitsIsFound_data()
    {
        QTest::addColumn<char16_t>("zero");
        QTest::newRow("Arabic-Indic") << char16_t(0x0660);
        QTest::newRow("Persian") << char16_t(0x06F0);
    }

    void aBarcodeInArabicIndicDigitsIsFound()
    {
        QFETCH(char16_t, zero);
        QString code = singleCode();
        for (QChar &digit : code)
            digit = QChar(char16_t(zero + (digit.unicode() - u'0')));
        QVERIFY(DesktopPosSearchPanel::isBarcodeLike(code));
        Till till(*m_server);
        QVERIFY(openTill(till));
        DesktopPosPage *page = till.page;
        QLineEdit *search = page->searchPanel()->field();
        search->setFocus();
        for (const QChar digit : std::as_const(code))
            QTest::sendKeyEvent(QTest::Click, search, Qt::Key_unknown, QString(digit), Qt::NoModifier);
        QCOMPARE(search->text(), code);
        QTest::keyClick(search, Qt::Key_Return);
        QVERIFY(QTest::qWaitFor([&] { return quantityOf(till, singleId()) == 1; }, 5000));
        QTRY_VERIFY(search->text().isEmpty());
    }

    // A code that is one unit's own barcode (the strip's, the box's) names
    // that unit: the unit sheet opens with it focused, and Enter sells it.
    void aUnitsOwnBarcodeOffersThatUnit_data()
    {
        QTest::addColumn<int>("unit");
        // The item's units, largest first: box, strip, tablet.
        QTest::newRow("box") << 0;
        QTest::newRow("strip") << 1;
        QTest::newRow("tablet") << 2;
    }

    void aUnitsOwnBarcodeOffersThatUnit()
    {
        QFETCH(int, unit);
        QVERIFY(m_server->setStock(otherMultiUnitItem, 5000));
        const QList<KorviProductUnit> units =
            DesktopPosLine::fromInventory(m_server->serverItem(otherMultiUnitItem)).saleUnits();
        QCOMPARE(units.size(), 3);
        const KorviProductUnit &wanted = units.at(unit);
        QVERIFY(wanted.barcode().has_value());
        Till till(*m_server);
        QVERIFY(openTill(till, {1080, 680}));
        DesktopPosPage *page = till.page;
        QLineEdit *search = page->searchPanel()->field();
        search->setFocus();
        burst(search, *wanted.barcode());
        auto *sheet = waitForDialog<DesktopPosUnitSheet>();
        QVERIFY(sheet != nullptr);
        QTRY_VERIFY(sheet->focusWidget() != nullptr);
        QCOMPARE(sheet->focusWidget()->objectName(),
                 QStringLiteral("pos-unit-") + QString::number(wanted.id()));
        QTest::keyClick(sheet->focusWidget(), Qt::Key_Return);
        QVERIFY(QTest::qWaitFor([&] { return page->checkout()->cart().lines().size() == 1; }, 5000));
        QCOMPARE(page->checkout()->cart().lines().first().unit().id(), wanted.id());
    }
};

QTEST_MAIN(TestPosCounter)
#include "tst_pos_counter.moc"
