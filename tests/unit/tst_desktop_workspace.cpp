/*
 * Drives the desktop workspace through its public calls and checks the tabs, active tab, recents,
 * favourites and flags that result, along with how often changed fires and what is written to the
 * preferences store. Several tests start from a Fixture, which opens tabs over an in-memory store
 * and then empties the write log, so the log holds just the operation under test. Loading tests
 * fill the store before calling initialize, because that is where stored values are read. A
 * restart is played out with a settings-backed store on a temporary INI file. Behind many
 * expectations stands one rule: the overview tab is open at all times and comes first.
 */
#include "app/desktop/korvi_desktop_workspace.h"
#include "platform/preferences_store.h"
#include "platform/settings_preferences_store.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

namespace {

// Empty parts are dropped, so a doubled space adds no blank id and an empty text gives an empty
// list. An id must not contain a space itself.
QStringList list(const char *spaceSeparated)
{
    return QString::fromLatin1(spaceSeparated).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// In-memory preferences that log every write in order and can be made to
// fail on reading.
class RecordingStore final : public korvi::platform::PreferencesStore
{
public:
    // Stands for what is stored on disk: tests fill it directly before initialize, which leaves
    // the log untouched, and look into it afterwards.
    QHash<QString, QVariant> values;
    // Gets one entry per call, the bare key from setValue and the key with a leading minus from
    // remove. Comparing the whole list therefore checks which keys were written, how often and in
    // what order.
    QStringList writes;
    // Makes value and contains throw, while setValue and remove keep working. A write attempted
    // after a failed read would therefore still show in the log.
    bool failReads = false;

    QVariant value(const QString &key, const QVariant &fallback = {}) const override
    {
        if (failReads)
            throw std::runtime_error("store unreadable");
        return values.value(key, fallback);
    }
    bool contains(const QString &key) const override
    {
        if (failReads)
            throw std::runtime_error("store unreadable");
        return values.contains(key);
    }
    void setValue(const QString &key, const QVariant &value) override
    {
        values.insert(key, value);
        writes.append(key);
    }
    // The removal is logged even if the key was not there, so a save on a fresh store still shows
    // it.
    void remove(const QString &key) override
    {
        values.remove(key);
        writes.append(QStringLiteral("-") + key);
    }
    bool sync() override { return true; }
};

// The keys are spelled out here instead of being taken from the workspace, so changing one there
// fails these tests rather than silently dropping stored state. Note that v2 and v3 prefixes are
// mixed.
const QString kOpen = QStringLiteral("desktop_v2_open_modules");
const QString kActive = QStringLiteral("desktop_v2_active_module");
const QString kRecent = QStringLiteral("desktop_v3_recent_modules");
const QString kLastClosed = QStringLiteral("desktop_v3_last_closed_module");
const QString kFavorites = QStringLiteral("desktop_v3_favorite_modules");
const QString kCollapsed = QStringLiteral("desktop_v2_sidebar_collapsed");
const QString kCompact = QStringLiteral("desktop_v2_compact_density");
// The log of one save while no closed tab is remembered: three keys set in this order, then the
// last-closed key removed rather than set to an empty text. It must stay below the key constants,
// since objects in one source file are initialised in order of definition.
const QStringList kWorkspaceWrite{kOpen, kActive, kRecent, QStringLiteral("-") + kLastClosed};

// A workspace initialised over a store, with the tabs opened in turn and
// the write log cleared, ready for the operation under test.
struct Fixture
{
    // Declared before the workspace so that it is destroyed after it; the workspace goes on using
    // the store it was initialised with.
    RecordingStore store;
    KorviDesktopWorkspace workspace;

    // Each open activates its tab and moves it to the front of the recents, so opening sales and
    // inventory leaves the recents as inventory, sales, overview. Naming sales as active opens it
    // once more, which turns them into sales, inventory, overview but leaves the tab order alone.
    explicit Fixture(const QStringList &opened = {}, const QString &active = {})
    {
        workspace.initialize(&store);
        for (const QString &id : opened)
            workspace.open(id);
        if (!active.isEmpty())
            workspace.open(active);
        store.writes.clear();
    }
};

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot it is named after. Tests build their own workspace; only sharedInstance touches the
// process-wide one.
class TestDesktopWorkspace final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void firstRun()
    {
        RecordingStore store;
        KorviDesktopWorkspace workspace;
        // The spy has to be attached before initialize, or the signal sent during loading would be
        // missed.
        QSignalSpy changed(&workspace, &KorviDesktopWorkspace::changed);
        QVERIFY(!workspace.isInitialized());
        workspace.initialize(&store);

        QVERIFY(workspace.isInitialized());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(workspace.openIds(), list("overview"));
        QCOMPARE(workspace.activeId(), QStringLiteral("overview"));
        QCOMPARE(workspace.favoriteIds(), list("sales inventory orders"));
        // The active tab counts as visited, so overview enters the recents even when nothing was
        // stored.
        QCOMPARE(workspace.recentIds(), list("overview"));
        QVERIFY(workspace.lastClosedId().isEmpty());
        QVERIFY(!workspace.sidebarCollapsed());
        QVERIFY(!workspace.compactDensity());
        QVERIFY2(store.writes.isEmpty(), "initialize writes nothing back");
    }

    // The first column is the raw content of the store, the others are what the getters must
    // return. The values of a row have to follow the order and types of the addColumn calls.
    void restoresStoredState_data()
    {
        QTest::addColumn<QVariantHash>("stored");
        QTest::addColumn<QStringList>("open");
        QTest::addColumn<QString>("active");
        QTest::addColumn<QStringList>("recents");
        QTest::addColumn<QStringList>("favorites");
        QTest::addColumn<QString>("lastClosed");

        const QStringList defaultFavorites = list("sales inventory orders");
        // The unknown bogus and the second sales drop out and overview goes in front. The stored
        // active tab, reports, is not among the three that remain, so the last one, inventory,
        // becomes active and is the sole recent.
        QTest::newRow("unknown and repeated tabs, active not open")
            << QVariantHash{{kOpen, list("sales bogus sales inventory")}, {kActive, "reports"}}
            << list("overview sales inventory") << "inventory" << list("inventory") << defaultFavorites << "";
        // Overview was stored in second place but still ends up first, while reports and sales
        // keep their order.
        QTest::newRow("stored overview is not doubled; stored active kept")
            << QVariantHash{{kOpen, list("reports overview sales")}, {kActive, "reports"}}
            << list("overview reports sales") << "reports" << list("reports") << defaultFavorites << "";
        // The unknown a and the repeated sales go first. Then the active overview is put in front
        // and the limit of eight applies, leaving room for seven stored ids, sales to team; credit
        // and statement fall off the end.
        QTest::newRow("recents: valid, unique, eight, then the active first")
            << QVariantHash{{kRecent, list("a sales sales inventory orders returns catalog cart team credit "
                                           "statement")}}
            << list("overview") << "overview"
            << list("overview sales inventory orders returns catalog cart team") << defaultFavorites << "";
        QTest::newRow("last closed overview is ignored")
            << QVariantHash{{kLastClosed, "overview"}} << list("overview") << "overview" << list("overview")
            << defaultFavorites << "";
        // Ids are matched by exact case, so "Sales" is an unknown id.
        QTest::newRow("last closed unknown is ignored")
            << QVariantHash{{kLastClosed, "Sales"}} << list("overview") << "overview" << list("overview")
            << defaultFavorites << "";
        QTest::newRow("last closed kept") << QVariantHash{{kLastClosed, "sales"}} << list("overview")
                                          << "overview" << list("overview") << defaultFavorites << "sales";
        // An empty list under the key is a valid stored choice; only a missing key brings in the
        // three defaults.
        QTest::newRow("stored empty favourites replace the defaults")
            << QVariantHash{{kFavorites, QStringList()}} << list("overview") << "overview" << list("overview")
            << QStringList() << "";
        QTest::newRow("stored favourites cleaned")
            << QVariantHash{{kFavorites, list("reports x reports team")}} << list("overview") << "overview"
            << list("overview") << list("reports team") << "";
        // A plain string under a list key must load as a list of one, so "sales" gives the tabs
        // overview and sales.
        QTest::newRow("a single text where a list was stored")
            << QVariantHash{{kOpen, "sales"}, {kActive, "sales"}} << list("overview sales") << "sales"
            << list("sales") << defaultFavorites << "";
    }
    void restoresStoredState()
    {
        QFETCH(QVariantHash, stored);
        RecordingStore store;
        store.values = stored;
        KorviDesktopWorkspace workspace;
        workspace.initialize(&store);

        QTEST(workspace.openIds(), "open");
        QTEST(workspace.activeId(), "active");
        QTEST(workspace.recentIds(), "recents");
        QTEST(workspace.favoriteIds(), "favorites");
        QTEST(workspace.lastClosedId(), "lastClosed");
        // Loading may have dropped unknown or repeated ids, but the cleaned state stays in memory
        // and must not be saved by initialize itself.
        QVERIFY(store.writes.isEmpty());
    }

    // Only the first initialize loads; later shells keep the state in memory.
    void initializesOnce()
    {
        Fixture fixture(list("sales"));
        RecordingStore other;
        // A tab list that differs from the first store's, so that a second load would show up as
        // an open reports tab.
        other.values.insert(kOpen, list("reports"));
        QSignalSpy changed(&fixture.workspace, &KorviDesktopWorkspace::changed);
        fixture.workspace.initialize(&other);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(fixture.workspace.openIds(), list("overview sales"));
        fixture.workspace.open(QStringLiteral("team"));
        QVERIFY2(other.writes.isEmpty(), "the first store stays the one written");
        QCOMPARE(fixture.store.values.value(kOpen).toStringList(), list("overview sales team"));
    }

    // A store that cannot be read leaves the defaults and an initialised,
    // working workspace that writes nothing.
    void unreadableStore()
    {
        // The first round passes no store, the second one that throws on reading. Writing would
        // still work in the second round, so its empty log shows that the workspace stops using a
        // store it could not read.
        for (const bool missing : {true, false}) {
            RecordingStore store;
            store.failReads = true;
            KorviDesktopWorkspace workspace;
            QSignalSpy changed(&workspace, &KorviDesktopWorkspace::changed);
            workspace.initialize(missing ? nullptr : &store);
            QVERIFY(workspace.isInitialized());
            // The signal is sent even when loading fails, so listeners still learn that the
            // defaults are in place.
            QCOMPARE(changed.count(), 1);
            QCOMPARE(workspace.openIds(), list("overview"));
            QCOMPARE(workspace.favoriteIds(), list("sales inventory orders"));
            workspace.open(QStringLiteral("sales"));
            workspace.setCompact(true);
            QCOMPARE(workspace.openIds(), list("overview sales"));
            QVERIFY(store.writes.isEmpty());
        }
    }

    // Before it has a store the workspace already works in memory, starting from the overview tab.
    // The log is checked after initialize, so the test also shows that earlier changes are not
    // written once a store arrives.
    void operationsBeforeInitializeWriteNothing()
    {
        RecordingStore store;
        KorviDesktopWorkspace workspace;
        workspace.open(QStringLiteral("sales"));
        workspace.setCollapsed(true);
        QCOMPARE(workspace.openIds(), list("overview sales"));
        workspace.initialize(&store);
        QVERIFY(store.writes.isEmpty());
    }

    void open()
    {
        Fixture fixture(list("sales inventory"));
        QSignalSpy changed(&fixture.workspace, &KorviDesktopWorkspace::changed);

        // Unknown ids are ignored without a signal or a save, and the match is case-sensitive.
        fixture.workspace.open(QStringLiteral("nope"));
        fixture.workspace.open(QStringLiteral("Sales"));
        QCOMPARE(changed.count(), 0);
        QVERIFY(fixture.store.writes.isEmpty());

        // An open tab is activated where it stands.
        fixture.workspace.open(QStringLiteral("sales"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(fixture.workspace.openIds(), list("overview sales inventory"));
        QCOMPARE(fixture.workspace.activeId(), QStringLiteral("sales"));
        // The Fixture left inventory, sales, overview. Opening sales moves its entry to the front
        // instead of adding a second one.
        QCOMPARE(fixture.workspace.recentIds(), list("sales inventory overview"));
        QCOMPARE(fixture.store.writes, kWorkspaceWrite);

        // A tab that was not open yet is added at the end, whichever tab is active.
        fixture.workspace.open(QStringLiteral("reports"));
        QCOMPARE(fixture.workspace.openIds(), list("overview sales inventory reports"));
        QCOMPARE(fixture.store.values.value(kActive).toString(), QStringLiteral("reports"));
    }

    // Ten ids are visited, overview at the start and then nine more, so the two oldest, overview
    // and operations, drop out. A tab can thus be open and yet missing from the recents.
    void recentsKeepTheEightNewest()
    {
        Fixture fixture(
            list("operations inventory sales orders returns procurement catalog cart warehouses"));
        QCOMPARE(fixture.workspace.recentIds(),
                 list("warehouses cart catalog procurement returns orders sales inventory"));
        QCOMPARE(fixture.store.values.value(kRecent).toStringList().size(), 8);
    }

    // Positions count from 0, which is overview. Closing the active tab activates its left
    // neighbour, and the closed id stays in the recents.
    void close_data()
    {
        QTest::addColumn<QStringList>("opened");
        QTest::addColumn<QString>("active");
        QTest::addColumn<QString>("closed");
        QTest::addColumn<QStringList>("open");
        QTest::addColumn<QString>("activeAfter");
        QTest::addColumn<QStringList>("recents");

        // The recents were sales, inventory, overview. Overview takes over as the active tab and
        // so moves to the front.
        QTest::newRow("active at position 1 gives overview")
            << list("sales inventory") << "sales"
            << "sales" << list("overview inventory") << "overview" << list("overview sales inventory");
        QTest::newRow("active at position 3 gives position 2")
            << list("sales inventory reports") << "reports"
            << "reports" << list("overview sales inventory") << "inventory"
            << list("inventory reports sales overview");
        // The neighbour is chosen by tab order, not by recency: reports was visited later than
        // sales, yet sales becomes active.
        QTest::newRow("active at position 2 gives position 1")
            << list("sales inventory reports") << "inventory"
            << "inventory" << list("overview sales reports") << "sales"
            << list("sales inventory reports overview");
        // No tab is activated here, so the recents stay as the Fixture left them, with the closed
        // sales still in third place.
        QTest::newRow("an inactive tab keeps the active one and the recents")
            << list("sales inventory reports") << "reports"
            << "sales" << list("overview inventory reports") << "reports"
            << list("reports inventory sales overview");
    }
    void close()
    {
        QFETCH(QStringList, opened);
        QFETCH(QString, active);
        QFETCH(QString, closed);
        Fixture fixture(opened, active);
        QSignalSpy changed(&fixture.workspace, &KorviDesktopWorkspace::changed);

        fixture.workspace.close(closed);
        QCOMPARE(changed.count(), 1);
        QTEST(fixture.workspace.openIds(), "open");
        QTEST(fixture.workspace.activeId(), "activeAfter");
        QTEST(fixture.workspace.recentIds(), "recents");
        QCOMPARE(fixture.workspace.lastClosedId(), closed);
        QCOMPARE(fixture.store.values.value(kLastClosed).toString(), closed);
        // A closed tab is now remembered, so the save ends by setting the last-closed key, where
        // kWorkspaceWrite has its removal.
        QCOMPARE(fixture.store.writes, QStringList({kOpen, kActive, kRecent, kLastClosed}));
    }

    void ignoredCloses()
    {
        Fixture fixture(list("sales"));
        // Leaves sales remembered as last closed, so that an ignored call which overwrote it would
        // be noticed by the last check.
        fixture.workspace.close(QStringLiteral("sales"));
        fixture.store.writes.clear();
        QSignalSpy changed(&fixture.workspace, &KorviDesktopWorkspace::changed);

        // Overview cannot be closed, and reports is not open.
        fixture.workspace.close(QStringLiteral("overview"));
        fixture.workspace.close(QStringLiteral("reports"));
        // With only the overview tab open there is nothing to close.
        fixture.workspace.closeAll();
        fixture.workspace.closeOthers(QStringLiteral("overview"));
        // Asking to keep a tab that is not open must not open it.
        fixture.workspace.closeOthers(QStringLiteral("reports"));
        QCOMPARE(changed.count(), 0);
        QVERIFY(fixture.store.writes.isEmpty());
        QCOMPARE(fixture.workspace.lastClosedId(), QStringLiteral("sales"));
    }

    // Of the tabs closed together, the one furthest right is remembered. Keeping reports closes
    // sales and inventory, so inventory is the last closed.
    void closeOthers_data()
    {
        QTest::addColumn<QString>("kept");
        QTest::addColumn<QStringList>("open");
        QTest::addColumn<QString>("lastClosed");

        QTest::newRow("overview") << "overview" << list("overview") << "reports";
        QTest::newRow("a middle tab") << "inventory" << list("overview inventory") << "reports";
        QTest::newRow("the last tab") << "reports" << list("overview reports") << "inventory";
    }
    void closeOthers()
    {
        QFETCH(QString, kept);
        // Sales is active and is the kept tab in none of the rows, so each row also proves that
        // the kept tab gets activated.
        Fixture fixture(list("sales inventory reports"), QStringLiteral("sales"));
        QSignalSpy changed(&fixture.workspace, &KorviDesktopWorkspace::changed);

        fixture.workspace.closeOthers(kept);
        QCOMPARE(changed.count(), 1);
        QTEST(fixture.workspace.openIds(), "open");
        QCOMPARE(fixture.workspace.activeId(), kept);
        QCOMPARE(fixture.workspace.recentIds().first(), kept);
        QTEST(fixture.workspace.lastClosedId(), "lastClosed");
        // Closing two or three tabs at once still makes one signal and one save, not one per tab.
        QCOMPARE(fixture.store.writes, QStringList({kOpen, kActive, kRecent, kLastClosed}));
    }

    void closeAllThenReopen()
    {
        // Inventory is active but reports stands last, which shows that closeAll remembers the
        // last tab in order, not the active one.
        Fixture fixture(list("sales inventory reports"), QStringLiteral("inventory"));
        fixture.workspace.closeAll();
        QCOMPARE(fixture.workspace.openIds(), list("overview"));
        QCOMPARE(fixture.workspace.activeId(), QStringLiteral("overview"));
        QCOMPARE(fixture.workspace.recentIds().first(), QStringLiteral("overview"));
        QCOMPARE(fixture.workspace.lastClosedId(), QStringLiteral("reports"));

        // Only the last of the tabs closed together comes back, at the end.
        fixture.store.writes.clear();
        QSignalSpy changed(&fixture.workspace, &KorviDesktopWorkspace::changed);
        fixture.workspace.reopenLastClosed();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(fixture.workspace.openIds(), list("overview reports"));
        QCOMPARE(fixture.workspace.activeId(), QStringLiteral("reports"));
        QVERIFY(fixture.workspace.lastClosedId().isEmpty());
        QCOMPARE(fixture.store.writes, kWorkspaceWrite);
        QVERIFY(!fixture.store.values.contains(kLastClosed));

        // Nothing is remembered any more, so a second call does nothing and the signal count stays
        // at 1.
        fixture.workspace.reopenLastClosed();
        QCOMPARE(changed.count(), 1);
    }

    // What a session may open only "account" keeps of a rich workspace.
    void retainAllowed()
    {
        // After the close below, the tabs are overview, account, reports, the recents are reports,
        // account, sales, overview, and sales is the last closed.
        Fixture fixture(list("sales account reports"), QStringLiteral("reports"));
        fixture.workspace.close(QStringLiteral("sales"));
        fixture.store.writes.clear();
        QSignalSpy changed(&fixture.workspace, &KorviDesktopWorkspace::changed);

        // Ghost was not open. The list only narrows the workspace, so allowing an id does not open
        // it.
        fixture.workspace.retainAllowed(list("account ghost"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(fixture.workspace.openIds(), list("overview account"));
        // The active reports is not allowed, and the choice falls on overview, not on the left
        // neighbour account as it would after a close.
        QCOMPARE(fixture.workspace.activeId(), QStringLiteral("overview"));
        QVERIFY(fixture.workspace.lastClosedId().isEmpty());
        // None of the default favourites is allowed, so the list empties. The log below has no
        // favourites key, so this narrowing stays in memory.
        QVERIFY(fixture.workspace.favoriteIds().isEmpty());
        // The recents are only filtered here: overview has become active but keeps its place
        // behind account.
        QCOMPARE(fixture.workspace.recentIds(), list("account overview"));
        QCOMPARE(fixture.store.writes, kWorkspaceWrite);

        // Nothing allowed at all still leaves the overview tab.
        fixture.workspace.retainAllowed({});
        QCOMPARE(fixture.workspace.openIds(), list("overview"));
        QCOMPARE(fixture.workspace.recentIds(), list("overview"));
    }

    void displayFlags()
    {
        Fixture fixture;
        QSignalSpy changed(&fixture.workspace, &KorviDesktopWorkspace::changed);
        // Both flags start as false, so setting them to false again must neither signal nor save.
        fixture.workspace.setCompact(false);
        fixture.workspace.setCollapsed(false);
        QCOMPARE(changed.count(), 0);

        fixture.workspace.setCompact(true);
        fixture.workspace.setCollapsed(true);
        QCOMPARE(changed.count(), 2);
        // Each flag saves just its own key and leaves the stored tabs alone.
        QCOMPARE(fixture.store.writes, QStringList({kCompact, kCollapsed}));
        QCOMPARE(fixture.store.values.value(kCompact), QVariant(true));
    }

    // A session's work, a restart with the same INI file, and the same
    // desktop again; favourites are never written.
    void persistsAcrossRestart()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("preferences.ini"));
        {
            // The inner block is the first session: its workspace and store are gone before the
            // same file is opened again.
            korvi::platform::SettingsPreferencesStore store(path);
            KorviDesktopWorkspace workspace;
            workspace.initialize(&store);
            for (const char *id : {"sales", "inventory", "team", "reports"})
                workspace.open(QString::fromLatin1(id));
            // Team is inactive when it is closed, so reports stays active. Opening inventory
            // afterwards does not clear the remembered team, which is still expected after the
            // restart.
            workspace.close(QStringLiteral("team"));
            workspace.open(QStringLiteral("inventory"));
            workspace.setCompact(true);
            QVERIFY(store.sync());
            QVERIFY(!store.contains(kFavorites));
        }
        korvi::platform::SettingsPreferencesStore store(path);
        KorviDesktopWorkspace restarted;
        restarted.initialize(&store);
        QCOMPARE(restarted.openIds(), list("overview sales inventory reports"));
        QCOMPARE(restarted.activeId(), QStringLiteral("inventory"));
        // Before the last open the recents were reports, team, inventory, sales, overview; opening
        // inventory moved it to the front. The closed team is still listed.
        QCOMPARE(restarted.recentIds(), list("inventory reports team sales overview"));
        QCOMPARE(restarted.lastClosedId(), QStringLiteral("team"));
        QVERIFY(restarted.compactDensity());
        QVERIFY(!restarted.sidebarCollapsed());
        // The file holds no favourites key, so the defaults apply again.
        QCOMPARE(restarted.favoriteIds(), list("sales inventory orders"));

        // One-element and empty lists come back as lists from the INI file.
        restarted.closeAll();
        // Brings back reports, which closeAll had remembered. Closing it again leaves overview
        // alone with reports as last closed, and retainAllowed with an empty list then forgets
        // reports and cuts the recents down to overview.
        restarted.reopenLastClosed();
        restarted.close(QStringLiteral("reports"));
        restarted.retainAllowed({});
        // The store is still alive when the next one opens the same path, so its changes are
        // synced first.
        QVERIFY(store.sync());
        korvi::platform::SettingsPreferencesStore again(path);
        KorviDesktopWorkspace third;
        third.initialize(&again);
        QCOMPARE(third.openIds(), list("overview"));
        QCOMPARE(third.recentIds(), list("overview"));
        QVERIFY(third.lastClosedId().isEmpty());
    }

    // The shared workspace is used without initialize, so it has no store and saves nothing. The
    // reset is judged by state and not by address, because a new object may take the old one's
    // place in memory.
    void sharedInstance()
    {
        KorviDesktopWorkspace &first = KorviDesktopWorkspace::instance();
        QCOMPARE(&KorviDesktopWorkspace::instance(), &first);
        first.open(QStringLiteral("sales"));
        KorviDesktopWorkspace::resetInstance();
        QCOMPARE(KorviDesktopWorkspace::instance().openIds(), list("overview"));
        QVERIFY(!KorviDesktopWorkspace::instance().isInitialized());
    }
};

// The tests need an event-capable application object but no GUI. The moc include below is required
// because a class with Q_OBJECT is defined in this source file and its generated code must be
// compiled along with it.
QTEST_GUILESS_MAIN(TestDesktopWorkspace)
#include "tst_desktop_workspace.moc"
