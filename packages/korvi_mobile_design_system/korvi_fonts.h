#pragma once

#include <QString>

namespace korvi::design {

// The fonts compiled into the design package: Cairo (weights 400 to 900) for
// every text of the application and the Material icon font for its icons.
class KorviFonts final
{
public:
    KorviFonts() = delete;

    // Registers the bundled fonts with the application's font database. Runs
    // once per process; later calls return the first result. Needs a
    // QGuiApplication. Returns false when a font file failed to load.
    static bool registerFonts();

    // "Cairo": the family every text style uses.
    static QString textFamily();
    // "Material Icons": the family of the icon glyphs.
    static QString iconFamily();
};

} // namespace korvi::design
