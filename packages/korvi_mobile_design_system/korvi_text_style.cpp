/*
 * Puts a text style on a widget: the font unconditionally, the colour only when it is valid, while
 * lineHeight is left to the caller.
 */
#include "korvi_text_style.h"

#include <QPalette>
#include <QWidget>

namespace korvi::design {

void KorviTextStyle::applyTo(QWidget *widget) const
{
    if (widget == nullptr)
        return;
    widget->setFont(font);
    if (!color.isValid())
        return;
    QPalette palette = widget->palette();
    // The Disabled group is left out, so disabled text keeps its own colour.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::WindowText, color);
        palette.setColor(group, QPalette::Text, color);
        palette.setColor(group, QPalette::ButtonText, color);
    }
    widget->setPalette(palette);
}

} // namespace korvi::design
