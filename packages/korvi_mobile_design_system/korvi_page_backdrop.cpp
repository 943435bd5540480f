#include "korvi_page_backdrop.h"

#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

namespace korvi::design {

namespace {

// A glow: a flat circle of a faint colour, placed by its distance from the
// top and from the end or start edge. Negative distances lie outside the
// widget, so only part of the circle shows.
struct Glow
{
    qreal diameter;
    QRgb color;
    qreal top;
    qreal side;
    bool atEnd;
};

constexpr Glow kGlows[] = {
    {225, 0x1200B8A9, -90, -75, true},
    {210, 0x102563EB, 150, -100, false},
};

} // namespace

KorviPageBackdrop::KorviPageBackdrop(QWidget *child, QWidget *parent)
    : QWidget(parent)
{
    // The gradient covers every pixel: the window's background below it need
    // not be filled first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setChild(child);
}

void KorviPageBackdrop::setChild(QWidget *child)
{
    if (child == m_child)
        return;
    delete m_child;
    m_child = child;
    if (child != nullptr)
        layout()->addWidget(child);
}

void KorviPageBackdrop::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(QPointF(0, 0), QPointF(0, height()));
    gradient.setColorAt(0, QColor::fromRgba(0xFFEFFAF9));
    gradient.setColorAt(0.28, QColor::fromRgba(KorviTheme::background));
    gradient.setColorAt(1, QColor::fromRgba(KorviTheme::background));
    painter.fillRect(rect(), gradient);

    // The end edge is the left one in a right-to-left layout.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    painter.setPen(Qt::NoPen);
    for (const Glow &glow : kGlows) {
        const bool onLeft = glow.atEnd == rtl;
        const qreal x = onLeft ? glow.side : width() - glow.side - glow.diameter;
        painter.setBrush(QColor::fromRgba(glow.color));
        painter.drawEllipse(QRectF(x, glow.top, glow.diameter, glow.diameter));
    }
}

} // namespace korvi::design
