/*
 * Drives real Qt widgets with simulated keys, clicks and wheel turns, and checks where the focus
 * goes, which button is pressed and which page scrolls. The conventions are installed once on the
 * application before the first test, so every test here runs under them, including those about
 * plain dialogs and lists. Most tests show and activate a window first, because focus and key
 * delivery depend on it, then cause one change and compare the focus widget. Where the focus may
 * settle late they first wait for the expected widget, then let queued work run and compare again,
 * so that a later move is caught too.
 */
#include "app/screens/inventory/inventory_item_dialog.h"
#include "app/screens/management/management_new_sale_dialog.h"
#include "app/screens/management/pharmacy_profile_dialog.h"
#include "app/screens/shell/korvi_module_stage.h"
#include "app/ui/korvi_busy_press.h"
#include "app/ui/korvi_dialog_wait.h"
#include "app/ui/korvi_discard_question.h"
#include "app/ui/korvi_keyboard_conventions.h"
#include "app/ui/korvi_keyboard_items.h"
#include "app/ui/korvi_page_parts.h"
#include "app/ui/korvi_question_dialog.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "tests/support/queued_work.h"
#include "tests/support/wheel.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QCoro/QCoroSignal>
#include <QDialog>
#include <QGridLayout>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStringListModel>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>

namespace {

// The work of a writing press: its question when it asks one, then its
// request (`sent` once it runs), answered when `answer` fires.
QCoro::Task<> writeWork(QWidget *parent, bool asks, QTimer *answer, int *runs, bool *sent)
{
    // Counted before the first suspension, so a test can read the number right after the press
    // that started the work. The coroutine keeps only pointers: the timer, the counter and the
    // flag must outlive it.
    ++*runs;
    if (asks) {
        auto *question = new KorviQuestionDialog(QStringLiteral("حفظ"), QStringLiteral("هل تريد الحفظ؟"),
                                                 QStringLiteral("لا"), QStringLiteral("نعم"), parent);
        // The test finds the question among the window's children by this name.
        question->setObjectName(QStringLiteral("write-question"));
        auto asking = korvi::ui::openAndWait(question);
        // The answer itself is not read: the request follows whichever button closed the question.
        co_await std::move(asking);
    }
    *sent = true;
    // No event runs between setting `sent` and starting this wait. A test that sees `sent` from
    // its event loop can therefore start the timer without the timeout being missed.
    auto answered = qCoro(answer, &QTimer::timeout);
    co_await std::move(answered);
}

} // namespace

// The program-wide keyboard and wheel conventions, on plain widgets: Enter
// presses a focused button on a page, Tab leaves a multi-line field, and
// the wheel over an unfocused drop-down or number box scrolls its page.
class TestKeyboardConventions final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QTest calls this once before the first test function. Nothing removes the conventions again,
    // so they hold for the whole run.
    void initTestCase() { korvi::ui::installKeyboardConventions(*qApp); }

    // A note typed in Arabic into a multi-line field of a right-to-left form
    // starts at the right, as in the form's one-line fields; in a left-to-
    // right window the lines still start at the left.
    void multiLineFieldsStartAtThePageStart_data()
    {
        // The direction is stored as an int and cast back to Qt::LayoutDirection when the form is
        // built.
        QTest::addColumn<bool>("rich");
        QTest::addColumn<int>("direction");
        QTest::addColumn<QString>("text");
        QTest::newRow("plain, Arabic, right to left")
            << false << int(Qt::RightToLeft) << QStringLiteral("ملاحظة قصيرة");
        // Here the text and the form disagree: Latin text by itself would start at the left, but
        // the form's direction has to win. The last row is the mirror case, Arabic text in a
        // left-to-right form.
        QTest::newRow("plain, Latin, right to left")
            << false << int(Qt::RightToLeft) << QStringLiteral("Panadol 500");
        QTest::newRow("rich, Arabic, right to left")
            << true << int(Qt::RightToLeft) << QStringLiteral("ملاحظة قصيرة");
        QTest::newRow("plain, Arabic, left to right")
            << false << int(Qt::LeftToRight) << QStringLiteral("ملاحظة قصيرة");
    }

    // Reads the position from the laid-out text instead of from an alignment setting, so it checks
    // what the user sees in either kind of field.
    void multiLineFieldsStartAtThePageStart()
    {
        QFETCH(bool, rich);
        QFETCH(int, direction);
        QFETCH(QString, text);
        QWidget form;
        form.setLayoutDirection(Qt::LayoutDirection(direction));
        form.resize(420, 160);
        auto *column = new QVBoxLayout(&form);
        // QTextEdit and QPlainTextEdit share this base but no common access to their document,
        // hence the casts back by `rich` further down.
        QAbstractScrollArea *field = nullptr;
        if (rich) {
            auto *edit = new QTextEdit;
            edit->setPlainText(text);
            field = edit;
        } else {
            auto *edit = new QPlainTextEdit;
            edit->setPlainText(text);
            field = edit;
        }
        column->addWidget(field);
        form.show();
        // The field has its final width, and so its line layout, only once the window is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QTextDocument *document = rich ? static_cast<QTextEdit *>(field)->document()
                                             : static_cast<QPlainTextEdit *>(field)->document();
        // Where the first line's text stands across the line's width.
        const QTextLayout *layout = document->firstBlock().layout();
        QVERIFY(layout != nullptr && layout->lineCount() > 0);
        const QTextLine line = layout->lineAt(0);
        // This rectangle covers the text alone, while line.width() is the whole room the line has.
        const QRectF drawn = line.naturalTextRect();
        const qreal middle = line.width() / 2;
        QVERIFY2(line.width() > 2 * drawn.width(), "the field is wide enough to tell the sides apart");
        if (direction == Qt::RightToLeft)
            QVERIFY2(drawn.left() > middle, qPrintable(QString::number(drawn.left())));
        else
            QVERIFY2(drawn.right() < middle, qPrintable(QString::number(drawn.right())));
    }

    // Return and the keypad's Enter are different key codes in Qt, so both are tried.
    void enterPressesAFocusedPageButton_data()
    {
        QTest::addColumn<bool>("toolButton");
        QTest::addColumn<int>("key");
        QTest::newRow("push button, Return") << false << int(Qt::Key_Return);
        QTest::newRow("push button, keypad Enter") << false << int(Qt::Key_Enter);
        QTest::newRow("tool button, Return") << true << int(Qt::Key_Return);
    }

    // Outside a dialog Qt's buttons react to Space but not to Enter, so the click counted here
    // comes from the installed conventions.
    void enterPressesAFocusedPageButton()
    {
        QFETCH(bool, toolButton);
        QFETCH(int, key);
        QWidget page;
        auto *column = new QVBoxLayout(&page);
        QAbstractButton *button =
            toolButton ? static_cast<QAbstractButton *>(new QToolButton)
                       : static_cast<QAbstractButton *>(new QPushButton(QStringLiteral("حفظ")));
        column->addWidget(button);
        // Gives the focus another place to go when the button is disabled further down.
        column->addWidget(new QLineEdit);
        button->setFocusPolicy(Qt::StrongFocus);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QSignalSpy clicked(button, &QAbstractButton::clicked);
        button->setFocus();
        // A real keypad Enter carries the keypad modifier, so the simulated one does too.
        QTest::keyClick(button, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        QCOMPARE(clicked.size(), 1);
        // A button made busy by its press takes no second one.
        connect(button, &QAbstractButton::clicked, button, [button] { button->setEnabled(false); });
        // The first of these presses brings the count from 1 to 2 and disables the button through
        // the handler just connected. The second finds it disabled, so the count must not reach 3.
        QTest::keyClick(button, Qt::Key_Return);
        QTest::keyClick(button, Qt::Key_Return);
        QCOMPARE(clicked.size(), 2);
    }

    // In a dialog Enter stays the dialog's: its default button answers once.
    void aDialogKeepsItsOwnEnter()
    {
        QDialog dialog;
        auto *column = new QVBoxLayout(&dialog);
        auto *yes = new QPushButton(QStringLiteral("نعم"));
        column->addWidget(yes);
        yes->setDefault(true);
        // The count matters as much as the press: 2 would mean that both the conventions and the
        // dialog's own default handling had answered the same key.
        QSignalSpy clicked(yes, &QAbstractButton::clicked);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        yes->setFocus();
        QTest::keyClick(yes, Qt::Key_Return);
        QCOMPARE(clicked.size(), 1);
    }

    // In a dialog, Enter on a focused button presses that button, once,
    // whatever the dialog's default is; a button that handles Enter itself
    // (as the unit chooser's entries or a question waiting to be read do)
    // keeps it.
    void enterPressesTheFocusedDialogButton_data()
    {
        // Both columns hold keys of the `buttons` table in the test. An empty `pressed` means that
        // no button at all may report a click.
        QTest::addColumn<QString>("focused");
        QTest::addColumn<QString>("pressed");
        QTest::newRow("push button, not auto-default") << "plain"
                                                       << "plain";
        QTest::newRow("push button, auto-default") << "auto"
                                                   << "auto";
        QTest::newRow("tool button") << "tool"
                                     << "tool";
        QTest::newRow("the default button") << "default"
                                            << "default";
        QTest::newRow("a button that keeps its own Enter") << "own"
                                                           << "";
        QTest::newRow("a button the program draws") << "drawn"
                                                    << "drawn";
        // A check box is a button to Qt as well, but Enter must not toggle it; the key goes on to
        // the dialog's default.
        QTest::newRow("a check box: the dialog's default") << "check"
                                                           << "default";
    }

    // Puts one button of each kind in the same dialog, focuses the one named by the row and sends
    // a single Return. The clicks of all of them are counted, so a press that reaches the wrong
    // button shows up.
    void enterPressesTheFocusedDialogButton()
    {
        QFETCH(QString, focused);
        QFETCH(QString, pressed);
        class OwnEnter final : public QObject
        {
        protected:
            bool eventFilter(QObject *, QEvent *event) override
            {
                // Returning true stops the event before the button handles it, and no click
                // follows. Only the press of Return is taken; releases and other keys pass.
                return event->type() == QEvent::KeyPress &&
                       static_cast<QKeyEvent *>(event)->key() == Qt::Key_Return;
            }
        };
        QWidget host;
        host.resize(600, 400);
        host.show();
        host.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&host));
        QDialog dialog(&host);
        auto *column = new QVBoxLayout(&dialog);
        QHash<QString, QAbstractButton *> buttons;
        for (const QString name : {"plain", "auto", "own", "default"}) {
            auto *button = new QPushButton(name);
            // A push button inside a dialog is auto-default unless told otherwise, so the flag is
            // set explicitly for each and stays on only for "auto".
            button->setAutoDefault(name == QStringLiteral("auto"));
            column->addWidget(button);
            buttons.insert(name, button);
        }
        static_cast<QPushButton *>(buttons.value("default"))->setDefault(true);
        OwnEnter own;
        buttons.value("own")->installEventFilter(&own);
        auto *tool = new QToolButton;
        tool->setFocusPolicy(Qt::StrongFocus);
        column->addWidget(tool);
        buttons.insert("tool", tool);
        // A toolbar's button or a chip, drawn by the program itself.
        class Drawn final : public QAbstractButton
        {
        protected:
            // QAbstractButton leaves this function pure virtual, so a subclass must have one; the
            // test needs nothing drawn.
            void paintEvent(QPaintEvent *) override {}
        };
        auto *drawn = new Drawn;
        drawn->setFocusPolicy(Qt::StrongFocus);
        // QAbstractButton brings no size hint of its own, so without a minimum the layout could
        // leave this one with no area.
        drawn->setMinimumSize(40, 20);
        column->addWidget(drawn);
        buttons.insert("drawn", drawn);
        auto *check = new QCheckBox(QStringLiteral("طباعة"));
        column->addWidget(check);
        buttons.insert("check", check);
        QHash<QString, int> clicks;
        // The name is captured by value, since the iterator has moved on by the time a click
        // arrives. A key enters `clicks` only with its first click.
        for (auto at = buttons.cbegin(); at != buttons.cend(); ++at)
            connect(at.value(), &QAbstractButton::clicked, &dialog,
                    [&clicks, name = at.key()] { ++clicks[name]; });
        dialog.show();
        dialog.activateWindow();
        QTRY_VERIFY(dialog.isActiveWindow());
        buttons.value(focused)->setFocus(Qt::TabFocusReason);
        // Makes sure the start is right: if the focus had stayed elsewhere, the key below would
        // test another button.
        QCOMPARE(QApplication::focusWidget(), buttons.value(focused));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QHash<QString, int> expected;
        if (!pressed.isEmpty())
            expected.insert(pressed, 1);
        // Comparing whole tables catches a double press and a press of another button at once. For
        // "own" both tables must be empty.
        QCOMPARE(clicks, expected);
    }

    // The second press of a double Enter (or of the approve key) that
    // opened a question, or a held Enter, does not answer it; an Enter
    // once it could be read does.
    void aQuestionIsNotAnsweredByAnEarlyEnter()
    {
        // Sends the same kind of key twice over, once while the question's read time is running
        // and once after it has been set to zero. Only the second may finish the dialog.
        QWidget host;
        host.resize(600, 400);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        auto *question =
            new KorviQuestionDialog(QStringLiteral("طباعة الإيصال"), QStringLiteral("هل تريد الطباعة؟"),
                                    QStringLiteral("لاحقاً"), QStringLiteral("طباعة"), &host);
        question->setAttribute(Qt::WA_DeleteOnClose);
        const QPointer<KorviQuestionDialog> alive(question);
        QSignalSpy finished(question, &QDialog::finished);
        // A full minute, in milliseconds, so the two keys below fall inside the read time even on
        // a slow machine.
        question->setReadMs(60'000);
        question->open();
        QVERIFY(QTest::qWaitForWindowExposed(question));
        // One key goes to the button that would say yes and one to the dialog itself, as either
        // could lead to an answer.
        QTest::keyClick(question->yesButton(), Qt::Key_Return);
        QTest::keyClick(question, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(finished.size(), 0);
        QVERIFY(question->isVisible());

        // The change counts for a question that is already open: the next Enter is accepted
        // without any waiting.
        question->setReadMs(0);
        QTest::keyClick(question->yesButton(), Qt::Key_Return);
        QCOMPARE(finished.size(), 1);
        // The spy's first entry is the signal and its first argument the dialog's result, so the
        // Enter must have meant yes and not merely closed the question.
        QCOMPARE(finished.first().first().toInt(), int(QDialog::Accepted));
    }

    // A module page brought forward (its key, the palette, its tab) has the
    // focus on its search, unless it put the focus somewhere itself; a page
    // without a text field has it on its first control.
    void aShownPageTakesTheFocus()
    {
        // Switches between three pages and puts the focus back on the shell's button before each
        // switch, so that each arrival in a page is a move the stage has made.
        QWidget window;
        window.resize(800, 600);
        auto *column = new QVBoxLayout(&window);
        auto *shellButton = new QPushButton(QStringLiteral("المخزون"));
        column->addWidget(shellButton);
        auto *stage = new KorviModuleStage;
        column->addWidget(stage, 1);

        // The first widget goes above the second, which also makes the first one the earlier Tab
        // stop.
        const auto pageWith = [](QWidget *first, QWidget *second) {
            auto *page = new QWidget;
            auto *rows = new QVBoxLayout(page);
            rows->addWidget(first);
            rows->addWidget(second);
            return page;
        };
        auto *search = new QLineEdit;
        // The search is deliberately the second control: a rule that took the first focusable one
        // would end on the button instead.
        auto *inventory = pageWith(new QPushButton(QStringLiteral("تحديث")), search);
        auto *ownField = new QLineEdit;
        auto *ownChoice = new QLineEdit;
        auto *choosing = pageWith(ownField, ownChoice);
        auto *report = new QPushButton(QStringLiteral("طباعة"));
        // The plain QWidget takes no focus, so the print button is the first control that can.
        auto *buttonsOnly = pageWith(new QWidget, report);
        stage->insertPage(0, inventory);
        stage->insertPage(1, choosing);
        stage->insertPage(2, buttonsOnly);
        stage->setActivePage(inventory, false);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        shellButton->setFocus();
        stage->setActivePage(buttonsOnly, false);
        // Waits instead of comparing at once, because the focus may be placed after setActivePage
        // has returned.
        QTRY_COMPARE(window.focusWidget(), report);

        shellButton->setFocus();
        stage->setActivePage(inventory, false);
        QTRY_COMPARE(window.focusWidget(), search);

        // A page that focuses a control of its own as it shows keeps it.
        shellButton->setFocus();
        stage->setActivePage(choosing, false);
        ownChoice->setFocus();
        // The page chose its control straight after the switch, before any queued work. Once that
        // work has run, a late placement by the stage would have overwritten the choice.
        QVERIFY(korvi::test::queuedWorkRan());
        QCOMPARE(window.focusWidget(), ownChoice);
    }

    // A module page opened while the focus is in another (its key, the
    // palette, the header) gets the focus where its next key belongs, also
    // when its controls arrive only once it has loaded.
    void anOpenedPageTakesTheFocusWhereItsNextKeyBelongs_data()
    {
        // Each value selects how the opened page is built or reached. The first one matches none
        // of the comparisons in the test and so gives the plain page, a button above a search.
        QTest::addColumn<QString>("page");
        QTest::newRow("its search, after a button") << "button, search";
        QTest::newRow("its search, the page focusing itself") << "self-focusing";
        QTest::newRow("its search, arriving after the load") << "loading";
        QTest::newRow("its list, taking over from a stand-in button") << "stand-in, list";
        QTest::newRow("back to the control it had") << "return";
    }

    // Starts with the focus in the search of another page, opens the page under test and, for the
    // two loading rows, fills it only afterwards. The focus must then rest on the search or on the
    // list, depending on the row.
    void anOpenedPageTakesTheFocusWhereItsNextKeyBelongs()
    {
        QFETCH(QString, page);
        // Competes with the stage: it asks for the focus on the page itself shortly after it
        // shows, and the search inside must still end up with it.
        class SelfFocusing final : public QWidget
        {
        protected:
            void showEvent(QShowEvent *event) override
            {
                QWidget::showEvent(event);
                // As a page that wants its keys at once, unless the focus is in it.
                QTimer::singleShot(0, this, [this] {
                    // isAncestorOf is false for a null pointer and for the page itself, so the
                    // page steps back only when one of its descendants has the focus.
                    if (!isAncestorOf(QApplication::focusWidget()))
                        setFocus(Qt::OtherFocusReason);
                });
            }
        };
        QWidget window;
        window.resize(800, 600);
        auto *column = new QVBoxLayout(&window);
        auto *stage = new KorviModuleStage;
        column->addWidget(stage, 1);
        column->addWidget(new QPushButton(QStringLiteral("الرئيسية")));
        auto *before = new QWidget;
        auto *beforeSearch = new QLineEdit(before);
        stage->insertPage(0, before);
        stage->setActivePage(before, false);

        QWidget *opened = page == QStringLiteral("self-focusing") ? new SelfFocusing : new QWidget;
        // Lets the page itself hold the focus; a plain QWidget would refuse it.
        opened->setFocusPolicy(Qt::StrongFocus);
        auto *rows = new QVBoxLayout(opened);
        auto *refresh = new QPushButton(QStringLiteral("تحديث"));
        rows->addWidget(refresh);
        auto *content = new QWidget;
        auto *contentRows = new QVBoxLayout(content);
        auto *search = new QLineEdit;
        auto *table = new QListView;
        auto *model = new QStringListModel(opened);
        table->setModel(model);
        if (page != QStringLiteral("stand-in, list"))
            contentRows->addWidget(search);
        contentRows->addWidget(table);
        rows->addWidget(content);
        const bool loads = page == QStringLiteral("loading") || page == QStringLiteral("stand-in, list");
        // A page that loads starts with its content hidden and its list empty, so neither the
        // search nor the list can take the focus yet.
        content->setVisible(!loads);
        if (!loads)
            model->setStringList({QStringLiteral("أموكسيسيلين")});
        stage->insertPage(1, opened);

        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Visits the page once, leaves the focus on its list and goes back to the first page. The
        // second visit must then restore the list, although the page has a search.
        if (page == QStringLiteral("return")) {
            stage->setActivePage(opened, false);
            table->setFocus(Qt::TabFocusReason);
            stage->setActivePage(before, false);
            QTRY_COMPARE(QApplication::focusWidget(), beforeSearch);
        }
        beforeSearch->setFocus(Qt::TabFocusReason);
        stage->setActivePage(opened, false);
        if (loads) {
            // The stage places the focus first; the content arrives after.
            QVERIFY(korvi::test::queuedWorkRan());
            model->setStringList({QStringLiteral("أموكسيسيلين")});
            content->show();
        }
        QWidget *wanted = page == QStringLiteral("stand-in, list") || page == QStringLiteral("return")
                              ? static_cast<QWidget *>(table)
                              : static_cast<QWidget *>(search);
        QTRY_COMPARE(QApplication::focusWidget(), wanted);
        // The wanted control was reached above; it must still have the focus after the remaining
        // queued work, such as the page's own zero timer.
        QVERIFY(korvi::test::queuedWorkRan());
        QCOMPARE(QApplication::focusWidget(), wanted);
    }

    // A dialog that places the focus nowhere opens on its first text field,
    // not on the close button its title bar begins with; one that chose a
    // control keeps it.
    void aDialogOpensOnItsFirstField_data()
    {
        // The second row guards the first: the convention that looks for a text field must not
        // override a dialog that has already decided.
        QTest::addColumn<bool>("chooses");
        QTest::newRow("chooses nothing") << false;
        QTest::newRow("chose its own control") << true;
    }

    // The layout order is close button, notes, quantity. With no choice made the notes win: the
    // close button comes earlier but is no text field, and the quantity comes later.
    void aDialogOpensOnItsFirstField()
    {
        QFETCH(bool, chooses);
        QWidget host;
        host.resize(600, 400);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QDialog dialog(&host);
        auto *column = new QVBoxLayout(&dialog);
        auto *close = new QPushButton(QStringLiteral("×"));
        auto *notes = new QPlainTextEdit;
        auto *quantity = new QLineEdit;
        column->addWidget(close);
        column->addWidget(notes);
        column->addWidget(quantity);
        // Set before the dialog is shown, which makes it the control Qt will focus when the window
        // becomes active.
        if (chooses)
            quantity->setFocus(Qt::OtherFocusReason);
        dialog.show();
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QWidget *wanted = chooses ? static_cast<QWidget *>(quantity) : static_cast<QWidget *>(notes);
        QTRY_COMPARE(QApplication::focusWidget(), wanted);
    }

    // The focus stays in the shown page when the control holding it goes
    // or a dialog over it closes, so F4, which the page claims only while
    // its focus is inside, never opens another module through the shell.
    void theFocusComesBackIntoThePage_data()
    {
        // `loss` is compared by its exact text or by its ending in the test, so a renamed value
        // silently falls through to the dialog branch. `expected` names the widget to look for.
        QTest::addColumn<QString>("loss");
        QTest::addColumn<QString>("expected");
        QTest::newRow("a resize hides the focused control") << "hide"
                                                            << "search";
        QTest::newRow("the focused control is disabled") << "disable"
                                                         << "search";
        QTest::newRow("the focused control is disabled, a button follows it") << "disable, followed"
                                                                              << "search";
        QTest::newRow("the focused control is deleted") << "delete"
                                                        << "search";
        QTest::newRow("a dialog closes, its opener is there") << "dialog"
                                                              << "opener";
        QTest::newRow("a dialog closes, its opener went") << "dialog, opener hidden"
                                                          << "search";
        QTest::newRow("a dialog closes, its opener went busy as it opened") << "dialog, opener busy"
                                                                            << "search";
        QTest::newRow("the palette opened another page") << "dialog, page switched"
                                                         << "other search";
        QTest::newRow("the user tabs into the shell") << "tab out"
                                                      << "shell";
    }

    // Begins with the focus on the last button of the page, takes it away in the way the row
    // names, and checks both where it lands and who then receives F4: the page's own counter or
    // the shell's shortcut.
    void theFocusComesBackIntoThePage()
    {
        QFETCH(QString, loss);
        QFETCH(QString, expected);
        // A page that claims F4 while its focus is inside, as the pages do.
        class Page final : public QWidget
        {
        public:
            // How often F4 reached this page as an ordinary key press.
            int f4 = 0;

        protected:
            bool event(QEvent *event) override
            {
                // Qt sends this event to the focus widget, and on to its parents if unaccepted,
                // before it tries any shortcut. Accepting it cancels the shortcut and has the key
                // delivered as a normal press, which the next branch counts. With the focus
                // outside the page the event never comes here.
                if (event->type() == QEvent::ShortcutOverride &&
                    static_cast<QKeyEvent *>(event)->key() == Qt::Key_F4) {
                    event->accept();
                    return true;
                }
                if (event->type() == QEvent::KeyPress &&
                    static_cast<QKeyEvent *>(event)->key() == Qt::Key_F4) {
                    ++f4;
                    return true;
                }
                return QWidget::event(event);
            }
        };
        QWidget window;
        window.resize(800, 600);
        auto *column = new QVBoxLayout(&window);
        auto *stage = new KorviModuleStage;
        column->addWidget(stage, 1);
        const auto pageWith = [](QLineEdit *search, QPushButton *last) {
            auto *page = new Page;
            auto *rows = new QVBoxLayout(page);
            rows->addWidget(search);
            // Stands between the search and the last button, so that disabling it leaves an
            // enabled button right behind it in the Tab order.
            auto *refresh = new QPushButton(QStringLiteral("تحديث"));
            refresh->setObjectName(QStringLiteral("refresh"));
            rows->addWidget(refresh);
            rows->addWidget(last);
            return page;
        };
        auto *search = new QLineEdit;
        auto *opener = new QPushButton(QStringLiteral("تعديل"));
        Page *page = pageWith(search, opener);
        auto *otherSearch = new QLineEdit;
        Page *other = pageWith(otherSearch, new QPushButton(QStringLiteral("طباعة")));
        stage->insertPage(0, page);
        stage->insertPage(1, other);
        stage->setActivePage(page, false);
        // The shell's frame after the stage in the focus chain, with its F4.
        auto *shellButton = new QPushButton(QStringLiteral("الرئيسية"));
        column->addWidget(shellButton);
        // Counts the times F4 got past the page to the window's shortcut.
        int shellF4 = 0;
        auto *shortcut = new QShortcut(QKeySequence(Qt::Key_F4), &window);
        connect(shortcut, &QShortcut::activated, &window, [&] { ++shellF4; });
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        opener->setFocus(Qt::TabFocusReason);
        // The losses below mean something only if the button really holds the focus at this point.
        QCOMPARE(QApplication::focusWidget(), opener);

        if (loss == QStringLiteral("hide")) {
            opener->hide();
        } else if (loss == QStringLiteral("disable")) {
            opener->setEnabled(false);
        } else if (loss == QStringLiteral("disable, followed")) {
            // Qt would hand the focus to the next button, which a key then presses.
            auto *refresh = page->findChild<QPushButton *>(QStringLiteral("refresh"));
            refresh->setFocus(Qt::TabFocusReason);
            refresh->setEnabled(false);
            // Compared without waiting: a key pressed directly after must already find the search,
            // so a correction that came with a later event would be too late.
            QCOMPARE(QApplication::focusWidget(), search);
        } else if (loss == QStringLiteral("delete")) {
            delete opener;
        } else if (loss == QStringLiteral("tab out")) {
            // The user's own move out of the page; it must be left alone, unlike the losses in the
            // other branches.
            shellButton->setFocus(Qt::TabFocusReason);
        } else {
            // A writing button goes busy at its press, before its question
            // opens: the focus falls to the shell's frame meanwhile.
            if (loss.endsWith(QStringLiteral("opener busy")))
                opener->setEnabled(false);
            QDialog dialog(&window);
            dialog.setLayout(new QVBoxLayout);
            // Gives the dialog a control of its own to focus, so the focus really leaves the page
            // while it is open.
            dialog.layout()->addWidget(new QLineEdit);
            dialog.show();
            dialog.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&dialog));
            // The page changes while the dialog covers it, so when the dialog closes, the control
            // that had the focus before may be hidden or on a page no longer shown.
            if (loss.endsWith(QStringLiteral("opener hidden")))
                opener->hide();
            else if (loss.endsWith(QStringLiteral("page switched")))
                stage->setActivePage(other, false);
            // The dialog is hidden here and destroyed at the end of this block, when the window is
            // already active again.
            dialog.hide();
            // The window system hands the activation back.
            window.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&window));
        }
        QWidget *wanted = expected == QStringLiteral("search")         ? static_cast<QWidget *>(search)
                          : expected == QStringLiteral("opener")       ? static_cast<QWidget *>(opener)
                          : expected == QStringLiteral("other search") ? static_cast<QWidget *>(otherSearch)
                                                                       : static_cast<QWidget *>(shellButton);
        QTRY_COMPARE(QApplication::focusWidget(), wanted);
        // Settled: nothing moves it later.
        QVERIFY(korvi::test::queuedWorkRan());
        QCOMPARE(QApplication::focusWidget(), wanted);
        // The practical result of all this: the same key, sent to wherever the focus has ended.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F4);
        if (expected == QStringLiteral("shell")) {
            // With the focus in the shell no page accepts the override event, so the shortcut
            // fires.
            QCOMPARE(shellF4, 1);
        } else {
            // Both sides are checked: the shell's shortcut stayed silent, and the shown page got
            // the key exactly once. After "page switched" that is the other page, not the first.
            QCOMPARE(shellF4, 0);
            QCOMPARE((expected == QStringLiteral("other search") ? other : page)->f4, 1);
        }
    }

    // A header control of the shell hidden while it has the focus (a
    // narrower window) hands it to the page, not to the next header button,
    // whose press a scan's Enter would be.
    void aHiddenShellControlHandsTheFocusToThePage()
    {
        // The header holds two buttons side by side, so hiding the focused one would by Qt's own
        // rule pass the focus to its neighbour.
        QWidget window;
        window.resize(800, 600);
        auto *column = new QVBoxLayout(&window);
        auto *header = new QHBoxLayout;
        auto *menu = new QPushButton(QStringLiteral("☰"));
        auto *account = new QPushButton(QStringLiteral("الحساب"));
        // Must still be 0 at the end of the scan: one press would mean that the Enter behind the
        // digits hit the account button.
        int accountPresses = 0;
        connect(account, &QPushButton::clicked, &window, [&] { ++accountPresses; });
        header->addWidget(menu);
        header->addWidget(account);
        column->addLayout(header);
        auto *stage = new KorviModuleStage;
        column->addWidget(stage, 1);
        auto *page = new QWidget;
        auto *rows = new QVBoxLayout(page);
        auto *search = new QLineEdit;
        rows->addWidget(search);
        rows->addWidget(new QPushButton(QStringLiteral("تحديث")));
        stage->insertPage(0, page);
        stage->setActivePage(page, false);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        menu->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), menu);
        menu->hide();
        QTRY_COMPARE(QApplication::focusWidget(), search);
        QVERIFY(korvi::test::queuedWorkRan());
        QCOMPARE(QApplication::focusWidget(), search);
        // Thirteen digits followed by Return, the way a barcode scanner types. They go wherever
        // the focus is, so both the text and the absence of a press depend on the move before.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("6261234001414"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(search->text(), QStringLiteral("6261234001414"));
        QCOMPARE(accountPresses, 0);

        // A shell control the user leaves himself keeps nothing back.
        account->setFocus(Qt::TabFocusReason);
        menu->show();
        // Here the focus passes from one shell button to the other while both are visible and
        // enabled, so nothing was lost and the page must not pull it in.
        menu->setFocus(Qt::TabFocusReason);
        QVERIFY(korvi::test::queuedWorkRan());
        QCOMPARE(QApplication::focusWidget(), menu);
    }

    // A modal dialog keeps the keyboard when the window under it is made
    // active again (the second click of the double click that opened it
    // landed there): keys reach the dialog, not nothing.
    void aModalDialogTakesTheKeyboardBack_data()
    {
        // The two modalities differ in what they block: the parent window only, or every window of
        // the application.
        QTest::addColumn<Qt::WindowModality>("modality");
        QTest::newRow("window modal") << Qt::WindowModal;
        QTest::newRow("application modal") << Qt::ApplicationModal;
    }

    // Opens the dialog, activates the window beneath it and expects the dialog to become active
    // again without being asked. An Escape at the end proves that keys arrive.
    void aModalDialogTakesTheKeyboardBack()
    {
        QFETCH(Qt::WindowModality, modality);
        QWidget window;
        window.resize(600, 400);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QDialog dialog(&window);
        // Set before showing, because a change on a visible window has no effect until it is
        // hidden and shown again.
        dialog.setWindowModality(modality);
        auto *column = new QVBoxLayout(&dialog);
        auto *later = new QPushButton(QStringLiteral("لاحقاً"));
        column->addWidget(later);
        int rejected = 0;
        connect(&dialog, &QDialog::rejected, &dialog, [&] { ++rejected; });
        dialog.show();
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        // The dialog must have had the keyboard first; only then does the next step take something
        // away.
        QTRY_VERIFY(QApplication::focusWidget() != nullptr &&
                    QApplication::focusWidget()->window() == &dialog);
        window.activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), &dialog);
        QVERIFY(QApplication::focusWidget() != nullptr);
        // An active dialog is not enough: the focus widget has to belong to it, or the key below
        // would go astray.
        QCOMPARE(QApplication::focusWidget()->window(), &dialog);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        // Escape reaching the dialog rejects it, and exactly once.
        QCOMPARE(rejected, 1);
    }

    // A writing button is busy from its press until its answer: a second
    // press, by the mouse or by an Enter queued behind the first, starts
    // nothing, and the focus waits in the page, not on the next button.
    // With the answer it comes back to the button, unless the user moved
    // it or typed where it waited.
    void aBusyButtonHoldsTheFocusUntilItsAnswer_data()
    {
        // `meanwhile` is what the user does between the press and the answer, with an empty text
        // for nothing; `expected` is the control that has the focus in the end.
        QTest::addColumn<bool>("withSearch");
        QTest::addColumn<bool>("asks");
        QTest::addColumn<bool>("keyboard");
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<QString>("expected");
        QTest::newRow("Enter, a page with a search") << true << false << true << ""
                                                     << "button";
        QTest::newRow("Enter, a page without a text field") << false << false << true << ""
                                                            << "button";
        QTest::newRow("Enter, a question first") << true << true << true << ""
                                                 << "button";
        QTest::newRow("mouse, a question first") << false << true << false << ""
                                                 << "button";
        QTest::newRow("typed in the search meanwhile") << true << false << true << "type"
                                                       << "search";
        QTest::newRow("clicked elsewhere meanwhile") << true << false << true << "click"
                                                     << "next";
    }

    // Follows one press through its whole course: two presses in a row, an optional question, the
    // wait, something done by the user in between, then the answer. The timer plays the part of
    // the server, so the test decides when the answer comes.
    void aBusyButtonHoldsTheFocusUntilItsAnswer()
    {
        QFETCH(bool, withSearch);
        QFETCH(bool, asks);
        QFETCH(bool, keyboard);
        QFETCH(QString, meanwhile);
        QFETCH(QString, expected);
        QWidget window;
        window.resize(800, 600);
        auto *column = new QVBoxLayout(&window);
        auto *stage = new KorviModuleStage;
        column->addWidget(stage, 1);
        auto *page = new QWidget;
        auto *rows = new QVBoxLayout(page);
        auto *search = new QLineEdit;
        if (withSearch)
            rows->addWidget(search);
        else
            delete search;
        auto *write = new QPushButton(QStringLiteral("حفظ"));
        auto *next = new QPushButton(QStringLiteral("حذف"));
        // Both buttons accept the focus by Tab and by click, so `next` is a real candidate to
        // inherit it when `write` is disabled.
        for (QPushButton *button : {write, next}) {
            button->setFocusPolicy(Qt::StrongFocus);
            rows->addWidget(button);
        }
        stage->insertPage(0, page);
        stage->setActivePage(page, false);
        // A focusable control outside the page, where the focus could also end up by mistake.
        column->addWidget(new QPushButton(QStringLiteral("الرئيسية")));
        QTimer answer;
        // One start gives one timeout, and so one answer.
        answer.setSingleShot(true);
        int runs = 0;
        bool sent = false;
        // runBusy gets the buttons to hold and a function that starts the work. The function runs
        // only when the press is accepted, which is what `runs` counts.
        connect(write, &QPushButton::clicked, page, [&] {
            korvi::ui::runBusy({write}, [&] { return writeWork(page, asks, &answer, &runs, &sent); });
        });
        QSignalSpy nextPressed(next, &QPushButton::clicked);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        write->setFocus(Qt::TabFocusReason);

        // Two presses before anything else happens.
        if (keyboard) {
            QTest::keyClick(write, Qt::Key_Return);
            // Sent to the current focus widget and not to `write`: this is where a queued second
            // Enter would arrive. If the focus had moved to `next`, it would show in
            // `nextPressed`.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        } else {
            QTest::mouseClick(write, Qt::LeftButton);
            QTest::mouseClick(write, Qt::LeftButton);
        }
        // Checked before the event loop runs again, so the guard has to be in place as soon as the
        // first press has been handled.
        QCOMPARE(runs, 1);
        QCOMPARE(nextPressed.size(), 0);
        QVERIFY(!write->isEnabled());
        QVERIFY(korvi::ui::isBusy(write));
        if (asks) {
            KorviQuestionDialog *question = nullptr;
            // The question is looked up anew at each try until it exists and is visible, for at
            // most five seconds.
            QVERIFY(QTest::qWaitFor(
                [&] {
                    question = window.findChild<KorviQuestionDialog *>(QStringLiteral("write-question"));
                    return question != nullptr && question->isVisible();
                },
                5000));
            // A second question would mean that the second press had started the work again.
            QCOMPARE(window.findChildren<KorviQuestionDialog *>().size(), 1);
            QTest::mouseClick(question->yesButton(), Qt::LeftButton);
            // Activation is asked for explicitly after the question closes, since the focus is
            // compared next and depends on the window being active.
            window.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&window));
        }
        // Without a search the focus waits on the page widget itself, where Enter has no button to
        // press.
        QWidget *waiting = withSearch ? static_cast<QWidget *>(search) : page;
        QTRY_COMPARE(QApplication::focusWidget(), waiting);
        if (meanwhile == u"type")
            QTest::keyClicks(search, QStringLiteral("abc"));
        else if (meanwhile == u"click")
            next->setFocus(Qt::MouseFocusReason);
        // Typing or focusing another control does not end the wait; only the answer frees the
        // button.
        QVERIFY(!write->isEnabled());

        // The work must have reached its wait for the timer first. Started earlier, the timeout
        // could pass unheard and the button would stay busy.
        QTRY_VERIFY(sent);
        answer.start(0);
        QTRY_VERIFY(write->isEnabled());
        // The busy mark and the disabled state go together: both were set after the press and both
        // have to be gone here.
        QVERIFY(!korvi::ui::isBusy(write));
        // With nothing done meanwhile this is the written button. After typing it is the search,
        // and after a click the other button, since those were the user's own moves.
        QWidget *wanted = expected == u"button"   ? static_cast<QWidget *>(write)
                          : expected == u"search" ? static_cast<QWidget *>(search)
                                                  : static_cast<QWidget *>(next);
        QTRY_COMPARE(QApplication::focusWidget(), wanted);
        QVERIFY(korvi::test::queuedWorkRan());
        QCOMPARE(QApplication::focusWidget(), wanted);
        // Over the whole course the neighbour was never pressed and the work ran once, however
        // many keys were sent.
        QCOMPARE(nextPressed.size(), 0);
        QCOMPARE(runs, 1);
    }

    // A dialog's button gone busy at its press keeps the focus in the
    // dialog, not on the next control: what is typed meanwhile lands
    // nowhere and Enter presses nothing. When the answer comes and the
    // dialog stays, the focus is back on the button, unless the dialog put
    // it somewhere itself; on its first field when the button went.
    void aBusyDialogButtonKeepsTheFocus_data()
    {
        // `busy` says which widget the press disables, `answer` what happens when the wait ends,
        // and `expected` where the focus then belongs.
        QTest::addColumn<QString>("busy");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("expected");
        QTest::newRow("the button disabled") << "button"
                                             << "enable"
                                             << "button";
        // Disabling the row disables the button inside it without the button's own flag being
        // touched, so the loss of focus comes from a parent.
        QTest::newRow("its row disabled") << "row"
                                          << "enable"
                                          << "button";
        QTest::newRow("the answer focuses a field itself") << "button"
                                                           << "focus notes"
                                                           << "notes";
        QTest::newRow("the button went with the answer") << "button"
                                                         << "hide"
                                                         << "quantity";
    }

    // The dialog's default button is the close button, so a stray Enter would be counted in
    // `closed`. The fields around the busy button would reveal any stray digits.
    void aBusyDialogButtonKeepsTheFocus()
    {
        QFETCH(QString, busy);
        QFETCH(QString, answer);
        QFETCH(QString, expected);
        QWidget host;
        host.resize(600, 400);
        host.show();
        host.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&host));
        QDialog dialog(&host);
        auto *column = new QVBoxLayout(&dialog);
        auto *quantity = new QLineEdit;
        auto *row = new QWidget;
        auto *rowLayout = new QHBoxLayout(row);
        auto *save = new QPushButton(QStringLiteral("حفظ"));
        // Keeps Enter from treating the save button as the dialog's default, so that the default
        // stays with the close button.
        save->setAutoDefault(false);
        rowLayout->addWidget(save);
        auto *notes = new QLineEdit;
        auto *close = new QPushButton(QStringLiteral("إغلاق"));
        close->setDefault(true);
        column->addWidget(quantity);
        column->addWidget(row);
        column->addWidget(notes);
        column->addWidget(close);
        QSignalSpy closed(close, &QAbstractButton::clicked);
        int saves = 0;
        connect(save, &QAbstractButton::clicked, &dialog, [&] {
            ++saves;
            (busy == QStringLiteral("row") ? static_cast<QWidget *>(row) : save)->setEnabled(false);
        });
        dialog.show();
        dialog.activateWindow();
        QTRY_VERIFY(dialog.isActiveWindow());
        save->setFocus(Qt::TabFocusReason);
        // Pressed with Space, which buttons handle by themselves, so the press does not depend on
        // the Enter convention.
        QTest::keyClick(save, Qt::Key_Space);
        QCOMPARE(saves, 1);
        // Compared without waiting: the dialog itself has the focus as soon as the press has been
        // handled, with no moment on the next field.
        QCOMPARE(QApplication::focusWidget(), &dialog);
        // The next keys, where the focus sends them.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("12"));
        // Return is the dangerous key here, as a dialog normally hands it to its default button.
        // Space would press any button that had received the focus.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(notes->text(), QString());
        QCOMPARE(quantity->text(), QString());
        QCOMPARE(closed.size(), 0);
        QCOMPARE(QApplication::focusWidget(), &dialog);

        if (answer == QStringLiteral("focus notes")) {
            // The dialog makes its own choice while the button is still disabled; enabling the
            // button afterwards must not take the focus back.
            notes->setFocus(Qt::OtherFocusReason);
        } else if (answer == QStringLiteral("hide")) {
            // The button will not be visible again, so the focus cannot return to it. The close
            // button is switched off and on in between, and even so the focus must go to the first
            // field and not there.
            save->hide();
            close->setEnabled(false);
            close->setEnabled(true);
        }
        // Only one of the two was disabled. Enabling the other changes nothing, so the same two
        // lines serve both variants.
        row->setEnabled(true);
        save->setEnabled(true);
        QWidget *wanted = expected == QStringLiteral("button")  ? static_cast<QWidget *>(save)
                          : expected == QStringLiteral("notes") ? static_cast<QWidget *>(notes)
                                                                : static_cast<QWidget *>(quantity);
        QTRY_COMPARE(QApplication::focusWidget(), wanted);
        QVERIFY(korvi::test::queuedWorkRan());
        QCOMPARE(QApplication::focusWidget(), wanted);
    }

    // Tab in a dialog with fields ends on the close button of its title
    // bar: the one made as such, whatever its tip and name read, and not a
    // button that merely reads "إغلاق", which comes before it.
    void tabEndsOnTheDialogsOwnCloseButton()
    {
        // Gives the dialog two buttons with the same icon and swaps their texts: the real close
        // button reads differently, while the other one carries the usual Arabic word for closing.
        QWidget host;
        host.resize(600, 400);
        host.show();
        host.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&host));
        QDialog dialog(&host);
        auto *column = new QVBoxLayout(&dialog);
        auto *bar = new QWidget;
        auto *barRow = new QHBoxLayout(bar);
        QPushButton *close = korvi::ui::dialogCloseButton(korvi::design::KorviTheme::onSurface, bar);
        // With the tip and the name changed, the button can be recognised only by how it was made.
        close->setToolTip(QStringLiteral("إنهاء النافذة"));
        close->setAccessibleName(QStringLiteral("Close"));
        auto *lookalike = new QPushButton(bar);
        lookalike->setIcon(close->icon());
        lookalike->setToolTip(QStringLiteral("إغلاق"));
        lookalike->setAccessibleName(QStringLiteral("إغلاق"));
        // Rules the lookalike out as an auto-default button, so that it stays an ordinary Tab
        // stop.
        lookalike->setAutoDefault(false);
        barRow->addWidget(close);
        barRow->addWidget(lookalike);
        auto *name = new QLineEdit;
        auto *notes = new QLineEdit;
        auto *save = new QPushButton(QStringLiteral("حفظ"));
        korvi::design::KorviTheme::setRole(save, korvi::design::KorviTheme::Role::FilledButton);
        column->addWidget(bar);
        column->addWidget(name);
        column->addWidget(notes);
        column->addWidget(save);
        dialog.show();
        dialog.activateWindow();
        QTRY_VERIFY(dialog.isActiveWindow());
        name->setFocus(Qt::TabFocusReason);
        // In the order of creation, Tab after `save` would wrap round to `close` and then
        // `lookalike`. The list asks for the reverse, with the real close button last although it
        // stands first in the bar.
        for (QWidget *next : QList<QWidget *>{notes, save, lookalike, close}) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
    }

    // A panel or card built after its page (replaced at each load) takes
    // its place in Tab's order where it shows, not after the whole window.
    void aRebuiltPanelTakesItsPlaceInTabOrder_data()
    {
        // `place` selects the layout position of the panel, and `expected` lists the object names
        // of the page's Tab stops in order. The grid row has no "filter", because the test builds
        // none for it.
        QTest::addColumn<QString>("place");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("in a column, under the search")
            << "column" << QStringList{"search", "panel 1", "panel 2", "filter", "footer"};
        QTest::newRow("in a row, after its first control")
            << "row" << QStringList{"search", "filter", "panel 1", "panel 2", "footer"};
        QTest::newRow("first on its page")
            << "first" << QStringList{"panel 1", "panel 2", "search", "filter", "footer"};
        QTest::newRow("in a grid, by rows")
            << "grid" << QStringList{"search", "panel 1", "panel 2", "footer"};
        QTest::newRow("tiles, each a button of its own")
            << "tiles" << QStringList{"search", "filter", "panel 1", "panel 2", "footer"};
    }

    // Builds a page with fixed controls, loads the panel twice as a refresh would, and checks the
    // order in two ways: by walking Qt's focus chain and by pressing Tab.
    void aRebuiltPanelTakesItsPlaceInTabOrder()
    {
        QFETCH(QString, place);
        QFETCH(QStringList, expected);
        QWidget window;
        // In a right-to-left window the row is mirrored on screen, but its first control is still
        // the first in the layout and has to remain the first Tab stop.
        window.setLayoutDirection(Qt::RightToLeft);
        window.resize(800, 600);
        auto *column = new QVBoxLayout(&window);
        auto *page = new QWidget;
        korvi::ui::setFocusHome(page);
        // Created before the page's controls and placed below the page later on, so the order of
        // creation and the order on screen differ.
        auto *shellButton = new QPushButton(QStringLiteral("الرئيسية"));
        column->addWidget(shellButton);
        auto *rows = new QVBoxLayout(page);
        auto *search = new QLineEdit;
        search->setObjectName("search");
        auto *middle = new QHBoxLayout;
        if (place != QStringLiteral("grid")) {
            // The row's first control, there from the start.
            auto *filter = new QPushButton(QStringLiteral("الكل"));
            filter->setObjectName("filter");
            middle->addWidget(filter);
        }
        auto *grid = new QGridLayout;
        auto *footer = new QPushButton(QStringLiteral("طباعة"));
        footer->setObjectName("footer");
        rows->addWidget(search);
        rows->addLayout(middle);
        rows->addLayout(grid);
        rows->addWidget(footer);
        // In the grid, the panel's row is filled after the footer's.
        if (place == QStringLiteral("grid")) {
            // The search takes row 0 and the footer row 2, which leaves row 1 free. The panel is
            // added last but stands between them, so its place must follow from the row and not
            // from when it was added.
            rows->removeWidget(search);
            rows->removeWidget(footer);
            grid->addWidget(search, 0, 0);
            grid->addWidget(footer, 2, 0);
        }
        // Built, then placed in the window, as the stage takes its pages.
        column->insertWidget(0, page);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // The panel arrives with the page's data, after the shell, and is
        // replaced at the next load; tiles arrive one by one, each a button.
        const auto load = [&] {
            if (place == QStringLiteral("tiles")) {
                for (const QString &name : {QStringLiteral("panel 1"), QStringLiteral("panel 2")}) {
                    // On the first load nothing has this name yet; findChild then returns null,
                    // and deleting null does nothing.
                    delete page->findChild<QWidget *>(name);
                    auto *tile = new QPushButton(name);
                    tile->setObjectName(name);
                    middle->addWidget(tile);
                    // Called when the tile is already in the layout, because its place among the
                    // Tab stops is taken from there.
                    korvi::ui::takeTabPlace(tile);
                }
                return;
            }
            delete page->findChild<QWidget *>(QStringLiteral("panel"));
            // The panel itself accepts no focus; the two buttons inside it are the Tab stops that
            // the expected list names.
            auto *panel = new QWidget;
            panel->setObjectName(QStringLiteral("panel"));
            auto *inside = new QHBoxLayout(panel);
            for (const QString &name : {QStringLiteral("panel 1"), QStringLiteral("panel 2")}) {
                auto *button = new QPushButton(name);
                button->setObjectName(name);
                inside->addWidget(button);
            }
            if (place == QStringLiteral("column"))
                rows->insertWidget(1, panel);
            else if (place == QStringLiteral("row"))
                middle->addWidget(panel);
            else if (place == QStringLiteral("first"))
                rows->insertWidget(0, panel);
            else
                grid->addWidget(panel, 1, 0);
            // As with the tiles, the panel is in its layout and has its buttons before it takes
            // its place, so the buttons move along with it.
            korvi::ui::takeTabPlace(panel);
        };
        load();
        // The second load deletes what the first one built and puts new widgets in its place, so
        // the expected order has to survive a replacement.
        load();

        QStringList order;
        // The focus chain is a ring through all widgets of the window. The walk starts behind the
        // page and ends at the first widget outside it, so a panel left at the end of the window
        // would be missing from the list.
        for (QWidget *at = page->nextInFocusChain(); page->isAncestorOf(at); at = at->nextInFocusChain()) {
            if (at->focusPolicy() & Qt::TabFocus)
                order.append(at->objectName());
        }
        QCOMPARE(order, expected);
        // Tab walks it so, from the page into the shell.
        QTRY_VERIFY(page->findChild<QWidget *>(QStringLiteral("panel 2"))->isVisible());
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Starts at the first expected stop, so each Tab below has to reach the next name in the
        // list.
        page->findChild<QWidget *>(expected.first())->setFocus(Qt::TabFocusReason);
        for (qsizetype index = 1; index < expected.size(); ++index) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget()->objectName(), expected.at(index));
        }
        // One Tab more leaves the page, which shows that no panel button was left behind the
        // shell's.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), shellButton);
    }

    // Ctrl+E on a focused drop-down reaches the page's own keys.
    void aPagesCommandKeysPassADropDown()
    {
        // Stands for a page with command keys: it notes each key that reaches it because the
        // focused control did not use it.
        class Page final : public QWidget
        {
        public:
            QList<int> keys;

        protected:
            void keyPressEvent(QKeyEvent *event) override
            {
                // QTest also sends a press of the Control key itself ahead of the combination, and
                // that one is not wanted in the list.
                if (event->key() != Qt::Key_Control)
                    keys.append(event->key());
                event->accept();
            }
        };
        Page page;
        auto *column = new QVBoxLayout(&page);
        auto *combo = new QComboBox;
        // The second entry begins with "E" on purpose: a drop-down that took the key for its
        // type-ahead search would jump to it, and the index would change from 0 to 1.
        combo->addItems({QStringLiteral("الكل"), QStringLiteral("Ebad")});
        column->addWidget(combo);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        combo->setFocus();
        QTest::keyClick(combo, Qt::Key_E, Qt::ControlModifier);
        QTest::keyClick(combo, Qt::Key_R, Qt::ControlModifier);
        // Both keys arrive in the order they were pressed, and the drop-down has not moved.
        QCOMPARE(page.keys, (QList<int>{Qt::Key_E, Qt::Key_R}));
        QCOMPARE(combo->currentIndex(), 0);
        // Its own keys stay its own.
        QTest::keyClick(combo, Qt::Key_Down);
        QCOMPARE(combo->currentIndex(), 1);
        // Down was used by the drop-down and did not go on to the page, so the list still has the
        // two keys from before.
        QCOMPARE(page.keys.size(), 2);
    }

    // Tab goes through a table, not along its cells, and rests on no page
    // scroller that shows nothing of its own.
    void tabStopsOnlyOnControls()
    {
        // The table has nine cells, so Tab would need several presses to get through it if it
        // moved cell by cell. Here one press must be enough.
        QWidget form;
        auto *column = new QVBoxLayout(&form);
        auto *search = new QLineEdit;
        auto *table = new QTableWidget(3, 3);
        auto *area = new QScrollArea;
        auto *inside = new QPushButton(QStringLiteral("حفظ"));
        area->setWidget(inside);
        column->addWidget(search);
        column->addWidget(table);
        column->addWidget(area);
        form.show();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        search->setFocus(Qt::TabFocusReason);
        QTest::keyClick(search, Qt::Key_Tab);
        // The table as a whole is one stop: the first Tab enters it and the next one leaves it.
        QCOMPARE(QApplication::focusWidget(), table);
        QTest::keyClick(table, Qt::Key_Tab);
        // The scroll area lies between the table and the button and can take the focus by Qt's
        // default, yet the Tab must pass it and reach the button inside.
        QCOMPARE(QApplication::focusWidget(), inside);
    }

    // Both editors take Tab as text by default, and they are separate classes, so each is tried.
    void tabLeavesAMultiLineField_data()
    {
        QTest::addColumn<bool>("rich");
        QTest::newRow("plain text") << false;
        QTest::newRow("rich text") << true;
    }

    // Types before and after the Tab. The two texts then tell whether the key was inserted,
    // swallowed or used to move on.
    void tabLeavesAMultiLineField()
    {
        QFETCH(bool, rich);
        QWidget form;
        auto *column = new QVBoxLayout(&form);
        QWidget *notes =
            rich ? static_cast<QWidget *>(new QTextEdit) : static_cast<QWidget *>(new QPlainTextEdit);
        auto *quantity = new QLineEdit;
        column->addWidget(notes);
        column->addWidget(quantity);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        notes->setFocus();
        QTest::keyClicks(notes, QStringLiteral("fgh"));
        QTest::keyClick(notes, Qt::Key_Tab);
        // Sent to whichever widget has the focus now; if Tab had stayed in the notes, the digits
        // would be added there.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("12"));
        const QString text = rich ? static_cast<QTextEdit *>(notes)->toPlainText()
                                  : static_cast<QPlainTextEdit *>(notes)->toPlainText();
        // An inserted tab character would make this text longer than the three letters typed.
        QCOMPARE(text, QStringLiteral("fgh"));
        QCOMPARE(quantity->text(), QStringLiteral("12"));
    }

    // Wherever the focus goes without the mouse (the program placed it, Qt
    // handed it on from a control that went, Tab), the page scrolls to it:
    // the next key lands in a field that shows.
    void theFocusedControlIsScrolledIntoView_data()
    {
        // The two ways differ in who moves the focus: a direct setFocus call, or Qt itself when
        // the focused field is hidden.
        QTest::addColumn<QString>("how");
        QTest::newRow("placed by the program") << QStringLiteral("placed");
        QTest::newRow("handed on from a control that went") << QStringLiteral("handed on");
    }

    // Puts two fields far apart in a scroll area and moves the focus from the upper to the lower
    // one. The page must scroll by itself until the lower one is completely visible.
    void theFocusedControlIsScrolledIntoView()
    {
        QFETCH(QString, how);
        QWidget window;
        auto *page = new QVBoxLayout(&window);
        auto *scrolled = new QScrollArea;
        page->addWidget(scrolled);
        QScrollArea &area = *scrolled;
        area.setWidgetResizable(true);
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        auto *first = new QLineEdit;
        auto *below = new QLineEdit;
        column->addWidget(first);
        // The gap of 1600 is more than three times the window's height of 500, so the second field
        // starts well out of sight.
        column->addSpacing(1600);
        column->addWidget(below);
        area.setWidget(content);
        window.resize(400, 500);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        first->setFocus(Qt::OtherFocusReason);
        // Confirms that the page is at its top, so the scrolling seen later comes from the change
        // of focus.
        QCOMPARE(area.verticalScrollBar()->value(), 0);
        if (how == u"placed")
            below->setFocus(Qt::OtherFocusReason);
        else
            first->hide();
        QTRY_VERIFY(below->hasFocus());
        // The field's rectangle is translated into the viewport's coordinates and must lie wholly
        // inside; a field cut at the edge does not count as shown.
        QTRY_VERIFY(area.viewport()->rect().contains(
            QRect(below->mapTo(area.viewport(), QPoint(0, 0)), below->size())));
    }

    void theWheelScrollsThePageOverAnUnfocusedChoice_data()
    {
        // Both controls change their value with the wheel in plain Qt, which on a long form alters
        // a choice while the user only means to scroll.
        QTest::addColumn<bool>("spinBox");
        QTest::newRow("drop-down") << false;
        QTest::newRow("number box") << true;
    }

    // Turns the wheel twice over the same control, first with the focus elsewhere and then with
    // the focus on it, and each time compares both the control's value and the page's position.
    void theWheelScrollsThePageOverAnUnfocusedChoice()
    {
        QFETCH(bool, spinBox);
        QScrollArea area;
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        auto *combo = new QComboBox;
        combo->addItems({QStringLiteral("الكل"), QStringLiteral("نشط"), QStringLiteral("موقوف")});
        auto *spin = new QSpinBox;
        spin->setRange(0, 100);
        spin->setValue(50);
        auto *other = new QLineEdit;
        // The space above keeps the controls within the 500 pixels shown, and the larger one at
        // the end gives the page room to scroll.
        column->addSpacing(200);
        column->addWidget(combo);
        column->addWidget(spin);
        column->addWidget(other);
        column->addSpacing(1600);
        area.setWidget(content);
        area.resize(400, 500);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        // The focus rests on a third control, so that neither the drop-down nor the number box
        // holds it at the first turn.
        other->setFocus();
        QWidget *control = spinBox ? static_cast<QWidget *>(spin) : static_cast<QWidget *>(combo);
        const auto value = [&] { return spinBox ? spin->value() : combo->currentIndex(); };
        const int before = value();
        korvi::test::turnWheel(control, -1);
        QCOMPARE(value(), before);
        QVERIFY(area.verticalScrollBar()->value() > 0);
        // Turning the wheel over a control must not focus it either, or the next turn would
        // already change its value.
        QVERIFY(!control->hasFocus());

        // Once focused, the wheel is the control's.
        control->setFocus();
        const int scrolled = area.verticalScrollBar()->value();
        // The direction is chosen so that a change is possible: the drop-down stands on its first
        // entry and can only move down, while the number box at 50 has room to go up.
        korvi::test::turnWheel(control, spinBox ? 1 : -1);
        QVERIFY(value() != before);
        // The turn was used up by the control, so the page has not scrolled any further.
        QCOMPARE(area.verticalScrollBar()->value(), scrolled);
    }
    // A list whose items Enter opens: when a reload takes its current item
    // away, none of the new rows becomes current on its own, not even when
    // the focus comes back to the list, so Enter opens nothing until an
    // arrow (or the page) marks a row. A list never given a current row
    // still starts on its first row as before.
    void aReloadLeavesNoRowCurrentByItself_data()
    {
        // The last row has no reload: it makes sure that an untouched list keeps Qt's habit of
        // starting on its first row.
        QTest::addColumn<bool>("table");
        QTest::addColumn<bool>("hadCurrent");
        QTest::newRow("list, current item reloaded away") << false << true;
        QTest::newRow("table, current item reloaded away") << true << true;
        QTest::newRow("list never marked") << false << false;
    }

    // Opens "b" to prove that Enter works, replaces the items with a list lacking it, then takes
    // the focus away and back before pressing Enter again.
    void aReloadLeavesNoRowCurrentByItself()
    {
        QFETCH(bool, table);
        QFETCH(bool, hadCurrent);
        QWidget page;
        auto *column = new QVBoxLayout(&page);
        auto *other = new QLineEdit(&page);
        column->addWidget(other);
        QStringListModel model(QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
        QAbstractItemView *view = table ? static_cast<QAbstractItemView *>(new QTableView(&page))
                                        : static_cast<QAbstractItemView *>(new QListView(&page));
        view->setModel(&model);
        column->addWidget(view);
        QStringList opened;
        // Enter on a current row calls this function; the collected texts show which rows were
        // opened and how often.
        korvi::ui::openItemsWithKeys(
            view, [&](const QModelIndex &index) { opened.append(index.data().toString()); });
        page.show();
        QVERIFY(QTest::qWaitForWindowActive(&page));
        if (hadCurrent) {
            view->setFocus(Qt::TabFocusReason);
            view->setCurrentIndex(model.index(1, 0));
            QTest::keyClick(view, Qt::Key_Return);
            QCOMPARE(opened, QStringList{QStringLiteral("b")});
            // Emptied so that the later checks see only what is opened after the reload.
            opened.clear();
            // Setting the list resets the model, which clears the view's current index; the text
            // "b" is no longer there to go back to.
            model.setStringList({QStringLiteral("a"), QStringLiteral("c")});
        }
        other->setFocus(Qt::TabFocusReason);
        // The critical moment: Qt's item views mark the first row on gaining the focus when no row
        // has been current yet. After the reload this must not happen.
        view->setFocus(Qt::TabFocusReason);
        QTest::keyClick(view, Qt::Key_Return);
        if (hadCurrent) {
            QVERIFY(!view->currentIndex().isValid());
            QVERIFY(opened.isEmpty());
            // With no current row the first arrow lands on row 0, so the Enter after it opens "a".
            QTest::keyClick(view, Qt::Key_Down);
            QTest::keyClick(view, Qt::Key_Return);
        }
        // Both paths end with "a" opened exactly once, by the arrow and Enter after a reload, or
        // by Enter alone in a list never marked.
        QCOMPARE(opened, QStringList{QStringLiteral("a")});
    }

    // A window that holds typed input asks before Escape drops it, and the
    // answer that keeps the input is the focused one: a stray Enter keeps
    // it. Untouched, or filled in by the program alone, it closes at once.
    void typedInputIsDroppedOnlyWhenTheUserSaysSo_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("typed");
        // Four windows with two rows each: the typed row expects the question, the untouched one
        // expects the window to close at once.
        for (const char *window : {"new item", "item edit", "profile", "new sale"}) {
            QTest::addRow("%s, typed", window) << QString::fromLatin1(window) << true;
            QTest::addRow("%s, untouched", window) << QString::fromLatin1(window) << false;
        }
    }

    // Changes the first usable field by program in either case and by a key only in the typed
    // rows, then presses Escape. The typed rows go on to answer the question both ways, first
    // keeping the input and then dropping it.
    void typedInputIsDroppedOnlyWhenTheUserSaysSo()
    {
        QFETCH(QString, window);
        QFETCH(bool, typed);
        std::unique_ptr<QDialog> dialog;
        // An existing item with values filled in, so its window opens on text that no user has
        // typed.
        const QJsonObject item{{"id", 7},
                               {"product_name", QStringLiteral("دواء")},
                               {"barcode", QStringLiteral("6260000000007")},
                               {"stock_quantity", 4},
                               {"sale_price_iqd", 1500}};
        if (window == u"new item")
            dialog = std::make_unique<InventoryItemDialog>(std::nullopt);
        else if (window == u"item edit")
            dialog = std::make_unique<InventoryItemDialog>(item);
        else if (window == u"profile")
            dialog = std::make_unique<PharmacyProfileDialog>(
                nullptr,
                QJsonObject{{"name_ar", QStringLiteral("صيدلية")}, {"phone", QStringLiteral("07700000000")}});
        else
            dialog = std::make_unique<ManagementNewSaleDialog>(nullptr);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
        QLineEdit *field = nullptr;
        // Takes the first field that a user could really type in: visible, enabled and not
        // read-only.
        for (QLineEdit *candidate : dialog->findChildren<QLineEdit *>()) {
            if (field == nullptr && candidate->isVisible() && candidate->isEnabled() &&
                !candidate->isReadOnly())
                field = candidate;
        }
        QVERIFY(field != nullptr);
        const QString before = field->text();
        // The program's own filling is no typing.
        field->setText(before + QStringLiteral("1"));
        if (typed) {
            field->setFocus();
            // Moves the cursor to the end without selecting, so that the typed digit is added to
            // the text and replaces none of it.
            field->end(false);
            QTest::keyClick(field, Qt::Key_2);
        }
        // Read back from the field, so the later comparison holds whatever the field made of the
        // key.
        const QString kept = field->text();
        QTest::keyClick(field, Qt::Key_Escape);
        if (!typed) {
            QTRY_VERIFY(!dialog->isVisible());
            return;
        }
        KorviQuestionDialog *question = nullptr;
        // The pointer is assigned inside the condition, which is tried again until the question
        // exists and is visible.
        QTRY_VERIFY((question = dialog->findChild<KorviQuestionDialog *>()) != nullptr &&
                    question->isVisible());
        QCOMPARE(question->text(), korvi::ui::discardText());
        QTRY_COMPARE(QApplication::focusWidget(), question->noButton());
        // Focus and default are checked separately: Enter must keep the input whether it goes to
        // the focused button or to the dialog's default.
        QVERIFY(question->noButton()->isDefault());
        QVERIFY(!question->yesButton()->isDefault());
        // Ends the read time, so that the Enter below counts as an answer and is not ignored as an
        // early one.
        question->setReadMs(0);
        QTest::keyClick(question->noButton(), Qt::Key_Return);
        QTRY_VERIFY(!question->isVisible());
        // Keeping means that the window stays open and the text is the same as before Escape.
        QVERIFY(dialog->isVisible());
        QCOMPARE(field->text(), kept);
        // Asked again, dropping closes it.
        const QPointer<KorviQuestionDialog> answered(question);
        // Waits until the answered question has been deleted, so the next search cannot find the
        // old one.
        QTRY_VERIFY(answered.isNull());
        // Here the next key comes once the question is gone; one pressed
        // right as it closes is anEscapeRightAfterTheAnswerIsHeard's.
        QVERIFY(korvi::test::queuedWorkRan());
        QTest::keyClick(dialog.get(), Qt::Key_Escape);
        KorviQuestionDialog *again = nullptr;
        // Looks at the active modal window this time instead of searching the children, and checks
        // the parent after that. The wait is given up to twenty seconds.
        QTRY_VERIFY_WITH_TIMEOUT(
            (again = qobject_cast<KorviQuestionDialog *>(QApplication::activeModalWidget())) != nullptr,
            20000);
        QCOMPARE(again->parentWidget(), dialog.get());
        QTest::mouseClick(again->yesButton(), Qt::LeftButton);
        QTRY_VERIFY(!dialog->isVisible());
    }

    // The question's end frees Escape at once: one pressed right as the
    // question closes on "keep typing" asks again, and one pressed right as
    // it closes on "close" asks nothing more while the window goes.
    void anEscapeRightAfterTheAnswerIsHeard()
    {
        // Presses Escape twice with no event loop in between, once behind each of the two answers,
        // where state left over from the closing question could swallow the key or open a question
        // too many.
        ManagementNewSaleDialog dialog(nullptr);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QLineEdit *field = nullptr;
        for (QLineEdit *candidate : dialog.findChildren<QLineEdit *>()) {
            if (field == nullptr && candidate->isVisible() && candidate->isEnabled() &&
                !candidate->isReadOnly())
                field = candidate;
        }
        QVERIFY(field != nullptr);
        field->setFocus();
        // One typed digit is enough for the window to count as holding input.
        QTest::keyClick(field, Qt::Key_2);
        QTest::keyClick(field, Qt::Key_Escape);
        KorviQuestionDialog *question = nullptr;
        QTRY_VERIFY((question = dialog.findChild<KorviQuestionDialog *>()) != nullptr &&
                    question->isVisible());
        question->setReadMs(0);
        // Turns null when the first question is deleted, so it can be compared later without
        // touching freed memory.
        const QPointer<KorviQuestionDialog> first(question);
        // No event runs between the answer and the next key.
        QTest::keyClick(question->noButton(), Qt::Key_Return);
        // Already hidden without any event having run; it may still exist as an object.
        QVERIFY(!question->isVisible());
        QTest::keyClick(&dialog, Qt::Key_Escape);
        KorviQuestionDialog *again = nullptr;
        // The new question has to be a different one from the first. If the first is already gone,
        // its pointer is null and the check comes down to finding one at all.
        QTRY_VERIFY((again = qobject_cast<KorviQuestionDialog *>(QApplication::activeModalWidget())) !=
                        nullptr &&
                    again != first.data());
        QVERIFY(dialog.isVisible());
        QCOMPARE(again->text(), korvi::ui::discardText());
        again->setReadMs(0);
        const QPointer<KorviQuestionDialog> second(again);
        QTest::mouseClick(again->yesButton(), Qt::LeftButton);
        // The input has just been given up, so this Escape must not ask about it again.
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QTRY_VERIFY(!dialog.isVisible());
        QVERIFY(korvi::test::queuedWorkRan());
        // The second question may still be waiting to be deleted. Any other one that is visible
        // would have been opened by the last Escape.
        for (KorviQuestionDialog *left : dialog.findChildren<KorviQuestionDialog *>())
            QVERIFY(left == second.data() || !left->isVisible());
        // No question is left blocking the application after the window has closed.
        QVERIFY(qobject_cast<KorviQuestionDialog *>(QApplication::activeModalWidget()) == nullptr);
    }

    // In a right-to-left grid of cards (two to a row, the first at the
    // right) Left goes to the card on the left and Right to the one on the
    // right; Up and Down keep going by rows.
    void theArrowsFollowARightToLeftGrid_data()
    {
        // The cards lie with 0 at the right and 1 at its left, then 2 below 0 and 3 below 1. So
        // Left from 0 gives 1, and Down from 1 gives 3, a whole row further and not the next
        // number.
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("to");
        QTest::newRow("Left from the first card") << 0 << int(Qt::Key_Left) << 1;
        QTest::newRow("Right back to the first") << 1 << int(Qt::Key_Right) << 0;
        QTest::newRow("Right at the right edge stays") << 0 << int(Qt::Key_Right) << 0;
        QTest::newRow("Down a row") << 1 << int(Qt::Key_Down) << 3;
    }

    // Builds a small grid of four cards and first checks that it is laid out as the table assumes,
    // so a failure points either to the layout or to the keys.
    void theArrowsFollowARightToLeftGrid()
    {
        QFETCH(int, from);
        QFETCH(int, key);
        QFETCH(int, to);
        QListView view;
        view.setLayoutDirection(Qt::RightToLeft);
        view.setViewMode(QListView::IconMode);
        view.setFlow(QListView::LeftToRight);
        view.setWrapping(true);
        view.setMovement(QListView::Static);
        view.setResizeMode(QListView::Adjust);
        view.setUniformItemSizes(true);
        // All cells have one size, so the number of cards in a row depends only on the width of
        // the view.
        view.setGridSize(QSize(150, 60));
        QStringListModel model(
            QStringList{QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
        view.setModel(&model);
        korvi::ui::arrowsFollowTheCards(&view);
        // The frame and the scroll bar are added so that 310 pixels remain for the cards: two
        // cells of 150 take 300, and a third would need 450. The four cards therefore make two
        // rows.
        view.resize(310 + view.frameWidth() * 2 + view.verticalScrollBar()->sizeHint().width(), 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // The layout the test stands on: the first card right of the second.
        QTRY_VERIFY(view.visualRect(model.index(0, 0)).left() > view.visualRect(model.index(1, 0)).left());
        // The third card has wrapped into a second row, which the step from 1 to 3 relies on.
        QVERIFY(view.visualRect(model.index(2, 0)).top() > view.visualRect(model.index(0, 0)).top());
        view.setFocus();
        view.setCurrentIndex(model.index(from, 0));
        // One key from the given card. At the right edge a further Right must leave the current
        // card where it is and not wrap into another row.
        QTest::keyClick(&view, Qt::Key(key));
        QCOMPARE(view.currentIndex().row(), to);
    }
};

// The generated main function creates the QApplication before the tests run, so qApp is valid when
// initTestCase passes it on.
QTEST_MAIN(TestKeyboardConventions)
#include "tst_keyboard_conventions.moc"
