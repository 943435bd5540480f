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

} // namespace korvi::ui
