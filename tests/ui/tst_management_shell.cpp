/*
 * Exercises the desktop shell the way users and other parts of the application reach it: by keys,
 * header clicks, the palette, commands and direct calls. A Desk brings up a shell for one session,
 * with its workspace and a page registry that counts how often each module's page is built. Two
 * ways lead to a tab: opening through the shell checks access first, while opening through the
 * workspace does not, and the router then puts a substitute page in the tab. Removed pages are
 * deleted later, so tests send the deferred deletions before they check that a page is gone.
 */
#include "app/desktop/korvi_desktop_command_catalog.h"
#include "app/screens/shell/korvi_desktop_status_bar.h"
#include "app/screens/shell/korvi_module_stage.h"
#include "app/screens/shell/korvi_page_leave_guard.h"
#include "app/screens/shell/korvi_shell_events.h"
#include "app/screens/shell/korvi_shell_shortcuts.h"
#include "app/ui/korvi_keyboard_conventions.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "tests/support/queued_work.h"
#include "tests/support/screenshot.h"
#include "tests/ui/tst_management_shell_support.h"
#include "tests/unit/task_outcome.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <stdexcept>

using korvi::design::KorviTheme;
using korvi::platform::MemoryPreferencesStore;
using korvi::test::outcomeOf;
using namespace korvi::test::shell;

namespace {

// A page with unfinished work that answers as it is told.
class GuardedPage final : public QWidget, public KorviPageLeaveGuard
{
public:
    // Both values are shared because the registry's builder makes the page, while the test changes
    // the answer and reads the count from outside.
    GuardedPage(std::shared_ptr<bool> answer, std::shared_ptr<int> asked)
        : m_answer(std::move(answer))
        , m_asked(std::move(asked))
    {}

    // Counts the question and reads the answer at the moment of asking, so a test can change its
    // mind between two attempts on the same page.
    QCoro::Task<bool> confirmLeave() override
    {
        ++*m_asked;
        co_return *m_answer;
    }

private:
    std::shared_ptr<bool> m_answer;
    std::shared_ptr<int> m_asked;
};

// Sorts pages by what the router made of a module, independent of the module's id.
enum class PageKind {
    Module,
    AccessDenied,
    NotAvailableYet,
    NoPharmacy,
    // Also what kindOf() gives for a widget it does not recognise, a null pointer included.
    Unknown,
};

// Goes by the page's class, and for the unavailable page also by its message, since that one class
// serves three cases. A message other than the two compared here counts as NotAvailableYet, so a
// further kind of unavailable page would be taken for that until it is added.
PageKind kindOf(QWidget *page)
{
    if (dynamic_cast<ProbePage *>(page) != nullptr)
        return PageKind::Module;
    if (qobject_cast<KorviAccessDeniedPage *>(page) != nullptr)
        return PageKind::AccessDenied;
    if (auto *unavailable = qobject_cast<KorviUnavailablePage *>(page)) {
        if (unavailable->message() == KorviUnavailablePage::noPharmacyMessage())
            return PageKind::NoPharmacy;
        if (unavailable->message() == KorviUnavailablePage::unknownModuleMessage())
            return PageKind::Unknown;
        return PageKind::NotAvailableYet;
    }
    return PageKind::Unknown;
}

// Empty for a module's own page, as only the two substitute pages are asked for a title.
QString titleOf(QWidget *page)
{
    if (auto *denied = qobject_cast<KorviAccessDeniedPage *>(page))
        return denied->title();
    if (auto *unavailable = qobject_cast<KorviUnavailablePage *>(page))
        return unavailable->title();
    return {};
}

// Turns the name in a data row into a session. A name that is not listed falls through to the
// narrow session at the end, so a misspelt name gives that session and no error.
AuthSession sessionNamed(const QString &kind)
{
    if (kind == u"owner")
        return owner();
    if (kind == u"staff")
        return staff();
    if (kind == u"no-pharmacy")
        return session(QStringLiteral("سارة حميد ناصر"), {QStringLiteral("pharmacy_admin")}, {}, false, {});
    if (kind == u"super")
        return session(QStringLiteral("مدير المنصة"), {QStringLiteral("super_admin")});
    // Sees the pharmacy and its profile only.
    return session(QStringLiteral("مصطفى جاسم"), {QStringLiteral("pharmacy_staff")},
                   {QStringLiteral("pharmacy.manage")}, true);
}

// The palette is recognised by its effect; the other bindings are looked up by id among the
// shell's actions. False therefore means a binding that leads to no known command.
bool isActionOrPalette(const KorviShellShortcut &binding)
{
    if (binding.effect == KorviShellShortcut::Effect::CommandPalette)
        return true;
    for (const KorviDesktopCommand &action : KorviDesktopCommandCatalog::actions()) {
        if (action.id == binding.commandId)
            return true;
    }
    return false;
}

// A held key: its first press and the repeats the keyboard sends after it.
void holdKey(QWidget *widget, Qt::Key key, Qt::KeyboardModifiers modifiers, int repeats)
{
    // The key functions of QTest send plain presses only, so the repeats go through Qt's own
    // shortcut call, whose last argument marks them as auto-repeat. With repeats = 2 the widget
    // sees three presses and one release.
    QTest::keyPress(widget, key, modifiers);
    for (int i = 0; i < repeats; ++i)
        qt_sendShortcutOverrideEvent(widget, 0, key, modifiers, QString(), true);
    QTest::keyRelease(widget, key, modifiers);
}

} // namespace

// Lets the data columns and QFETCH carry the enum. The macro specialises a Qt template, so it has
// to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(PageKind)

// The desktop shell on its own workspace and page registry: the router and
// its access check, live pages per tab, the workspace's changes, the key
// bindings and commands, the stage frame, the update check and the
// application's actions; screenshots of the desktop.
class TestManagementShell final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(KorviTheme::install(*qApp)); }

    // What the router builds for a module, for sessions of different reach.
    // A module the session may not open gets the access-denied page, even
    // when something opens its tab without asking (as the cart does after a
    // checkout), and its page is never built.
    void router_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("module");
        QTest::addColumn<PageKind>("kind");
        // Left empty in the rows that expect a module's own page; router() then compares no title.
        QTest::addColumn<QString>("title");

        QTest::newRow("owner inventory") << "owner"
                                         << "inventory" << PageKind::Module << QString();
        QTest::newRow("owner team") << "owner"
                                    << "team" << PageKind::Module << QString();
        // The owner's rights are enough, yet there is no page to show: this must give a different
        // page from a refusal.
        QTest::newRow("owner reports, not built")
            << "owner"
            << "reports" << PageKind::NotAvailableYet << QStringLiteral("التقارير والطباعة");
        QTest::newRow("staff sales") << "staff"
                                     << "sales" << PageKind::Module << QString();
        QTest::newRow("staff team") << "staff"
                                    << "team" << PageKind::AccessDenied
                                    << QStringLiteral("لا يمكن فتح الموظفون والصلاحيات");
        QTest::newRow("staff system check") << "staff"
                                            << "commercial_api_readiness" << PageKind::AccessDenied
                                            << QStringLiteral("لا يمكن فتح فحص اتصال النظام");
        // Staff get this page although the system check in the row above is refused: a module
        // without an access rule is not held back by missing rights.
        QTest::newRow("staff offline, no rule") << "staff"
                                                << "offline" << PageKind::Module << QString();
        QTest::newRow("narrow orders")
            << "narrow"
            << "orders" << PageKind::AccessDenied << QStringLiteral("لا يمكن فتح طلبات الشراء");
        QTest::newRow("narrow profile") << "narrow"
                                        << "profile" << PageKind::Module << QString();
        QTest::newRow("narrow account, no rule") << "narrow"
                                                 << "account" << PageKind::Module << QString();
        // In the five rows of this session four modules ask for a pharmacy first, and only the
        // sale gets its own page.
        QTest::newRow("no pharmacy inventory")
            << "no-pharmacy"
            << "inventory" << PageKind::NoPharmacy << QStringLiteral("المخزون");
        QTest::newRow("no pharmacy catalog")
            << "no-pharmacy"
            << "catalog" << PageKind::NoPharmacy << QStringLiteral("دليل الأدوية والأسعار");
        QTest::newRow("no pharmacy cart")
            << "no-pharmacy"
            << "cart" << PageKind::NoPharmacy << QStringLiteral("سلة طلب المذخر");
        // The title differs from the module's name in the staff row that refuses the same module,
        // so neither text can be derived from the other.
        QTest::newRow("no pharmacy team")
            << "no-pharmacy"
            << "team" << PageKind::NoPharmacy << QStringLiteral("الفريق والصلاحيات");
        QTest::newRow("no pharmacy sales") << "no-pharmacy"
                                           << "sales" << PageKind::Module << QString();
        QTest::newRow("super admin team") << "super"
                                          << "team" << PageKind::Module << QString();
    }

    // Opens the module past the access check and looks at the page that ends up in the tab: its
    // kind, its title, how often the module's own page was built, and what a built page was given.
    void router()
    {
        QFETCH(QString, who);
        QFETCH(QString, module);
        QFETCH(PageKind, kind);
        QFETCH(QString, title);

        Desk desk(sessionNamed(who));
        QVERIFY(desk.shell->isReady());
        // Straight through the workspace, past the check of opening.
        desk.workspace->open(module);
        QWidget *page = desk.shell->pageOf(module);
        QVERIFY(page != nullptr);
        QCOMPARE(desk.activePage(), page);
        QCOMPARE(kindOf(page), kind);
        // One build and no more for a module page, so this also catches a page that is built twice
        // for a single opening.
        QCOMPARE(desk.built(module), kind == PageKind::Module ? 1 : 0);
        if (!title.isEmpty())
            QCOMPARE(titleOf(page), title);
        if (kind == PageKind::AccessDenied) {
            auto *denied = qobject_cast<KorviAccessDeniedPage *>(page);
            // The expected text is built from the session's role label, so the page must name the
            // role of the very session that was refused.
            QCOMPARE(denied->message(),
                     KorviAccessDeniedPage::messageFor(desk.shell->session().primaryRoleLabel()));
            // Its one way out is the account, which every session may open.
            denied->accountButton()->click();
            QCOMPARE(desk.workspace->activeId(), QStringLiteral("account"));
        }
        if (kind == PageKind::Module) {
            auto *probe = dynamic_cast<ProbePage *>(page);
            // Compared with the session rather than a fixed id, so the row without a pharmacy is
            // covered as well: its sale page gets whatever the session gives.
            QCOMPARE(probe->pharmacyId, desk.shell->session().approvedPharmacyId());
            QVERIFY(probe->embedded);
        }
    }

    void unknownIdsGetTheUnavailablePage()
    {
        // Only the router sees ids outside the catalogue: opening ignores them.
        Desk desk(sessionNamed(QStringLiteral("super")));
        // Asked for directly, the page goes into no tab, so the test owns it and has to delete it.
        std::unique_ptr<QWidget> page(desk.shell->modulePage(QStringLiteral("ghost")));
        QCOMPARE(kindOf(page.get()), PageKind::Unknown);
        QCOMPARE(titleOf(page.get()), QStringLiteral("الوحدة غير متاحة"));
        const QStringList before = desk.workspace->openIds();
        desk.shell->open(QStringLiteral("ghost"));
        // Ids are compared with their case: "Sales" is not the module "sales", so nothing opens.
        desk.shell->open(QStringLiteral("Sales"));
        QCOMPARE(desk.workspace->openIds(), before);
    }

    // Asking to open a module the session may not open says so, offers the
    // account and adds nothing; the message stays until it is dismissed.
    void deniedOpenIsAnsweredWithAMessage()
    {
        Desk desk(staff());
        QVERIFY(desk.show());
        // Taken before the attempt, so the comparison after it shows that neither a tab was added
        // nor the order changed.
        const QStringList before = desk.workspace->openIds();
        QVERIFY(desk.chooseFromHeader(QStringLiteral("team")));
        QCOMPARE(desk.workspace->openIds(), before);
        QCOMPARE(desk.built(QStringLiteral("team")), 0);
        QCOMPARE(desk.snackText(), QStringLiteral("لا يملك دورك الحالي صلاحية فتح الموظفون والصلاحيات."));
        KorviSnackBar *bar = KorviSnackBar::current(desk.shell.get());
        QCOMPARE(bar->actionLabel(), QStringLiteral("عرض الحساب"));
        // Waits 300 ms past the time a bar shows by default. A message with that default would be
        // gone by then; this one must still stand.
        QTest::qWait(KorviSnackBar::defaultDurationMs + 300);
        QVERIFY(bar->isVisible());
        bar->actionButton()->click();
        QCOMPARE(desk.workspace->activeId(), QStringLiteral("account"));
        // Using the action dismisses the message too, without a separate close.
        QVERIFY(!bar->isVisible());
    }

    // Switching tabs never rebuilds a page; closing disposes of it and
    // reopening builds it anew.
    void pagesLiveAsLongAsTheirTabs()
    {
        Desk desk(owner());
        QVERIFY(desk.show());
        for (const char *id : {"inventory", "orders", "customers"})
            QVERIFY(desk.chooseFromHeader(QString::fromLatin1(id)));
        QCOMPARE(desk.workspace->openIds(), (QStringList{"overview", "inventory", "orders", "customers"}));
        QCOMPARE(desk.shell->stage()->count(), 4);
        // A QPointer turns null when its widget is destroyed, which is how the test tells a hidden
        // page from a deleted one.
        QPointer<QWidget> inventory = desk.shell->pageOf(QStringLiteral("inventory"));
        // Stands for something the user typed. A rebuilt page would come without the property, so
        // finding it again proves that the same widget is back.
        inventory->setProperty("typed", QStringLiteral("باراسيتامول"));
        QPointer<QWidget> orders = desk.shell->pageOf(QStringLiteral("orders"));

        desk.shell->open(QStringLiteral("inventory"));
        desk.shell->open(QStringLiteral("overview"));
        desk.shell->open(QStringLiteral("inventory"));
        QCOMPARE(desk.activePage(), inventory.data());
        QCOMPARE(inventory->property("typed").toString(), QStringLiteral("باراسيتامول"));
        QCOMPARE(desk.built(QStringLiteral("inventory")), 1);
        // A page in the background is hidden but still alive; the deletion is checked only after
        // the tab is closed.
        QVERIFY(orders->isHidden());

        desk.workspace->close(QStringLiteral("orders"));
        // The page leaves the stage at once, though the widget itself is destroyed later.
        QCOMPARE(desk.shell->stage()->count(), 3);
        QVERIFY(desk.shell->pageOf(QStringLiteral("orders")) == nullptr);
        // A deferred deletion is only a posted event. Sending it by hand makes the deletion happen
        // here, so the null check does not hang on a later turn of the loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(orders.isNull());
        QCOMPARE(desk.activePage(), inventory.data());

        desk.workspace->reopenLastClosed();
        // Two builds: the first opening and the reopening.
        QCOMPARE(desk.built(QStringLiteral("orders")), 2);
        // Pages stand in the stage in tab order.
        for (int i = 0; i < desk.workspace->openIds().size(); ++i)
            QCOMPARE(desk.shell->stage()->pageAt(i), desk.shell->pageOf(desk.workspace->openIds().at(i)));

        desk.workspace->closeAll();
        // Closing all tabs leaves the overview, so the stage is not left empty.
        QCOMPARE(desk.shell->stage()->count(), 1);
        QCOMPARE(desk.activePage(), desk.shell->pageOf(QStringLiteral("overview")));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(inventory.isNull());
    }

    // A page's key is the module's id and the number of its refreshes. The overview starts at
    // overview-0 and two refreshes bring it to overview-2 with three builds in all, the first
    // included. The inventory in the background must keep its key, its widget and its single
    // build.
    void refreshRebuildsTheActivePageOnly()
    {
        Desk desk(owner());
        QVERIFY(desk.show());
        desk.shell->open(QStringLiteral("inventory"));
        QPointer<QWidget> inventory = desk.shell->pageOf(QStringLiteral("inventory"));
        desk.shell->open(QStringLiteral("overview"));
        QCOMPARE(desk.shell->pageKeyOf(QStringLiteral("overview")), QStringLiteral("overview-0"));

        QPointer<QWidget> first = desk.activePage();
        // Refreshes in two ways, by the direct call and by the command's id, and both must count
        // on the same key.
        desk.shell->refreshActive();
        desk.shell->executeCommand(QStringLiteral("action:refresh"));
        QCOMPARE(desk.shell->pageKeyOf(QStringLiteral("overview")), QStringLiteral("overview-2"));
        QCOMPARE(desk.built(QStringLiteral("overview")), 3);
        QCOMPARE(desk.shell->pageOf(QStringLiteral("overview")), desk.activePage());
        // The active tab has not changed, so the new page appears at once instead of sliding in.
        QVERIFY(!desk.shell->stage()->isTransitionRunning());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(first.isNull());
        QCOMPARE(desk.shell->pageOf(QStringLiteral("inventory")), inventory.data());
        QCOMPARE(desk.shell->pageKeyOf(QStringLiteral("inventory")), QStringLiteral("inventory-0"));
        QCOMPARE(desk.built(QStringLiteral("inventory")), 1);
        // The rebuilt page must take the old one's place: the overview stays first, ahead of the
        // inventory.
        QCOMPARE(desk.shell->stage()->indexOf(desk.activePage()), 0);
    }

    // Of the catalogue's modules only the sale switches to the compact,
    // collapsed desk, and it stays so after leaving the sale.
    void onlyTheSaleCompactsTheDesk_data()
    {
        QTest::addColumn<QString>("module");
        // The rows come from the catalogue itself, so a module added there is tested without a
        // change here.
        for (const QString &id : KorviDesktopModuleCatalog::ids())
            QTest::newRow(qPrintable(id)) << id;
    }

    void onlyTheSaleCompactsTheDesk()
    {
        QFETCH(QString, module);
        // A super admin, so that no module is refused and each one becomes the active tab.
        Desk desk(session(QStringLiteral("مدير"), {QStringLiteral("super_admin")}));
        desk.shell->open(module);
        QCOMPARE(desk.workspace->activeId(), module);
        const bool sale = module == u"sales";
        QCOMPARE(desk.workspace->compactDensity(), sale);
        QCOMPARE(desk.workspace->sidebarCollapsed(), sale);
        QCOMPARE(desk.shell->header()->isCompact(), sale);
        // The compact desk is not undone by leaving: opening the inventory after the sale keeps
        // both settings.
        if (sale) {
            desk.shell->open(QStringLiteral("inventory"));
            QVERIFY(desk.workspace->compactDensity());
            QVERIFY(desk.workspace->sidebarCollapsed());
        }
    }

    // The binding table: 26 bindings on distinct keys, each either a module
    // of the catalogue or one of the shell's own commands; every shortcut
    // text that the catalogue shows is a binding that does what it says.
    void bindingTableMatchesTheCatalogue()
    {
        const QList<KorviShellShortcut> &table = KorviShellShortcut::all();
        // Adding or removing a binding means changing this number along with the table.
        QCOMPARE(table.size(), 26);
        QSet<QString> keys;
        for (const KorviShellShortcut &binding : table) {
            // A set keeps equal keys once, so two bindings on the same key would make it smaller
            // than the table in the check after the loop.
            keys.insert(binding.keys.toString());
            QVERIFY(!binding.keyLabel.isEmpty() && !binding.description.isEmpty());
            // "module:" is seven characters long, so mid(7) turns "module:cart" into "cart".
            if (binding.commandId.startsWith(u"module:"))
                QVERIFY2(KorviDesktopModuleCatalog::contains(binding.commandId.mid(7)),
                         qPrintable(binding.commandId));
            else
                QVERIFY2(isActionOrPalette(binding), qPrintable(binding.commandId));
        }
        QCOMPARE(keys.size(), table.size());

        // From here on the check runs the other way, from the catalogue's commands back to the
        // table; the loop above alone would miss a shortcut that is shown but not bound.
        QList<KorviDesktopCommand> shown = KorviDesktopCommandCatalog::moduleCommands();
        shown.append(KorviDesktopCommandCatalog::actions());
        for (const KorviDesktopCommand &command : std::as_const(shown)) {
            if (command.shortcut.isEmpty())
                continue;
            // Compared as key sequences, not as text, so the way a shortcut is spelt in the
            // catalogue does not matter.
            const QKeySequence keys = QKeySequence::fromString(command.shortcut);
            bool bound = false;
            // Key and command must match in the same binding. A key that is bound to another
            // command does not count.
            for (const KorviShellShortcut &binding : table)
                bound = bound || (binding.keys == keys && binding.commandId == command.id);
            QVERIFY2(bound, qPrintable(command.id + QStringLiteral(" ") + command.shortcut));
        }

        Desk desk(owner());
        QCOMPARE(desk.shell->shortcuts().size(), table.size());
        // Window context lets a key work wherever the focus is within the shell's window, and
        // auto-repeat is what aHeldKeyRepeatsItsBinding relies on.
        for (const QShortcut *shortcut : desk.shell->shortcuts()) {
            QCOMPARE(shortcut->context(), Qt::WindowShortcut);
            QVERIFY(shortcut->autoRepeat());
        }
    }

    void moduleKeys_data()
    {
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<QString>("module");
        const struct
        {
            // Qt::CTRL combined with a key already has this type, and a bare key such as F2
            // converts to it, so one table holds both forms.
            QKeyCombination keys;
            const char *module;
        } rows[] = {
            {Qt::CTRL | Qt::Key_0, "overview"},
            {Qt::CTRL | Qt::Key_1, "overview"},
            {Qt::CTRL | Qt::Key_2, "operations"},
            {Qt::CTRL | Qt::Key_3, "inventory"},
            {Qt::CTRL | Qt::Key_4, "orders"},
            {Qt::CTRL | Qt::Key_5, "replenishment"},
            {Qt::CTRL | Qt::Key_6, "reports"},
            {Qt::CTRL | Qt::Key_7, "offline"},
            {Qt::CTRL | Qt::Key_8, "procurement"},
            {Qt::CTRL | Qt::Key_9, "customers"},
            {Qt::Key_F2, "sales"},
            {Qt::Key_F3, "inventory"},
            {Qt::Key_F4, "catalog"},
            {Qt::Key_F5, "customers"},
            {Qt::Key_F6, "orders"},
            {Qt::Key_F7, "procurement"},
            {Qt::Key_F8, "cart"},
            {Qt::Key_F9, "reports"},
        };
        // Some modules have two keys, as Ctrl+3 and F3 for the inventory, so the rows are named
        // after the key and not the module.
        for (const auto &row : rows) {
            const QKeySequence keys(row.keys);
            QTest::newRow(qPrintable(keys.toString())) << keys << QString::fromLatin1(row.module);
        }
    }

    void moduleKeys()
    {
        QFETCH(QKeySequence, keys);
        QFETCH(QString, module);
        Desk desk(owner());
        QVERIFY(desk.show());
        // Starts from a module that none of the rows leads to. Started on the overview, the rows
        // for Ctrl+0 and Ctrl+1 would pass even if their keys did nothing.
        desk.shell->open(QStringLiteral("profile"));
        QTest::keySequence(desk.shell.get(), keys);
        QCOMPARE(desk.workspace->activeId(), module);
        QVERIFY(desk.shell->pageOf(module) != nullptr);
    }

    // A module opened by its key, from the palette or from the header's
    // menu has the focus on its search, so what is typed next lands there;
    // back on a page, the focus is on the control it had there.
    void anOpenedModuleHasTheFocusWhereItsNextKeyBelongs_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("its key") << "key";
        QTest::newRow("the palette") << "palette";
        QTest::newRow("the header's menu") << "header";
        QTest::newRow("its key, back to the page") << "back";
    }

    // Begins on the orders page with the focus in its search, reaches the inventory in the way the
    // row names, and then compares the focused widget with the one that should have it.
    void anOpenedModuleHasTheFocusWhereItsNextKeyBelongs()
    {
        QFETCH(QString, way);
        korvi::ui::installKeyboardConventions(*qApp);
        // A page as the modules build them: a button before its search, and
        // a list of rows after.
        const auto searchPage = [](const KorviModulePageContext &context) {
            // The button stands before the search, so giving the focus to the first control of the
            // page would fail the test.
            auto *page = new QWidget;
            page->setObjectName(QStringLiteral("page-") + context.moduleId);
            // The page itself can take the focus too, so the test also notices when the focus
            // stops at the page and does not reach the search.
            page->setFocusPolicy(Qt::StrongFocus);
            auto *column = new QVBoxLayout(page);
            column->addWidget(new QPushButton(QStringLiteral("تحديث")));
            auto *search = new QLineEdit;
            search->setObjectName(QStringLiteral("search"));
            column->addWidget(search);
            auto *rows = new QListWidget;
            rows->setObjectName(QStringLiteral("rows"));
            rows->addItems({QStringLiteral("أموكسيسيلين"), QStringLiteral("باراسيتامول")});
            column->addWidget(rows);
            return page;
        };
        Desk desk(owner());
        for (const char *id : {"overview", "inventory", "orders"})
            desk.pages.add(QString::fromLatin1(id), searchPage);
        QVERIFY(desk.show());
        desk.shell->open(QStringLiteral("orders"));
        QWidget *orders = desk.shell->pageOf(QStringLiteral("orders"));
        // Waited for, as the focus may settle only in the event loop. The keys sent later go to
        // whichever widget has it, as from a real keyboard.
        QTRY_COMPARE(QApplication::focusWidget(), orders->findChild<QLineEdit *>(QStringLiteral("search")));

        // The name of the control that should end up focused; only the way back to a page changes
        // it.
        QString wanted = QStringLiteral("search");
        if (way == QStringLiteral("key")) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_3, Qt::ControlModifier);
        } else if (way == QStringLiteral("palette")) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_K, Qt::ControlModifier);
            QPointer<KorviCommandPalette> palette = desk.shell->commandPalette();
            QVERIFY(palette != nullptr);
            QTRY_VERIFY(palette->isVisible());
            palette->searchField()->setText(QStringLiteral("المواد والمخزون"));
            QTest::keyClick(palette->searchField(), Qt::Key_Return);
            // The palette is deleted once a choice is made, so the null pointer shows that it is
            // really gone before the window is activated again.
            QTRY_VERIFY(palette.isNull());
            // The window system hands the activation back.
            QVERIFY(desk.show());
        } else if (way == QStringLiteral("header")) {
            QVERIFY(desk.chooseFromHeader(QStringLiteral("inventory")));
        } else {
            // Puts the focus on the list of rows, leaves for the orders with Ctrl+4 and returns
            // with Ctrl+3. The list must have the focus again, not the search that a first opening
            // would choose.
            desk.shell->open(QStringLiteral("inventory"));
            QWidget *inventory = desk.shell->pageOf(QStringLiteral("inventory"));
            QTRY_VERIFY(inventory->isAncestorOf(QApplication::focusWidget()));
            inventory->findChild<QListWidget *>(QStringLiteral("rows"))->setFocus(Qt::TabFocusReason);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_4, Qt::ControlModifier);
            QTRY_COMPARE(desk.workspace->activeId(), QStringLiteral("orders"));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_3, Qt::ControlModifier);
            wanted = QStringLiteral("rows");
        }
        QTRY_COMPARE(desk.workspace->activeId(), QStringLiteral("inventory"));
        QWidget *inventory = desk.shell->pageOf(QStringLiteral("inventory"));
        // Checked twice: first until the focus arrives, then again once the queued work has run. A
        // late focus change that takes it away again would pass the first check and fail the
        // second.
        QTRY_COMPARE(QApplication::focusWidget(), inventory->findChild<QWidget *>(wanted));
        QVERIFY(korvi::test::queuedWorkRan());
        QCOMPARE(QApplication::focusWidget(), inventory->findChild<QWidget *>(wanted));
    }

    // A key goes the same way as the header's entries: for a session without the right it opens no
    // tab, builds no page and answers with the message.
    void moduleKeysGoThroughTheAccessCheck()
    {
        Desk desk(sessionNamed(QStringLiteral("narrow")));
        QVERIFY(desk.show());
        QTest::keyClick(desk.shell.get(), Qt::Key_F2);
        QCOMPARE(desk.workspace->openIds(), QStringList{QStringLiteral("overview")});
        QCOMPARE(desk.snackText(), QStringLiteral("لا يملك دورك الحالي صلاحية فتح بيع جديد."));
        QCOMPARE(desk.built(QStringLiteral("sales")), 0);
    }

    // Runs the keys one after another on a single desk, so each step starts from the tabs and the
    // density the one before it left.
    void commandKeys()
    {
        Desk desk(owner());
        QVERIFY(desk.show());
        // The spies show that the request was signalled, the pointers further down that the shell
        // itself put the palette and the help on screen.
        QSignalSpy palette(desk.shell.get(), &ManagementDesktopShell::commandPaletteRequested);
        QSignalSpy help(desk.shell.get(), &ManagementDesktopShell::helpRequested);
        desk.shell->open(QStringLiteral("inventory"));
        desk.shell->open(QStringLiteral("orders"));

        // Closes the active orders tab; its neighbour on the left, the inventory, becomes active.
        QTest::keyClick(desk.shell.get(), Qt::Key_W, Qt::ControlModifier);
        QCOMPARE(desk.workspace->openIds(), (QStringList{"overview", "inventory"}));
        QCOMPARE(desk.workspace->activeId(), QStringLiteral("inventory"));
        QTest::keyClick(desk.shell.get(), Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(desk.workspace->activeId(), QStringLiteral("orders"));

        QTest::keyClick(desk.shell.get(), Qt::Key_F10);
        QVERIFY(desk.workspace->compactDensity());
        QVERIFY(desk.shell->header()->isCompact());
        // Pressed a second time to show that the key toggles, and to give the steps after it the
        // wide header again.
        QTest::keyClick(desk.shell.get(), Qt::Key_F10);
        QVERIFY(!desk.workspace->compactDensity());
        QTest::keyClick(desk.shell.get(), Qt::Key_B, Qt::ControlModifier);
        QVERIFY(desk.workspace->sidebarCollapsed());

        QTest::keyClick(desk.shell.get(), Qt::Key_R, Qt::ControlModifier);
        // The orders tab was closed and reopened above, yet one refresh gives 1: reopening does
        // not count as a refresh.
        QCOMPARE(desk.shell->pageKeyOf(QStringLiteral("orders")), QStringLiteral("orders-1"));
        QTest::keyClick(desk.shell.get(), Qt::Key_K, Qt::ControlModifier);
        QCOMPARE(palette.size(), 1);
        QPointer<KorviCommandPalette> shownPalette = desk.shell->commandPalette();
        QVERIFY(shownPalette != nullptr);
        QTRY_VERIFY(shownPalette->isVisible());
        // The search must have the focus as soon as the palette shows, so the user can type
        // without a click.
        QVERIFY(shownPalette->searchField()->hasFocus());
        QTest::keyClick(shownPalette->searchField(), Qt::Key_Escape);
        QTRY_VERIFY(shownPalette.isNull());
        // The offscreen platform moves activation to pop-ups and leaves it there.
        QVERIFY(desk.show());
        QTest::keyClick(desk.shell.get(), Qt::Key_F1);
        QCOMPARE(help.size(), 1);
        QPointer<KorviHelpDialog> shownHelp = desk.shell->helpDialog();
        QVERIFY(shownHelp != nullptr);
        QTRY_VERIFY(shownHelp->isVisible());
        QTest::mouseClick(shownHelp->closeButton(), Qt::LeftButton);
        QTRY_VERIFY(shownHelp.isNull());
        // The bindings work only in an active window, so the shell has to take the activation back
        // before the next key.
        QVERIFY(desk.show());
        QTest::keyClick(desk.shell.get(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(desk.snackText(), ManagementDesktopShell::syncStartedMessage());
    }

    void aHeldKeyRepeatsItsBinding()
    {
        Desk desk(owner());
        QVERIFY(desk.show());
        for (const char *id : {"inventory", "orders", "customers"})
            desk.shell->open(QString::fromLatin1(id));
        // The first press and two repeats close three tabs, customers, orders and inventory in
        // some order, which leaves the overview alone.
        holdKey(desk.shell.get(), Qt::Key_W, Qt::ControlModifier, 2);
        QCOMPARE(desk.workspace->openIds(), QStringList{QStringLiteral("overview")});
    }

    // Each row gives the tabs, the active tab and the last closed one that a command should leave
    // behind.
    void commands_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("open");
        QTest::addColumn<QString>("active");
        QTest::addColumn<QString>("lastClosed");

        // From tabs overview, inventory, orders, customers with orders active.
        QTest::newRow("close active")
            << "action:close-active" << QStringList{"overview", "inventory", "customers"} << "inventory"
            << "orders";
        // Inventory and customers close in tab order, so customers is the last closed, and
        // reopening would bring it back first.
        QTest::newRow("close others")
            << "action:close-others" << QStringList{"overview", "orders"} << "orders"
            << "customers";
        // Customers is the last closed here as well, although orders was active: what counts is
        // the order of the tabs.
        QTest::newRow("close all") << "action:close-all" << QStringList{"overview"} << "overview"
                                   << "customers";
        // A new tab goes to the end of the row and becomes active; nothing was closed, so there is
        // no last closed tab.
        QTest::newRow("module") << "module:cart"
                                << QStringList{"overview", "inventory", "orders", "customers", "cart"}
                                << "cart" << QString();
        // The command takes the same access check as a key or a click, so a refused module leaves
        // the desk as it was.
        QTest::newRow("module denied")
            << "module:team" << QStringList{"overview", "inventory", "orders", "customers"} << "orders"
            << QString();
        // An id that no command has is ignored rather than treated as an error.
        QTest::newRow("unknown") << "action:dance"
                                 << QStringList{"overview", "inventory", "orders", "customers"} << "orders"
                                 << QString();
    }

    void commands()
    {
        QFETCH(QString, command);
        QFETCH(QStringList, open);
        QFETCH(QString, active);
        QFETCH(QString, lastClosed);
        Desk desk(staff());
        for (const char *id : {"inventory", "orders", "customers"})
            desk.shell->open(QString::fromLatin1(id));
        // Opening a tab that is already there only makes it active. Orders now has a neighbour on
        // each side, so closing it shows which one is chosen.
        desk.shell->open(QStringLiteral("orders"));
        desk.shell->executeCommand(command);
        QCOMPARE(desk.workspace->openIds(), open);
        QCOMPARE(desk.workspace->activeId(), active);
        QCOMPARE(desk.workspace->lastClosedId(), lastClosed);
        // The stage must hold one page for each tab and show the active one, so tabs and pages
        // cannot drift apart.
        QCOMPARE(desk.shell->stage()->count(), open.size());
        QCOMPARE(desk.activePage(), desk.shell->pageOf(active));
    }

    // The cart page hears that the cart changed; the orders tab opens after
    // a checkout even where orders are denied, and shows the denied page.
    void cartAndOrdersCallbacks()
    {
        // This session may use the cart but not look at the orders, which is the case where a
        // checkout leads to a tab it could not open itself.
        Desk desk(session(QStringLiteral("مصطفى جاسم"), {QStringLiteral("pharmacy_staff")},
                          {QStringLiteral("pharmacy.manage"), QStringLiteral("orders.create")}, true));
        QVERIFY(desk.show());
        // Connected before the cart opens, so the reload that the opening causes is counted as
        // well.
        QSignalSpy reloads(&desk.shell->events(), &KorviShellEvents::cartReloadRequested);
        desk.shell->open(QStringLiteral("cart"));
        // After the frame that shows the cart tab.
        QCOMPARE(reloads.size(), 0);
        QTRY_COMPARE(reloads.size(), 1);

        auto *cart = dynamic_cast<ProbePage *>(desk.shell->pageOf(QStringLiteral("cart")));
        QVERIFY(cart != nullptr);
        // Called as the cart page does after a checkout: it asks for one more reload, bringing the
        // count to 2, and opens the orders tab past the access check.
        cart->ordersCreated();
        QCOMPARE(reloads.size(), 2);
        QCOMPARE(desk.workspace->activeId(), QStringLiteral("orders"));
        QCOMPARE(kindOf(desk.activePage()), PageKind::AccessDenied);
        QCOMPARE(titleOf(desk.activePage()), QStringLiteral("لا يمكن فتح طلبات الشراء"));
        QCOMPARE(desk.built(QStringLiteral("orders")), 0);

        // A page's own request to open a module takes the access check.
        cart->openModule(QStringLiteral("returns"));
        // The refused request must not move the user away either: orders stays the active tab.
        QCOMPARE(desk.workspace->activeId(), QStringLiteral("orders"));
        QVERIFY(!desk.workspace->openIds().contains(QStringLiteral("returns")));
    }

    // Restored tabs are reduced to what the next user may open; a tab the
    // new session may not open is dropped before any page is built.
    void restoredTabsFollowTheNextSession()
    {
        // Shared by the three desks in turn. The inner blocks end each session before the next
        // desk reads what it left.
        auto store = std::make_shared<MemoryPreferencesStore>();
        {
            Desk desk(owner(), {1440, 900}, store);
            for (const char *id : {"inventory", "team", "orders"})
                desk.shell->open(QString::fromLatin1(id));
            // Makes team the active tab, so the staff session later loses not just a tab but the
            // one it would start on.
            desk.shell->open(QStringLiteral("team"));
        }
        {
            // The same owner comes back first as a control: all tabs and the active one return, so
            // what is missing afterwards is due to the staff session and not to the saving.
            Desk desk(owner(), {1440, 900}, store);
            QCOMPARE(desk.workspace->openIds(), (QStringList{"overview", "inventory", "team", "orders"}));
            QCOMPARE(desk.workspace->activeId(), QStringLiteral("team"));
            QCOMPARE(desk.shell->stage()->count(), 4);
        }
        Desk desk(staff(), {1440, 900}, store);
        QCOMPARE(desk.workspace->openIds(), (QStringList{"overview", "inventory", "orders"}));
        // With its active tab dropped the desk starts on the overview, not on a neighbour of the
        // lost tab.
        QCOMPARE(desk.workspace->activeId(), QStringLiteral("overview"));
        QCOMPARE(desk.built(QStringLiteral("team")), 0);
        QCOMPARE(desk.shell->stage()->count(), 3);
        QCOMPARE(desk.shell->header()->activeModuleId(), QStringLiteral("overview"));
    }

    void stageFrame_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("compact");
        QTest::addColumn<int>("inset");
        QTest::addColumn<int>("radius");

        QTest::newRow("1440x900") << QSize(1440, 900) << false << 11 << 18;
        // The smallest size with the wide inset. The next two rows take one pixel off the width or
        // the height, and either is enough for the narrow one.
        QTest::newRow("1180x760") << QSize(1180, 760) << false << 11 << 18;
        QTest::newRow("1179 wide") << QSize(1179, 900) << false << 6 << 18;
        QTest::newRow("759 high") << QSize(1440, 759) << false << 6 << 18;
        // Large enough for the wide inset, but compact density overrules the size and also gives a
        // smaller radius.
        QTest::newRow("compact") << QSize(1440, 900) << true << 6 << 14;
    }

    void stageFrame()
    {
        QFETCH(QSize, size);
        QFETCH(bool, compact);
        QFETCH(int, inset);
        QFETCH(int, radius);
        Desk desk(owner(), size);
        desk.workspace->setCompact(compact);
        QVERIFY(desk.show());
        // The window may reach its size only after it is shown, and the geometry below is of use
        // only at the final size.
        QTRY_COMPARE(desk.shell->size(), size);
        const QRect stage = desk.shell->stage()->geometry();
        QCOMPARE(stage.left(), inset);
        // QRect::right() is the last column inside the stage, hence the 1: in 1440 pixels a stage
        // ending at column 1428 leaves 1440 - 1 - 1428 = 11.
        QCOMPARE(size.width() - 1 - stage.right(), inset);
        // The status bar runs along the bottom, below the stage's inset.
        const QRect bar = desk.shell->statusBar()->geometry();
        QCOMPARE(bar.bottom(), size.height() - 1);
        QCOMPARE(bar.width(), size.width());
        QCOMPARE(bar.height(), 30);
        // The same count for the height: in 900 pixels the bar begins at row 870, and a stage
        // ending at row 858 leaves 870 - 1 - 858 = 11.
        QCOMPARE(bar.top() - 1 - stage.bottom(), inset);
        // No inset at the top: the stage meets the header.
        QCOMPARE(stage.top(), desk.shell->header()->geometry().bottom() + 1);
        QCOMPARE(desk.shell->header()->height(), compact ? 64 : 70);
        QCOMPARE(desk.shell->stage()->radius(), radius);
    }

    // A new active tab fades and slides in; the first page shown and a
    // refreshed page appear at rest.
    void stageTransition()
    {
        Desk desk(owner());
        QVERIFY(desk.show());
        QVERIFY(!desk.shell->stage()->isTransitionRunning());
        desk.shell->open(QStringLiteral("inventory"));
        // Read without a turn of the event loop, so the transition has to begin within the opening
        // itself.
        QVERIFY(desk.shell->stage()->isTransitionRunning());
        QVERIFY(desk.shell->stage()->transitionOverlay()->isVisible());
        QTRY_VERIFY(!desk.shell->stage()->isTransitionRunning());
        // The overlay must go when the transition ends, or it would stay over the live page.
        QVERIFY(!desk.shell->stage()->transitionOverlay()->isVisible());
        desk.shell->refreshActive();
        QVERIFY(!desk.shell->stage()->isTransitionRunning());
        // Opening the active tab again changes nothing.
        desk.shell->open(QStringLiteral("inventory"));
        QVERIFY(!desk.shell->stage()->isTransitionRunning());
    }

    // Goes both ways: the header shows the active module, and its buttons and account menu act on
    // the workspace and the shell.
    void headerFollowsTheWorkspace()
    {
        Desk desk(owner());
        QVERIFY(desk.show());
        QCOMPARE(desk.shell->header()->activeModuleId(), QStringLiteral("overview"));
        QVERIFY(desk.chooseFromHeader(QStringLiteral("warehouses")));
        QCOMPARE(desk.shell->header()->activeModuleId(), QStringLiteral("warehouses"));
        // The contents carry the module's id at the end of their name, so this shows that they
        // were replaced and not just the id recorded.
        QVERIFY(desk.shell->header()->contents()->objectName().endsWith(u"warehouses"));

        clickHeader(desk, &KorviUnifiedTopHeader::newSaleButton);
        QCOMPARE(desk.workspace->activeId(), QStringLiteral("sales"));
        QVERIFY(desk.shell->header()->isCompact());
        clickHeader(desk, &KorviUnifiedTopHeader::cartButton);
        QCOMPARE(desk.workspace->activeId(), QStringLiteral("cart"));
        // Waited for, as the header has just built new contents for the cart.
        QTRY_VERIFY(desk.shell->header()->navigation()->homeButton()->isVisible());
        QTest::mouseClick(desk.shell->header()->navigation()->homeButton(), Qt::LeftButton);
        QCOMPARE(desk.workspace->activeId(), QStringLiteral("overview"));

        // The wide header's density button (it shows from 1100 inside the padding).
        desk.workspace->setCompact(false);
        clickHeader(desk, &KorviUnifiedTopHeader::densityButton);
        // The desk was set to wide just before, so this change can only come from the button.
        QVERIFY(desk.workspace->compactDensity());
        clickHeader(desk, &KorviUnifiedTopHeader::refreshButton);
        QCOMPARE(desk.shell->pageKeyOf(QStringLiteral("overview")), QStringLiteral("overview-1"));

        // Finds an entry by the value stored with it and not by its text, so a label can be
        // reworded. A value that no entry has triggers nothing, and the check after the call then
        // fails.
        const auto chooseInAccountMenu = [&](const char *value) {
            for (QAction *action : desk.shell->header()->accountMenu()->actions()) {
                if (action->data().toString() == QLatin1String(value))
                    action->trigger();
            }
        };
        chooseInAccountMenu("account");
        QCOMPARE(desk.workspace->activeId(), QStringLiteral("account"));
        QSignalSpy help(desk.shell.get(), &ManagementDesktopShell::helpRequested);
        chooseInAccountMenu("help");
        QCOMPARE(help.size(), 1);
        chooseInAccountMenu("logout");
        // Signing out asks the open pages first and so may end later, which is why this count is
        // waited for.
        QTRY_COMPARE(desk.signOuts, 1);
    }

    // A page holding unfinished work is asked before the session ends; a
    // page that says no keeps the session as it is.
    void signingOutAndSwitchingAskThePagesFirst()
    {
        Desk desk(owner());
        auto answer = std::make_shared<bool>(false);
        auto asked = std::make_shared<int>(0);
        // Replaces the inventory's builder before the tab opens; answer and count are captured by
        // value as shared pointers, so page and test use the same ones.
        desk.pages.add(QStringLiteral("inventory"), [answer, asked](const KorviModulePageContext &) {
            return new GuardedPage(answer, asked);
        });
        QVERIFY(desk.show());
        QVERIFY(desk.chooseFromHeader(QStringLiteral("inventory")));
        // Leaves the guarded page in a background tab: it has to be asked even though it is not
        // the one on show.
        QVERIFY(desk.chooseFromHeader(QStringLiteral("orders")));
        desk.shell->signOut();
        // The refusal ends the sign-out, so the switch is not blocked by it and asks the page
        // again: two questions in all.
        desk.shell->switchPharmacy();
        QTRY_COMPARE(*asked, 2);
        // A count of zero proves something only after the queued work has run; before that the
        // action might just not have started.
        QVERIFY(korvi::test::queuedWorkRan());
        QCOMPARE(desk.signOuts, 0);
        QCOMPARE(desk.switches, 0);
        *answer = true;
        desk.shell->switchPharmacy();
        QTRY_COMPARE(desk.switches, 1);
        // One action at a time: the switch ends first.
        QVERIFY(korvi::test::queuedWorkRan());
        desk.shell->signOut();
        QTRY_COMPARE(desk.signOuts, 1);
        // Two questions that were refused and two that were granted: a yes is not remembered for
        // the next action.
        QCOMPARE(*asked, 4);
    }

    // A refusal of this session's rights does not greet the next one.
    void theDeniedMessageGoesWithTheSession()
    {
        // Declared before the desk, so it is destroyed after it. The shell becomes the window's
        // child and has to be deleted by its desk first, or both would delete it.
        QWidget window;
        window.resize(1440, 900);
        auto desk = std::make_unique<Desk>(staff());
        desk->shell->setParent(&window);
        desk->shell->resize(window.size());
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QVERIFY(desk->chooseFromHeader(QStringLiteral("team")));
        // Looked up on the window. The bar outlives the shell that asked for it, so the shell has
        // to take its message down when it goes.
        KorviSnackBar *bar = KorviSnackBar::current(&window);
        QVERIFY(bar != nullptr && bar->isVisible());
        desk.reset();
        QVERIFY(!bar->isVisible());
    }

    // Nor does the old session's going take away the next one's refusal,
    // though it reads the same.
    void theNextSessionsDenialStays()
    {
        QWidget window;
        window.resize(1440, 900);
        // Both desks exist at once, as when a new session's shell is made before the old one is
        // gone.
        auto before = std::make_unique<Desk>(staff());
        auto after = std::make_unique<Desk>(staff());
        for (Desk *desk : {before.get(), after.get()}) {
            desk->shell->setParent(&window);
            desk->shell->resize(window.size());
        }
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        before->shell->open(QStringLiteral("team"));
        KorviSnackBar *bar = KorviSnackBar::current(&window);
        QVERIFY(bar != nullptr && bar->isVisible());
        const QString words = bar->text();
        // The second refusal has the same words, so the text cannot tell whose message is on show.
        after->shell->open(QStringLiteral("team"));
        QCOMPARE(bar->text(), words);
        // The old shell may take down only its own message. A shell that compared the text would
        // remove the new session's refusal here.
        before.reset();
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->text(), words);
        // The message now belongs to the second shell and goes with it, so it was kept for its
        // owner and not just left standing.
        after.reset();
        QVERIFY(!bar->isVisible());
    }

    // The application's sign-out and switch run one at a time.
    void applicationActionsRunOneAtATime()
    {
        Desk desk(owner());
        // Makes each action last 100 ms, so the calls that follow arrive while the first is still
        // running.
        desk.actionMs = 100;
        desk.shell->switchPharmacy();
        // These two calls are dropped, not queued: once the first action is done the sign-out has
        // to be asked for again.
        desk.shell->switchPharmacy();
        desk.shell->signOut();
        QCOMPARE(desk.switches, 1);
        QCOMPARE(desk.signOuts, 0);
        // Waits for the end of the first action, as its start was already counted in switches.
        QTRY_COMPARE(desk.actionsDone, 1);
        desk.shell->signOut();
        QCOMPARE(desk.signOuts, 1);
    }

    void updateCheck_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("dialog");

        // A missing check, a failing one and one past the limit all give the same message: the
        // user is not told the cause.
        QTest::newRow("no check") << "none" << ManagementDesktopShell::updateCheckFailedMessage() << false;
        QTest::newRow("up to date") << "latest" << ManagementDesktopShell::upToDateMessage() << false;
        // The message about the start is still the one on show, since the result comes in the
        // dialog and not in a second message.
        QTest::newRow("update") << "update" << ManagementDesktopShell::updateCheckStartedMessage() << true;
        QTest::newRow("failure") << "throw" << ManagementDesktopShell::updateCheckFailedMessage() << false;
        QTest::newRow("past the limit")
            << "slow" << ManagementDesktopShell::updateCheckFailedMessage() << false;
    }

    void updateCheck()
    {
        QFETCH(QString, answer);
        QFETCH(QString, message);
        QFETCH(bool, dialog);
        ManagementDesktopShell::Environment environment;
        // The slow answer takes 1000 ms. With a limit above that the row would end as up to date
        // instead of failed.
        environment.updateCheckLimit = std::chrono::milliseconds(150);
        // For "none" the function stays empty, which is the case of an application that offers no
        // check.
        if (answer != u"none") {
            environment.updateCheck =
                [answer]() -> QCoro::Task<std::optional<KorviPharmacyApp::AvailableUpdate>> {
                // The lambda is no coroutine itself. It passes a copy of the answer to one, so the
                // running check does not depend on the lambda's capture.
                return answerUpdateCheck(answer);
            };
        }
        QStringList offered;
        // Takes the place of the real dialog and records the version, so nothing opens that would
        // have to be closed.
        environment.updateDialog = [&offered](QWidget *, const KorviPharmacyApp::AvailableUpdate &update) {
            offered.append(update.version);
        };
        Desk desk(owner(), {1440, 900}, {}, {}, environment);
        QVERIFY(desk.show());
        auto checking = outcomeOf(desk.shell->checkForUpdates());
        // A failure of the check must end as a message: even when the check throws, the shell's
        // own task finishes without an error.
        QVERIFY(checking.finished && !checking.error);
        QCOMPARE(desk.snackText(), message);
        // One offer with the version from answerUpdateCheck(), or none; a list also shows a dialog
        // that opens twice.
        QCOMPARE(offered, dialog ? QStringList{QStringLiteral("2.4.0")} : QStringList());
    }

    void screenshots_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("1440") << 1440;
        QTest::newRow("1080") << 1080;
    }

    // The desk with its header and an open group menu, at the window's
    // widest and narrowest widths; the access-denied and unavailable pages.
    void screenshots()
    {
        QFETCH(int, width);
        Desk desk(staff(), {width, 900});
        desk.shell->header()->setServerReachable(true);
        QVERIFY(desk.show());
        desk.shell->open(QStringLiteral("inventory"));
        // A picture taken during the transition would show a page half faded in.
        QTRY_VERIFY(!desk.shell->stage()->isTransitionRunning());
        KorviHoverGroupMenu *menu = desk.groupHolding(QStringLiteral("inventory"));
        // The menu opens when the pointer enters its button. No pointer moves in the test, so the
        // event is made and sent by hand.
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), menu->button()->mapToGlobal(QPointF(2, 2)));
        QCoreApplication::sendEvent(menu->button(), &enter);
        QVERIFY(menu->isOpen());
        // Flush under its button.
        const QRect button(menu->button()->mapTo(desk.shell.get(), QPoint(0, 0)), menu->button()->size());
        // The last row of the button is bottom(), so the panel starts one below it, with neither a
        // gap nor an overlap.
        QCOMPARE(menu->panel()->geometry().top(), button.bottom() + 1);
        korvi::test::saveScreenshot(desk.shell.get(), QStringLiteral("shell-menu-%1").arg(width));
        // An open panel would cover part of the next pictures.
        menu->closeMenu();

        // Opened through the workspace, as the shell would refuse staff with a message and there
        // would be no denied page to picture.
        desk.workspace->open(QStringLiteral("team"));
        QTRY_VERIFY(!desk.shell->stage()->isTransitionRunning());
        korvi::test::saveScreenshot(desk.shell.get(), QStringLiteral("shell-access-denied-%1").arg(width));
        desk.shell->open(QStringLiteral("reports"));
        QTRY_VERIFY(!desk.shell->stage()->isTransitionRunning());
        korvi::test::saveScreenshot(desk.shell.get(), QStringLiteral("shell-not-available-%1").arg(width));
    }

private:
    // The header builds its contents afresh for a new active module; they
    // show once control is back in the loop, and only then take a click.
    static void clickHeader(Desk &desk, KorviHeaderButton *(KorviUnifiedTopHeader::*part)() const)
    {
        // Asks the header for the button each time, since new contents bring new buttons and a
        // kept pointer could be stale. On a time-out the macro leaves only this function, without
        // a click, and the caller's next check fails.
        QTRY_VERIFY((desk.shell->header()->*part)() != nullptr &&
                    (desk.shell->header()->*part)()->isVisible());
        QTest::mouseClick((desk.shell->header()->*part)(), Qt::LeftButton);
    }

    // Plays the update service for updateCheck(). The answer is taken by value, so it lives in the
    // coroutine through the wait.
    static QCoro::Task<std::optional<KorviPharmacyApp::AvailableUpdate>> answerUpdateCheck(QString answer)
    {
        if (answer == u"throw")
            throw std::runtime_error("UPDATE_API_HTTP_500");
        if (answer == u"slow") {
            // The timer lives in the coroutine's frame and so stays alive while the coroutine is
            // suspended.
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(1000);
            auto waiting = qCoro(&timer, &QTimer::timeout);
            co_await std::move(waiting);
        }
        if (answer == u"update")
            co_return KorviPharmacyApp::AvailableUpdate{QStringLiteral("2.4.0")};
        // Means that there is no newer version. The slow answer would end here too if the shell
        // waited long enough for it.
        co_return std::nullopt;
    }
};

QTEST_MAIN(TestManagementShell)
#include "tst_management_shell.moc"
