/*
 * Drives the payment widgets with synthetic mouse and key events and checks both ends of the path:
 * what the widgets show and what the cart held by DesktopPosCheckout contains. Typing or clicking
 * in the panel changes that cart, and a cart set on the checkout comes back as field texts, net,
 * status and checked chips. The confirmation dialog is opened through the checkout's task or by
 * its own confirm(), and the answer is read from that task with outcomeOf. Each test builds its
 * own widgets; the theme that initTestCase installs must be there before them. Figures change over
 * several frames, so a picture of a changed figure is taken after the change's duration has
 * passed.
 */
#include "app/pos/desktop_pos_checkout.h"
#include "app/screens/pos/desktop_pos_compact_metric.h"
#include "app/screens/pos/desktop_pos_confirm_dialog.h"
#include "app/screens/pos/desktop_pos_invoice_action_strip.h"
#include "app/screens/pos/desktop_pos_payment_panel.h"
#include "app/screens/pos/desktop_pos_totals_strip.h"
#include "app/screens/pos/korvi_unit_selector.h"
#include "packages/korvi_mobile_design_system/korvi_busy_button.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "tests/support/screenshot.h"
#include "tests/unit/task_outcome.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>

#include <functional>

using korvi::design::KorviIcons;
using korvi::design::KorviTheme;
using korvi::test::outcomeOf;
using Field = DesktopPosCheckout::Field;
using Outcome = DesktopPosCheckout::Outcome;

namespace {

// A cart of one line: `quantity` of an item at `price` dinars.
DesktopPosCart cartOf(qint64 price, qint64 quantity = 1)
{
    // The price belongs to the sale unit, not to the base unit: the factor of 10 does not enter
    // the total. cartOf(20000, 2) therefore has a subtotal of 40,000, which the expected texts of
    // the tests below rely on.
    KorviProductUnit::Fields unit;
    unit.id = 2;
    unit.code = QStringLiteral("strip");
    unit.nameAr = QStringLiteral("شريط");
    unit.factorToBase = 10;
    unit.unitPriceIqd = price;
    DesktopPosCart::Fields fields;
    fields.lines = {DesktopPosLine({.inventoryId = 15,
                                    .productName = QStringLiteral("Panadol 500"),
                                    .barcode = {},
                                    .stockQuantity = 1000,
                                    .quantity = quantity,
                                    .unit = KorviProductUnit(unit),
                                    .saleUnits = {}})};
    // No payment method, discount or paid amount is given, so tests start from the cart's
    // defaults, which make it a cash invoice; those that need more go through copyWith or the
    // panel.
    return DesktopPosCart(fields);
}

// The panel over its state, on a page of the theme's background.
struct PanelPage
{
    // Members are built in the order of declaration, so the window and the checkout exist when the
    // constructor passes their addresses to the panel. Keep the panel after both.
    QWidget window;
    DesktopPosCheckout checkout{nullptr};
    // Owned by the window through Qt's parent link, so nothing here deletes it.
    DesktopPosPaymentPanel *panel;

    explicit PanelPage(const QSize &size = QSize(440, 900))
        : panel(new DesktopPosPaymentPanel(&checkout, &window))
    {
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(16, 16, 16, 16);
        layout->addWidget(panel);
        window.setAutoFillBackground(true);
        window.resize(size);
    }

    // Returns false if the window is not exposed in time. Tests wrap it in QVERIFY, because
    // clicks, focus and painting need a window that is really on screen.
    bool show()
    {
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }
};

// Types a text as key presses carrying it; QTest's key clicks take ASCII only.
void typeText(QWidget *field, const QString &text)
{
    for (const QChar c : text) {
        // The key code is 0 and the character travels in the event's text, which is what a line
        // edit inserts. This is how Arabic letters get in. Each QChar makes one press without a
        // release.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        // Sent straight to the field and handled before the call returns, so the field needs no
        // focus and the caller can check the cart on its next line.
        QApplication::sendEvent(field, &press);
    }
}

// Finds the dialog among the application's top-level windows, since the task that opens it hands
// out no pointer. Returns null while none is visible, so callers poll it with QTRY_VERIFY. With
// two open, either could be returned; the tests open one at a time.
DesktopPosConfirmDialog *openConfirmation()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<DesktopPosConfirmDialog *>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// Collects the labels of all checked chips, in chip order, so that one comparison proves both that
// the expected chip is checked and that no other is. An empty list means no chip matches the
// discount.
QStringList checkedChips(const DesktopPosPaymentPanel &panel)
{
    QStringList checked;
    for (const QPushButton *chip : panel.quickDiscountChips()) {
        if (chip->isChecked())
            checked.append(chip->text());
    }
    return checked;
}

// When a widget was painted, in ms from its making.
class PaintTimes final : public QObject
{
public:
    // The clock starts here, so build the object right before the change to be timed. The filter
    // sees the events of this one widget, not those of its children, and Qt drops it when this
    // object is destroyed.
    explicit PaintTimes(QWidget *widget)
    {
        m_clock.start();
        widget->installEventFilter(this);
    }

    QList<qint64> times;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            times.append(m_clock.elapsed());
        // False lets the event go on to the widget. Returning true would swallow the paint, and
        // the widget under test would no longer draw itself.
        return false;
    }

private:
    QElapsedTimer m_clock;
};

} // namespace

// The point of sale's payment panel, its confirmation and the invoice
// panel's strips, driven as a cashier would and rendered for review.
class TestPosPayment final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this once before the tests. The icon loop checks that each name has a glyph; on
    // a failure the message is the name that lacks one.
    void initTestCase()
    {
        QVERIFY(KorviTheme::install(*qApp));
        for (const char *icon : {"payments", "schedule", "check", "check_circle", "done_all", "restart_alt",
                                 "inventory_2", "pause_circle", "receipt_long", "delete_sweep"})
            QVERIFY2(KorviIcons::codePoint(QString::fromLatin1(icon)) != 0, icon);
    }

    void statesOfThePanel_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("paid");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("screenshot");
        // The cart of the test is 2 x 20,000 = 40,000. With 15,000 paid on credit, 25,000 remains.
        QTest::newRow("remaining") << QStringLiteral("credit") << QStringLiteral("15000")
                                   << QStringLiteral("المتبقي: 25,000 د.ع")
                                   << QStringLiteral("pos_payment_remaining");
        // 50,000 paid in cash against 40,000 leaves 10,000 to hand back.
        QTest::newRow("change") << QStringLiteral("cash") << QStringLiteral("50000")
                                << QStringLiteral("الباقي: 10,000 د.ع")
                                << QStringLiteral("pos_payment_change");
        // An empty paid text tells the test to leave the field alone, so this row checks the
        // amount the panel fills in for cash, which covers the whole net.
        QTest::newRow("completed") << QStringLiteral("cash") << QString() << QStringLiteral("الحالة: مكتملة")
                                   << QStringLiteral("pos_payment_completed");
    }

    void statesOfThePanel()
    {
        QFETCH(QString, method);
        QFETCH(QString, paid);
        QFETCH(QString, status);
        QFETCH(QString, screenshot);
        PanelPage page;
        QVERIFY(page.show());
        page.checkout.setCart(cartOf(20000, 2));
        // The method comes before the paid amount because choosing credit empties the paid field;
        // an amount typed earlier would be lost.
        QTest::mouseClick(method == u"cash" ? page.panel->cashCard() : page.panel->creditCard(),
                          Qt::LeftButton);
        if (!paid.isEmpty()) {
            // Selecting the text first makes the typed digits replace the amount already there
            // instead of being added to it.
            page.panel->paidField()->selectAll();
            QTest::keyClicks(page.panel->paidField(), paid);
        }
        if (method == u"credit") {
            typeText(page.panel->customerNameField(), QStringLiteral("أبو حيدر"));
            QTest::keyClicks(page.panel->customerPhoneField(), QStringLiteral("07701234567"));
        }
        QCOMPARE(page.panel->netText(), QStringLiteral("40,000 د.ع"));
        QCOMPARE(page.panel->statusText(), status);
        QCOMPARE(page.checkout.cart().paymentMethod(), method);
        // The caption gains an asterisk on credit, where the sale needs a customer's name.
        QCOMPARE(page.panel->customerNameCaption()->text(),
                 method == u"credit" ? QStringLiteral("اسم الزبون *") : QStringLiteral("الزبون"));
        // Lets the net's change play to its end, with 40 ms to spare, so the picture shows the
        // final figure.
        QTest::qWait(DesktopPosPaymentPanel::netSwapMs + 40);
        korvi::test::saveScreenshot(&page.window, screenshot);
    }

    // A cashier who reaches a payment card with Tab chooses it with Enter
    // (main or keypad) as with Space.
    void methodCardsAnswerTheKeyboard_data()
    {
        // The key and the modifiers travel as plain ints, a type QFETCH can read without further
        // registration, and are cast back at the key click.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("return") << int(Qt::Key_Return) << int(Qt::NoModifier);
        QTest::newRow("keypad enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
        QTest::newRow("space") << int(Qt::Key_Space) << int(Qt::NoModifier);
    }

    void methodCardsAnswerTheKeyboard()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        PanelPage page;
        QVERIFY(page.show());
        page.window.activateWindow();
        // A widget has keyboard focus only in the active window, so without this wait the hasFocus
        // check could fail for reasons unrelated to the cards.
        QVERIFY(QTest::qWaitForWindowActive(&page.window));
        page.checkout.setCart(cartOf(20000));
        QCOMPARE(page.checkout.cart().paymentMethod(), QStringLiteral("cash"));
        // Credit goes first because the cart starts on cash. In this order each key press has to
        // change the method; with cash first, a card that ignored the key would still pass.
        for (QAbstractButton *card : {page.panel->creditCard(), page.panel->cashCard()}) {
            card->setFocus(Qt::TabFocusReason);
            QVERIFY(card->hasFocus());
            QTest::keyClick(card, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
            QCOMPARE(page.checkout.cart().paymentMethod(),
                     card == page.panel->creditCard() ? QStringLiteral("credit") : QStringLiteral("cash"));
        }
    }

    // Tab walks the payment fields in reading order: the discount, then the
    // paid amount, the customer's name and phone, then the notes.
    void tabWalksTheFieldsInReadingOrder()
    {
        PanelPage page;
        QVERIFY(page.show());
        page.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&page.window));
        page.checkout.setCart(cartOf(10000));
        const QList<QLineEdit *> order{page.panel->discountField(), page.panel->paidField(),
                                       page.panel->customerNameField(), page.panel->customerPhoneField()};
        QList<QWidget *> reached;
        order.first()->setFocus(Qt::TabFocusReason);
        // The starting field is recorded before the first Tab. Chips, cards and buttons met on the
        // way are passed over. The limit of 60 steps ends the loop if a field can't be reached,
        // and the comparison after it then fails on the shorter list.
        for (int step = 0; step < 60 && reached.size() < order.size(); ++step) {
            QWidget *focus = QApplication::focusWidget();
            // A field is added when focus arrives, not again while focus stays there. One reached
            // too early is added at that place, so a wrong order shows up in the comparison.
            if (auto *field = qobject_cast<QLineEdit *>(focus);
                field != nullptr && order.contains(field) && (reached.isEmpty() || reached.last() != field))
                reached.append(field);
            QTest::keyClick(focus, Qt::Key_Tab);
        }
        QCOMPARE(reached, (QList<QWidget *>{order.begin(), order.end()}));
    }

    // Follows one panel through a chain of carts and clicks; each step starts from the state the
    // one before it left, so the order of the blocks matters.
    void quickDiscountsAndActions()
    {
        PanelPage page;
        QVERIFY(page.show());
        // Both quick actions wait for a line.
        QVERIFY(!page.panel->payInFullButton()->isEnabled());
        QVERIFY(!page.panel->clearPaymentButton()->isEnabled());

        page.checkout.setCart(cartOf(10000));
        QVERIFY(page.panel->payInFullButton()->isEnabled());
        QCOMPARE(checkedChips(*page.panel), QStringList{QStringLiteral("بدون خصم")});

        QPushButton *chip2500 = page.panel->quickDiscountChips().at(2);
        QCOMPARE(chip2500->text(), QStringLiteral("2,500 د.ع"));
        // One click has to move four things together: the discount field, the paid field, the net
        // and the checked chip. On cash the paid amount follows the net: 10,000 - 2,500 = 7,500.
        QTest::mouseClick(chip2500, Qt::LeftButton);
        QCOMPARE(page.panel->discountField()->text(), QStringLiteral("2500"));
        QCOMPARE(page.panel->paidField()->text(), QStringLiteral("7500"));
        QCOMPARE(page.panel->netText(), QStringLiteral("7,500 د.ع"));
        QCOMPARE(checkedChips(*page.panel), QStringList{QStringLiteral("2,500 د.ع")});
        // Tapping the selected chip applies it again; it stays selected.
        QTest::mouseClick(chip2500, Qt::LeftButton);
        QVERIFY(chip2500->isChecked());

        // A discount above the subtotal selects no chip.
        page.checkout.setCart(cartOf(6000));
        page.panel->discountField()->selectAll();
        QTest::keyClicks(page.panel->discountField(), QStringLiteral("9000"));
        // The cart limits the discount to its subtotal: 9,000 typed against 6,000 counts as 6,000,
        // so the net stops at 0 instead of falling to -3,000.
        QCOMPARE(page.checkout.cart().normalizedDiscountIqd(), qint64(6000));
        QCOMPARE(page.panel->netText(), QStringLiteral("0 د.ع"));
        QCOMPARE(checkedChips(*page.panel), QStringList());

        // "تسديد" on credit turns the invoice to cash, paid in full.
        QTest::mouseClick(page.panel->creditCard(), Qt::LeftButton);
        QCOMPARE(page.panel->paidField()->text(), QString());
        QTest::mouseClick(page.panel->clearPaymentButton(), Qt::LeftButton);
        // Clearing takes the discount back to 0 but leaves the paid amount empty, and the invoice
        // is still on credit at this point. That makes the payment in full below a change of both
        // method and amount.
        QCOMPARE(page.panel->discountField()->text(), QStringLiteral("0"));
        QCOMPARE(page.panel->paidField()->text(), QString());
        QTest::mouseClick(page.panel->payInFullButton(), Qt::LeftButton);
        QCOMPARE(page.checkout.cart().paymentMethod(), QStringLiteral("cash"));
        // The full 6,000, since the discount was cleared one step earlier.
        QCOMPARE(page.panel->paidField()->text(), QStringLiteral("6000"));
    }

    void amountFieldsTakeTwelveDigitsAtMost()
    {
        PanelPage page;
        QVERIFY(page.show());
        page.checkout.setCart(cartOf(1000));
        for (QLineEdit *field : {page.panel->discountField(), page.panel->paidField()}) {
            field->clear();
            // Characters other than digits are dropped one by one while the digits around them are
            // kept, so the text becomes 1234.
            QTest::keyClicks(field, QStringLiteral("12ab-3,4"));
            QCOMPARE(field->text(), QStringLiteral("1234"));
            field->clear();
            // Fourteen digits are typed; the last two are refused and the first twelve stay.
            QTest::keyClicks(field, QStringLiteral("12345678901234"));
            QCOMPARE(field->text(), QStringLiteral("123456789012"));
        }
        // The paid field comes last in the loop, so its twelve digits are what the cart holds. A
        // value this large does not fit in 32 bits, hence qint64.
        QCOMPARE(page.checkout.cart().paidIqd(), std::optional<qint64>(123456789012));
        // A net longer than twelve digits written by the state is shown whole.
        page.checkout.setCart(cartOf(999'999'999'999, 50));
        // 999,999,999,999 x 50 = 49,999,999,999,950, which has fourteen digits. The limit applies
        // to typing; cutting a text written by the state would show a wrong amount.
        QCOMPARE(page.panel->paidField()->text(), QStringLiteral("49999999999950"));
    }

    void customerFieldsReachTheCart()
    {
        PanelPage page;
        QVERIFY(page.show());
        page.checkout.setCart(cartOf(1000));
        typeText(page.panel->customerNameField(), QStringLiteral("سارة"));
        QTest::keyClicks(page.panel->customerPhoneField(), QStringLiteral("0780"));
        typeText(page.panel->notesField(), QStringLiteral("توصيل"));
        // No Enter is pressed and no field is left before these checks: the cart has to follow
        // each key press. The phone is kept as typed, even when as short as 0780.
        QCOMPARE(page.checkout.cart().customerName(), QStringLiteral("سارة"));
        QCOMPARE(page.checkout.cart().customerPhone(), QStringLiteral("0780"));
        QCOMPARE(page.checkout.cart().notes(), QStringLiteral("توصيل"));
        // The reset empties every field the state owns.
        QVERIFY(page.checkout.resetCart());
        QCOMPARE(page.panel->customerNameField()->text(), QString());
        QCOMPARE(page.panel->notesField()->text(), QString());
        QCOMPARE(page.panel->discountField()->text(), QStringLiteral("0"));
    }

    // A low panel puts the approve button inside the scrolled content and a high one keeps it
    // outside, at the foot. The test starts low and then grows the window, so it also covers
    // moving the button in a live panel.
    void approveButtonFollowsTheHeight()
    {
        PanelPage page(QSize(440, 520));
        QVERIFY(page.show());
        QVERIFY(page.panel->isCompact());
        QVERIFY(page.panel->findChild<QScrollArea *>()->widget()->isAncestorOf(page.panel->approveButton()));
        korvi::test::saveScreenshot(&page.window, QStringLiteral("pos_payment_compact"));

        page.window.resize(440, 900);
        // The new layout may arrive with later events after the resize, so this polls instead of
        // checking once.
        QTRY_VERIFY(!page.panel->isCompact());
        QVERIFY(!page.panel->findChild<QScrollArea *>()->widget()->isAncestorOf(page.panel->approveButton()));
        QVERIFY(page.panel->approveButton()->isVisible());
        // At the foot: below the scrolled content.
        const QPoint foot = page.panel->approveButton()->mapTo(page.panel, QPoint(0, 0));
        // Equivalent to saying that the gap between the button's lower edge and the panel's is
        // under 40 pixels.
        QVERIFY(foot.y() > page.panel->height() - page.panel->approveButton()->height() - 40);
    }

    void approveAsksForConfirmation()
    {
        PanelPage page;
        QVERIFY(page.show());
        QSignalSpy notices(&page.checkout, &DesktopPosCheckout::notice);

        // An empty invoice is refused without a dialog.
        QTest::mouseClick(page.panel->approveButton(), Qt::LeftButton);
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.first().first().toString(), DesktopPosCheckout::emptyInvoiceText());
        QVERIFY(!openConfirmation());

        page.checkout.setCart(cartOf(20000, 2));
        page.panel->discountField()->selectAll();
        QTest::keyClicks(page.panel->discountField(), QStringLiteral("2500"));
        // Calls the checkout itself instead of clicking the button, because the click gives no
        // access to the outcome. The task must stay in this variable while the dialog is open;
        // outcomeOf takes it over afterwards.
        auto running = page.checkout.checkout();
        QTRY_VERIFY(openConfirmation());
        DesktopPosConfirmDialog *dialog = openConfirmation();
        QCOMPARE(dialog->windowTitle(), QStringLiteral("اعتماد فاتورة البيع"));
        // Counts pieces, not lines: the cart has a single line with a quantity of 2.
        QCOMPARE(dialog->rowValue(QStringLiteral("عدد المواد")), QStringLiteral("2"));
        QCOMPARE(dialog->rowValue(QStringLiteral("المجموع")), QStringLiteral("40,000 د.ع"));
        QCOMPARE(dialog->rowValue(QStringLiteral("الخصم")), QStringLiteral("2,500 د.ع"));
        QCOMPARE(dialog->rowValue(QStringLiteral("الصافي")), QStringLiteral("37,500 د.ع"));
        QCOMPARE(dialog->rowValue(QStringLiteral("طريقة الدفع")), QStringLiteral("نقدي"));
        korvi::test::saveScreenshot(dialog, QStringLiteral("pos_confirm_dialog"));
        QTest::mouseClick(dialog->reviewButton(), Qt::LeftButton);
        const auto result = outcomeOf(std::move(running));
        QCOMPARE(result.value->outcome, Outcome::Cancelled);
        // A cancelled checkout must release its busy state, or the cashier could not try again.
        QVERIFY(!page.checkout.busy());
    }

    void confirmationAnswers_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("answer");
        QTest::newRow("approve") << QStringLiteral("approve") << true;
        QTest::newRow("review") << QStringLiteral("review") << false;
        QTest::newRow("escape") << QStringLiteral("escape") << false;
        // Deletes the window under the open dialog. The waiting task must still end, and with a
        // refusal, so that a vanished window never counts as approval.
        QTest::newRow("window closed") << QStringLiteral("parent gone") << false;
    }

    void confirmationAnswers()
    {
        QFETCH(QString, how);
        QFETCH(bool, answer);
        // On the heap because one row deletes it in the middle of the test; the other rows delete
        // it at the end.
        auto *parent = new QWidget;
        parent->resize(600, 400);
        parent->show();
        DesktopPosCart credit = cartOf(3000).copyWith({.paymentMethod = DesktopPosCart::creditMethod()});
        auto asked = DesktopPosConfirmDialog::confirm(parent, credit);
        QTRY_VERIFY(openConfirmation());
        DesktopPosConfirmDialog *dialog = openConfirmation();
        QCOMPARE(dialog->rowValue(QStringLiteral("طريقة الدفع")), QStringLiteral("آجل"));
        // Turns null when the dialog is destroyed, whichever way that happens, so it can be tested
        // after the raw pointer has gone stale.
        QPointer<DesktopPosConfirmDialog> watched(dialog);
        if (how == u"approve")
            QTest::mouseClick(dialog->approveButton(), Qt::LeftButton);
        else if (how == u"review")
            QTest::mouseClick(dialog->reviewButton(), Qt::LeftButton);
        else if (how == u"escape")
            QTest::keyClick(dialog, Qt::Key_Escape);
        else
            delete parent;
        // Runs the task to its end for at most five seconds. The finished flag is checked before
        // the value is read, since an unfinished task has no answer to read.
        const auto outcome = outcomeOf(std::move(asked), std::chrono::seconds(5));
        QVERIFY(outcome.finished);
        QCOMPARE(*outcome.value, answer);
        // Polled because the dialog may be destroyed on a later turn of the event loop than the
        // one that delivers the answer.
        QTRY_VERIFY(!watched);
        if (how != u"parent gone")
            delete parent;
    }

    void unitSelector()
    {
        KorviProductUnit::Fields strip;
        strip.id = 2;
        strip.nameAr = QStringLiteral("شريط");
        strip.factorToBase = 10;
        strip.unitPriceIqd = 2500;
        KorviProductUnit::Fields tablet;
        tablet.id = 1;
        tablet.nameAr = QStringLiteral("حبة");
        const QList<KorviProductUnit> units{KorviProductUnit(strip), KorviProductUnit(tablet)};

        // Stock is counted in base units: 125 / 10 gives 12 whole strips, and the 5 left over are
        // not offered.
        QCOMPARE(KorviUnitSelector::labelFor(units.first(), 125),
                 QStringLiteral("شريط • 2500 د.ع • المتاح 12"));
        // A unit without a price gets a label without the price part, and a stock below zero is
        // shown as 0.
        QCOMPARE(KorviUnitSelector::labelFor(units.last(), -3), QStringLiteral("حبة • المتاح 0"));

        QWidget page;
        auto *layout = new QVBoxLayout(&page);
        auto *selector = new KorviUnitSelector(units, 99, 125);
        layout->addWidget(selector);
        layout->addStretch();
        page.setAutoFillBackground(true);
        page.resize(360, 140);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // An id no unit has shows the first.
        QCOMPARE(selector->currentUnit()->id(), qint64(2));
        QCOMPARE(selector->comboBox()->width(),
                 page.width() - layout->contentsMargins().left() - layout->contentsMargins().right());
        korvi::test::saveScreenshot(&page, QStringLiteral("pos_unit_selector"));

        QSignalSpy chosen(selector, &KorviUnitSelector::unitChosen);
        // Emits the combo box's signal for a choice made by the user. Setting the index from code
        // would not emit it, so this stands in for picking the second entry.
        selector->comboBox()->activated(1);
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(chosen.first().first().value<KorviProductUnit>().id(), qint64(1));
        // The owner rebuilds it with the choice.
        selector->setUnits(units, 1, 125);
        QCOMPARE(selector->currentUnit()->nameAr(), QStringLiteral("حبة"));

        // With no units there is no current one, and the combo box hides instead of showing an
        // empty list.
        selector->setUnits({}, std::nullopt, 0);
        QVERIFY(!selector->currentUnit());
        QVERIFY(!selector->comboBox()->isVisible());
    }

    // A changed figure is not drawn in the frame of its change, whose first
    // step would show the old figure (the net) or none (a compact figure);
    // the change's own frames draw it to its end. A changed status is drawn
    // at once.
    void aChangedFigureIsDrawnByItsChange()
    {
        PanelPage page;
        QVERIFY(page.show());
        page.checkout.setCart(cartOf(20000));
        DesktopPosCompactMetric metric(QStringLiteral("المجموع"), QStringLiteral("1,000 د.ع"));
        metric.resize(180, 70);
        metric.show();
        QVERIFY(QTest::qWaitForWindowExposed(&metric));
        auto *summary = page.panel->findChild<QWidget *>(QStringLiteral("pos-payment-summary"));
        QVERIFY(summary != nullptr);
        // Setting the first cart starts a change of the net. It has to be over before paints are
        // counted, or its frames would be taken for those of the next change.
        QTest::qWait(DesktopPosPaymentPanel::netSwapMs + 40);

        // Pairs a painted widget with the action that changes its figure and the time that change
        // takes, so both kinds of figure go through the same checks.
        struct Change
        {
            QWidget *figure;
            std::function<void()> make;
            int durationMs;
        };
        const Change changes[] = {
            {&metric, [&] { metric.setValue(QStringLiteral("2,000 د.ع")); },
             DesktopPosCompactMetric::changeDurationMs},
            {summary, [&] { page.checkout.setCart(cartOf(20000, 2)); }, DesktopPosPaymentPanel::netSwapMs},
        };
        for (const Change &change : changes) {
            const PaintTimes paints(change.figure);
            const QString statusBefore = page.panel->statusText();
            change.make();
            // The cart doubles but stays on cash and paid in full, so the status text is the same.
            // A paint right after the change could therefore not be explained by the status.
            QCOMPARE(page.panel->statusText(), statusBefore);
            // The frame asked for now, were there one.
            QCoreApplication::sendPostedEvents();
            QCOMPARE(paints.times.size(), 0);
            // Times count from just before the change, so a last paint at or after the full
            // duration means that the final figure was drawn, not just a step on the way.
            QTRY_VERIFY(!paints.times.isEmpty() && paints.times.last() >= change.durationMs);
        }

        const PaintTimes paints(summary);
        const QString statusBefore = page.panel->statusText();
        // The opposite case: typing a paid amount alters the status and leaves the net alone. No
        // animation would draw the new status, so the summary itself has to ask for a paint at
        // once.
        page.panel->paidField()->selectAll();
        QTest::keyClicks(page.panel->paidField(), QStringLiteral("5000"));
        QVERIFY(page.panel->statusText() != statusBefore);
        QCoreApplication::sendPostedEvents();
        QVERIFY(!paints.times.isEmpty());
    }

    void totalsStrip()
    {
        QWidget page;
        auto *layout = new QVBoxLayout(&page);
        auto *strip = new DesktopPosTotalsStrip;
        layout->addWidget(strip);
        page.setAutoFillBackground(true);
        page.resize(760, 120);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QCOMPARE(strip->columns(), 4);

        // 6,000 x 2 = 12,000, less 500 is 11,500; with 4,000 paid, 7,500 is still owed, which the
        // last metric shows in the warning tone.
        strip->setCart(cartOf(6000, 2).copyWith({.discountIqd = 500, .paidIqd = 4000}));
        QCOMPARE(strip->subtotalMetric()->value(), QStringLiteral("12,000 د.ع"));
        QCOMPARE(strip->discountMetric()->value(), QStringLiteral("500 د.ع"));
        QCOMPARE(strip->netMetric()->value(), QStringLiteral("11,500 د.ع"));
        QCOMPARE(strip->statusMetric()->label(), QStringLiteral("المتبقي"));
        QCOMPARE(strip->statusMetric()->value(), QStringLiteral("7,500 د.ع"));
        QCOMPARE(strip->statusMetric()->tone(), DesktopPosCompactMetric::Tone::Warning);
        QTest::qWait(DesktopPosCompactMetric::changeDurationMs + 40);
        korvi::test::saveScreenshot(&page, QStringLiteral("pos_totals_strip"));

        // Low: the sum beside the net, then the discount beside the status.
        strip->setLow(true);
        QCOMPARE(strip->columns(), 2);
        auto *grid = qobject_cast<QGridLayout *>(strip->layout());
        QCOMPARE(grid->itemAtPosition(0, 1)->widget(), strip->netMetric());
        QCOMPARE(grid->itemAtPosition(1, 0)->widget(), strip->discountMetric());
        // Paying 20,000 against 12,000 turns the same metric from an amount owed into change to
        // give back, so both its label and its tone switch.
        strip->setCart(cartOf(6000, 2).copyWith({.paidIqd = 20000}));
        QCOMPARE(strip->statusMetric()->label(), QStringLiteral("الباقي"));
        QCOMPARE(strip->statusMetric()->tone(), DesktopPosCompactMetric::Tone::Plain);
        QTest::qWait(DesktopPosCompactMetric::changeDurationMs + 40);
        korvi::test::saveScreenshot(&page, QStringLiteral("pos_totals_strip_low"));

        // Not low but narrow: the row wraps into two.
        strip->setLow(false);
        page.resize(360, 160);
        QTRY_COMPARE(strip->columns(), 2);
    }

    void invoiceActionStrip()
    {
        QWidget page;
        auto *layout = new QVBoxLayout(&page);
        auto *strip = new DesktopPosInvoiceActionStrip;
        layout->addWidget(strip);
        page.setAutoFillBackground(true);
        page.resize(700, 90);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // Without commands every button is disabled.
        for (QAbstractButton *button : {strip->holdButton(), strip->heldListButton(), strip->clearButton()})
            QVERIFY(!button->isEnabled());

        int holds = 0;
        int lists = 0;
        // The commands go in the order clear, hold, held list. Clear is left empty on purpose: its
        // button must stay disabled even once the cart has lines.
        strip->setCommands(
            {}, [&holds] { ++holds; },
            [&lists] {
                // Counted before the throw, so the count proves that the command ran. The
                // exception must not leave the button's slot, because Qt's event handling does not
                // support exceptions passing through it.
                ++lists;
                throw std::runtime_error("a failing command stays in its slot");
            });
        // Four strips plus one piece of another item make 2 lines and 5 pieces, so the two figures
        // can't be mistaken for each other.
        strip->setCart(cartOf(3000, 4).addInventory(QJsonObject{{QStringLiteral("id"), 20},
                                                                {QStringLiteral("sale_price_iqd"), 750},
                                                                {QStringLiteral("stock_quantity"), 9}},
                                                    0));
        strip->setHeldCount(3);
        QCOMPARE(strip->linesFigure()->value(), QStringLiteral("2"));
        QCOMPARE(strip->piecesFigure()->value(), QStringLiteral("5"));
        QCOMPARE(strip->heldListButton()->text(), QStringLiteral("3"));
        QVERIFY(!strip->clearButton()->isEnabled());
        QTest::mouseClick(strip->holdButton(), Qt::LeftButton);
        QTest::mouseClick(strip->heldListButton(), Qt::LeftButton);
        QCOMPARE(holds, 1);
        QCOMPARE(lists, 1);
        QTest::qWait(DesktopPosCompactMetric::changeDurationMs + 40);
        korvi::test::saveScreenshot(&page, QStringLiteral("pos_invoice_action_strip"));
    }
};

// Supplies main() with the QApplication that the widgets and the theme need. The moc include that
// follows is required because a class with Q_OBJECT is defined in a .cpp file.
QTEST_MAIN(TestPosPayment)
#include "tst_pos_payment.moc"
