/*
 * Switches a push button between its idle look and a turning arc. While busy, a timer advances the
 * angle and showFrame() sets the next arc as the button's icon; paintEvent() then takes the
 * current text and icon from the style option, so it needs no busy case of its own.
 */
#include "korvi_busy_button.h"

#include "korvi_icons.h"
#include "korvi_spinner.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace korvi::design {

namespace {

constexpr int glyphSize = 20;

} // namespace

KorviBusyButton::KorviBusyButton(const QString &label, const QString &icon, const QString &busyLabel,
                                 const QColor &color, QWidget *parent)
    : QPushButton(label, parent)
    , m_label(label)
    , m_icon(icon.isEmpty() ? QIcon() : KorviIcons::icon(icon, color, glyphSize))
    , m_busyLabel(busyLabel)
    , m_color(color)
{
    setIcon(m_icon);
    setIconSize(QSize(glyphSize, glyphSize));
    // A step of 18 degrees every 40 ms makes a full turn in 20 steps, or 800 ms.
    m_timer.setInterval(40);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 18) % 360;
        showFrame();
    });
}

void KorviBusyButton::setBusy(bool busy)
{
    m_busy = busy;
    // Both setters combine the same two flags, so a change of the idle state during a request
    // takes effect only once busy ends.
    setEnabled(!busy && m_idleEnabled);
    if (busy) {
        setText(m_busyLabel);
        // Draws an arc at once; otherwise the idle icon would stay until the first timer tick.
        showFrame();
        m_timer.start();
    } else {
        m_timer.stop();
        setText(m_label);
        setIcon(m_icon);
    }
}

void KorviBusyButton::setIdleEnabled(bool enabled)
{
    m_idleEnabled = enabled;
    setEnabled(!m_busy && enabled);
}

void KorviBusyButton::showFrame()
{
    const QPixmap frame = KorviSpinner::pixmap(glyphSize - 4, m_color, m_angle, devicePixelRatioF());
    QIcon icon;
    // The disabled look of the button must not grey the arc out.
    icon.addPixmap(frame, QIcon::Normal);
    icon.addPixmap(frame, QIcon::Disabled);
    setIcon(icon);
}

void KorviBusyButton::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QString label = option.text;
    const QIcon icon = option.icon;
    // With the copies taken above, emptying the option leaves the style only the button's
    // background and frame to draw.
    option.text.clear();
    option.icon = QIcon();
    painter.drawControl(QStyle::CE_PushButton, option);
    // The style may leave its own font on the painter; the label is measured
    // and drawn in the button's.
    painter.setFont(font());
    const QFontMetrics metrics(font());

    const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
    const int gap = icon.isNull() ? 0 : 8;
    const int iconWidth = icon.isNull() ? 0 : iconSize().width();
    const int textWidth = metrics.horizontalAdvance(label) + 2;
    // At width 200 with a 20 px icon and a text width of 72, the group is 20 + 8 + 72 = 100 and
    // starts at x = 50. The cap keeps 8 px of the width free.
    const int groupWidth = qMin(width() - 8, iconWidth + gap + textWidth);
    const QRect box((width() - groupWidth) / 2, 0, groupWidth, height());
    // The icon stands at the start of the line: the right in Arabic.
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    // QRect::right() is the last pixel inside, hence the + 1: in the example, right to left, the
    // icon starts at 149 - 20 + 1 = 130 and the text fills 50 to 121.
    const QRect iconBox(rightToLeft ? box.right() - iconWidth + 1 : box.left(),
                        (height() - iconSize().height()) / 2, iconWidth, iconSize().height());
    const QRect textBox(rightToLeft ? box.left() : box.left() + iconWidth + gap, 0,
                        groupWidth - iconWidth - gap, height());
    if (!icon.isNull())
        icon.paint(&painter, iconBox, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
    painter.setPen(option.palette.color(group, QPalette::ButtonText));
    // The label is shortened only when the cap has made its box narrower than the text.
    painter.drawText(textBox, Qt::AlignCenter | Qt::TextSingleLine,
                     metrics.elidedText(label, Qt::ElideRight, textBox.width()));
}

} // namespace korvi::design
