#pragma once

#include "app/desktop/korvi_desktop_module.h"

#include <QList>
#include <QStringList>

// The fixed list of the 22 desktop modules. Every list built from it keeps
// its order.
class KorviDesktopModuleCatalog final
{
public:
    KorviDesktopModuleCatalog() = delete;

    static constexpr int moduleCount = 22;
    // The module every workspace keeps open and falls back to.
    static const QString overviewId;

    static const QList<KorviDesktopModule> &modules();
    // The module ids in catalogue order.
    static const QStringList &ids();

    // Exact, case-sensitive: "Sales" is not a module id.
    static bool contains(QStringView id);
    // The module with that id; the overview module for any other text.
    static const KorviDesktopModule &byId(QStringView id);
};
