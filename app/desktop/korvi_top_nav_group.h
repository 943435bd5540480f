#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One menu of the header's grouped navigation. The header groups modules
// its own way, not by the catalogue's module groups; "overview" has the
// home button and "account" the account menu, so neither stands in a group.
struct KorviTopNavGroup final
{
    QString label;
    // A Material icon name (KorviIcons).
    QString icon;
    // In menu order.
    QStringList moduleIds;

    // The six groups; the first stands at the start (rightmost).
    static const QList<KorviTopNavGroup> &groups();
};
