/*
 * Divides the width by the clamped text scale and compares the result with fixed breakpoints,
 * while compact density alters only padding, gap and tile height.
 */
#include "korvi_desktop_layout.h"

#include <algorithm>
#include <cmath>

KorviDesktopLayout KorviDesktopLayout::resolve(double textScale, double width, bool compact)
{
    // std::clamp would pass a NaN scale through; such a scale means "unscaled".
    const double scale =
        std::isnan(textScale) ? minTextScale : std::clamp(textScale, minTextScale, maxTextScale);
    // At scale 1.5 a width of 1200 counts as 800: three columns and not wide.
    const double effective = width / scale;
    const bool known = !std::isnan(effective);

    KorviDesktopLayout layout;
    layout.width = width;
    layout.effectiveWidth = effective;
    if (known && effective >= 1540)
        layout.columns = 6;
    else if (known && effective >= 1110)
        layout.columns = 4;
    else if (known && effective >= 760)
        layout.columns = 3;
    else
        layout.columns = 2;
    layout.wide = known && effective >= 930;
    if (compact)
        layout.padding = 12;
    else
        layout.padding = (!known || effective >= 760) ? 18 : 14;
    layout.gap = compact ? 9 : 12;
    if (compact)
        layout.metricHeight = 84;
    else
        layout.metricHeight = scale > 1.25 ? 104 : 94;
    return layout;
}

double KorviDesktopLayout::tileWidth() const
{
    // For width 1200 at scale 1 and normal density: (1200 - 36 - 36) / 4 = 282.
    return (width - 2.0 * padding - (columns - 1) * gap) / columns;
}
