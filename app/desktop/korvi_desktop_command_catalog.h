#pragma once

#include "app/desktop/korvi_desktop_command.h"

#include <QList>
#include <QStringList>

// The command palette's vocabulary: one command per catalogue module and
// nine desktop actions, with the palette's suggestion and search rules.
// What an action does is the shell's business.
class KorviDesktopCommandCatalog final
{
public:
    KorviDesktopCommandCatalog() = delete;

    static constexpr int actionCount = 9;
    // How many of the actions, from the first, the suggestions end with.
    static constexpr int suggestedActionCount = 5;

    static const QString modulePrefix;
    static const QString syncNowId;
    static const QString refreshId;
    static const QString toggleSidebarId;
    static const QString toggleDensityId;
    static const QString closeActiveId;
    static const QString closeOthersId;
    static const QString closeAllId;
    static const QString reopenClosedId;
    static const QString helpId;

    // One command per catalogue module, in catalogue order.
    static const QList<KorviDesktopCommand> &moduleCommands();
    // The nine actions, in their order.
    static const QList<KorviDesktopCommand> &actions();

    // The palette before anything is typed: the favourites, then the recent
    // modules (each only when it is a catalogue id the session may open, and
    // once), then the first five actions.
    static QList<KorviDesktopCommand> suggested(const QStringList &allowedIds, const QStringList &favoriteIds,
                                                const QStringList &recentIds);
    // The palette for a typed query: the allowed modules' commands in
    // catalogue order, then every action whatever the permissions, filtered
    // by KorviDesktopCommand::matches. No scoring, no re-ordering.
    static QList<KorviDesktopCommand> search(const QString &query, const QStringList &allowedIds);

    // The module id of a "module:" command id; empty for any other text.
    static QString moduleIdOf(const QString &commandId);
};
