#pragma once

// What the inventory page's files share: the table's column widths and the
// quick filter chips.

#include "app/desktop/view_models/desktop_inventory.h"

// The table's columns in model order; the name's is its least.
// Together they fit the table beside the detail panel in a 1440-pixel
// window, the status chip's longest text ("بانتظار التجهيز") included.
inline constexpr int columnWidths[] = {40, 180, 120, 72, 64, 88, 90, 92, 56, 136, 44};

struct QuickFilter
{
    const char16_t *label;
    DesktopInventoryFilter filter;
};

inline const QuickFilter quickFilterChips[] = {
    {u"الكل", DesktopInventoryFilter::all},
    {u"نواقص", DesktopInventoryFilter::lowStock},
    {u"نافد", DesktopInventoryFilter::outOfStock},
    {u"منتهي", DesktopInventoryFilter::expired},
    {u"ينتهي قريباً", DesktopInventoryFilter::expiring90},
};
