#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QString>

class QPainter;
class QRectF;

namespace korvi::design {

// Material icons drawn from the bundled icon font. Icons are named as in the
// Material icon set ("local_pharmacy", "inventory_2", "refresh"); the names
// resolve to code points through the table shipped with the font, so drawing
// does not depend on the text engine applying the font's ligatures.
class KorviIcons final
{
public:
    KorviIcons() = delete;

    // The code point of a named icon, or 0 when the name is unknown.
    static char32_t codePoint(QStringView name);

    // The text that draws the icon in font(); empty when the name is unknown.
    static QString glyph(QStringView name);
    static QString glyph(char32_t codePoint);

    // The icon font at a size in logical pixels.
    static QFont font(qreal pixelSize);

    // Draws the named icon centred in box, as large as the box's smaller side.
    // Draws nothing for an unknown name.
    static void paint(QPainter &painter, const QRectF &box, QStringView name, const QColor &color);

    // The icon as a square pixmap of size logical pixels at the given device
    // pixel ratio; a transparent pixmap for an unknown name.
    static QPixmap pixmap(QStringView name, int size, const QColor &color, qreal devicePixelRatio = 1.0);

    // The icon for buttons and actions, in one colour for every mode.
    static QIcon icon(QStringView name, const QColor &color, int size = 24);
};

} // namespace korvi::design
