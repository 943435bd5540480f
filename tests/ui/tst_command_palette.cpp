/*
 * Drives the command palette and the help dialog as live widgets: key presses and clicks go in,
 * then result lists, chosen ids, sizes, painted pixels and workspace state are compared. The
 * standalone tests put a dialog on the stack over m_window, which init() builds and cleanup()
 * destroys around each test row. The shell tests build their own Desk instead and reach the
 * dialogs through its shell. Both groups share the helpers: type() feeds the search field, idsOf()
 * makes results comparable, and rowOf() turns a command id into a rectangle that can be clicked or
 * probed for colour.
 */
#include "app/desktop/korvi_desktop_command_catalog.h"
#include "app/screens/shell/korvi_command_palette.h"
#include "app/screens/shell/korvi_help_dialog.h"
#include "app/screens/shell/korvi_module_stage.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "tests/support/screenshot.h"
#include "tests/ui/tst_management_shell_support.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

using korvi::design::KorviTheme;
using namespace korvi::test::shell;

namespace {

// Keeps the order of the commands, so comparing two of these lists checks the ranking as well as
// the contents.
QStringList idsOf(const QList<KorviDesktopCommand> &commands)
{
    QStringList ids;
    for (const KorviDesktopCommand &command : commands)
        ids.append(command.id);
    return ids;
}

// everyCommandRunsFromThePalette() needs a session that may open each module in the catalogue,
// since it expects the chosen one to become active.
AuthSession superAdmin()
{
    return session(QStringLiteral("مدير المنصة"), {QStringLiteral("super_admin")});
}

// The row of a command in the palette's list, scrolled into view; an
// invalid rectangle when the command is not listed.
QRect rowOf(KorviCommandPalette &palette, const QString &commandId)
{
    // The position in results() doubles as the model row, so this helper relies on both having the
    // same order. An unlisted id gives -1 and leaves through the empty rectangle.
    const qsizetype row = idsOf(palette.results()).indexOf(commandId);
    if (row < 0)
        return {};
    const QModelIndex index = palette.resultView()->model()->index(static_cast<int>(row), 0);
    // Scrolling has to come before visualRect(), whose answer depends on the scroll position; a
    // row below the fold would otherwise give a point that a click cannot hit.
    palette.resultView()->scrollTo(index);
    // The rectangle is in viewport coordinates, so callers must click on, or grab,
    // resultView()->viewport() rather than the view or the palette.
    return palette.resultView()->visualRect(index);
}

// Types like a person: one key per letter (QTest::keyClicks knows Latin
// letters only).
void type(KorviCommandPalette &palette, const QString &text)
{
    // The field inserts the text carried by the event, so the key code does not matter. One event
    // per letter also makes the palette search again after each one, as it would under real
    // typing.
    for (const QChar letter : text)
        QTest::sendKeyEvent(QTest::Click, palette.searchField(), Qt::Key_unknown, QString(letter),
                            Qt::NoModifier);
}

// The palette over the dimmed window, as people see it.
void saveOver(QWidget *window, KorviCommandPalette *palette, const QString &name)
{
    // Without this variable nothing is written, so an ordinary test run leaves no files behind.
    const QString folder = qEnvironmentVariable("KORVI_SCREENSHOTS");
    if (folder.isEmpty())
        return;
    // Grabbing the window does not include the palette, because a dialog is a window of its own.
    // The picture is therefore put together in three layers: window, dimming, palette.
    QImage shot = window->grab().toImage();
    QPainter painter(&shot);
    // The last value is the alpha: 0x66 is 102 of 255, so the window stays visible under a 40
    // percent tint.
    painter.fillRect(shot.rect(), QColor(0x12, 0x30, 0x4A, 0x66));
    // The two are separate windows, so the palette's corner goes through global coordinates to
    // become a position within the window.
    const QPoint at = window->mapFromGlobal(palette->mapToGlobal(QPoint(0, 0)));
    painter.drawImage(at * shot.devicePixelRatio(), palette->grab().toImage());
    painter.end();
    QDir().mkpath(folder);
    // A failure here marks the running test as failed but returns only from this helper; the
    // calling test carries on with its next line.
    QVERIFY(shot.save(QDir(folder).filePath(name + QStringLiteral(".png"))));
}

} // namespace

// The command palette on its own (what it lists for a query, Enter, clicks,
// Escape, the highlighted active module, its size) and inside the shell:
// Ctrl+K opens it and every command chosen from it runs.
class TestCommandPalette final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the other tests, because the colour checks compare painted pixels with
    // KorviTheme values.
    void initTestCase() { QVERIFY(KorviTheme::install(*qApp)); }

    // Runs before each test function and again before each data row, so a test that resizes the
    // window cannot affect the next one.
    void init()
    {
        m_window = std::make_unique<QWidget>();
        m_window->resize(1440, 900);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanup()
    {
        // Palettes and help dialogs that live on a test's stack are gone by now. That order
        // matters: the window deletes its remaining children, and must not find a stack object
        // among them.
        m_window.reset();
        // Objects released with deleteLater() wait for an event loop; sending the deferred deletes
        // here finishes them before the next row starts.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void listsForAQuery_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("allowed");
        QTest::addColumn<QStringList>("expected");

        // The full list of module ids stands for a session without restrictions; rows that test a
        // restriction pass a shorter list.
        const QStringList all = KorviDesktopModuleCatalog::ids();
        QTest::newRow("latin id") << "sync" << all << QStringList{"action:sync-now"};
        // Letter case and the blanks around the word make no difference: this must give the same
        // single action as "sync".
        QTest::newRow("upper case and blanks") << "  SYNC  " << all << QStringList{"action:sync-now"};
        QTest::newRow("arabic action words") << "تبويب" << all
                                             << QStringList{"action:close-active", "action:close-others",
                                                            "action:close-all", "action:reopen-closed"};
        // The order is part of the expectation, since the lists are compared element by element.
        QTest::newRow("module by keyword")
            << "مذخر" << all
            << QStringList{"module:procurement", "module:catalog", "module:cart", "module:warehouses"};
        // The allowed list leaves out the team module, and no action matches the word either, so
        // the result is empty rather than shorter.
        QTest::newRow("module not allowed") << "team" << QStringList{"overview", "sales"} << QStringList();
        QTest::newRow("no match") << "zzzz" << all << QStringList();
    }

    // A query lists the allowed modules' matches, then the actions; the
    // empty text stands in place of an empty list.
    void listsForAQuery()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, allowed);
        QFETCH(QStringList, expected);
        // Declared after the window exists and destroyed when the test returns, so the palette
        // never outlives its parent.
        KorviCommandPalette palette(QStringLiteral("overview"), {}, {}, allowed, m_window.get());
        palette.open();
        QVERIFY(QTest::qWaitForWindowExposed(&palette));
        type(palette, query);
        QCOMPARE(idsOf(palette.results()), expected);
        // Compares the view's model with results(), the agreement that rowOf() depends on.
        QCOMPARE(palette.resultView()->model()->rowCount(), expected.size());
        // Exactly one of label and list may show. For "zzzz" the expected list is empty, so the
        // label must be visible and the view hidden; for "sync" it is the reverse.
        QCOMPARE(palette.emptyLabel()->isVisible(), expected.isEmpty());
        QCOMPARE(palette.resultView()->isVisible(), !expected.isEmpty());
        if (expected.isEmpty())
            QCOMPARE(palette.emptyLabel()->text(), QStringLiteral("لا توجد نتيجة مطابقة."));
    }

    // Before anything is typed, and again once the text is deleted, the
    // palette suggests the favourites, the recent modules and the first actions.
    void deletingTheQueryBringsBackTheSuggestions()
    {
        const QStringList allowed = KorviDesktopModuleCatalog::ids();
        const QStringList favourites{"sales", "inventory"};
        const QStringList recents{"orders", "sales", "team"};
        // Takes the expectation from the catalogue with the same three lists the palette receives,
        // so the later comparisons hold even when the set of suggested actions changes.
        const QStringList suggested =
            idsOf(KorviDesktopCommandCatalog::suggested(allowed, favourites, recents));
        // Fixes the start of the list by hand: favourites first, then recents. "sales" is in both
        // lists but appears once, at its favourite position, so the recents add only "orders" and
        // "team".
        QCOMPARE(suggested.mid(0, 4),
                 (QStringList{"module:sales", "module:inventory", "module:orders", "module:team"}));

        KorviCommandPalette palette(QStringLiteral("overview"), favourites, recents, allowed, m_window.get());
        palette.open();
        QVERIFY(QTest::qWaitForWindowExposed(&palette));
        QVERIFY(palette.searchField()->hasFocus());
        QCOMPARE(palette.searchField()->placeholderText(),
                 QStringLiteral("اكتب: بيع، باركود، مخزون، تقرير، مزامنة، إغلاق تبويب..."));
        QCOMPARE(idsOf(palette.results()), suggested);
        type(palette, QStringLiteral("مخزون"));
        // Proves that the query really changed the list; otherwise the return to the suggestions
        // below would prove nothing.
        QVERIFY(idsOf(palette.results()) != suggested);
        // The word typed above has five letters, so five Backspaces empty the field exactly.
        for (int i = 0; i < 5; ++i)
            QTest::keyClick(palette.searchField(), Qt::Key_Backspace);
        QCOMPARE(palette.searchField()->text(), QString());
        QCOMPARE(idsOf(palette.results()), suggested);
        // Blanks alone count as no query, so the suggestions stay instead of giving way to an
        // empty result.
        type(palette, QStringLiteral("   "));
        QCOMPARE(idsOf(palette.results()), suggested);
    }

    void enterChoosesTheFirstResult()
    {
        KorviCommandPalette palette(QStringLiteral("overview"), {}, {}, KorviDesktopModuleCatalog::ids(),
                                    m_window.get());
        // The spy is connected before the palette opens, so its count covers the whole life of the
        // dialog.
        QSignalSpy finished(&palette, &QDialog::finished);
        palette.open();
        QVERIFY(QTest::qWaitForWindowExposed(&palette));

        // Nothing to choose: the palette stays open.
        type(palette, QStringLiteral("zzzz"));
        // Return and the keypad's Enter are different key codes in Qt; both must do nothing while
        // the list is empty.
        QTest::keyClick(palette.searchField(), Qt::Key_Return);
        QTest::keyClick(palette.searchField(), Qt::Key_Enter);
        QVERIFY(palette.isVisible());
        QCOMPARE(finished.size(), 0);

        // Typing appends to the field, so the old text has to go first or the query would begin
        // with "zzzz".
        palette.searchField()->clear();
        type(palette, QStringLiteral("تبويب"));
        QTest::keyClick(palette.searchField(), Qt::Key_Return);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Accepted));
        // The first of the four tab actions, in the order listsForAQuery_data() expects. The id
        // can still be read after the dialog has closed because the palette lives on the stack.
        QCOMPARE(palette.chosenCommandId(), QStringLiteral("action:close-active"));
        QVERIFY(!palette.isVisible());
    }

    // The arrow keys in the field move the row Enter chooses; it stops at
    // both ends and starts again on the first row of every new list.
    void arrowKeysMoveTheRowEnterChooses()
    {
        KorviCommandPalette palette(QStringLiteral("overview"), {}, {}, KorviDesktopModuleCatalog::ids(),
                                    m_window.get());
        QSignalSpy finished(&palette, &QDialog::finished);
        palette.open();
        QVERIFY(QTest::qWaitForWindowExposed(&palette));
        // Down, Down, Up needs three rows to pass 0, 1, 2, 1. With only two, the second Down would
        // stop at row 1 and Up would end on 0.
        QVERIFY(palette.results().size() >= 3);
        QCOMPARE(palette.currentRow(), 0);

        QTest::keyClick(palette.searchField(), Qt::Key_Up);
        QCOMPARE(palette.currentRow(), 0);
        QTest::keyClick(palette.searchField(), Qt::Key_Down);
        QTest::keyClick(palette.searchField(), Qt::Key_Down);
        QTest::keyClick(palette.searchField(), Qt::Key_Up);
        QCOMPARE(palette.currentRow(), 1);
        // The outline follows the current row.
        const QRect second = rowOf(palette, palette.results().at(1).id);
        // Taken after rowOf(), which may scroll the list. The probe lies 3 pixels below the row's
        // top edge at mid-width and is scaled by the pixel ratio, because the image is measured in
        // device pixels.
        const QImage image = palette.resultView()->viewport()->grab().toImage();
        QCOMPARE(
            image.pixelColor(QPoint(second.center().x(), second.top() + 3) * image.devicePixelRatio()).rgb(),
            QColor::fromRgba(KorviTheme::tertiary).rgb());

        // Presses more often than there are rows left. With three rows that is five presses from
        // row 1, and the selection must rest on row 2 rather than wrap to the first.
        for (int i = 0; i < palette.results().size() + 2; ++i)
            QTest::keyClick(palette.searchField(), Qt::Key_Down);
        QCOMPARE(palette.currentRow(), int(palette.results().size()) - 1);

        // The current row is the last one at this point, so finding row 0 afterwards shows that a
        // new list resets it.
        type(palette, QStringLiteral("تبويب"));
        QVERIFY(palette.results().size() >= 2);
        QCOMPARE(palette.currentRow(), 0);
        QTest::keyClick(palette.searchField(), Qt::Key_Down);
        // Read before Return closes the palette, so the expected id comes from the list as the
        // user saw it.
        const QString secondId = palette.results().at(1).id;
        QTest::keyClick(palette.searchField(), Qt::Key_Return);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(palette.chosenCommandId(), secondId);
    }

    void clickChoosesItsRow()
    {
        KorviCommandPalette palette(QStringLiteral("overview"), {}, {}, KorviDesktopModuleCatalog::ids(),
                                    m_window.get());
        palette.open();
        QVERIFY(QTest::qWaitForWindowExposed(&palette));
        type(palette, QStringLiteral("تبويب"));
        const QRect row = rowOf(palette, QStringLiteral("action:reopen-closed"));
        QVERIFY(row.isValid());
        // Item views receive mouse events on their viewport. A single click must be enough to
        // accept.
        QTest::mouseClick(palette.resultView()->viewport(), Qt::LeftButton, {}, row.center());
        QCOMPARE(palette.result(), int(QDialog::Accepted));
        QCOMPARE(palette.chosenCommandId(), QStringLiteral("action:reopen-closed"));
    }

    void escapeOrAClickOutsideChoosesNothing_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("escape") << true;
        QTest::newRow("click outside") << false;
    }

    void escapeOrAClickOutsideChoosesNothing()
    {
        QFETCH(bool, escape);
        KorviCommandPalette palette(QStringLiteral("overview"), {}, {}, KorviDesktopModuleCatalog::ids(),
                                    m_window.get());
        QSignalSpy finished(&palette, &QDialog::finished);
        palette.open();
        QVERIFY(QTest::qWaitForWindowExposed(&palette));
        // Leaves a result that Enter would choose, so the empty id checked at the end means that
        // closing really discarded it.
        type(palette, QStringLiteral("sync"));
        // The click position is relative to the palette: (-20, -20) lies 20 pixels left of and
        // above its corner.
        if (escape)
            QTest::keyClick(palette.searchField(), Qt::Key_Escape);
        else
            QTest::mouseClick(&palette, Qt::LeftButton, {}, QPoint(-20, -20));
        // Runs the event loop until the dialog reports its end, then checks that it did so once.
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Rejected));
        QCOMPARE(palette.chosenCommandId(), QString());
    }

    // The palette runs only what it offers: a module the session may not
    // open, or an id it does not list, is refused.
    void choosingIsLimitedToTheList()
    {
        KorviCommandPalette palette(QStringLiteral("overview"), {}, {}, {QStringLiteral("overview")},
                                    m_window.get());
        palette.open();
        QVERIFY(QTest::qWaitForWindowExposed(&palette));
        // A refused choice returns false and also leaves the palette open, which the visibility
        // check below confirms.
        QVERIFY(!palette.choose(QStringLiteral("module:team")));
        QVERIFY(!palette.choose(QStringLiteral("action:dance")));
        QVERIFY(palette.isVisible());
        // Accepted although the allowed list holds only "overview": that list restricts modules,
        // not actions.
        QVERIFY(palette.choose(QStringLiteral("action:sync-now")));
        QCOMPARE(palette.chosenCommandId(), QStringLiteral("action:sync-now"));
    }

    // The active module's row is drawn selected, among the suggestions and
    // among the results of a search alike.
    void theActiveModuleIsHighlighted()
    {
        // "inventory" is also passed as a favourite, which puts it among the suggestions for the
        // first pass, where the query is empty.
        KorviCommandPalette palette(QStringLiteral("inventory"), {QStringLiteral("inventory")}, {},
                                    KorviDesktopModuleCatalog::ids(), m_window.get());
        palette.open();
        QVERIFY(QTest::qWaitForWindowExposed(&palette));
        for (const QString &query : {QString(), QStringLiteral("مخزون")}) {
            // setText() replaces the whole field, so each pass starts from its own query without
            // clearing the previous one.
            palette.searchField()->setText(query);
            const qsizetype active = idsOf(palette.results()).indexOf(QStringLiteral("module:inventory"));
            QVERIFY2(active >= 0, qPrintable(query));
            // Checks both directions: the active module's row answers true and the other rows
            // answer false.
            for (int row = 0; row < palette.results().size(); ++row)
                QCOMPARE(palette.isActiveRow(row), row == active);

            const QRect activeRect = rowOf(palette, QStringLiteral("module:inventory"));
            const QImage image = palette.resultView()->viewport()->grab().toImage();
            // Between the row's edge and its kind chip.
            const QPoint probe(activeRect.left() + 8, activeRect.center().y());
            QCOMPARE(image.pixelColor(probe * image.devicePixelRatio()).rgb(),
                     QColor::fromRgba(KorviCommandPalette::activeRowColor).rgb());
            // Looks for one other row that is completely in view and stops after checking it. The
            // active row is skipped, and a partly hidden row is passed over because its probe
            // point could lie outside the grabbed image.
            for (int row = 0; row < palette.results().size(); ++row) {
                if (row == active)
                    continue;
                const QRect other = rowOf(palette, palette.results().at(row).id);
                if (!palette.resultView()->viewport()->rect().contains(other))
                    continue;
                // White, or the faint hover colour when the pointer rests on it.
                QVERIFY(palette.resultView()->viewport()->grab().toImage().pixelColor(
                            QPoint(other.left() + 8, other.center().y())) !=
                        QColor::fromRgba(KorviCommandPalette::activeRowColor));
                break;
            }
        }
    }

    void sizeInTheWindow_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("wide") << QSize(1440, 900) << QSize(680, 570);
        QTest::newRow("minimum window") << QSize(1080, 680) << QSize(680, 570);
        // The margins decide only here: 700 - 2 * 30 = 640 and 600 - 2 * 44 = 512. In the minimum
        // window 680 - 88 = 592 still exceeds 570, so the upper limit holds.
        QTest::newRow("narrow and low") << QSize(700, 600) << QSize(640, 512);
    }

    // 680 by 570 at most, 30 from the window's sides and 44 from its top
    // and bottom, centred.
    void sizeInTheWindow()
    {
        QFETCH(QSize, window);
        QFETCH(QSize, expected);
        // The resize precedes the palette, so the size is worked out from the new window from the
        // start.
        m_window->resize(window);
        KorviCommandPalette palette(QStringLiteral("overview"), {}, {}, KorviDesktopModuleCatalog::ids(),
                                    m_window.get());
        palette.open();
        QVERIFY(QTest::qWaitForWindowExposed(&palette));
        QCOMPARE(palette.size(), expected);
        const QPoint offset = m_window->mapFromGlobal(palette.mapToGlobal(QPoint(0, 0)));
        // Centring gives the margins back in the small case: (700 - 640) / 2 = 30 and (600 - 512)
        // / 2 = 44. In the wide window the offset is (380, 165).
        QCOMPARE(offset,
                 QPoint((window.width() - expected.width()) / 2, (window.height() - expected.height()) / 2));
    }

    // The help shows as many of its rows as the window has room for: in
    // the usual window more than the smallest one's 640 pixels allow, and
    // never taller than the window.
    void helpTakesTheWindowsRoom_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::newRow("1440 x 900") << QSize(1440, 900);
        QTest::newRow("1080 x 680") << QSize(1080, 680);
    }

    void helpTakesTheWindowsRoom()
    {
        QFETCH(QSize, window);
        m_window->resize(window);
        KorviHelpDialog help(m_window.get());
        help.show();
        QVERIFY(QTest::qWaitForWindowExposed(&help));
        // Together with the next check this leaves 620 to 640 pixels in the 680 window and 620 to
        // 860 in the 900 one.
        QVERIFY(help.height() <= window.height() - 40);
        QVERIFY(help.height() >= 620);
        // Found by object name, so renaming the scroll area in the dialog makes this test fail.
        auto *rows = help.findChild<QScrollArea *>(QStringLiteral("korvi-desktop-help-rows"));
        QVERIFY(rows != nullptr);
        // Rows out of view only where the window is too low for all of them.
        const int hidden = rows->verticalScrollBar()->maximum();
        // The scroll bar's maximum is 0 when everything fits. Anything above that means rows are
        // hidden, which is accepted only once the dialog has used its full height.
        if (hidden > 0)
            QCOMPARE(help.height(), window.height() - 40);
        // Integer division counts complete rows only, with the first row's height standing for the
        // others.
        const int shownRows = rows->viewport()->height() / help.rows().first()->height();
        if (window.height() >= 900)
            QVERIFY2(shownRows >= 18, qPrintable(QString::number(shownRows)));
    }

    // Every command of the catalogue, found by its own label in the palette
    // that Ctrl+K opens and clicked, does what it says.
    void everyCommandRunsFromThePalette_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("label");
        // The rows come from the catalogue itself, so a new command is tested without being added
        // here.
        QList<KorviDesktopCommand> all = KorviDesktopCommandCatalog::moduleCommands();
        all.append(KorviDesktopCommandCatalog::actions());
        for (const KorviDesktopCommand &command : std::as_const(all))
            QTest::newRow(qPrintable(command.id)) << command.id << command.label;
    }

    void everyCommandRunsFromThePalette()
    {
        QFETCH(QString, command);
        QFETCH(QString, label);
        Desk desk(superAdmin());
        QVERIFY(desk.show());
        // "orders" is opened last and so becomes the active tab, which the refresh and close
        // expectations below build on.
        for (const char *id : {"inventory", "customers", "orders"})
            desk.shell->open(QString::fromLatin1(id));
        // Reopening needs a tab that was closed before. Closing "customers" leaves "orders"
        // active, so the check on activeId() below still holds.
        if (command == u"action:reopen-closed")
            desk.workspace->close(QStringLiteral("customers"));

        QTest::keyClick(desk.shell.get(), Qt::Key_K, Qt::ControlModifier);
        // The palette is deleted after a choice; QPointer turns null then, where a plain pointer
        // would dangle.
        QPointer<KorviCommandPalette> palette = desk.shell->commandPalette();
        QVERIFY(palette != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(palette));
        QCOMPARE(palette->activeId(), QStringLiteral("orders"));
        type(*palette, label);
        // Located by id, not by position, because a label may also match other commands.
        const QRect row = rowOf(*palette, command);
        QVERIFY2(row.isValid(), qPrintable(idsOf(palette->results()).join(u',')));
        QTest::mouseClick(palette->resultView()->viewport(), Qt::LeftButton, {}, row.center());
        // Waits for the deletion, so the effects below are checked after the palette has gone.
        QTRY_VERIFY(palette.isNull());

        // Empty for an action, which sends the test on to the branch for that action.
        const QString module = KorviDesktopCommandCatalog::moduleIdOf(command);
        if (!module.isEmpty()) {
            QCOMPARE(desk.workspace->activeId(), module);
            QVERIFY(desk.shell->pageOf(module) != nullptr);
        } else if (command == u"action:sync-now") {
            QCOMPARE(desk.snackText(), ManagementDesktopShell::syncStartedMessage());
        } else if (command == u"action:refresh") {
            // The number in the page key tells whether a page was rebuilt: the active "orders"
            // goes to 1 while "inventory", open in the background, stays at 0.
            QCOMPARE(desk.shell->pageKeyOf(QStringLiteral("orders")), QStringLiteral("orders-1"));
            QCOMPARE(desk.shell->pageKeyOf(QStringLiteral("inventory")), QStringLiteral("inventory-0"));
        } else if (command == u"action:toggle-sidebar") {
            QVERIFY(desk.workspace->sidebarCollapsed());
        } else if (command == u"action:toggle-density") {
            QVERIFY(desk.workspace->compactDensity());
        } else if (command == u"action:close-active") {
            QCOMPARE(desk.workspace->openIds(), (QStringList{"overview", "inventory", "customers"}));
        } else if (command == u"action:close-others") {
            // "overview" remains beside the active tab: it survives this action and the one that
            // closes everything.
            QCOMPARE(desk.workspace->openIds(), (QStringList{"overview", "orders"}));
        } else if (command == u"action:close-all") {
            QCOMPARE(desk.workspace->openIds(), QStringList{"overview"});
        } else if (command == u"action:reopen-closed") {
            // "customers" was closed from between two tabs but returns at the end, and becomes the
            // active one.
            QCOMPARE(desk.workspace->openIds(),
                     (QStringList{"overview", "inventory", "orders", "customers"}));
            QCOMPARE(desk.workspace->activeId(), QStringLiteral("customers"));
        } else if (command == u"action:help") {
            QVERIFY(desk.shell->helpDialog() != nullptr);
            QTRY_VERIFY(desk.shell->helpDialog()->isVisible());
            // Closes the help before the Desk that owns the shell is torn down.
            desk.shell->helpDialog()->reject();
        } else {
            // Catches a catalogue command without a branch above, so a newly added action fails
            // until its effect is described here.
            QFAIL(qPrintable(QStringLiteral("no expectation for ") + command));
        }
    }

    // A module the session may not open is not offered; typed anyway and
    // entered, nothing of it opens.
    void deniedModulesAreNotOffered()
    {
        Desk desk(staff());
        QVERIFY(desk.show());
        QTest::keyClick(desk.shell.get(), Qt::Key_K, Qt::ControlModifier);
        QPointer<KorviCommandPalette> palette = desk.shell->commandPalette();
        QVERIFY(palette != nullptr);
        type(*palette, QStringLiteral("الموظفون"));
        QVERIFY(!idsOf(palette->results()).contains(QStringLiteral("module:team")));
        QTest::keyClick(palette->searchField(), Qt::Key_Return);
        // Enter accepts whenever there is a result, so a palette that is still open shows that
        // nothing at all was listed.
        QVERIFY(palette->isVisible());
        QCOMPARE(desk.workspace->openIds(), QStringList{"overview"});
        palette->reject();
    }

    // Ctrl+K again while the palette is open keeps one palette.
    void onePaletteAtATime()
    {
        Desk desk(owner());
        QVERIFY(desk.show());
        desk.shell->showCommandPalette();
        QPointer<KorviCommandPalette> first = desk.shell->commandPalette();
        desk.shell->showCommandPalette();
        QCOMPARE(desk.shell->commandPalette(), first.data());
        // Counts the palettes below the shell, so a second one would be noticed even if
        // commandPalette() still returned the first.
        QCOMPARE(desk.shell->findChildren<KorviCommandPalette *>().size(), 1);
        first->reject();
        QTRY_VERIFY(first.isNull());
        // Once the palette is deleted the shell must report none, not a stale pointer.
        QCOMPARE(desk.shell->commandPalette(), nullptr);
    }

    // The help lists every key binding with its words, in this order, and
    // closes with its one button.
    void helpListsTheBindings()
    {
        // Several targets have two keys with the same words, such as Ctrl + 3 and F3, so rows are
        // compared by position and not looked up by description.
        const QList<std::pair<const char *, const char *>> expected{
            {"Ctrl + K", "مركز الأوامر والبحث"},
            {"Ctrl + B", "طي القائمة الجانبية"},
            {"Ctrl + R", "تحديث الوحدة الحالية"},
            {"Ctrl + W", "إغلاق التبويب الحالي"},
            {"Ctrl + Shift + T", "إعادة فتح آخر تبويب"},
            {"Ctrl + Shift + S", "مزامنة الآن"},
            {"Ctrl + 0", "العودة إلى الرئيسية"},
            {"Ctrl + 1", "مركز القيادة"},
            {"Ctrl + 2", "عمليات الصيدلية"},
            {"Ctrl + 3", "المخزون"},
            {"Ctrl + 4", "الطلبات"},
            {"Ctrl + 5", "التزويد الذكي"},
            {"Ctrl + 6", "التقارير"},
            {"Ctrl + 7", "مركز المزامنة"},
            {"Ctrl + 8", "المشتريات والموردون"},
            {"Ctrl + 9", "العملاء والديون والصندوق"},
            {"F2", "نقطة البيع"},
            {"F3", "المخزون"},
            {"F4", "دليل الأدوية والأسعار"},
            {"F5", "العملاء والديون والصندوق"},
            {"F6", "الطلبات"},
            {"F7", "المشتريات والموردون"},
            {"F8", "سلة طلب المذخر"},
            {"F9", "التقارير والطباعة"},
            {"F10", "تبديل العرض المدمج"},
            {"F1", "عرض هذه المساعدة"},
        };
        Desk desk(owner());
        QVERIFY(desk.show());
        QTest::keyClick(desk.shell.get(), Qt::Key_F1);
        QPointer<KorviHelpDialog> help = desk.shell->helpDialog();
        QVERIFY(help != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(help));
        QCOMPARE(help->windowTitle(), QStringLiteral("اختصارات سطح المكتب V3"));
        // The sizes must agree before the loop, which indexes the dialog's rows by positions in
        // the expected list.
        QCOMPARE(help->rows().size(), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            QCOMPARE(help->rows().at(i)->keyLabel(), QString::fromUtf8(expected.at(i).first));
            QCOMPARE(help->rows().at(i)->description(), QString::fromUtf8(expected.at(i).second));
        }
        // Asked again while open: the same dialog.
        desk.shell->showHelp();
        QCOMPARE(desk.shell->helpDialog(), help.data());
        korvi::test::saveScreenshot(help, QStringLiteral("desktop-help"));
        QCOMPARE(help->closeButton()->text(), QStringLiteral("إغلاق"));
        QTest::mouseClick(help->closeButton(), Qt::LeftButton);
        QTRY_VERIFY(help.isNull());
    }

    // Compares no pixels: it walks through the palette's three looks (suggestions, results, empty)
    // and hands each to saveOver().
    void screenshot()
    {
        Desk desk(owner());
        QVERIFY(desk.show());
        desk.shell->open(QStringLiteral("inventory"));
        // Waits for the module change to finish, so that the background is not caught halfway
        // through its animation.
        QTRY_VERIFY(!desk.shell->stage()->isTransitionRunning());
        desk.shell->showCommandPalette();
        KorviCommandPalette *palette = desk.shell->commandPalette();
        QVERIFY(QTest::qWaitForWindowExposed(palette));
        saveOver(desk.shell.get(), palette, QStringLiteral("command-palette-suggestions"));
        type(*palette, QStringLiteral("مخزون"));
        saveOver(desk.shell.get(), palette, QStringLiteral("command-palette-search"));
        palette->searchField()->setText(QStringLiteral("zzzz"));
        saveOver(desk.shell.get(), palette, QStringLiteral("command-palette-empty"));
        palette->reject();
    }

private:
    // Parent of the dialogs in the standalone tests; the tests that build a Desk do not use it.
    std::unique_ptr<QWidget> m_window;
};

// Supplies main() with the application object that widgets need. The .moc include after it is
// required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestCommandPalette)
#include "tst_command_palette.moc"
