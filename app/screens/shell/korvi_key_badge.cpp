/*
 * Measures and paints a key label as a rounded chip, either as a widget or directly through a
 * caller's painter. sizeFor and paint use the same font, so a box sized by the first holds the
 * text that the second centres in it. The widget adds a fixed size policy and centres the chip in
 * its own area.
 */
#include "korvi_key_badge.h"

#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QFontMetrics>
#include <QPainter>

using korvi::design::KorviTypography;

namespace {

constexpr int horizontalPadding = 7;
constexpr int verticalPadding = 3;

QFont badgeFont()
{
    return KorviTypography::font(700, KorviKeyBadge::fontSize);
}

} // namespace

KorviKeyBadge::KorviKeyBadge(const QString &label, QWidget *parent)
    : QWidget(parent)
    , m_label(label)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(label);
}

QSize KorviKeyBadge::sizeFor(const QString &label)
{
    const QFontMetrics metrics(badgeFont());
    // Key labels are Latin: their width does not depend on the direction.
    return {metrics.horizontalAdvance(label) + 2 * horizontalPadding + 2,
            metrics.height() + 2 * verticalPadding};
}

void KorviKeyBadge::paint(QPainter &painter, const QRect &box, const QString &label)
{
    // The painter may belong to a caller that goes on drawing, so its pen, brush, font and
    // direction are put back at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor::fromRgba(borderColor), 1));
    painter.setBrush(QColor::fromRgba(fillColor));
    // The half-pixel inset centres the 1-pixel pen on whole pixels, which keeps the outline sharp
    // and inside the box.
    painter.drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.setPen(QColor::fromRgba(textColor));
    painter.setFont(badgeFont());
    // Keys read left to right on every page ("Ctrl + Shift + T").
    painter.setLayoutDirection(Qt::LeftToRight);
    painter.drawText(box, Qt::AlignCenter, label);
    painter.restore();
}

void KorviKeyBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QSize size = sizeFor(m_label);
    // If a layout gives more than the hint, the chip stays centred: 56 wide in a widget of 80
    // starts at x = 12.
    const QRect box((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(),
                    size.height());
    paint(painter, box, m_label);
}
