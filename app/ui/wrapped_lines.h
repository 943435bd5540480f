#pragma once

#include <QFont>
#include <QStringList>
#include <QTextOption>

namespace korvi::ui {

// At most maxLines lines of text broken to fit width in font; when the text
// goes on past them, the last line takes the rest of it and ends in "…".
// Lines come without their leading and trailing spaces.
QStringList wrappedLines(const QString &text, const QFont &font, int width, int maxLines,
                         Qt::LayoutDirection direction,
                         QTextOption::WrapMode mode = QTextOption::WrapAtWordBoundaryOrAnywhere);

// A name from the server broken like wrappedLines, in the direction paper
// gives it: cleaned and each line isolated as nameRun does, so a cut Latin
// name ends in its "…" on its right and an Arabic one on its left.
QStringList wrappedName(const QString &name, const QFont &font, int width, int maxLines);

// The same on one line.
QString fittedName(const QString &name, const QFont &font, int width);

} // namespace korvi::ui
