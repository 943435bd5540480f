/*
 * Paints a ring of proportional arcs and centres two texts in its hole. paintEvent() has
 * paintRing() draw the ring, measures both texts with measureLines(), then places them as one
 * block with drawLines(). Measuring and drawing have to use the same font, width, wrap mode and
 * line limit, or the block would sit off centre. paintRing() is static and depends only on its
 * arguments, so it can draw without a widget.
 */
#include "korvi_desktop_donut.h"

#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <QtMath>

#include <algorithm>
#include <cmath>

using korvi::design::KorviTheme;
using korvi::design::KorviTypography;

namespace {

// Draws `text` centred in up to `maxLines` lines inside `box`, starting at
// `top`; returns the height used.
double drawLines(QPainter &painter, const QString &text, const QFont &font, const QRectF &box, double top,
                 int maxLines)
{
    QTextLayout layout(text, font);
    QTextOption option(Qt::AlignHCenter);
    option.setTextDirection(Qt::RightToLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0;
    int lines = 0;
    // A line's extent is settled only by setLineWidth(), so height() is read after it. Text beyond
    // maxLines is left out, with no ellipsis.
    while (lines < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(box.width());
        line.setPosition(QPointF(0, y));
        y += line.height();
        ++lines;
    }
    layout.endLayout();
    layout.draw(&painter, QPointF(box.left(), top));
    return y;
}

// Repeats the line breaking of drawLines() without painting. Alignment is left out because it
// moves text sideways and adds no height.
double measureLines(const QString &text, const QFont &font, double width, int maxLines)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0;
    for (int lines = 0; lines < maxLines; ++lines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        y += line.height();
    }
    layout.endLayout();
    return y;
}

} // namespace

KorviDesktopDonut::KorviDesktopDonut(const QList<KorviDonutSegment> &segments, const QString &centerText,
                                     const QString &caption, int side, QWidget *parent)
    : QWidget(parent)
    , m_segments(segments)
    , m_centerText(centerText)
    , m_caption(caption)
{
    setObjectName(QStringLiteral("desktop-donut"));
    setFixedSize(side, side);
    setAccessibleName(caption + QLatin1Char(' ') + centerText);
}

void KorviDesktopDonut::paintRing(QPainter &painter, const QRectF &square,
                                  const QList<KorviDonutSegment> &segments)
{
    // The pen straddles the circle by half its width, and the 10 leaves room for that. A side of
    // 152 gives radius 66, and the stroke reaches 72.5 of the 76 available.
    const double radius = std::min(square.width(), square.height()) / 2 - 10;
    // Written as a negation so that a NaN radius returns as well.
    if (!(radius > 0))
        return;
    const QRectF ring(square.center().x() - radius, square.center().y() - radius, 2 * radius, 2 * radius);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor::fromRgba(ringColor), strokeWidth));
    painter.drawEllipse(ring);

    // The drawing loop below applies the same filter; if the two differed, the shares would no
    // longer add up to a full circle.
    double sum = 0;
    for (const KorviDonutSegment &segment : segments) {
        if (std::isfinite(segment.value) && segment.value > 0)
            sum += segment.value;
    }
    // Finite values can still add up to infinity; then the background ring stands alone.
    if (sum > 0 && std::isfinite(sum)) {
        // Qt counts angles counter-clockwise from three o'clock in 1/16 degree.
        double start = 90.0;
        for (const KorviDonutSegment &segment : segments) {
            if (!(std::isfinite(segment.value) && segment.value > 0))
                continue;
            // Values 3 and 1 sweep 270 and 90 degrees: the first starts at 90, the second at -180,
            // and it ends at -270, the top again.
            const double sweep = segment.value / sum * 2 * M_PI;
            // The gap is about 3.15 degrees. A share below roughly 0.9 % of the sum has nothing
            // left to draw.
            const double drawn = std::max(0.0, sweep - gapRadians);
            painter.setPen(QPen(segment.color, strokeWidth, Qt::SolidLine, Qt::RoundCap));
            // A negative span runs clockwise.
            if (drawn > 0)
                painter.drawArc(ring, int(std::lround(start * 16)),
                                -int(std::lround(qRadiansToDegrees(drawn) * 16)));
            // Advances by the full sweep, not the shortened one, so gaps do not add up and a
            // segment too small to draw still keeps its place.
            start -= qRadiansToDegrees(sweep);
        }
    }
    painter.restore();
}

void KorviDesktopDonut::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF square(0, 0, width(), height());
    paintRing(painter, square, m_segments);

    // At the default side this is 76 - 10 - 13 = 53, so the texts wrap at a width of 106.
    const double radius = std::min(square.width(), square.height()) / 2 - 10 - strokeWidth;
    const QRectF inner(square.center().x() - radius, square.center().y() - radius, 2 * radius, 2 * radius);
    const QFont valueFont = KorviTypography::font(800, 15);
    const QFont captionFont = KorviTypography::font(500, 11);
    const double valueHeight = measureLines(m_centerText, valueFont, inner.width(), 2);
    const double captionHeight = measureLines(m_caption, captionFont, inner.width(), 2);
    // Heights of 20 and 15 make a block of 35 that starts 17.5 above the centre; the caption then
    // begins where the drawn value ends.
    double top = inner.center().y() - (valueHeight + captionHeight) / 2;
    painter.setPen(QColor::fromRgba(KorviTheme::onSurface));
    top += drawLines(painter, m_centerText, valueFont, inner, top, 2);
    painter.setPen(QColor::fromRgba(KorviTheme::onSurfaceVariant));
    drawLines(painter, m_caption, captionFont, inner, top, 2);
}
