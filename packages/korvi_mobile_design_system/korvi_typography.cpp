/*
 * Builds fonts and text styles of the package's text family from a numeric weight and a size in
 * logical pixels.
 */
#include "korvi_typography.h"

#include "packages/korvi_mobile_design_system/korvi_fonts.h"

#include <algorithm>
#include <cmath>

namespace korvi::design {

namespace {

// QFont::Weight uses the same 100..900 scale (Thin = 100 ... Black = 900).
QFont::Weight fontWeight(int weight)
{
    // 650 gives 6.5, which rounds away from zero to 700; 0 is clamped to 100 first.
    const int step = static_cast<int>(std::lround(std::clamp(weight, 100, 900) / 100.0)) * 100;
    return static_cast<QFont::Weight>(step);
}

} // namespace

KorviTextStyle KorviTypography::style(int weight, const QColor &color, qreal fontSize)
{
    return KorviTextStyle{font(weight, fontSize > 0 ? fontSize : defaultFontSize), color, 0};
}

QFont KorviTypography::font(int weight, qreal fontSize)
{
    QFont font(KorviFonts::textFamily());
    font.setWeight(fontWeight(weight));
    // A size of zero or less means the default: 14 pixels become 14 x 72 / 96 = 10.5 points.
    font.setPointSizeF(pointSizeFor(fontSize > 0 ? fontSize : defaultFontSize));
    return font;
}

qreal KorviTypography::pointSizeFor(qreal pixels)
{
    return pixels * 72.0 / 96.0;
}

} // namespace korvi::design
