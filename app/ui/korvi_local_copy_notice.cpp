/*
 * Builds the warning line from the shared text label, lets long sentences wrap, and leaves placing
 * it in a layout to the caller.
 */
#include "korvi_local_copy_notice.h"

#include "app/ui/korvi_page_parts.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"

namespace korvi::ui {

korvi::design::KorviLabel *figuresSourceNotice(const QString &text, const QString &name, QWidget *parent)
{
    korvi::design::KorviLabel *line = textLabel(text, 700, 11, 0xFF7A4B00, parent);
    line->setObjectName(name);
    line->setWordWrap(true);
    return line;
}

} // namespace korvi::ui
