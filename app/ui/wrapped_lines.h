#pragma once

#include <QFont>
#include <QStringList>
#include <QTextOption>

class QLabel;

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

// Shows a name from the server in a label as wrappedName breaks it, fitted
// again to the label's width whenever that changes; the whole name, cleaned
// and isolated, is its tool tip. The label takes the width its layout gives
// it and never widens it for a long name. Called again, it shows the new
// name.
void showName(QLabel *label, const QString &name, int maxLines = 1);
// The name showName was last given for the label; empty for another label.
QString shownNameOf(const QLabel *label);

} // namespace korvi::ui
