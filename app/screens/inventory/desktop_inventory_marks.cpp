/*
 * Turns a stock item's JSON into two marks, each a word with a colour, and paints them. Both marks
 * compare the quantity with the item's alert level, but they rank their cases differently, so one
 * item can carry different words in each. The badge painter works out its own mark from the item,
 * while the chip painter is handed one already chosen. Both painters save and restore the painter,
 * so their font and pen changes do not reach the next cell.
 */
#include "desktop_inventory_marks.h"

#include "app/desktop/view_models/desktop_inventory.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

namespace colors = desktop_inventory_colors;

// Out of stock wins over awaiting set-up here, the reverse of the status chip. With an alert level
// of 10, a stock of 0 is red, 10 is still amber and 11 is teal.
DesktopInventoryMark inventoryStockBadge(const QJsonObject &item)
{
    const qint64 stock = inventoryInt(item.value(QLatin1String("stock_quantity")));
    const qint64 alert = inventoryInt(item.value(QLatin1String("minimum_stock_quantity")));
    if (stock <= 0)
        return {QStringLiteral("نافد"), colors::danger};
    // Counted but not for sale until its price and shelf are set: "متوفر" in
    // teal would tell the counter it can be sold.
    if (inventoryRequiresReceiptSetup(item))
        return {QStringLiteral("غير جاهز"), colors::warning};
    if (stock > alert)
        return {QStringLiteral("متوفر"), colors::normal};
    return {QStringLiteral("كمية قليلة"), colors::warning};
}

DesktopInventoryMark inventoryStatusChip(const QJsonObject &item, const QDate &today)
{
    if (inventoryRequiresReceiptSetup(item))
        return {QStringLiteral("بانتظار التجهيز"), colors::warning};
    const std::optional<QDate> expiry = inventoryDate(item.value(QLatin1String("expiry_date")));
    // An item is still good on its expiry day and counts as expired from the next. One without a
    // date goes on to the stock tests.
    if (expiry && *expiry < today)
        return {QStringLiteral("منتهي"), colors::danger};
    const qint64 stock = inventoryInt(item.value(QLatin1String("stock_quantity")));
    const qint64 alert = inventoryInt(item.value(QLatin1String("minimum_stock_quantity")));
    if (stock <= 0)
        return {QStringLiteral("نافد"), colors::danger};
    if (stock > alert)
        return {QStringLiteral("متوفر"), colors::normal};
    return {QStringLiteral("ناقص"), colors::warning};
}

void paintInventoryStockBadge(QPainter &painter, const QRect &box, const QJsonObject &item)
{
    const DesktopInventoryMark badge = inventoryStockBadge(item);
    const QString stock = QString::number(inventoryInt(item.value(QLatin1String("stock_quantity"))));
    painter.save();
    painter.setPen(QColor::fromRgba(badge.color));
    QFont font = painter.font();
    font.setWeight(QFont::Black);
    painter.setFont(font);
    // The two lines meet at the middle, and the lower one takes the odd pixel: a height of 45
    // splits into 22 and 23.
    const int half = box.height() / 2;
    painter.drawText(QRect(box.left(), box.top(), box.width(), half), Qt::AlignHCenter | Qt::AlignBottom,
                     stock);
    font.setWeight(QFont::DemiBold);
    font.setPointSizeF(font.pointSizeF() * 0.85);
    painter.setFont(font);
    painter.drawText(QRect(box.left(), box.top() + half, box.width(), box.height() - half),
                     Qt::AlignHCenter | Qt::AlignTop, badge.text);
    painter.restore();
}

void paintInventoryStatusChip(QPainter &painter, const QRect &box, const DesktopInventoryMark &chip,
                              Qt::LayoutDirection direction)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = painter.font();
    font.setWeight(QFont::Bold);
    font.setPointSizeF(font.pointSizeF() * 0.9);
    painter.setFont(font);
    // Measured after the font is reduced, so the pill fits the text as drawn.
    const QFontMetrics metrics(font);
    const int height = metrics.height() + 6;
    const int width = qMin(box.width(), metrics.horizontalAdvance(chip.text) + 20);
    // The +1 makes up for center() rounding down: in a box 54 high from 0, a pill of 22 starts at
    // 26 - 11 + 1 = 16 and leaves 16 pixels on both sides.
    const QRect logical(box.left(), box.center().y() - height / 2 + 1, width, height);
    const QRect pill = QStyle::visualRect(direction, box, logical);
    QColor fill = QColor::fromRgba(chip.color);
    fill.setAlpha(30);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(pill, height / 2.0, height / 2.0);
    painter.setPen(QColor::fromRgba(chip.color));
    painter.drawText(pill, Qt::AlignCenter, chip.text);
    painter.restore();
}
