/*
 * Sets an optional icon and a text side by side and paints a rounded, see-through tint behind
 * them. The constructor fixes colour and contents; painting needs only the stored colour and the
 * current height.
 */
#include "korvi_pill.h"

#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>

using korvi::design::KorviIcons;
using korvi::design::KorviTypography;

KorviPill::KorviPill(const QString &label, const QColor &color, const QString &icon, QWidget *parent)
    : QWidget(parent)
    , m_color(color)
    , m_label(new korvi::design::KorviLabel(label, this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(5);
    if (!icon.isEmpty()) {
        // Without an icon name m_icon stays null, which is what hasIcon reports.
        m_icon = new QLabel(this);
        // Drawn for the screen's pixel ratio, so 14 logical pixels stay sharp on a dense display.
        m_icon->setPixmap(KorviIcons::pixmap(icon, 14, color, devicePixelRatioF()));
        m_icon->setFixedSize(14, 14);
        row->addWidget(m_icon, 0, Qt::AlignVCenter);
    }
    KorviTypography::style(900, color, 10.5).applyTo(m_label);
    row->addWidget(m_label, 0, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(label);
}

QString KorviPill::label() const
{
    return m_label->text();
}

void KorviPill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor background = m_color;
    // 22 of 255 is about 9% opacity.
    background.setAlpha(22);
    painter.setBrush(background);
    // Half the height makes the ends semicircles: 28 pixels high gives a radius of 14.
    const qreal radius = height() / 2.0;
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
}
