/*
 * Draws a faint full ring with a stronger arc of 100 degrees over it and turns the arc by a timer.
 * Each tick advances the angle and requests a repaint, and the show and hide events start and stop
 * the ticking. The widget and the pixmap share one static drawing routine.
 */
#include "korvi_spinner.h"

#include "korvi_theme.h"

#include <QPainter>
#include <QPen>

namespace korvi::design {

namespace {

constexpr int frameMs = 40;
constexpr int stepDegrees = 18;

} // namespace

KorviSpinner::KorviSpinner(int size, const QColor &color, QWidget *parent)
    : QWidget(parent)
    , m_size(size)
    , m_color(color.isValid() ? color : QColor::fromRgba(KorviTheme::primary))
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TranslucentBackground);
    m_timer.setInterval(frameMs);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Steps of 18 degrees every 40 ms make a full turn in 20 ticks, about 800 ms. The
        // remainder keeps the angle from 0 to 342.
        m_angle = (m_angle + stepDegrees) % 360;
        update();
    });
}

void KorviSpinner::paint(QPainter &painter, const QRectF &box, const QColor &color, int angle)
{
    const qreal side = qMin(box.width(), box.height());
    const qreal stroke = qMax<qreal>(1.5, side / 10);
    // Half the pen's width falls outside the outline, so the ring is one stroke smaller than the
    // box: a side of 18 gives a stroke of 1.8 and a ring of 16.2.
    QRectF ring(0, 0, side - stroke, side - stroke);
    ring.moveCenter(box.center());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor track = color;
    track.setAlphaF(0.18F);
    painter.setPen(QPen(track, stroke));
    painter.drawEllipse(ring);
    painter.setPen(QPen(color, stroke, Qt::SolidLine, Qt::RoundCap));
    // Qt measures arcs in 1/16 degree, counter-clockwise from three o'clock.
    painter.drawArc(ring, -angle * 16, 100 * 16);
    painter.restore();
}

QPixmap KorviSpinner::pixmap(int size, const QColor &color, int angle, qreal devicePixelRatio)
{
    QPixmap image(QSize(size, size) * devicePixelRatio);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paint(painter, QRectF(0, 0, size, size), color, angle);
    return image;
}

void KorviSpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, QRectF(rect()), m_color, m_angle);
}

void KorviSpinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_timer.start();
}

void KorviSpinner::hideEvent(QHideEvent *event)
{
    m_timer.stop();
    QWidget::hideEvent(event);
}

} // namespace korvi::design
