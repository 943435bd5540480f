#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace korvi::ui {

// Icons of the icon font drawn once per process (per name, size, colour and
// screen ratio) and kept: a glyph laid out and rasterised at every paint
// costs a row or a toolbar button more than the rest of its paint, and the
// point of sale paints them while the cashier waits for a scanned line.
// For the interface thread only.
//
// The glyph at `size` logical pixels, as KorviIcons::pixmap draws it.
QPixmap drawnIconPixmap(const QString &name, int size, const QColor &color);
// The same glyph as an icon, as KorviIcons::icon makes it.
QIcon drawnIcon(const QString &name, int size, const QColor &color);

} // namespace korvi::ui
