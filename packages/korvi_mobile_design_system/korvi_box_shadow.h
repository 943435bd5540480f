#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>

class QPainter;

namespace korvi::design {

// A soft drop shadow behind a rounded box, blurred like a CSS box shadow:
// the blur radius is the shadow's spread, about twice its Gaussian sigma.
class KorviBoxShadow final
{
public:
    KorviBoxShadow() = delete;

    // Paints the shadow of a box (radius for its corners) offset by offset.
    // The shadow reaches about blurRadius beyond the offset box.
    static void paint(QPainter &painter, const QRectF &box, qreal radius, const QColor &color,
                      const QPointF &offset, qreal blurRadius);
};

} // namespace korvi::design
