#pragma once

#include <QDate>
#include <QJsonObject>
#include <QRect>
#include <QRgb>
#include <QString>

class QPainter;

// The two marks that summarise one stock item in every view of the
// workspace: the stock badge (the quantity and a word) and the status chip.
// They are painted, never widgets, so a list of any length costs no widget
// per row.

struct DesktopInventoryMark
{
    QString text;
    QRgb color = 0;

    bool operator==(const DesktopInventoryMark &) const = default;
};

namespace desktop_inventory_colors {
inline constexpr QRgb warning = 0xFFF59E0B;
inline constexpr QRgb normal = 0xFF007F7A;
inline constexpr QRgb danger = 0xFFD32F2F;
} // namespace desktop_inventory_colors

// "نافد" in red at 0 or below, "متوفر" in teal above the alert level, else
// "كمية قليلة" in amber.
DesktopInventoryMark inventoryStockBadge(const QJsonObject &item);
// The first that holds: awaiting set-up, expired before `today`, out of
// stock, available, else short.
DesktopInventoryMark inventoryStatusChip(const QJsonObject &item, const QDate &today);

// The stock in plain digits above the badge's word, centred in `box`.
void paintInventoryStockBadge(QPainter &painter, const QRect &box, const QJsonObject &item);
// A rounded tinted pill with the chip's word, centred vertically at the
// leading side of `box` (right to left: the right).
void paintInventoryStatusChip(QPainter &painter, const QRect &box, const DesktopInventoryMark &chip,
                              Qt::LayoutDirection direction);
