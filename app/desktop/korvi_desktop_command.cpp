/*
 * Matching is a plain substring test over five fields joined by blanks; a blank query matches
 * every command.
 */
#include "korvi_desktop_command.h"

QString KorviDesktopCommand::searchText() const
{
    const QChar blank(u' ');
    return QString(label % blank % description % blank % keywords % blank % id % blank % moduleId).toLower();
}

bool KorviDesktopCommand::matches(const QString &query) const
{
    const QString needle = query.trimmed().toLower();
    return needle.isEmpty() || searchText().contains(needle);
}
