#pragma once

#include "packages/korvi_mobile_design_system/korvi_text_style.h"

namespace korvi::design {

// Text styles in the package's Cairo family.
class KorviTypography final
{
public:
    KorviTypography() = delete;

    // Font size used when none is given, in logical pixels.
    static constexpr qreal defaultFontSize = 14;

    // A style of the given weight on the 100..900 scale (values outside are
    // clamped, values between steps rounded to the nearest step), with the
    // colour when valid and the size in logical pixels when above zero.
    static KorviTextStyle style(int weight, const QColor &color = QColor(), qreal fontSize = 0);

    // A Cairo font of the given weight (100..900) and size in logical pixels.
    static QFont font(int weight, qreal fontSize);

    // Logical pixels to the point size Qt expects: sizes are given in pixels
    // of a 96-dpi desktop, where 1 pt is 4/3 px.
    static qreal pointSizeFor(qreal pixels);
};

} // namespace korvi::design
