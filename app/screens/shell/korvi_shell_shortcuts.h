#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>

// One key binding of the desktop shell. Every binding the shell has stands
// in the one table of all(): the shell installs it, the help lists it and
// the tests read it. Pages never bind these keys themselves (two shortcuts
// on one key cancel each other and neither fires).
struct KorviShellShortcut final
{
    enum class Effect {
        // Runs commandId like a command of the palette; "module:" commands
        // go through the shell's access check.
        Command,
        CommandPalette,
    };

    QKeySequence keys;
    Effect effect = Effect::Command;
    QString commandId;
    // How the help shows the keys ("Ctrl + Shift + T") and what they do.
    QString keyLabel;
    QString description;

    // The 26 bindings, in the order the help lists them.
    static const QList<KorviShellShortcut> &all();
};
