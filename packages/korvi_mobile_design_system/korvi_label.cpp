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

KorviLabel::~KorviLabel() = default;

void KorviLabel::setLogicalAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment & ~Qt::AlignAbsolute;
    applyAlignment();
}

int KorviLabel::heightForWidth(int width) const
{
    // An empty label may show a picture instead, which sets no text.
    if (text().isEmpty())
        return QLabel::heightForWidth(width);
    Measured now = measured();
    if (!(now == m_measured)) {
        m_measured = std::move(now);
        m_heights.fill({-1, 0});
    }
    for (const auto &[keptWidth, keptHeight] : m_heights) {
        if (keptWidth == width)
            return keptHeight;
    }
    const int height = QLabel::heightForWidth(width);
    m_heights[m_nextHeight] = {width, height};
    m_nextHeight = (m_nextHeight + 1) % m_heights.size();
    return height;
}

KorviLabel::Measured KorviLabel::measured() const
{
    return Measured{
        .text = text(),
        .font = font(),
        .alignment = alignment(),
        .format = textFormat(),
        .wordWrap = wordWrap(),
        .indent = indent(),
        .margin = margin(),
        .frameWidth = frameWidth(),
        .contentsMargins = contentsMargins(),
        .minimumSize = minimumSize(),
        .direction = layoutDirection(),
        .hasBuddy = buddy() != nullptr,
    };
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
