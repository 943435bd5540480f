/*
 * Draws a single line of text that may get less width than it needs, ending it with an ellipsis or
 * a fade. The text's advance is measured on first use and kept until the text or the font changes;
 * the size hint, the truncation test and the placement all rely on it. Setters that affect the
 * size also notify the layout, while the others only repaint. Painting chooses the shown text and
 * its position first, then draws directly or, for a fade, through an offscreen layer.
 */
#include "korvi_text_line.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QStyle>

#include <cmath>

namespace korvi::design {

namespace {

qreal fontPixelSize(const QFont &font, const QFontMetricsF &metrics)
{
    // A font set in points reports a pixel size of -1, so its point size is converted: 12 points
    // give 12 * 96 / 72 = 16 pixels. The metrics' height is the last resort.
    if (font.pixelSize() > 0)
        return font.pixelSize();
    // Point sizes are given for 96 dpi throughout the kit.
    return font.pointSizeF() > 0 ? font.pointSizeF() * 96.0 / 72.0 : metrics.height();
}

} // namespace

KorviTextLine::KorviTextLine(const QString &text, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(text);
}

void KorviTextLine::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    m_advance.reset();
    setAccessibleName(text);
    updateGeometry();
    update();
}

void KorviTextLine::setOverflow(Overflow overflow)
{
    m_overflow = overflow;
    update();
}

void KorviTextLine::setAlignment(Qt::Alignment alignment)
{
    // Vertical flags are dropped, since the baseline computed in paintEvent alone decides the
    // vertical position.
    m_alignment = alignment & Qt::AlignHorizontal_Mask;
    update();
}

void KorviTextLine::setLineHeight(qreal factor)
{
    // Zero stands for the font's own height, and negative factors fall back to it.
    m_lineHeight = factor > 0 ? factor : 0;
    updateGeometry();
    update();
}

bool KorviTextLine::isTruncated() const
{
    // The half pixel absorbs fractional advances: 100.4 in a width of 100 still counts as fitting.
    return textAdvance() > width() + 0.5;
}

qreal KorviTextLine::textAdvance() const
{
    if (!m_advance)
        m_advance = QFontMetricsF(font()).horizontalAdvance(m_text);
    return *m_advance;
}

int KorviTextLine::lineBoxHeight() const
{
    const QFontMetricsF metrics(font());
    if (m_lineHeight <= 0)
        return static_cast<int>(std::ceil(metrics.height()));
    // A factor of 1.5 on a 15 pixel font gives 22.5, rounded up to 23.
    return static_cast<int>(std::ceil(m_lineHeight * fontPixelSize(font(), metrics)));
}

QSize KorviTextLine::sizeHint() const
{
    // Rounding up and adding one leaves slack, so a line given its hinted width is not truncated:
    // an advance of 80.2 asks for 82.
    return {static_cast<int>(std::ceil(textAdvance())) + 1, lineBoxHeight()};
}

QSize KorviTextLine::minimumSizeHint() const
{
    // A minimum width of zero lets a layout squeeze the line below its text's width, which is when
    // the overflow mode takes effect.
    return {0, lineBoxHeight()};
}

void KorviTextLine::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange) {
        // The kept advance was measured with the old font and must go before the layout asks for a
        // new size hint.
        m_advance.reset();
        updateGeometry();
        update();
    }
    QWidget::changeEvent(event);
}

void KorviTextLine::paintEvent(QPaintEvent *)
{
    if (m_text.isEmpty() || width() <= 0)
        return;
    const QFontMetricsF metrics(font());
    const qreal box = lineBoxHeight();
    // With a line-height factor the font's ascent and descent shrink in
    // proportion, so the baseline keeps the same relative place in the box.
    const qreal baseline = metrics.ascent() * box / metrics.height();

    const bool truncated = isTruncated();
    QString shown = m_text;
    if (truncated && m_overflow == Overflow::Ellipsis)
        shown = metrics.elidedText(m_text, Qt::ElideRight, width());
    const qreal advance = shown == m_text ? textAdvance() : metrics.horizontalAdvance(shown);

    // A cut text always starts at the leading edge so its beginning stays visible.
    const Qt::Alignment align =
        QStyle::visualAlignment(layoutDirection(), truncated ? Qt::AlignLeading : m_alignment);
    // For a faded line in a right-to-left layout x becomes negative: an advance of 140 in a width
    // of 100 starts at -40, so the overhang leaves on the left.
    qreal x = 0;
    if (align & Qt::AlignRight)
        x = width() - advance;
    else if (align & Qt::AlignHCenter)
        x = (width() - advance) / 2;

    const QColor color = palette().color(QPalette::WindowText);
    if (!truncated || m_overflow == Overflow::Ellipsis) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(font());
        painter.setPen(color);
        painter.setLayoutDirection(layoutDirection());
        painter.drawText(QPointF(x, baseline), shown);
        return;
    }

    // Fade: draw the whole line into a layer, then let its end edge run out
    // to transparent over about two letters' width.
    const qreal ratio = devicePixelRatioF();
    // The mask has to erase text without touching what is already painted behind the widget, hence
    // a separate layer. It is sized in device pixels, and its ratio lets the drawing below stay in
    // logical coordinates.
    QImage layer(size() * ratio, QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    {
        QPainter painter(&layer);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(font());
        painter.setPen(color);
        painter.setLayoutDirection(layoutDirection());
        painter.drawText(QPointF(x, baseline), shown);
        // A third of the width caps the fade on narrow lines: with a width of 60 and an average
        // letter of 8, it is min(20, 24) = 20.
        const qreal fade = qMin<qreal>(width() / 3.0, 2 * metrics.averageCharWidth() + 8);
        const bool endIsLeft = layoutDirection() == Qt::RightToLeft;
        const qreal endEdge = endIsLeft ? 0 : width();
        const qreal fadeStart = endIsLeft ? fade : width() - fade;
        QLinearGradient mask(QPointF(fadeStart, 0), QPointF(endEdge, 0));
        mask.setColorAt(0, Qt::black);
        mask.setColorAt(1, Qt::transparent);
        // DestinationIn multiplies the layer by the mask's alpha, so the text stays whole where
        // the mask is opaque and vanishes where it is transparent. Only the strip being filled is
        // affected.
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.fillRect(endIsLeft ? QRectF(0, 0, fade, height()) : QRectF(fadeStart, 0, fade, height()),
                         mask);
    }
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), layer);
}

} // namespace korvi::design
