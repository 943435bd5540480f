/*
 * Plots a series as a filled line with dots and labels, or shows a message in its place. The
 * constructor cleans the values and settles which of the two paintEvent() will show. paintChart()
 * works from back to front: grid, area, line, dots, labels. Both it and labelBoxes() take their
 * positions from pointsFor(), which keeps the labels aligned with their points. These drawing
 * helpers are static and use only the size passed in, so they can draw without a widget.
 */
#include "korvi_desktop_line_chart.h"

#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

// The bottom margin holds the labels: their boxes start 22 above the lower edge, which is 8 below
// the base line.
constexpr double kLeft = 12;
constexpr double kTop = 14;
constexpr double kBottom = 30;

bool drawable(const QSizeF &size)
{
    return std::isfinite(size.width()) && std::isfinite(size.height()) && size.width() > 0 &&
           size.height() > 0;
}

double plotWidth(const QSizeF &size)
{
    // Below a width of 25 the margins would leave less than 1, or even a negative width; the floor
    // keeps the plot from turning inside out. plotHeight() does the same below a height of 45.
    return std::max(size.width() - 2 * kLeft, 1.0);
}

double plotHeight(const QSizeF &size)
{
    return std::max(size.height() - kTop - kBottom, 1.0);
}

} // namespace

// m_empty reads the cleaned m_values, so m_values has to stay declared before it: members are
// initialised in declaration order. A series without values counts as empty too, since all_of() is
// true for an empty range.
KorviDesktopLineChart::KorviDesktopLineChart(const QList<double> &values, const QStringList &labels,
                                             double height, const QString &emptyMessage, QWidget *parent)
    : QWidget(parent)
    , m_values(clean(values))
    , m_labels(labels)
    , m_height(std::isfinite(height) && height > 0 ? height : 0)
    , m_emptyMessage(emptyMessage)
    , m_empty(std::all_of(m_values.cbegin(), m_values.cend(), [](double v) { return v == 0; }))
{
    setObjectName(QStringLiteral("desktop-line-chart"));
    setFixedHeight(int(std::ceil(m_height)));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (!m_empty)
        setAccessibleName(QStringLiteral("مخطط مبيعات زمني"));
    else
        setAccessibleName(m_emptyMessage);
}

QList<double> KorviDesktopLineChart::clean(const QList<double> &values)
{
    QList<double> cleaned;
    cleaned.reserve(values.size());
    // A rejected value becomes 0 instead of being dropped, so that index i still belongs to
    // labels[i].
    for (double value : values)
        cleaned.append(std::isfinite(value) && value > 0 ? value : 0.0);
    return cleaned;
}

QFont KorviDesktopLineChart::labelFont()
{
    // A fixed pixel size: the labels keep their width budget at any text scale.
    QFont font = korvi::design::KorviTypography::font(500, 11);
    font.setPixelSize(11);
    return font;
}

QList<QPointF> KorviDesktopLineChart::pointsFor(const QSizeF &size, const QList<double> &values)
{
    QList<QPointF> points;
    if (!drawable(size) || values.isEmpty())
        return points;
    const double pw = plotWidth(size);
    const double ph = plotHeight(size);
    double top = 0;
    for (double value : values)
        top = std::max(top, value);
    // With all values at 0 this avoids dividing by zero and puts the points on the base line.
    if (!(top > 0))
        top = 1;
    const qsizetype n = values.size();
    for (qsizetype i = 0; i < n; ++i) {
        // A single value stands in the middle, which also avoids dividing by n - 1 = 0. Four
        // values on a width of 324 stand at 12, 112, 212 and 312.
        const double x = n == 1 ? kLeft + pw / 2 : kLeft + double(i) * pw / double(n - 1);
        // y grows downwards, so the largest value lands on kTop and 0 on the base line. With ph
        // 100 and top 50, a value of 20 stands at 14 + 0.6 * 100 = 74.
        points.append({x, kTop + (1 - values[i] / top) * ph});
    }
    return points;
}

QList<QRectF> KorviDesktopLineChart::labelBoxes(const QSizeF &size, const QList<double> &values,
                                                const QStringList &labels, const QFont &labelFont)
{
    QList<QRectF> boxes;
    const QList<QPointF> points = pointsFor(size, values);
    const QFontMetricsF metrics(labelFont);
    // The shorter list decides: surplus labels get no box and surplus points no label.
    for (qsizetype i = 0; i < points.size() && i < labels.size(); ++i) {
        const double width = std::min(metrics.horizontalAdvance(labels[i]), double(labelMaxWidth));
        // Centres the label under its point, then pushes it back onto the canvas: 40 wide at x 12
        // it would start at -8 and moves to 0. The inner max() keeps the upper bound from falling
        // below 0, which std::clamp does not allow.
        const double left = std::clamp(points[i].x() - width / 2, 0.0, std::max(0.0, size.width() - width));
        boxes.append(QRectF(left, size.height() - 22, width, metrics.height()));
    }
    return boxes;
}

void KorviDesktopLineChart::paintChart(QPainter &painter, const QSizeF &size, const QList<double> &values,
                                       const QStringList &labels, const QColor &line, const QFont &labelFont)
{
    // The same test as in pointsFor(), so the point list below is not empty and first() and last()
    // are valid.
    if (!drawable(size) || values.isEmpty())
        return;
    const double w = size.width();
    const double ph = plotHeight(size);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);

    painter.setPen(QPen(QColor::fromRgba(gridColor), 1));
    for (int i = 0; i < 4; ++i) {
        const double y = kTop + i * ph / 3;
        painter.drawLine(QPointF(kLeft, y), QPointF(w - kLeft, y));
    }

    const QList<QPointF> points = pointsFor(size, values);
    QPainterPath area;
    // The outline starts and ends on the base line, so the fill reaches down to it under the whole
    // series.
    area.moveTo(points.first().x(), kTop + ph);
    for (const QPointF &point : points)
        area.lineTo(point);
    area.lineTo(points.last().x(), kTop + ph);
    area.closeSubpath();
    QLinearGradient fill(0, kTop, 0, kTop + ph);
    QColor high = line;
    high.setAlpha(58);
    QColor low = line;
    low.setAlpha(4);
    fill.setColorAt(0, high);
    fill.setColorAt(1, low);
    painter.fillPath(area, fill);

    // A path of its own, because stroking the area would also outline its sides and base. A single
    // value adds no line here and shows as a dot.
    QPainterPath stroke;
    stroke.moveTo(points.first());
    for (qsizetype i = 1; i < points.size(); ++i)
        stroke.lineTo(points[i]);
    painter.setPen(QPen(line, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(stroke);

    painter.setPen(Qt::NoPen);
    painter.setBrush(line);
    for (const QPointF &point : points)
        painter.drawEllipse(point, 3.5, 3.5);

    painter.setFont(labelFont);
    painter.setPen(QColor::fromRgba(labelColor));
    painter.setLayoutDirection(Qt::RightToLeft);
    const QList<QRectF> boxes = labelBoxes(size, values, labels, labelFont);
    // labelBoxes() returns no more boxes than there are labels, so labels[i] is in range.
    for (qsizetype i = 0; i < boxes.size(); ++i) {
        // What does not fit the 48-wide box is not drawn.
        painter.save();
        painter.setClipRect(boxes[i]);
        painter.drawText(boxes[i], Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, labels[i]);
        painter.restore();
    }
    painter.restore();
}

QSize KorviDesktopLineChart::sizeHint() const
{
    return {320, int(std::ceil(m_height))};
}

void KorviDesktopLineChart::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Returns before paintChart(), which would draw a series of zeros as a flat line on the base.
    if (m_empty) {
        painter.setPen(QColor::fromRgba(labelColor));
        painter.setFont(korvi::design::KorviTypography::font(500, 13));
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, m_emptyMessage);
        return;
    }
    paintChart(painter, QSizeF(size()), m_values, m_labels,
               QColor::fromRgba(korvi::design::KorviTheme::primary), labelFont());
}
