#pragma once

#include <QString>

// The catalogue's module groups, in their order.
enum class KorviDesktopModuleGroup {
    overview,
    operations,
    supply,
    finance,
    administration,
    system,
};

// One desktop module: the id that names it everywhere (access rules, tabs,
// the stored workspace, every request to open it) and what people see of it.
struct KorviDesktopModule final
{
    QString id;
    QString label;
    QString description;
    // A Material icon name (KorviIcons).
    QString icon;
    KorviDesktopModuleGroup group = KorviDesktopModuleGroup::overview;
    // Display text of the key binding, empty when the module has none. The
    // binding itself belongs to the shell.
    QString shortcut;
    // Space-separated Arabic and English search words.
    QString keywords;
};
