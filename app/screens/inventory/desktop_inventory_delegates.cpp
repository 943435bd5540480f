/*
 * Paints inventory products as table cells or as whole cards, and turns clicks on a card into
 * signals. Both delegates read what they show from the model's roles and share the text helpers,
 * which follow the option's layout direction. A card's check box and buttons are painted, not
 * widgets: static functions give their rectangles to paint() and editorEvent() alike, which keeps
 * the click areas on the drawn shapes. The painter's state is saved and restored around the
 * drawing, because the view uses the same painter for other items.
 */
#include "desktop_inventory_delegates.h"

#include "app/desktop/view_models/desktop_inventory.h"
#include "app/screens/inventory/desktop_inventory_marks.h"
#include "app/screens/inventory/desktop_inventory_table_model.h"
#include "app/ui/formats/left_to_right_run.h"
#include "app/ui/formats/number_format.h"
#include "app/ui/wrapped_lines.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

using korvi::design::KorviTheme;
using Model = DesktopInventoryTableModel;

namespace {

// Used on both sides of a table cell; sizeHint() adds it twice so that the text keeps its width
// after paint() takes the space away.
constexpr int cellPadding = 8;

// Text at the leading side of `box`, elided to fit; a Latin name cut short
// ends in its "…" on its own right.
void drawLeading(QPainter &painter, const QRect &box, const QString &text, Qt::LayoutDirection direction,
                 Qt::Alignment vertical = Qt::AlignVCenter)
{
    // The width is measured in the painter's current font, so the font has to be set before the
    // call. A text that fits comes back unchanged, and the comparison below uses this to find the
    // cut ones.
    const QString elided = painter.fontMetrics().elidedText(text, Qt::ElideRight, box.width());
    const QString shown = elided == text ? text : korvi::ui::elidedRun(elided);
    // visualAlignment() turns the leading side into left or right and marks it absolute, so the
    // painter, which has the same direction set, does not mirror it a second time.
    painter.drawText(box, int(QStyle::visualAlignment(direction, Qt::AlignLeading) | vertical), shown);
}

// A name from the server at the leading side of `box`: cleaned, isolated
// and cut as paper shows it.
void drawName(QPainter &painter, const QRect &box, const QString &name, Qt::LayoutDirection direction,
              Qt::Alignment vertical = Qt::AlignVCenter)
{
    // The fitting uses the painter's font as well, so callers set the font first.
    painter.drawText(box, int(QStyle::visualAlignment(direction, Qt::AlignLeading) | vertical),
                     korvi::ui::fittedName(name, painter.font(), box.width()));
}

// The font is a copy, so the view's own font stays as it was. The scale applies to the point size:
// 10 points at 0.85 become 8.5.
QFont weighted(QFont font, QFont::Weight weight, qreal scale = 1.0)
{
    font.setWeight(weight);
    if (scale != 1.0)
        font.setPointSizeF(font.pointSizeF() * scale);
    return font;
}

// The cell's background as the model gives it (selected rows are tinted).
void fillBackground(QPainter &painter, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    // Where the model gives no background the variant is invalid and does not convert, and the
    // cell is left unfilled.
    const QVariant background = index.data(Qt::BackgroundRole);
    if (background.canConvert<QColor>())
        painter.fillRect(option.rect, background.value<QColor>());
}

// The colour travels through the model as an unsigned number; a missing one reads as 0, which is
// fully transparent.
DesktopInventoryMark chipOf(const QModelIndex &index)
{
    return {index.data(Model::StatusTextRole).toString(), QRgb(index.data(Model::StatusColorRole).toUInt())};
}

} // namespace

// --- the table ------------------------------------------------------------------

void DesktopInventoryTableDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                          const QModelIndex &index) const
{
    // Name, stock and status are drawn here, and the other columns go to the base class.
    const int column = index.column();
    if (column != Model::NameColumn && column != Model::StockColumn && column != Model::StatusColumn) {
        // The same inner space as the drawn cells: a price aligned to one
        // side of its cell would otherwise touch the date in the next.
        painter->save();
        // The fill takes the full cell before the rectangle is narrowed; otherwise the tint of a
        // selected row would break at the padding between two cells.
        fillBackground(*painter, option, index);
        painter->restore();
        QStyleOptionViewItem padded(option);
        // The check column keeps its whole rectangle. The base class looks for clicks on a check
        // box from the unpadded cell, so padding could shift the drawn box away from that place.
        if (column != Model::CheckColumn)
            padded.rect = option.rect.adjusted(cellPadding, 0, -cellPadding, 0);
        QStyledItemDelegate::paint(painter, padded, index);
        return;
    }
    painter->save();
    fillBackground(*painter, option, index);
    painter->setLayoutDirection(option.direction);
    const QRect box = option.rect.adjusted(cellPadding, 4, -cellPadding, -4);
    const QJsonObject item = index.data(Model::ItemRole).toJsonObject();
    if (column == Model::NameColumn) {
        const QString second = index.data(Model::SecondLineRole).toString();
        painter->setFont(weighted(option.font, QFont::Bold));
        painter->setPen(QColor::fromRgba(KorviTheme::onSurface));
        if (second.isEmpty()) {
            drawName(*painter, box, index.data().toString(), option.direction);
        } else {
            // The upper line sits at the bottom of its half and the lower one at the top, so they
            // meet in the middle. The second half takes the remainder: a height of 41 splits into
            // 20 and 21.
            const int half = box.height() / 2;
            drawName(*painter, QRect(box.left(), box.top(), box.width(), half), index.data().toString(),
                     option.direction, Qt::AlignBottom);
            painter->setFont(weighted(option.font, QFont::Normal, 0.85));
            painter->setPen(QColor::fromRgba(KorviTheme::onSurfaceVariant));
            drawName(*painter, QRect(box.left(), box.top() + half, box.width(), box.height() - half), second,
                     option.direction, Qt::AlignTop);
        }
    } else if (column == Model::StockColumn) {
        painter->setFont(option.font);
        paintInventoryStockBadge(*painter, box, item);
    } else {
        painter->setFont(option.font);
        paintInventoryStatusChip(*painter, box, chipOf(index), option.direction);
    }
    painter->restore();
}

QSize DesktopInventoryTableDelegate::sizeHint(const QStyleOptionViewItem &option,
                                              const QModelIndex &index) const
{
    // The row height is fixed and the widths start from the base hint. A status hint of 80 becomes
    // 104 and is raised to 120, one of 110 becomes 134; plain columns gain the 16 pixels of
    // padding.
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(rowHeight);
    if (index.column() == Model::NameColumn)
        size.setWidth(qMax(size.width(), 220));
    else if (index.column() == Model::StatusColumn)
        size.setWidth(qMax(size.width() + 24, 120));
    else
        size.setWidth(size.width() + 2 * cellPadding);
    return size;
}

// --- the cards -------------------------------------------------------------------

QRect DesktopInventoryCardDelegate::checkRect(const QRect &cardRect, Qt::LayoutDirection direction)
{
    // The item's rectangle includes the gap under the card, so the gap comes off first. The box is
    // placed from the left and then mirrored within the card: on a card 400 wide starting at 0 it
    // lies at 14, or at 364 when the page runs right to left.
    const QRect card = cardRect.adjusted(0, 0, 0, -gap);
    return QStyle::visualRect(direction, card, QRect(card.left() + 14, card.top() + 16, 22, 22));
}

QRect DesktopInventoryCardDelegate::editRect(const QRect &cardRect, Qt::LayoutDirection direction)
{
    const QRect card = cardRect.adjusted(0, 0, 0, -gap);
    // The button row starts 120 below the card's top, 10 pixels under the boxes that paint() draws
    // from 64 to 110.
    return QStyle::visualRect(direction, card, QRect(card.left() + 14, card.top() + 120, 140, 34));
}

QRect DesktopInventoryCardDelegate::movementRect(const QRect &cardRect, Qt::LayoutDirection direction)
{
    const QRect card = cardRect.adjusted(0, 0, 0, -gap);
    // Starts 10 pixels after the edit button, at 14 + 140 + 10 = 164, so the two click areas do
    // not overlap. A change to the edit button's width has to be repeated here.
    return QStyle::visualRect(direction, card, QRect(card.left() + 14 + 140 + 10, card.top() + 120, 120, 34));
}

void DesktopInventoryCardDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                         const QModelIndex &index) const
{
    const Qt::LayoutDirection direction = option.direction;
    const QRect card = option.rect.adjusted(0, 0, 0, -gap);
    const QJsonObject item = index.data(Model::ItemRole).toJsonObject();
    // Rects below are laid out left to right and mirrored for the direction.
    const auto visual = [&](const QRect &logical) { return QStyle::visualRect(direction, card, logical); };

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setLayoutDirection(direction);
    const bool ticked = index.data(Model::TickedRole).toBool();
    painter->setPen(QPen(QColor::fromRgba(ticked ? KorviTheme::primary : KorviTheme::outline), 1));
    painter->setBrush(QColor::fromRgba(KorviTheme::surface));
    // A pen one pixel wide is centred on its path, so the half-pixel inset puts the outline on
    // whole pixels, inside the card.
    painter->drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);

    QStyleOptionButton check;
    // Takes the item's full rectangle and not `card`, because checkRect() removes the gap itself.
    check.rect = checkRect(option.rect, direction);
    check.state = QStyle::State_Enabled | (ticked ? QStyle::State_On : QStyle::State_Off);
    QWidget *widget = const_cast<QWidget *>(option.widget);
    // The option may come without a widget, and the application's style then draws the box.
    QStyle *style = widget != nullptr ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &check, painter, widget);

    // First line: the name and the chip; under it the barcode.
    const int textStart = card.left() + 48;
    const int chipWidth = 130;
    // What is left after the check box's side, the chip and 16 spare pixels: a card 600 wide
    // leaves 406. It keeps a long name from running under the chip.
    const int textWidth = card.width() - 48 - chipWidth - 16;
    painter->setFont(weighted(option.font, QFont::Bold, 1.05));
    painter->setPen(QColor::fromRgba(KorviTheme::onSurface));
    drawName(*painter, visual(QRect(textStart, card.top() + 10, textWidth, 24)), inventoryProductName(item),
             direction);
    painter->setFont(weighted(option.font, QFont::Normal, 0.9));
    painter->setPen(QColor::fromRgba(KorviTheme::onSurfaceVariant));
    drawLeading(*painter, visual(QRect(textStart, card.top() + 34, textWidth, 20)),
                QStringLiteral("باركود: ") +
                    inventoryText(item.value(QLatin1String("barcode")), QStringLiteral("-")),
                direction);
    // The name and the barcode changed the painter's font; the chip starts again from the view's
    // own.
    painter->setFont(option.font);
    const QRect chipBox = visual(QRect(card.right() - chipWidth - 12, card.top() + 12, chipWidth, 28));
    // The chip hugs the card's far edge.
    paintInventoryStatusChip(*painter, chipBox, chipOf(index),
                             direction == Qt::LeftToRight ? Qt::RightToLeft : Qt::LeftToRight);

    // Second line: the badge, then three small boxes.
    const int boxTop = card.top() + 64;
    const int boxHeight = 46;
    const QRect badge = visual(QRect(card.left() + 14, boxTop, 96, boxHeight));
    // The badge's own colour at an alpha of 22 out of 255, about 9 percent, so the badge painted
    // over it stays readable.
    QColor badgeFill = QColor::fromRgba(inventoryStockBadge(item).color);
    badgeFill.setAlpha(22);
    painter->setPen(Qt::NoPen);
    painter->setBrush(badgeFill);
    painter->drawRoundedRect(badge, 10, 10);
    painter->setFont(option.font);
    paintInventoryStockBadge(*painter, badge.adjusted(0, 3, 0, -3), item);

    // The order here is the order of the boxes from the leading side, so the price stands next to
    // the badge in both directions.
    const QString values[] = {
        QStringLiteral("سعر البيع: ") + iqFormat(inventoryInt(item.value(QLatin1String("sale_price_iqd")))),
        // The date stays left to right inside the Arabic line.
        QStringLiteral("الانتهاء: ") + korvi::ui::leftToRightRun(inventoryText(
                                           item.value(QLatin1String("expiry_date")), QStringLiteral("-"))),
        QStringLiteral("الرف: ") +
            inventoryText(item.value(QLatin1String("shelf_location")), QStringLiteral("-")),
    };
    const int smallStart = card.left() + 14 + 96 + 10;
    // The width left between the badge and the 14-pixel margin, less two gaps of 10, split in
    // three. On a card 600 wide starting at 0 that is 445 / 3 = 148, with boxes at 120, 278 and
    // 436 before mirroring; the division drops the odd pixel.
    const int smallWidth = (card.right() - 14 - smallStart - 2 * 10) / 3;
    painter->setFont(weighted(option.font, QFont::DemiBold, 0.92));
    for (int i = 0; i < 3; ++i) {
        const QRect small = visual(QRect(smallStart + i * (smallWidth + 10), boxTop, smallWidth, boxHeight));
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor::fromRgba(KorviTheme::surfaceContainerHighest));
        painter->drawRoundedRect(small, 10, 10);
        painter->setPen(QColor::fromRgba(KorviTheme::onSurface));
        drawLeading(*painter, small.adjusted(10, 0, -10, 0), values[i], direction);
    }

    // Third line: the two buttons, drawn as the kit's outlined buttons.
    const bool waiting = inventoryRequiresReceiptSetup(item);
    // `enabled` changes the ink and nothing else. Refusing the click is up to editorEvent(), which
    // has to test the same condition.
    const auto button = [&](const QRect &box, const QString &text, bool enabled) {
        const QColor ink = QColor::fromRgba(enabled ? KorviTheme::primary : KorviTheme::disabledFill);
        painter->setPen(QPen(ink, 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        painter->setPen(ink);
        painter->drawText(box, Qt::AlignCenter, text);
    };
    painter->setFont(weighted(option.font, QFont::Bold, 0.95));
    // The edit button stays active in both states; for a product that still needs its receipt
    // setup its label changes, and the movement button is dimmed.
    button(editRect(option.rect, direction),
           waiting ? QStringLiteral("اعتماد وتجهيز") : QStringLiteral("تعديل"), true);
    button(movementRect(option.rect, direction), QStringLiteral("حركة مخزون"), !waiting);
    painter->restore();
}

// The gap is part of the item's height, and the rectangle functions take it off again, so the two
// have to change together.
QSize DesktopInventoryCardDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // The list gives each card its whole width; the height is fixed.
    return {320, cardHeight + gap};
}

// Tests the release point against the rectangles used for painting, with the item's current
// direction. It emits a signal and leaves the model as it is, so ticking or opening an editor is
// up to the receiver. Returning true ends the handling, and the base class does not see that
// release.
bool DesktopInventoryCardDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
                                               const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        // The cast is valid because the type was checked: a button release arrives as a
        // QMouseEvent.
        auto *mouse = static_cast<QMouseEvent *>(event);
        // A little margin round the box: it is small for a finger or a pen.
        if (mouse->button() == Qt::LeftButton && checkRect(option.rect, option.direction)
                                                     .adjusted(-6, -6, 6, 6)
                                                     .contains(mouse->position().toPoint())) {
            Q_EMIT toggleRequested(index);
            return true;
        }
        if (mouse->button() == Qt::LeftButton &&
            editRect(option.rect, option.direction).contains(mouse->position().toPoint())) {
            Q_EMIT editRequested(index);
            return true;
        }
        if (mouse->button() == Qt::LeftButton &&
            movementRect(option.rect, option.direction).contains(mouse->position().toPoint())) {
            // While the product needs its receipt setup the click is consumed without a signal, in
            // step with the dimmed button.
            if (!inventoryRequiresReceiptSetup(index.data(Model::ItemRole).toJsonObject()))
                Q_EMIT stockMovementRequested(index);
            return true;
        }
    }
    // Presses, other mouse buttons and releases outside the three areas keep the base class's
    // behaviour.
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}
