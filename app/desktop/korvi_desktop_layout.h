#pragma once

// Layout metrics of the desktop's pages for a text scale, an available width
// and the workspace's density: how many metric tiles stand in a row, whether
// two panels fit side by side, and the paddings, gaps and tile height.
struct KorviDesktopLayout final
{
    // The width as given, in logical pixels.
    double width = 0;
    // The width in units of unscaled text: width / clamped text scale.
    double effectiveWidth = 0;
    int columns = 2;
    // Two panels side by side.
    bool wide = false;
    int padding = 18;
    int gap = 12;
    int metricHeight = 94;

    static constexpr double minTextScale = 1.0;
    static constexpr double maxTextScale = 1.5;

    // textScale: the size to which one logical unit of font size is scaled.
    // A width that is not a number gives two columns and a narrow layout.
    static KorviDesktopLayout resolve(double textScale, double width, bool compact = false);

    // The width of one metric tile when columns tiles share the width.
    double tileWidth() const;
};
