/*
 * Paints a filled rounded square with an icon centred on it. The size is fixed at construction, so
 * a layout cannot stretch the tile.
 */
#include "korvi_icon_tile.h"

#include "packages/korvi_mobile_design_system/korvi_icons.h"

#include <QPainter>

KorviIconTile::KorviIconTile(const QString &icon, int tileSize, int radius, const QColor &background,
                             int iconSize, const QColor &iconColor, QWidget *parent)
    : QWidget(parent)
    , m_icon(icon)
    , m_radius(radius)
    , m_background(background)
    , m_iconSize(iconSize)
    , m_iconColor(iconColor)
{
    setFixedSize(tileSize, tileSize);
}

void KorviIconTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_background);
    painter.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
    // Dividing by 2.0 keeps the half pixel: a 21 pixel icon in a 40 pixel tile starts at 9.5 and
    // stays centred.
    const QRectF box((width() - m_iconSize) / 2.0, (height() - m_iconSize) / 2.0, m_iconSize, m_iconSize);
    korvi::design::KorviIcons::paint(painter, box, m_icon, m_iconColor);
}
