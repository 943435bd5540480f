/*
 * Ties a QLabel's alignment and reading direction to the layout direction and remembers recently
 * measured heights. The logical alignment is the source, and the physical one given to QLabel is
 * derived again when either it or the direction changes. Height queries first compare a snapshot
 * of the label's properties with the last one. Painting is left to QLabel except for Arabic text
 * that does not begin right to left on a right-to-left page.
 */
#include "korvi_label.h"

#include <QEvent>
#include <QPainter>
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
    // QStyle::visualAlignment does not mirror an alignment that carries AlignAbsolute, so the flag
    // is kept out of the logical value.
    m_alignment = alignment & ~Qt::AlignAbsolute;
    applyAlignment();
}

int KorviLabel::heightForWidth(int width) const
{
    // An empty label may show a picture instead, which sets no text.
    if (text().isEmpty())
        return QLabel::heightForWidth(width);
    Measured now = measured();
    // Kept heights are looked up by width alone, so a change in any other property has to empty
    // every slot first.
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
    // The index wraps over the four slots, 0, 1, 2, 3, 0, so a fifth width overwrites the first.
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

namespace {

bool holdsArabic(const QString &text)
{
    for (const QChar c : text) {
        if (c.script() == QChar::Script_Arabic && c.isLetter())
            return true;
    }
    return false;
}

} // namespace

void KorviLabel::paintEvent(QPaintEvent *event)
{
    // QLabel reads a plain text in the direction of its first strong letter;
    // only an Arabic sentence that begins otherwise needs the page's own.
    const QString shown = text();
    if (layoutDirection() != Qt::RightToLeft || shown.isEmpty() || shown.isRightToLeft() ||
        !holdsArabic(shown) || textFormat() != Qt::PlainText || hasSelectedText()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    drawFrame(&painter);
    QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    int inset = indent();
    // A negative indent asks for the automatic one, which applies only with a frame. If an x is 8
    // pixels wide and the margin is 1, the inset is 8 / 2 - 1 = 3.
    if (inset < 0 && frameWidth() > 0)
        inset = fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 - margin();
    const Qt::Alignment aligned = alignment();
    if (inset > 0) {
        if (aligned & Qt::AlignLeft)
            area.setLeft(area.left() + inset);
        if (aligned & Qt::AlignRight)
            area.setRight(area.right() - inset);
        if (aligned & Qt::AlignTop)
            area.setTop(area.top() + inset);
        if (aligned & Qt::AlignBottom)
            area.setBottom(area.bottom() - inset);
    }
    // The forced direction makes the whole sentence run right to left even though its first strong
    // letter is not Arabic.
    const int flags = int(aligned) | (wordWrap() ? int(Qt::TextWordWrap) : 0) | int(Qt::TextForceRightToLeft);
    style()->drawItemText(&painter, area, flags, palette(), isEnabled(), shown, foregroundRole());
}

void KorviLabel::applyAlignment()
{
    // AlignAbsolute makes QLabel take left and right literally instead of swapping them by the
    // text's own direction.
    setAlignment(QStyle::visualAlignment(layoutDirection(), m_alignment) | Qt::AlignAbsolute);
}

} // namespace korvi::design
