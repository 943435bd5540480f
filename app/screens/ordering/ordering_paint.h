#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

#include <exception>

class QPainter;

// Drawing shared by the ordering pages' card delegates (warehouses, offers,
// cart lines) and the sentence their failed loads show.
namespace korvi::ordering {

// The rounded white card with a hairline border.
void paintCard(QPainter &painter, const QRect &box, bool hovered = false);
// Text on at most `lines` lines (the last one elided), aligned to the start
// of the layout direction, vertically centred when on one line.
void paintText(QPainter &painter, const QRect &box, const QString &text, const QFont &font,
               const QColor &color, Qt::LayoutDirection direction, int lines = 1,
               Qt::Alignment alignment = Qt::AlignLeading);
// A material icon glyph centred in the box.
void paintIcon(QPainter &painter, const QRect &box, const QString &icon, const QColor &color);
// The stadium pill: text (and an optional icon) in the colour on a faint fill.
// Returns the width it took, so callers can place it from their start.
int pillWidth(const QString &text, const QString &icon = {});
void paintPill(QPainter &painter, const QRect &box, const QString &text, const QColor &color,
               const QString &icon = {});
// A button drawn by a delegate: filled (teal) or outlined, dimmed when disabled.
void paintButton(QPainter &painter, const QRect &box, const QString &text, const QString &icon, bool enabled,
                 bool filled, Qt::LayoutDirection direction);
// A square icon button (tinted glyph on a pale tile), dimmed when disabled.
void paintIconButton(QPainter &painter, const QRect &box, const QString &icon, const QColor &color,
                     bool enabled);

// What a failed load shows: the failure's own sentence (the API's message,
// the runtime refusing work during a pharmacy switch, ...), else `fallback`.
QString loadFailureText(const std::exception_ptr &failure, const QString &fallback);

} // namespace korvi::ordering
