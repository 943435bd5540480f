/*
 * Drives the desktop's top header through synthetic mouse, hover and key events and checks what it
 * shows, which signals it emits and where its menus land. Most tests build a Desk, a window
 * holding the header, show it, then act on the buttons and menus the header hands out and read a
 * QSignalSpy, a state or a rectangle. State goes in through the header's setters and requests come
 * out as signals. A new active module rebuilds the contents, so buttons and menus are fetched
 * again afterwards. The session's role decides which quick buttons exist.
 */
#include "app/desktop/korvi_connection_pill.h"
#include "app/desktop/korvi_desktop_command_catalog.h"
#include "app/desktop/korvi_desktop_module_catalog.h"
#include "app/desktop/korvi_header_button.h"
#include "app/desktop/korvi_hover_group_menu.h"
#include "app/desktop/korvi_hover_menu_item.h"
#include "app/desktop/korvi_hover_menu_panel.h"
#include "app/desktop/korvi_top_grouped_navigation.h"
#include "app/desktop/korvi_unified_top_header.h"
#include "app/models/auth_session.h"
#include "app/offline/offline_status_snapshot.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_text_line.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"
#include "tests/support/screenshot.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFrame>
#include <QLayout>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using korvi::design::KorviIcons;
using korvi::design::KorviTheme;

namespace {

// Turns a string such as "orders cart" into two entries, in order. Repeated blanks add no empty
// entries, and the text is read as Latin-1, so Arabic text cannot go through here.
QStringList list(const char *spaceSeparated)
{
    return QString::fromLatin1(spaceSeparated).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

AuthSession session(const QString &name, const char *role)
{
    AuthSession::Fields fields;
    fields.name = name;
    fields.roles = list(role);
    return AuthSession(fields);
}

// The session most tests use: its role gives both quick buttons, new sale and cart, which the
// courier and support roles lack. A test that clicks them would get null with such a role.
AuthSession owner()
{
    return session(QStringLiteral("أحمد الكبيسي"), "pharmacy_admin");
}

// Sends the event straight to the widget, so the real pointer's place does not matter and the
// handler has run when this returns. The point (2, 2) is in the widget's own coordinates.
void enter(QWidget *widget)
{
    QEnterEvent event(QPointF(2, 2), QPointF(2, 2), widget->mapToGlobal(QPointF(2, 2)));
    QCoreApplication::sendEvent(widget, &event);
}

// A Leave event carries no position, so a plain QEvent does. No Enter follows by itself: a test
// that crosses into another widget must call enter on it.
void leave(QWidget *widget)
{
    QEvent event(QEvent::Leave);
    QCoreApplication::sendEvent(widget, &event);
}

// A desktop window: the header above a plain stage, as the shell lays them out.
struct Desk
{
    // The owner of everything in the Desk: when it is destroyed at the end of a test, the header
    // and the stage go with it.
    QWidget window;
    // Has no parent when created; adding it to the window's layout hands it over, so it must not
    // be deleted here.
    KorviUnifiedTopHeader *header;

    explicit Desk(const AuthSession &session, const QString &active = QStringLiteral("overview"),
                  int width = 1440, bool compact = false)
        : header(new KorviUnifiedTopHeader(session, active, compact))
    {
        window.setAutoFillBackground(true);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, QColor::fromRgba(KorviTheme::background));
        window.setPalette(palette);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(header);
        auto *stage = new QFrame;
        KorviTheme::setRole(stage, KorviTheme::Role::Card);
        auto *stageLayout = new QVBoxLayout(stage);
        stageLayout->setContentsMargins(24, 24, 24, 24);
        auto *title = new korvi::design::KorviLabel(QStringLiteral("مركز القيادة اليومي"));
        title->setFont(korvi::design::KorviTypography::font(800, 22));
        stageLayout->addWidget(title);
        stageLayout->addStretch(1);
        // The extra layout puts 11 free around the card while the header above still spans the
        // full window width, since the outer margins are 0.
        auto *stageHolder = new QVBoxLayout;
        stageHolder->setContentsMargins(11, 11, 11, 11);
        stageHolder->addWidget(stage);
        layout->addLayout(stageHolder, 1);
        window.resize(width, 900);
    }

    // Returns false if the window does not reach the screen in time. Callers wrap it in QVERIFY,
    // because that macro can leave only the function it stands in.
    bool show()
    {
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }

    // Groups count from 0 in catalogue order: 0 sales, 1 stock, 2 purchasing. The "المزيد" menu is
    // not among them. The navigation is asked on every call, so the answer holds after a rebuild
    // too; a pointer kept from before one may not.
    KorviHoverGroupMenu *group(int index) const { return header->navigation()->groupMenus().at(index); }
};

QStringList moduleIdsOf(const KorviHoverGroupMenu *menu)
{
    QStringList ids;
    for (const KorviDesktopModule &module : menu->modules())
        ids.append(module.id);
    return ids;
}

} // namespace

class TestDesktopHeader final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the other slots; if it fails, QtTest runs none of them.
    void initTestCase() { QVERIFY(KorviTheme::install(*qApp)); }

    // A misspelt icon name draws nothing, silently.
    void everyIconIsInTheFont()
    {
        QStringList icons;
        for (const KorviDesktopModule &module : KorviDesktopModuleCatalog::modules())
            icons.append(module.icon);
        for (const KorviDesktopCommand &action : KorviDesktopCommandCatalog::actions())
            icons.append(action.icon);
        for (const KorviTopNavGroup &group : KorviTopNavGroup::groups())
            icons.append(group.icon);
        // These names are typed by hand, not read from a catalogue, so an icon put straight into a
        // widget is covered only once it is added here.
        icons << list("home add shopping_cart search refresh density_small density_medium manage_accounts "
                      "system_update keyboard logout expand_more more_horiz");
        for (const QString &icon : std::as_const(icons))
            QVERIFY2(KorviIcons::codePoint(icon) != 0, qPrintable(icon));
    }

    // highlightedGroup is an index into the six groups, -1 for the home button alone, or -2 for
    // nothing highlighted.
    void groupsAndHighlights_data()
    {
        QTest::addColumn<QString>("active");
        QTest::addColumn<int>("highlightedGroup");

        QTest::newRow("overview: the home button") << "overview" << -1;
        QTest::newRow("credit: sales group") << "credit" << 0;
        QTest::newRow("replenishment: stock group") << "replenishment" << 1;
        QTest::newRow("cart: purchasing group") << "cart" << 2;
        QTest::newRow("team: pharmacy group") << "team" << 3;
        QTest::newRow("reports") << "reports" << 4;
        QTest::newRow("system check: system group") << "commercial_api_readiness" << 5;
        QTest::newRow("account: no group") << "account" << -2;
    }
    void groupsAndHighlights()
    {
        QFETCH(QString, active);
        QFETCH(int, highlightedGroup);
        KorviTopGroupedNavigation navigation(active);

        const QList<KorviHoverGroupMenu *> &menus = navigation.groupMenus();
        QCOMPARE(menus.size(), 6);
        // Order matters here, both of the groups and of the modules in them: other tests pick
        // groups and entries by index.
        const QList<QStringList> expected{list("sales returns customers statement credit"),
                                          list("inventory replenishment"),
                                          list("orders procurement catalog cart warehouses"),
                                          list("operations profile team"),
                                          list("reports"),
                                          list("offline commercial_api_readiness printing printers")};
        const QStringList labels{"المبيعات",       "المخزون",  "المشتريات والموردون",
                                 "إدارة الصيدلية", "التقارير", "النظام"};
        for (int i = 0; i < menus.size(); ++i) {
            QCOMPARE(moduleIdsOf(menus.at(i)), expected.at(i));
            QCOMPARE(menus.at(i)->button()->text(), labels.at(i));
            QVERIFY(menus.at(i)->button()->hasArrow());
            // i runs from 0, so for -1 and -2 this demands that no group is highlighted.
            QCOMPARE(menus.at(i)->button()->isHighlighted(), i == highlightedGroup);
        }
        QCOMPARE(navigation.homeButton()->isHighlighted(), highlightedGroup == -1);
        QCOMPARE(navigation.homeButton()->toolTip(), QStringLiteral("الرئيسية"));

        // The spy is made before the click, as it records only what comes after it. In the first
        // row the overview is already active, and the home button must still ask for it.
        QSignalSpy opened(&navigation, &KorviTopGroupedNavigation::openModuleRequested);
        QTest::mouseClick(navigation.homeButton(), Qt::LeftButton);
        QCOMPARE(opened.count(), 1);
        QCOMPARE(opened.first().first().toString(), QStringLiteral("overview"));
    }

    // Hover opens, crossing into the menu keeps it open, leaving both closes
    // it after the short delay.
    void hoverMenu()
    {
        Desk desk(owner());
        QVERIFY(desk.show());
        KorviHoverGroupMenu *menu = desk.group(0);
        QWidget *button = menu->button();

        // enter is synchronous, so the menu has to be open as soon as it returns, with no delay on
        // opening.
        enter(button);
        QVERIFY(menu->isOpen());
        KorviHoverMenuPanel *panel = menu->panel();
        QVERIFY(panel != nullptr);
        QCOMPARE(panel->items().size(), 5);

        // Leaving only starts the delay. The pointer has to pass from button to panel, two
        // separate widgets, and closing at once would take the menu away on the way.
        leave(button);
        QVERIFY(menu->isClosePending());
        enter(panel);
        QVERIFY(!menu->isClosePending());
        QVERIFY(menu->isOpen());

        // Back onto the button and into the menu again: still one menu.
        leave(panel);
        enter(button);
        QVERIFY(!menu->isClosePending());
        // The same pointer shows that coming back reused the open panel rather than building a
        // second one.
        QCOMPARE(menu->panel(), panel);

        leave(button);
        leave(panel);
        QVERIFY(menu->isClosePending());
        // 20000 ms is a limit, not a wait: the check is repeated and the test goes on as soon as
        // the menu has closed.
        QTRY_VERIFY_WITH_TIMEOUT(!menu->isOpen(), 20000);
        // A closed menu has no panel, so callers fetch panel() after opening and keep it no longer
        // than the menu is open.
        QVERIFY(menu->panel() == nullptr);
    }

    // Every module's description shows whole in a menu of its group: a
    // long one wraps onto a second line of a taller entry instead of being
    // cut ("… والمخزون وPDF وExcel" beside its shortcut).
    void menuDescriptionsShowWhole()
    {
        QWidget window;
        window.resize(1440, 900);
        auto *panel = new KorviHoverMenuPanel(KorviDesktopModuleCatalog::modules(), QString(), &window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        panel->show();
        // Laid out on the loop's next turn.
        panel->layout()->activate();
        for (KorviHoverMenuItem *item : panel->findChildren<KorviHoverMenuItem *>()) {
            const int lines = item->descriptionLinesFor(item->width());
            QVERIFY(lines <= KorviHoverMenuItem::maxDescriptionLines);
            // As tall as its lines need, and inside the menu.
            QVERIFY2(item->height() >= item->heightForWidth(item->width()),
                     qPrintable(item->module().id + QStringLiteral(" %1x%2 needs %3 panel %4")
                                                        .arg(item->width())
                                                        .arg(item->height())
                                                        .arg(item->heightForWidth(item->width()))
                                                        .arg(panel->height())));
            QVERIFY(panel->rect().contains(QRect(item->mapTo(panel, QPoint(0, 0)), item->size())));
        }
        // The reports centre's description, beside "Ctrl+6", takes two lines.
        auto *reports = panel->findChild<KorviHoverMenuItem *>(QStringLiteral("desktop-nav-item-reports"));
        QVERIFY(reports != nullptr);
        QCOMPARE(reports->descriptionLinesFor(reports->width()), 2);
        // sizeHint gives the height of a single-line entry, so an entry with two lines must be
        // taller than it and one with a single line exactly as high.
        QVERIFY(reports->height() > reports->sizeHint().height());
        // A short one keeps its single line and the entry its height.
        auto *team = panel->findChild<KorviHoverMenuItem *>(QStringLiteral("desktop-nav-item-team"));
        QVERIFY(team != nullptr);
        QCOMPARE(team->descriptionLinesFor(team->width()), 1);
        QCOMPARE(team->height(), team->sizeHint().height());
    }

    void clickTogglesAndOthersClose()
    {
        Desk desk(owner());
        QVERIFY(desk.show());
        KorviHoverGroupMenu *first = desk.group(0);
        KorviHoverGroupMenu *second = desk.group(2);

        QTest::mouseClick(first->button(), Qt::LeftButton);
        QVERIFY(first->isOpen());
        QTest::mouseClick(first->button(), Qt::LeftButton);
        QVERIFY(!first->isOpen());
        QTest::mouseClick(first->button(), Qt::LeftButton);
        QVERIFY(first->isOpen());

        // Opening the second has to close the first in the same call; nothing waits for the
        // closing delay.
        second->toggleFromClick();
        QVERIFY(second->isOpen());
        QVERIFY2(!first->isOpen(), "one group menu at a time");

        // The key is sent to the window, not the panel: Escape has to close the menu from there.
        QTest::keyClick(&desk.window, Qt::Key_Escape);
        QVERIFY(!second->isOpen());
    }

    // The card's top edge meets the button's bottom edge, and in a
    // right-to-left window their right edges line up.
    void menuSitsFlushUnderItsButton()
    {
        // 1440 has room for all groups; at 1080 some are moved into the overflow menu, so both
        // layouts are measured.
        for (const int width : {1440, 1080}) {
            Desk desk(owner(), QStringLiteral("overview"), width);
            QVERIFY(desk.show());
            for (KorviHoverGroupMenu *menu : desk.header->navigation()->groupMenus()) {
                // Groups moved out of the row have no button to hang a menu on. A button can also
                // count as visible while it is fully clipped, hence the second condition.
                if (!menu->button()->isVisible() || menu->button()->visibleRegion().isEmpty())
                    continue;
                menu->openMenu();
                KorviHoverMenuPanel *panel = menu->panel();
                QVERIFY(panel->isVisible());
                const QRect button(menu->button()->mapTo(&desk.window, QPoint(0, 0)), menu->button()->size());
                // The panel is larger than the card by its shadow, so the card's own rectangle is
                // measured. Both rectangles are in window coordinates.
                const QRect card(panel->mapTo(&desk.window, panel->cardRect().topLeft()),
                                 panel->cardRect().size());
                // QRect's bottom() is its last row, top + height - 1. A button at y 10 that is 30
                // high ends at 39, and the card starts at 40.
                QCOMPARE(card.top(), button.bottom() + 1);
                QCOMPARE(card.width(), KorviHoverMenuPanel::cardWidth);
                // button.right() + 1 is the room from the window's left edge to the button's right
                // edge. With less than a card's width there, lining up on the right would push the
                // card out of the window; then only the two edge checks below apply.
                if (button.right() + 1 >= KorviHoverMenuPanel::cardWidth)
                    QCOMPARE(card.right(), button.right());
                QVERIFY(card.left() >= 0);
                QVERIFY(card.right() < desk.window.width());
                menu->closeMenu();
            }
        }
    }

    // Groups that do not fit go, from the last one back, into the
    // "المزيد" menu at the row's end: every module stays reachable by the
    // pointer, none is cut, and the menu is highlighted when it holds the
    // active module.
    void narrowRowMovesGroupsIntoTheOverflowMenu_data()
    {
        QTest::addColumn<QString>("active");
        QTest::addColumn<bool>("compact");
        QTest::newRow("regular, active in the overflow") << "printers" << false;
        QTest::newRow("regular, active in the row") << "sales" << false;
        QTest::newRow("compact") << "reports" << true;
    }
    void narrowRowMovesGroupsIntoTheOverflowMenu()
    {
        QFETCH(QString, active);
        QFETCH(bool, compact);
        Desk wide(owner(), active, 1440, compact);
        QVERIFY(wide.show());
        KorviTopGroupedNavigation *roomy = wide.header->navigation();
        QVERIFY(!roomy->overflows());
        QVERIFY(!roomy->overflowMenu()->isVisible());
        for (KorviHoverGroupMenu *menu : roomy->groupMenus())
            QVERIFY(menu->isVisible());

        Desk narrow(owner(), active, 1080, compact);
        QVERIFY(narrow.show());
        KorviTopGroupedNavigation *navigation = narrow.header->navigation();
        QVERIFY(navigation->overflows());
        KorviHoverGroupMenu *overflow = navigation->overflowMenu();
        QTRY_VERIFY(overflow->isVisible());
        QCOMPARE(overflow->button()->text(), QStringLiteral("المزيد"));

        // Every button of the row stands whole inside the navigation, and
        // the navigation clear of the quick actions.
        const QRect room = navigation->rect();
        QList<QWidget *> buttons{navigation->homeButton(), overflow->button()};
        QStringList reachable;
        for (int index = 0; index < navigation->groupMenus().size(); ++index) {
            KorviHoverGroupMenu *menu = navigation->groupMenus().at(index);
            // The shown groups are the first shownGroupCount ones: with 4 shown, indexes 0 to 3
            // are in the row and 4 and 5 in the overflow.
            QCOMPARE(menu->isVisible(), index < navigation->shownGroupCount());
            if (menu->isVisible()) {
                buttons.append(menu->button());
                reachable += moduleIdsOf(menu);
            }
        }
        for (QWidget *button : std::as_const(buttons)) {
            const QRect box(button->mapTo(navigation, QPoint(0, 0)), button->size());
            QVERIFY2(room.contains(box), qPrintable(button->objectName()));
            // Being inside the row is not enough; a width below the size hint would mean a
            // squeezed button with cut text.
            QCOMPARE(box.width(), button->sizeHint().width());
        }
        // newSaleButton is null for some roles; the owner session ensures it is there. Both
        // rectangles are mapped into the header, as the two widgets need not share a parent.
        const QRect actions(narrow.header->newSaleButton()->mapTo(narrow.header, QPoint(0, 0)),
                            narrow.header->newSaleButton()->size());
        const QRect row(navigation->mapTo(narrow.header, QPoint(0, 0)), navigation->size());
        QVERIFY(!row.intersects(actions));

        // The overflow menu lists the modules of the groups left out, in
        // order; together with the row, every module of every group.
        QStringList rest;
        for (int index = navigation->shownGroupCount(); index < navigation->groupMenus().size(); ++index)
            rest += moduleIdsOf(navigation->groupMenus().at(index));
        QCOMPARE(moduleIdsOf(overflow), rest);
        QStringList all;
        for (const KorviTopNavGroup &group : KorviTopNavGroup::groups())
            all += group.moduleIds;
        // Comparing whole lists in order catches a module that is missing, listed twice or out of
        // place.
        QCOMPARE(reachable + rest, all);
        QCOMPARE(overflow->button()->isHighlighted(), rest.contains(active));

        // Its entries open their modules like any group's.
        QSignalSpy opened(narrow.header, &KorviUnifiedTopHeader::openModuleRequested);
        enter(overflow->button());
        QVERIFY(overflow->isOpen());
        KorviHoverMenuPanel *panel = overflow->panel();
        QCOMPARE(panel->items().size(), rest.size());
        // The shadow may hang out of the window on the left, the card may not: a panel at exactly
        // -shadowMargin has its card at the edge.
        QVERIFY(panel->geometry().left() >= -KorviHoverMenuPanel::shadowMargin);
        // The last entry is the last module of the last group, printers, whatever number of groups
        // was left out.
        QTest::mouseClick(panel->items().constLast(), Qt::LeftButton);
        QCOMPARE(opened.count(), 1);
        QCOMPARE(opened.first().first().toString(), rest.constLast());
        QVERIFY(!overflow->isOpen());

        // Widening the window brings the groups back into the row.
        narrow.window.resize(1440, 900);
        QTRY_VERIFY(!navigation->overflows());
        QTRY_VERIFY(!overflow->isVisible());
        for (KorviHoverGroupMenu *menu : navigation->groupMenus())
            QTRY_VERIFY(menu->isVisible());
    }

    void choosingAnEntry()
    {
        Desk desk(owner(), QStringLiteral("customers"));
        QVERIFY(desk.show());
        QSignalSpy opened(desk.header, &KorviUnifiedTopHeader::openModuleRequested);
        KorviHoverGroupMenu *menu = desk.group(0);

        menu->openMenu();
        const QList<KorviHoverMenuItem *> items = menu->panel()->items();
        // The sales group lists sales, returns, customers, statement, credit, so index 2 is
        // customers and index 4 below is credit.
        QCOMPARE(items.at(2)->module().id, QStringLiteral("customers"));
        QVERIFY(items.at(2)->isActive());
        QVERIFY(!items.at(0)->isActive());
        // Choosing the entry that is already active must still ask for its module and close the
        // menu.
        QTest::mouseClick(items.at(2), Qt::LeftButton);
        QCOMPARE(opened.count(), 1);
        // takeFirst empties the spy, so the check after the next click cannot read this one again.
        QCOMPARE(opened.takeFirst().first().toString(), QStringLiteral("customers"));
        QVERIFY(!menu->isOpen());

        // The menu is opened again and its entries fetched again: those in items belonged to the
        // panel that has closed.
        menu->openMenu();
        QTest::mouseClick(menu->panel()->items().at(4), Qt::LeftButton);
        QCOMPARE(opened.takeFirst().first().toString(), QStringLiteral("credit"));
    }

    // A new active module builds the contents afresh and closes an open menu.
    void activeModuleRebuilds()
    {
        Desk desk(owner());
        QVERIFY(desk.show());
        QVERIFY(desk.window.findChild<QWidget *>(QStringLiteral("desktop-header-overview")) != nullptr);
        desk.group(1)->openMenu();
        // QPointer turns null when the panel is deleted; a plain pointer would be left dangling
        // and could not show it.
        QPointer<KorviHoverMenuPanel> panel = desk.group(1)->panel();

        desk.header->setActiveModuleId(QStringLiteral("inventory"));
        QVERIFY(desk.window.findChild<QWidget *>(QStringLiteral("desktop-header-inventory")) != nullptr);
        // The old contents have to be gone as soon as setActiveModuleId returns, while the panel
        // below may take until a later turn of the event loop.
        QVERIFY(desk.window.findChild<QWidget *>(QStringLiteral("desktop-header-overview")) == nullptr);
        QTRY_VERIFY(panel.isNull());
        QVERIFY(desk.group(1)->button()->isHighlighted());
        auto *label =
            desk.window.findChild<korvi::design::KorviTextLine *>(QStringLiteral("desktop-page-label"));
        QCOMPARE(label->text(), QStringLiteral("المواد والمخزون"));
        QVERIFY(desk.window.findChild<QWidget *>(QStringLiteral("desktop-page-description")) != nullptr);

        desk.header->setCompact(true);
        QCOMPARE(desk.header->height(), KorviUnifiedTopHeader::compactHeight);
        QVERIFY(desk.window.findChild<QWidget *>(QStringLiteral("desktop-page-description")) == nullptr);
        QCOMPARE(desk.window.findChild<QWidget *>(QStringLiteral("desktop-page-identity"))->width(), 205);
    }

    // Only the new-sale and cart buttons ask the session; the menus list
    // every module whatever it may open.
    void quickActionsFollowTheSession_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("newSale");
        QTest::addColumn<bool>("cart");

        QTest::newRow("owner") << "pharmacy_admin" << true << true;
        QTest::newRow("staff member") << "pharmacy_staff" << true << true;
        QTest::newRow("courier") << "courier" << false << false;
        QTest::newRow("support") << "support" << false << false;
    }
    void quickActionsFollowTheSession()
    {
        QFETCH(QString, role);
        Desk desk(session(QStringLiteral("سارة"), role.toLatin1().constData()));
        QVERIFY(desk.show());
        // A quick button the role may not use is null, not merely hidden or disabled. QTEST
        // compares its presence with the row's column.
        QTEST(desk.header->newSaleButton() != nullptr, "newSale");
        QTEST(desk.header->cartButton() != nullptr, "cart");
        QVERIFY(moduleIdsOf(desk.group(0)).contains(QStringLiteral("sales")));
        QVERIFY(moduleIdsOf(desk.group(2)).contains(QStringLiteral("cart")));
        QVERIFY(desk.header->searchButton() != nullptr);
        QVERIFY(desk.header->accountButton() != nullptr);
    }

    void buttonsSignal()
    {
        Desk desk(owner());
        QVERIFY(desk.show());
        KorviUnifiedTopHeader *header = desk.header;
        // Pairs each button with the header signal its click must emit. All five buttons must
        // exist and be in the wide header, hence the owner session and the full window width.
        const struct
        {
            QAbstractButton *button;
            void (KorviUnifiedTopHeader::*signal)();
        } cases[] = {
            {header->newSaleButton(), &KorviUnifiedTopHeader::newSaleRequested},
            {header->cartButton(), &KorviUnifiedTopHeader::cartRequested},
            {header->searchButton(), &KorviUnifiedTopHeader::commandPaletteRequested},
            {header->refreshButton(), &KorviUnifiedTopHeader::refreshRequested},
            {header->densityButton(), &KorviUnifiedTopHeader::densityToggleRequested},
        };
        for (const auto &entry : cases) {
            QSignalSpy spy(header, entry.signal);
            QTest::mouseClick(entry.button, Qt::LeftButton);
            QVERIFY2(spy.count() == 1, qPrintable(entry.button->objectName()));
        }
        QCOMPARE(header->cartButton()->toolTip(), QStringLiteral("سلة طلب المذخر"));
        QCOMPARE(header->searchButton()->toolTip(), QStringLiteral("البحث والأوامر"));
        QCOMPARE(header->refreshButton()->toolTip(), QStringLiteral("تحديث الوحدة الحالية"));
        // The tooltip names the mode a click would lead to. It still offers compact after the
        // click above, since the button only asks and the mode changes through setCompact.
        QCOMPARE(header->densityButton()->toolTip(), QStringLiteral("عرض مدمج"));
        header->setCompact(true);
        QCOMPARE(header->densityButton()->toolTip(), QStringLiteral("عرض مريح"));
    }

    void cartBadge()
    {
        Desk desk(owner());
        QVERIFY(desk.show());
        QCOMPARE(desk.header->cartButton()->badgeCount(), 0);
        desk.header->setCartCount(3);
        QCOMPARE(desk.header->cartButton()->badgeCount(), 3);
        // The count survives a rebuild of the contents.
        desk.header->setActiveModuleId(QStringLiteral("sales"));
        QCOMPARE(desk.header->cartButton()->badgeCount(), 3);
        desk.header->setCartCount(0);
        QCOMPARE(desk.header->cartButton()->badgeCount(), 0);
    }

    void connectionPill()
    {
        Desk desk(owner());
        QVERIFY(desk.show());
        // Until told otherwise the header counts the server as unreachable. The pill changes in
        // place here; after the rebuild below it is asked for again.
        KorviConnectionPill *pill = desk.header->connectionPill();
        QCOMPARE(pill->text(), QStringLiteral("دون اتصال"));
        QCOMPARE(pill->toolTip(), QStringLiteral("غير متصل بالخادم"));
        QCOMPARE(pill->color(), QColor::fromRgba(0xFFF59E0B));
        desk.header->setServerReachable(true);
        QCOMPARE(pill->text(), QStringLiteral("متصل"));
        QCOMPARE(pill->toolTip(), QStringLiteral("متصل بالخادم"));
        QCOMPARE(pill->color(), QColor::fromRgba(0xFF16A34A));
        desk.header->setActiveModuleId(QStringLiteral("reports"));
        QVERIFY(desk.header->connectionPill()->isReachable());
    }

    void connectionPillFollowsTheStatus_data()
    {
        using korvi::offline::OfflineFailureReason;
        QTest::addColumn<int>("reason");
        QTest::addColumn<bool>("online");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QRgb>("colour");
        QTest::addColumn<bool>("reasonInTip");
        // Green goes with the connected text, amber with no connection or a failed sync, and red
        // only with a revoked sign-in while online.
        const QRgb green = 0xFF16A34A, amber = 0xFFF59E0B, red = 0xFFEF4444;
        QTest::newRow("online") << int(OfflineFailureReason::None) << true << "متصل" << green << false;
        QTest::newRow("server error")
            << int(OfflineFailureReason::ServerError) << true << "تعذرت المزامنة" << amber << true;
        QTest::newRow("refused") << int(OfflineFailureReason::Refused) << true << "تعذرت المزامنة" << amber
                                 << true;
        QTest::newRow("local storage")
            << int(OfflineFailureReason::LocalStorage) << true << "تعذرت المزامنة" << amber << true;
        QTest::newRow("sign-in revoked")
            << int(OfflineFailureReason::SignInRevoked) << true << "سجّل الدخول" << red << true;
        // Being offline outranks the revoked sign-in in text and colour, yet the tooltip keeps the
        // reason.
        QTest::newRow("revoked, then the server went away")
            << int(OfflineFailureReason::SignInRevoked) << false << "دون اتصال" << amber << true;
        QTest::newRow("operations wait for a decision")
            << int(OfflineFailureReason::NeedsReview) << true << "متصل" << green << false;
        // An error left over from the lost connection is ignored once online is true, in the
        // tooltip as well.
        QTest::newRow("back after a lost connection")
            << int(OfflineFailureReason::Unreachable) << true << "متصل" << green << false;
    }

    // The header reads the failure's type, and shows its sentence in the
    // tooltip, whatever that sentence says.
    void connectionPillFollowsTheStatus()
    {
        QFETCH(int, reason);
        QFETCH(bool, online);
        QFETCH(QString, text);
        QFETCH(QRgb, colour);
        QFETCH(bool, reasonInTip);
        Desk desk(owner());
        QVERIFY(desk.show());
        const QString sentence = QStringLiteral("جملة السبب كما وصلت");
        desk.header->showOfflineStatus(korvi::offline::OfflineStatusSnapshot().copyWith(
            {.networkAvailable = true,
             .online = online,
             .lastError = sentence,
             .failure = korvi::offline::OfflineFailureReason(reason)}));
        KorviConnectionPill *pill = desk.header->connectionPill();
        QCOMPARE(pill->text(), text);
        QCOMPARE(pill->color(), QColor::fromRgba(colour));
        QCOMPARE(pill->toolTip().contains(sentence), reasonInTip);
        // A rebuilt header keeps it.
        desk.header->setActiveModuleId(QStringLiteral("reports"));
        QCOMPARE(desk.header->connectionPill()->text(), text);
        QCOMPARE(desk.header->connectionPill()->toolTip().contains(sentence), reasonInTip);
    }

    void wideFromElevenHundred_data()
    {
        QTest::addColumn<int>("innerWidth");
        QTest::addColumn<bool>("wide");
        QTest::newRow("1099") << 1099 << false;
        QTest::newRow("1100") << 1100 << true;
    }
    void wideFromElevenHundred()
    {
        QFETCH(int, innerWidth);
        QFETCH(bool, wide);
        // The limit applies to the width inside the header's padding, so both paddings are added:
        // for 1100 the window is 1100 + 2 * horizontalPadding.
        Desk desk(owner(), QStringLiteral("overview"),
                  innerWidth + 2 * KorviUnifiedTopHeader::horizontalPadding);
        desk.header->setServerReachable(true);
        QVERIFY(desk.show());
        // Guards the premise: were the window forced wider by its minimum size, the 1099 row would
        // test another width.
        QCOMPARE(desk.header->width(), innerWidth + 2 * KorviUnifiedTopHeader::horizontalPadding);
        QCOMPARE(desk.header->isWide(), wide);
        QCOMPARE(desk.header->newSaleButton()->text(),
                 wide ? QStringLiteral("بيع جديد") : QStringLiteral("بيع"));
        // When narrow, the pill shows no text even though it is connected, and the two buttons
        // below are hidden but still exist.
        QCOMPARE(desk.header->connectionPill()->text().isEmpty(), !wide);
        QCOMPARE(desk.header->refreshButton()->isVisible(), wide);
        QCOMPARE(desk.header->densityButton()->isVisible(), wide);
    }

    void accountMenu_data()
    {
        // entry counts the four commands only, not the name row and the dividers; the test maps 0
        // to 3 onto actions 2, 3, 4 and 6.
        QTest::addColumn<int>("entry");
        QTest::addColumn<QString>("signal");
        QTest::newRow("account") << 0 << "account";
        QTest::newRow("updates") << 1 << "updates";
        QTest::newRow("help") << 2 << "help";
        QTest::newRow("logout") << 3 << "logout";
    }
    void accountMenu()
    {
        QFETCH(int, entry);
        QFETCH(QString, signal);
        Desk desk(owner());
        QVERIFY(desk.show());
        QMenu *menu = desk.header->accountMenu();
        const QList<QAction *> actions = menu->actions();
        // Who, a divider, three entries, a divider, sign out.
        QCOMPARE(actions.size(), 7);
        QVERIFY(!actions.at(0)->isEnabled());
        QVERIFY(actions.at(1)->isSeparator());
        QVERIFY(actions.at(5)->isSeparator());
        QStringList texts;
        for (const int i : {2, 3, 4, 6})
            texts.append(actions.at(i)->text());
        QCOMPARE(texts,
                 QStringList({"الحساب والإعدادات", "فحص التحديثات", "الاختصارات والمساعدة", "تسجيل الخروج"}));
        QCOMPARE(menu->findChild<QLabel *>(QStringLiteral("desktop-account-name"))->text(),
                 QStringLiteral("أحمد الكبيسي"));
        QCOMPARE(menu->findChild<QLabel *>(QStringLiteral("desktop-account-role"))->text(),
                 owner().primaryRoleLabel());

        QSignalSpy account(desk.header, &KorviUnifiedTopHeader::accountRequested);
        QSignalSpy updates(desk.header, &KorviUnifiedTopHeader::updateCheckRequested);
        QSignalSpy help(desk.header, &KorviUnifiedTopHeader::helpRequested);
        QSignalSpy logout(desk.header, &KorviUnifiedTopHeader::logoutRequested);
        actions.at(QList<int>{2, 3, 4, 6}.at(entry))->trigger();
        // All four spies are counted, so an entry that also sets off another signal fails. For
        // entry 3, action 6 fires and only logout may be 1.
        const QHash<QString, int> counts{{"account", int(account.count())},
                                         {"updates", int(updates.count())},
                                         {"help", int(help.count())},
                                         {"logout", int(logout.count())}};
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            QCOMPARE(it.value(), it.key() == signal ? 1 : 0);
    }

    void accountButtonOpensItsMenu()
    {
        Desk desk(owner());
        QVERIFY(desk.show());
        // The menu must open without blocking: if the button ran the menu's own event loop, this
        // click would not return until the menu was closed.
        QTest::mouseClick(desk.header->accountButton(), Qt::LeftButton);
        QTRY_VERIFY(desk.header->accountMenu()->isVisible());
        // An open popup takes the mouse, so it is closed before the next test.
        desk.header->accountMenu()->close();
    }

    void accountInitial_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("initial");
        // Leading blanks are skipped, the letter keeps its case, and a name with nothing else in
        // it gives "م".
        QTest::newRow("Arabic name") << "  أحمد الكبيسي"
                                     << "أ";
        QTest::newRow("Latin name") << "sara"
                                    << "s";
        QTest::newRow("blank") << "   "
                               << "م";
        QTest::newRow("empty") << ""
                               << "م";
        // U+1D400 takes two UTF-16 units, a surrogate pair. Taking the first QChar alone would
        // give half a character.
        QTest::newRow("outside the basic plane")
            << QString::fromUcs4(U"\U0001D400bc") << QString::fromUcs4(U"\U0001D400");
    }
    void accountInitial()
    {
        QFETCH(QString, name);
        QFETCH(QString, initial);
        QCOMPARE(KorviUnifiedTopHeader::initialOf(name), initial);
        Desk desk(session(name, "pharmacy_staff"));
        QCOMPARE(desk.header->accountButton()->text(), initial);
    }

    // For people to look at: the header with a group menu open, wide and at
    // the window's minimum width.
    void screenshots_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("active");
        QTest::addColumn<int>("group");
        QTest::newRow("1440") << 1440 << "customers" << 0;
        QTest::newRow("1080") << 1080 << "orders" << 2;
        // -1: the overflow menu.
        QTest::newRow("1080_overflow") << 1080 << "printers" << -1;
    }
    void screenshots()
    {
        QFETCH(int, width);
        QFETCH(QString, active);
        QFETCH(int, group);
        Desk desk(owner(), active, width);
        desk.header->setServerReachable(true);
        desk.header->setCartCount(4);
        QVERIFY(desk.show());
        KorviHoverGroupMenu *menu = group < 0 ? desk.header->navigation()->overflowMenu() : desk.group(group);
        // Waits for the overflow button, which may appear after the window is exposed; an enter
        // sent earlier would open a menu at a button not yet in place.
        QTRY_VERIFY(menu->isVisible());
        enter(menu->button());
        QVERIFY(menu->isOpen());
        QVERIFY(menu->panel()->geometry().bottom() < desk.window.height());
        // The row's tag ends the name, so the three pictures do not overwrite one another:
        // desktop_header_1080_overflow, for one.
        korvi::test::saveScreenshot(
            &desk.window,
            QStringLiteral("desktop_header_%1").arg(QString::fromLatin1(QTest::currentDataTag())));
    }
};

QTEST_MAIN(TestDesktopHeader)
#include "tst_desktop_header.moc"
