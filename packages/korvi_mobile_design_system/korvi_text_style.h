#pragma once

#include <QColor>
#include <QFont>

class QWidget;

namespace korvi::design {

// A text style of the theme: the font (family, weight, size) and the colour.
// An invalid colour means "inherit the widget's own". lineHeight is a factor
// of the font size; 0 keeps the font's natural line spacing.
struct KorviTextStyle final
{
    QFont font;
    QColor color;
    qreal lineHeight = 0;

    // Gives a widget this font and, when the style has one, this colour as
    // its text colour (window text, text and button text roles).
    void applyTo(QWidget *widget) const;
};

} // namespace korvi::design
