/*
 * Builds the palette's command lists on first use and answers suggestions and searches from them.
 * moduleCommands() converts the module catalogue, actions() holds the fixed actions, and a private
 * index pairs each of those commands with its lower-cased search text. search() filters the index,
 * while suggested() picks from the two lists by position, so their order matters to callers. Both
 * return copies, leaving the shared lists untouched.
 */
#include "korvi_desktop_command_catalog.h"

#include "app/desktop/korvi_desktop_module_catalog.h"
#include "app/ui/formats/left_to_right_run.h"

namespace {

// moduleId stays empty, so an action adds only a trailing blank to its search text. Searches see
// the description as arabicSentence() returns it, not the literal.
KorviDesktopCommand action(const char16_t *id, const char16_t *label, const char16_t *description,
                           const char16_t *icon, const char16_t *shortcut, const char16_t *keywords)
{
    KorviDesktopCommand command;
    command.id = QString::fromUtf16(id);
    command.label = QString::fromUtf16(label);
    command.description = korvi::ui::arabicSentence(QString::fromUtf16(description));
    command.icon = QString::fromUtf16(icon);
    command.kind = KorviDesktopCommandKind::action;
    command.shortcut = QString::fromUtf16(shortcut);
    command.keywords = QString::fromUtf16(keywords);
    return command;
}

// A command with the text it is searched by, lower-cased once.
struct IndexedCommand
{
    // Points into the static list of moduleCommands() or actions(). Those lists are const once
    // built, so the address stays valid; indexing a temporary copy would leave it dangling.
    const KorviDesktopCommand *command;
    QString searchText;
};

struct Index
{
    QList<IndexedCommand> modules;
    QList<IndexedCommand> actions;
};

const Index &index()
{
    // Built on the first search. The calls inside complete both command lists before the index, so
    // at exit the index is destroyed before the commands it points to.
    static const Index built = [] {
        Index result;
        // The loop variable has to stay a reference, because its address is stored.
        for (const KorviDesktopCommand &command : KorviDesktopCommandCatalog::moduleCommands())
            result.modules.append({&command, command.searchText()});
        for (const KorviDesktopCommand &command : KorviDesktopCommandCatalog::actions())
            result.actions.append({&command, command.searchText()});
        return result;
    }();
    return built;
}

} // namespace

// These constants and the ids written out in actions() are linked by their text alone, so a change
// to one has to be made in both places.
const QString KorviDesktopCommandCatalog::modulePrefix = QStringLiteral("module:");
const QString KorviDesktopCommandCatalog::syncNowId = QStringLiteral("action:sync-now");
const QString KorviDesktopCommandCatalog::refreshId = QStringLiteral("action:refresh");
const QString KorviDesktopCommandCatalog::toggleSidebarId = QStringLiteral("action:toggle-sidebar");
const QString KorviDesktopCommandCatalog::toggleDensityId = QStringLiteral("action:toggle-density");
const QString KorviDesktopCommandCatalog::closeActiveId = QStringLiteral("action:close-active");
const QString KorviDesktopCommandCatalog::closeOthersId = QStringLiteral("action:close-others");
const QString KorviDesktopCommandCatalog::closeAllId = QStringLiteral("action:close-all");
const QString KorviDesktopCommandCatalog::reopenClosedId = QStringLiteral("action:reopen-closed");
const QString KorviDesktopCommandCatalog::helpId = QStringLiteral("action:help");

const QList<KorviDesktopCommand> &KorviDesktopCommandCatalog::moduleCommands()
{
    static const QList<KorviDesktopCommand> list = [] {
        QList<KorviDesktopCommand> commands;
        // No module may be skipped or moved here: suggested() uses a module's position in the
        // catalogue as an index into this list.
        for (const KorviDesktopModule &module : KorviDesktopModuleCatalog::modules()) {
            KorviDesktopCommand command;
            // The literal has to equal modulePrefix, which moduleIdOf() strips again: a module id
            // "stock" becomes "module:stock" and comes back as "stock".
            command.id = QStringLiteral("module:") + module.id;
            command.label = module.label;
            command.description = module.description;
            command.icon = module.icon;
            command.kind = KorviDesktopCommandKind::module;
            command.moduleId = module.id;
            command.shortcut = module.shortcut;
            command.keywords = module.keywords;
            commands.append(command);
        }
        return commands;
    }();
    return list;
}

const QList<KorviDesktopCommand> &KorviDesktopCommandCatalog::actions()
{
    // suggested() takes its actions from the front, so moving an entry can change what the palette
    // opens with. Keywords such as اغلاق beside the label's إغلاق let a query typed without the
    // hamza match.
    static const QList<KorviDesktopCommand> list{
        action(u"action:sync-now", u"مزامنة الآن", u"رفع العمليات المحلية وتحديث بيانات الصيدلية", u"sync",
               u"Ctrl+Shift+S", u"اتصال اوفلاين offline pending مزامنة تحديث بيانات"),
        action(u"action:refresh", u"تحديث الوحدة الحالية", u"إعادة تحميل الصفحة النشطة فقط", u"refresh",
               u"Ctrl+R", u"reload refresh اعادة تحميل الصفحة"),
        action(u"action:toggle-sidebar", u"طي أو توسيع القائمة", u"تغيير عرض قائمة وحدات سطح المكتب",
               u"menu_open", u"Ctrl+B", u"sidebar menu قائمة جانبية طي توسيع"),
        action(u"action:toggle-density", u"تغيير كثافة العرض", u"التبديل بين العرض المريح والمدمج",
               u"density_medium", u"", u"compact density مدمج مريح حجم مسافات"),
        action(u"action:close-active", u"إغلاق التبويب الحالي", u"إغلاق الوحدة النشطة مع إبقاء مركز القيادة",
               u"close", u"Ctrl+W", u"tab تبويب اغلاق الصفحة الحالية"),
        action(u"action:close-others", u"إغلاق التبويبات الأخرى", u"الإبقاء على الوحدة الحالية ومركز القيادة",
               u"filter_none", u"", u"tabs تبويبات اغلاق الباقي"),
        action(u"action:close-all", u"إغلاق كل التبويبات", u"العودة إلى مركز القيادة فقط", u"clear_all", u"",
               u"tabs تبويبات اغلاق الكل الرئيسية"),
        action(u"action:reopen-closed", u"إعادة فتح آخر تبويب", u"استعادة آخر وحدة تم إغلاقها",
               u"restore_page", u"Ctrl+Shift+T", u"restore reopen tab استعادة اعادة فتح تبويب"),
        action(u"action:help", u"اختصارات لوحة المفاتيح", u"عرض دليل أوامر نسخة Windows", u"keyboard", u"F1",
               u"help keyboard مساعدة اختصارات مفاتيح"),
    };
    return list;
}

QList<KorviDesktopCommand> KorviDesktopCommandCatalog::suggested(const QStringList &allowedIds,
                                                                 const QStringList &favoriteIds,
                                                                 const QStringList &recentIds)
{
    QList<KorviDesktopCommand> result;
    // Module commands line up with the catalogue, so a module's position
    // stands for its command id in the taken set.
    QList<qsizetype> taken;
    // The first request for a module fixes its place. Favourites A, B and recents B, C, all
    // allowed, give A, B, C.
    const auto take = [&](const QString &moduleId) {
        const qsizetype position = KorviDesktopModuleCatalog::ids().indexOf(moduleId);
        // An unknown id has position -1 and must be turned away before at(), which requires a
        // valid index.
        if (position < 0 || !allowedIds.contains(moduleId) || taken.contains(position))
            return;
        taken.append(position);
        result.append(moduleCommands().at(position));
    };
    for (const QString &id : favoriteIds)
        take(id);
    for (const QString &id : recentIds)
        take(id);
    // Runs even when no module qualified, so the result is not empty. at() needs actions() to hold
    // at least suggestedActionCount entries.
    for (int i = 0; i < suggestedActionCount; ++i)
        result.append(actions().at(i));
    return result;
}

QList<KorviDesktopCommand> KorviDesktopCommandCatalog::search(const QString &query,
                                                              const QStringList &allowedIds)
{
    // The same normalisation as in KorviDesktopCommand::matches(), done once per search instead of
    // once per command. The two have to change together, or the palette and matches() would
    // disagree.
    const QString needle = query.trimmed().toLower();
    QList<KorviDesktopCommand> result;
    for (const IndexedCommand &entry : index().modules) {
        if (allowedIds.contains(entry.command->moduleId) &&
            (needle.isEmpty() || entry.searchText.contains(needle)))
            result.append(*entry.command);
    }
    for (const IndexedCommand &entry : index().actions) {
        if (needle.isEmpty() || entry.searchText.contains(needle))
            result.append(*entry.command);
    }
    return result;
}

QString KorviDesktopCommandCatalog::moduleIdOf(const QString &commandId)
{
    // The prefix test is case-sensitive. What follows the prefix is returned unchecked: "module:"
    // alone gives an empty string, and an id outside the catalogue passes through.
    if (!commandId.startsWith(modulePrefix))
        return {};
    return commandId.mid(modulePrefix.size());
}
