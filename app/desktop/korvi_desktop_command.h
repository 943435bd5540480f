#pragma once

#include <QString>

enum class KorviDesktopCommandKind {
    module,
    action,
};

// One entry of the command palette: a module to open or a desktop action.
struct KorviDesktopCommand final
{
    // "module:" + a module id, or "action:" + a hyphenated action name.
    QString id;
    QString label;
    QString description;
    // A Material icon name (KorviIcons).
    QString icon;
    KorviDesktopCommandKind kind = KorviDesktopCommandKind::action;
    // The module of a module command; empty for an action.
    QString moduleId;
    // Display text of the key binding, empty when there is none.
    QString shortcut;
    QString keywords;

    // Whether the command answers a typed query: the trimmed query, lower-
    // cased, is a substring of the lower-cased label, description, keywords,
    // id and module id. Arabic letters are compared as they are (no folding
    // of hamza or alef forms); the keywords carry the spelling variants.
    bool matches(const QString &query) const;

    // The lower-cased text that matches() searches. The catalogue keeps it
    // for each of its commands so a keystroke in the palette builds none.
    QString searchText() const;
};
