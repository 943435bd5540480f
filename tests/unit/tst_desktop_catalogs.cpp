/*
 * Pins the fixed vocabulary of the desktop's modules and palette commands, then checks which
 * commands are suggested and found for given sets of allowed modules. Expected ids are written out
 * by hand and compared as ordered lists, so a changed order fails as surely as a changed id. The
 * data-driven tests come in pairs: a slot ending in _data fills a table, and the slot of the same
 * name runs once per row. The module catalogue is also held against the access policy.
 */
#include "app/desktop/korvi_desktop_command_catalog.h"
#include "app/desktop/korvi_desktop_module_catalog.h"
#include "app/security/korvi_access_policy.h"

#include <QTest>

namespace {

// Adjacent literals are joined before the split, so a continued line needs its trailing blank:
// without it two ids would fuse into one. Doubled blanks do no harm, because empty parts are
// skipped.
QStringList list(const char *spaceSeparated)
{
    return QString::fromUtf8(spaceSeparated).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Keeps order and duplicates, so comparing the result checks sequence and repetition as well as
// membership.
QStringList commandIds(const QList<KorviDesktopCommand> &commands)
{
    QStringList ids;
    for (const KorviDesktopCommand &command : commands)
        ids.append(command.id);
    return ids;
}

// Turns "sales" into "module:sales" without asking the catalogue, which keeps the expected side
// independent of the code under test.
QStringList moduleCommandIds(const QStringList &moduleIds)
{
    QStringList ids;
    for (const QString &id : moduleIds)
        ids.append(QStringLiteral("module:") + id);
    return ids;
}

// The order is part of the expectation. This list must stand above kSuggestedActions, which is
// built from it: namespace-scope objects in one source file are initialised from top to bottom.
const QStringList kAllActions =
    list("action:sync-now action:refresh action:toggle-sidebar action:toggle-density "
         "action:close-active action:close-others action:close-all "
         "action:reopen-closed action:help");
// The first five, sync-now to close-active. An action inserted among them pushes close-active out
// of the expected suggestions.
const QStringList kSuggestedActions = kAllActions.mid(0, 5);

// What a pharmacy staff member may open: everything but the team and the
// system check.
const QStringList kStaffModules =
    list("overview operations inventory sales orders returns procurement catalog "
         "cart warehouses replenishment customers statement credit reports "
         "profile offline printing printers account");

} // namespace

// The module and command catalogues: their fixed vocabulary and the
// palette's suggestion and search rules.
class TestDesktopCatalogs final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void modulesInOrder_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("id");
        QTest::addColumn<KorviDesktopModuleGroup>("group");
        QTest::addColumn<QString>("shortcut");

        using G = KorviDesktopModuleGroup;
        // A row's place is its expected position, so a module moved in the catalogue must be moved
        // here too. An empty shortcut means the module has none.
        const struct
        {
            const char *id;
            G group;
            const char *shortcut;
        } rows[] = {
            {"overview", G::overview, "Ctrl+1"},
            {"operations", G::operations, "Ctrl+2"},
            {"inventory", G::operations, "Ctrl+3"},
            {"sales", G::operations, "F2"},
            {"orders", G::operations, "Ctrl+4"},
            {"returns", G::operations, ""},
            {"procurement", G::supply, "Ctrl+8"},
            {"catalog", G::supply, ""},
            {"cart", G::supply, ""},
            {"warehouses", G::supply, ""},
            {"replenishment", G::supply, "Ctrl+5"},
            {"customers", G::finance, "Ctrl+9"},
            {"statement", G::finance, ""},
            {"credit", G::finance, ""},
            {"reports", G::administration, "Ctrl+6"},
            {"team", G::administration, ""},
            {"profile", G::administration, ""},
            {"offline", G::system, "Ctrl+7"},
            {"printing", G::system, ""},
            {"printers", G::system, ""},
            {"commercial_api_readiness", G::system, ""},
            {"account", G::system, ""},
        };
        // Adding a module to the catalogue without a row here stops the build.
        static_assert(std::size(rows) == KorviDesktopModuleCatalog::moduleCount);
        int position = 0;
        for (const auto &row : rows) {
            QTest::addRow("%s", row.id) << position++ << QString::fromLatin1(row.id) << row.group
                                        << QString::fromLatin1(row.shortcut);
        }
    }
    void modulesInOrder()
    {
        QFETCH(int, position);
        QFETCH(QString, id);
        QFETCH(KorviDesktopModuleGroup, group);
        QFETCH(QString, shortcut);

        const QList<KorviDesktopModule> &modules = KorviDesktopModuleCatalog::modules();
        // A failed QCOMPARE returns from the slot, so this size check also keeps at(position)
        // within the list.
        QCOMPARE(modules.size(), KorviDesktopModuleCatalog::moduleCount);
        const KorviDesktopModule &module = modules.at(position);
        QCOMPARE(module.id, id);
        QCOMPARE(module.group, group);
        QCOMPARE(module.shortcut, shortcut);
        QVERIFY(!module.label.isEmpty());
        QVERIFY(!module.description.isEmpty());
        QVERIFY(!module.icon.isEmpty());
        QVERIFY(!module.keywords.isEmpty());
        // Compares addresses, not contents: byId() must hand out the entry stored in modules(),
        // not an equal copy.
        QCOMPARE(&KorviDesktopModuleCatalog::byId(id), &module);
        QVERIFY(KorviDesktopModuleCatalog::contains(id));
    }

    // The catalogue and the access rules must name modules alike: the policy
    // lets any id it has no rule for through, so a misspelt id on either
    // side would open a guarded module to everyone.
    void everyGuardedModuleHasARule()
    {
        for (const KorviDesktopModule &module : KorviDesktopModuleCatalog::modules()) {
            const bool openWithoutPermissions = KorviAccessPolicy::canOpenModule(module.id, {}, false, {});
            const bool meantToBeOpen = module.id == u"offline" || module.id == u"account";
            // Equality fails both ways: when a guarded module opens with nothing granted, and when
            // offline or account is turned away. The message names the module, since this loop has
            // no data rows to do so.
            QVERIFY2(openWithoutPermissions == meantToBeOpen, qPrintable(module.id));
        }
    }

    // Ids are matched exactly: neither case nor surrounding blanks are adjusted, and a command id
    // does not pass for a module id.
    void unknownIds_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("empty") << QString();
        QTest::newRow("unknown") << QStringLiteral("settings");
        QTest::newRow("capital letter") << QStringLiteral("Sales");
        QTest::newRow("command id") << QStringLiteral("module:sales");
        QTest::newRow("padded") << QStringLiteral(" sales");
    }
    void unknownIds()
    {
        QFETCH(QString, id);
        QVERIFY(!KorviDesktopModuleCatalog::contains(id));
        // An unknown id yields the overview module rather than an error, so byId() alone cannot
        // tell "unknown" from "overview"; contains() can.
        QCOMPARE(KorviDesktopModuleCatalog::byId(id).id, QStringLiteral("overview"));
    }

    void moduleCommandsMirrorTheModules()
    {
        const QList<KorviDesktopCommand> &commands = KorviDesktopCommandCatalog::moduleCommands();
        const QList<KorviDesktopModule> &modules = KorviDesktopModuleCatalog::modules();
        QCOMPARE(commands.size(), modules.size());
        for (qsizetype i = 0; i < modules.size(); ++i) {
            const KorviDesktopCommand &command = commands.at(i);
            const KorviDesktopModule &module = modules.at(i);
            QCOMPARE(command.id, QStringLiteral("module:") + module.id);
            QCOMPARE(command.kind, KorviDesktopCommandKind::module);
            QCOMPARE(command.moduleId, module.id);
            QCOMPARE(command.label, module.label);
            QCOMPARE(command.description, module.description);
            QCOMPARE(command.icon, module.icon);
            QCOMPARE(command.shortcut, module.shortcut);
            QCOMPARE(command.keywords, module.keywords);
            // The way back from the prefix: "module:sales" must give "sales".
            QCOMPARE(KorviDesktopCommandCatalog::moduleIdOf(command.id), module.id);
        }
    }

    void actionsInOrder()
    {
        const QList<KorviDesktopCommand> &actions = KorviDesktopCommandCatalog::actions();
        QCOMPARE(commandIds(actions), kAllActions);
        // Gathered in the loop and compared once at the end, so the shortcuts are checked by
        // position. The blanks fall on toggle-density, close-others and close-all.
        QStringList shortcuts;
        for (const KorviDesktopCommand &action : actions) {
            QCOMPARE(action.kind, KorviDesktopCommandKind::action);
            QVERIFY(action.moduleId.isEmpty());
            QVERIFY(!action.icon.isEmpty());
            QVERIFY(KorviDesktopCommandCatalog::moduleIdOf(action.id).isEmpty());
            shortcuts.append(action.shortcut);
        }
        QCOMPARE(shortcuts, QStringList({"Ctrl+Shift+S", "Ctrl+R", "Ctrl+B", "", "Ctrl+W", "", "",
                                         "Ctrl+Shift+T", "F1"}));
    }

    // Favourites come first, then recents not already named, both limited to modules that are
    // allowed and known. The five suggested actions follow in each row, even when no module is
    // left.
    void suggested_data()
    {
        QTest::addColumn<QStringList>("allowed");
        QTest::addColumn<QStringList>("favorites");
        QTest::addColumn<QStringList>("recents");
        QTest::addColumn<QStringList>("expected");

        const QStringList all = KorviDesktopModuleCatalog::ids();
        QTest::newRow("defaults, the sale module once")
            << all << list("sales inventory orders") << list("sales overview")
            << moduleCommandIds(list("sales inventory orders overview")) + kSuggestedActions;
        QTest::newRow("favourites the session may not open are dropped")
            << list("overview inventory") << list("sales inventory orders") << list("overview sales")
            << moduleCommandIds(list("inventory overview")) + kSuggestedActions;
        QTest::newRow("nothing allowed")
            << QStringList() << list("sales inventory orders") << list("overview") << kSuggestedActions;
        // "Sales" and "nope" name no module, and inventory counts once however often it is given.
        // "module:cart" is a command id where a bare module id is expected, so the recents add
        // only reports.
        QTest::newRow("unknown, miscased and repeated ids")
            << all << list("Sales nope inventory inventory") << list("inventory reports module:cart")
            << moduleCommandIds(list("inventory reports")) + kSuggestedActions;
        // Being allowed is not enough: ghost has no catalogue entry and yields no command, while
        // overview arrives through the recents.
        QTest::newRow("an allowed id outside the catalogue")
            << list("ghost overview") << list("ghost") << list("overview")
            << moduleCommandIds(list("overview")) + kSuggestedActions;
    }
    void suggested()
    {
        QFETCH(QStringList, allowed);
        QFETCH(QStringList, favorites);
        QFETCH(QStringList, recents);
        QFETCH(QStringList, expected);
        QCOMPARE(commandIds(KorviDesktopCommandCatalog::suggested(allowed, favorites, recents)), expected);
    }

    // The allowed list narrows the modules only; actions are found whatever it holds. Results keep
    // catalogue order, modules before actions.
    void search_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("allowed");
        QTest::addColumn<QStringList>("expected");

        const QStringList all = KorviDesktopModuleCatalog::ids();
        QTest::newRow("blanks give every allowed module and all actions")
            << QStringLiteral("  \t ") << kStaffModules << moduleCommandIds(kStaffModules) + kAllActions;
        QTest::newRow("nothing allowed still offers the actions")
            << QString() << QStringList() << kAllActions;
        QTest::newRow("offline, allowed")
            << QStringLiteral("offline") << all << list("module:offline action:sync-now");
        QTest::newRow("upper case finds the same")
            << QStringLiteral(" OFFLINE ") << all << list("module:offline action:sync-now");
        QTest::newRow("offline, not allowed")
            << QStringLiteral("offline") << list("overview sales") << list("action:sync-now");
        // Ids are part of the searched text, so a prefix works as a filter by kind of command.
        QTest::newRow("module prefix: allowed modules, no action")
            << QStringLiteral("module:") << kStaffModules << moduleCommandIds(kStaffModules);
        QTest::newRow("action prefix: the nine actions") << QStringLiteral("action:") << all << kAllActions;
        QTest::newRow("description text, case-folded")
            << QStringLiteral("Pdf") << all << list("module:reports");
        QTest::newRow("either spelling of a keyword")
            << QStringLiteral("ارجاع") << all << list("module:returns");
        QTest::newRow("the other spelling") << QStringLiteral("إرجاع") << all << list("module:returns");
        QTest::newRow("Arabic letters are not folded") << QStringLiteral("ادوية") << all << QStringList();
        QTest::newRow("hamza as written") << QStringLiteral("الأدوية") << all << list("module:catalog");
        // The hyphen matters: "action:reopen-closed" contains "close" but not "close-", so it
        // stays out.
        QTest::newRow("the id of a command")
            << QStringLiteral("close-") << all
            << list("action:close-active action:close-others action:close-all");
        QTest::newRow("shortcut texts are not searched") << QStringLiteral("ctrl") << all << QStringList();
        QTest::newRow("an underscore id")
            << QStringLiteral("api_readiness") << all << list("module:commercial_api_readiness");
    }
    void search()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, allowed);
        QFETCH(QStringList, expected);
        QCOMPARE(commandIds(KorviDesktopCommandCatalog::search(query, allowed)), expected);
    }

    // matches() on its own agrees with the catalogue's search over the
    // commands it keeps, for a spread of queries.
    void matchesAgreesWithSearch()
    {
        const QStringList all = KorviDesktopModuleCatalog::ids();
        // No query here can hold a blank, because list() splits on blanks; the blank query is
        // checked separately after the loop.
        for (const QString &query : list("sales SALE مخزون تبويب module:sales action:help escpos ب zzz")) {
            QStringList expected;
            // Modules before actions is the order search() must return. With all modules allowed,
            // permission plays no part and only the matching is compared.
            for (const auto &command :
                 KorviDesktopCommandCatalog::moduleCommands() + KorviDesktopCommandCatalog::actions()) {
                if (command.matches(query))
                    expected.append(command.id);
            }
            QCOMPARE(commandIds(KorviDesktopCommandCatalog::search(query, all)), expected);
        }
        QVERIFY(KorviDesktopCommandCatalog::actions().constLast().matches(QStringLiteral("   ")));
    }
};

// Runs the slots under a QCoreApplication, without a window system. The .moc include below is
// needed because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestDesktopCatalogs)
#include "tst_desktop_catalogs.moc"
