/*
 * Draws the cards, texts, pills and buttons of item delegates straight onto the painter they are
 * given. Apart from paintIcon, the painting functions save the painter first and restore it last,
 * so a delegate can mix them without its own pen, brush or font changing. The caller places the
 * box, and what lies inside it is mirrored here for right-to-left. paintText and paintButton take
 * the direction as a parameter, while paintPill reads it from the painter, where it must be set
 * beforehand.
 */
#include "ordering_paint.h"

#include "app/models/failure_text.h"
#include "app/ui/formats/left_to_right_run.h"
#include "app/ui/wrapped_lines.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

using korvi::design::KorviIcons;
using korvi::design::KorviTheme;
using korvi::design::KorviTypography;

namespace korvi::ordering {

namespace {

QColor tint(QRgb rgb)
{
    return QColor::fromRgba(rgb);
}

QFont pillFont()
{
    return KorviTypography::font(800, 10.5);
}

// AlignLeading has the same value as AlignLeft, which visualAlignment turns into AlignRight for
// right-to-left. Forcing the text direction keeps mixed Arabic and Latin text in the layout's
// order, whatever its first letter is.
int textFlags(Qt::LayoutDirection direction, Qt::Alignment alignment)
{
    return int(QStyle::visualAlignment(direction, alignment)) |
           (direction == Qt::RightToLeft ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight);
}

} // namespace

void paintCard(QPainter &painter, const QRect &box, bool hovered)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(hovered ? tint(KorviTheme::tertiary) : tint(KorviTheme::outline), 1));
    painter.setBrush(tint(KorviTheme::surface));
    // Half a pixel in on each side puts the 1-pixel pen on pixel centres: a box 100 wide is
    // outlined from 0.5 to 99.5, so the stroke stays inside it and is not smeared over two pixels.
    painter.drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    painter.restore();
}

void paintText(QPainter &painter, const QRect &box, const QString &text, const QFont &font,
               const QColor &color, Qt::LayoutDirection direction, int lines, Qt::Alignment alignment)
{
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    const QFontMetrics metrics(font);
    const QStringList shown = korvi::ui::wrappedLines(text, font, box.width(), qMax(1, lines), direction);
    if (shown.size() <= 1) {
        const QString line = shown.isEmpty() ? QString() : shown.first();
        // A single line is cut again to the box width; elidedRun is used only when that cut
        // changed the text.
        const QString elided = metrics.elidedText(line, Qt::ElideRight, box.width());
        painter.drawText(box, textFlags(direction, alignment | Qt::AlignVCenter) | Qt::TextSingleLine,
                         elided == line ? line : korvi::ui::elidedRun(elided));
    } else {
        // Several lines start at the top of the box and ignore its height: with a line height of
        // 16 and a top of 10 they lie at 10, 26 and 42. The caller must leave room for them.
        int top = box.top();
        for (const QString &line : shown) {
            painter.drawText(QRect(box.left(), top, box.width(), metrics.height()),
                             textFlags(direction, alignment | Qt::AlignVCenter) | Qt::TextSingleLine, line);
            top += metrics.height();
        }
    }
    painter.restore();
}

void paintIcon(QPainter &painter, const QRect &box, const QString &icon, const QColor &color)
{
    KorviIcons::paint(painter, QRectF(box), icon, color);
}

int pillWidth(const QString &text, const QString &icon)
{
    // Must agree with the insets in paintPill. A text 40 wide gives 60, leaving 40 between two
    // insets of 10; with an icon it gives 78, leaving 42 after insets of 26 and 10.
    return QFontMetrics(pillFont()).horizontalAdvance(text) + 20 + (icon.isEmpty() ? 0 : 18);
}

void paintPill(QPainter &painter, const QRect &box, const QString &text, const QColor &color,
               const QString &icon)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = color;
    fill.setAlpha(30);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(box), box.height() / 2.0, box.height() / 2.0);
    const Qt::LayoutDirection direction = painter.layoutDirection();
    QRect textBox = box.adjusted(10, 0, -10, 0);
    if (!icon.isEmpty()) {
        const QRect logical(box.left() + 8, box.center().y() - 7, 14, 14);
        paintIcon(painter, QStyle::visualRect(direction, box, logical), icon, color);
        textBox = QStyle::visualRect(direction, box, box.adjusted(26, 0, -10, 0));
    }
    painter.setFont(pillFont());
    painter.setPen(color);
    painter.drawText(textBox, Qt::AlignCenter | Qt::TextSingleLine, text);
    painter.restore();
}

void paintButton(QPainter &painter, const QRect &box, const QString &text, const QString &icon, bool enabled,
                 bool filled, Qt::LayoutDirection direction)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = enabled ? tint(KorviTheme::primary) : tint(KorviTheme::disabledFill);
    // Disabling a filled button dims only its fill; an outlined one dims both border and label.
    const QColor ink = filled ? tint(KorviTheme::onPrimary) : accent;
    if (filled) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(accent);
    } else {
        painter.setPen(QPen(accent, 1));
        painter.setBrush(Qt::NoBrush);
    }
    painter.drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    const QFont font = KorviTypography::font(800, 11.5);
    const QFontMetrics metrics(font);
    const int iconSize = icon.isEmpty() ? 0 : 18;
    const int contentWidth = metrics.horizontalAdvance(text) + (iconSize > 0 ? iconSize + 6 : 0);
    // Icon and text are centred as one block: a text 60 wide plus icon and gap makes 84, so in a
    // box 120 wide the icon starts at 18 and the text at 42. For right-to-left visualRect moves
    // them to 84 and 18. Content wider than the box starts at its edge and is not elided.
    const int left = box.left() + qMax(0, (box.width() - contentWidth) / 2);
    if (iconSize > 0) {
        const QRect logicalIcon(left, box.center().y() - iconSize / 2, iconSize, iconSize);
        paintIcon(painter, QStyle::visualRect(direction, box, logicalIcon), icon, ink);
    }
    const QRect logicalText(left + (iconSize > 0 ? iconSize + 6 : 0), box.top(),
                            contentWidth - (iconSize > 0 ? iconSize + 6 : 0), box.height());
    painter.setFont(font);
    painter.setPen(ink);
    painter.drawText(QStyle::visualRect(direction, box, logicalText),
                     Qt::AlignCenter | Qt::TextSingleLine |
                         (direction == Qt::RightToLeft ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight),
                     text);
    painter.restore();
}

void paintIconButton(QPainter &painter, const QRect &box, const QString &icon, const QColor &color,
                     bool enabled)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = enabled ? color : tint(KorviTheme::disabledFill);
    QColor fill = ink;
    fill.setAlpha(24);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(box), 10, 10);
    // Leaves 6 pixels around the glyph: a 36-pixel tile gets a 24-pixel glyph. Both sides of the
    // box must exceed 12 for a glyph to remain.
    const int glyph = qMin(box.width(), box.height()) - 12;
    paintIcon(painter, QRect(box.center().x() - glyph / 2, box.center().y() - glyph / 2, glyph, glyph), icon,
              ink);
    painter.restore();
}

QString loadFailureText(const std::exception_ptr &failure, const QString &fallback)
{
    return userMessageOf(failure).value_or(fallback);
}

} // namespace korvi::ordering
