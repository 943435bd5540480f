#include "korvi_label.h"

#include <QEvent>
#include <QStyle>

namespace korvi::design {

KorviLabel::KorviLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    applyAlignment();
}

void KorviLabel::setLogicalAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment & ~Qt::AlignAbsolute;
    applyAlignment();
}

void KorviLabel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LayoutDirectionChange)
        applyAlignment();
    QLabel::changeEvent(event);
}

void KorviLabel::applyAlignment()
{
    setAlignment(QStyle::visualAlignment(layoutDirection(), m_alignment) | Qt::AlignAbsolute);
}

} // namespace korvi::design
