/*
 * Flattens a cart into list rows, paints them and turns mouse releases on a line tile into button
 * signals. setCart builds the row table, and sizing, painting and mouse handling then look their
 * line up through lineAt, where null means a heading or a row outside the table. Painting and hit
 * testing share buttonRect, so a button reacts exactly where it is drawn. Rectangles are laid out
 * left to right first and mirrored by QStyle::visualRect for a right-to-left list. The model's
 * busy flag sets how the buttons are drawn and blocks their presses.
 */
#include "cart_line_cards.h"

#include "app/screens/ordering/ordering_paint.h"
#include "app/ui/formats/number_format.h"
#include "app/ui/korvi_keyboard_items.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

using korvi::design::KorviTheme;
using korvi::design::KorviTypography;
using korvi::models::CartLine;
using korvi::models::CartState;
using korvi::models::CartWarehouseGroup;
using namespace korvi::ordering;

namespace {

// fromRgba keeps the alpha byte of the theme colour; the QColor constructor that takes a QRgb
// would drop it and make the colour opaque.
QColor tint(QRgb rgb)
{
    return QColor::fromRgba(rgb);
}

constexpr int headingHeight = 64;
constexpr int lineHeight = 132;
constexpr int titleHeight = 22;
constexpr int gap = 8;
constexpr int padding = 14;
constexpr int buttonSize = 34;
// Lines stand indented under their group's heading.
constexpr int lineIndent = 18;

// A missing title and an empty one count the same. sizeHint and paint both ask here, so the extra
// height is reserved exactly when a title is drawn.
bool hasTitle(const CartLine &line)
{
    return line.titleAr && !line.titleAr->isEmpty();
}

// The row less its indent and the gap below it. sizeHint adds the same gap, so a plain line row of
// 140 leaves a tile 132 high.
QRect tileOf(const QRect &rect)
{
    return rect.adjusted(lineIndent, 0, 0, -gap);
}

} // namespace

// Lays the groups out as one table: two groups with 2 and 1 lines give (0,-1), (0,0), (0,1),
// (1,-1), (1,0). The reset makes views drop their current index, so a caller that wants to keep it
// must note it beforehand. Pointers got earlier from groupAt or lineAt must not be used after this
// call.
void CartRowModel::setCart(CartState cart)
{
    beginResetModel();
    m_cart = std::move(cart);
    m_rows.clear();
    for (int group = 0; group < m_cart.warehouseGroups.size(); ++group) {
        m_rows.append({group, -1});
        for (int line = 0; line < m_cart.warehouseGroups[group].items.size(); ++line)
            m_rows.append({group, line});
    }
    endResetModel();
}

void CartRowModel::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    // Every row is announced as changed so that views repaint the buttons in their new state. An
    // empty table has no last row to name, hence the check.
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1));
}

// Answers for line rows too, with the group they belong to. The pointer leads into m_cart and
// holds only until the next setCart.
const CartWarehouseGroup *CartRowModel::groupAt(int row) const
{
    if (row < 0 || row >= m_rows.size())
        return nullptr;
    return &m_cart.warehouseGroups[m_rows[row].group];
}

const CartLine *CartRowModel::lineAt(int row) const
{
    const CartWarehouseGroup *group = groupAt(row);
    // groupAt has already checked the range, so the row table can be indexed here; -1 marks a
    // heading.
    if (group == nullptr || m_rows[row].line < 0)
        return nullptr;
    return &group->items[m_rows[row].line];
}

// Searches the rows from the top; headings give a null line and are passed over.
int CartRowModel::rowOfLine(qint64 lineId) const
{
    for (int row = 0; row < m_rows.size(); ++row) {
        const CartLine *line = lineAt(row);
        if (line != nullptr && line->id == lineId)
            return row;
    }
    return -1;
}

int CartRowModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: an item has no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant CartRowModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    // The line is tried first, because groupAt also answers for line rows and would give them the
    // warehouse's name.
    if (const CartLine *line = lineAt(index.row()))
        return line->nameAr;
    if (const CartWarehouseGroup *group = groupAt(index.row()))
        return group->nameAr;
    return {};
}

QString CartLineDelegate::unitPriceLine(const CartLine &line)
{
    QString text = iqFormat(line.unitPriceIqd) + QStringLiteral(" للوحدة");
    if (line.bonusQuantity >= 1)
        text += QStringLiteral(" • بونص ") + QString::number(line.bonusQuantity);
    return text;
}

// Places the button inside the padded tile as if the text ran left to right, then mirrors it
// within the tile. Delete sits in the trailing top corner, Increase in the leading bottom corner.
// QRect::right() and bottom() are the last pixel inside, so the + 1 makes the button end flush
// with the padding.
QRect CartLineDelegate::buttonRect(const QRect &rect, Button button, Qt::LayoutDirection direction)
{
    const QRect tile = tileOf(rect);
    const QRect inner = tile.adjusted(padding, padding, -padding, -padding);
    QRect logical;
    switch (button) {
    case Button::Delete:
        logical = QRect(inner.right() + 1 - buttonSize, inner.top(), buttonSize, buttonSize);
        break;
    case Button::Increase:
        logical = QRect(inner.left(), inner.bottom() + 1 - buttonSize, buttonSize, buttonSize);
        break;
    case Button::Decrease:
        // The 56 is the width of the quantity that paint draws between the two buttons; both
        // places must change together.
        logical =
            QRect(inner.left() + buttonSize + 56, inner.bottom() + 1 - buttonSize, buttonSize, buttonSize);
        break;
    }
    return QStyle::visualRect(direction, tile, logical);
}

QSize CartLineDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const CartRowModel *>(index.model());
    const CartLine *line = model != nullptr ? model->lineAt(index.row()) : nullptr;
    const int width = qMax(300, option.rect.width());
    if (line == nullptr)
        return {width, headingHeight};
    return {width, lineHeight + (hasTitle(*line) ? titleHeight : 0) + gap};
}

void CartLineDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                             const QModelIndex &index) const
{
    const auto *model = qobject_cast<const CartRowModel *>(index.model());
    if (model == nullptr)
        return;
    const Qt::LayoutDirection direction = option.direction;
    painter->save();
    painter->setLayoutDirection(direction);
    painter->setRenderHint(QPainter::Antialiasing);
    const CartLine *line = model->lineAt(index.row());
    if (line == nullptr) {
        const CartWarehouseGroup *group = model->groupAt(index.row());
        if (group == nullptr) {
            // A row outside the table draws nothing, but the painter saved above must still be
            // restored before leaving.
            painter->restore();
            return;
        }
        const QRect box = option.rect.adjusted(0, 8, 0, -6);
        // Mirrors within the heading's box. The line branch below has its own version that mirrors
        // within the tile, as buttonRect does.
        auto visual = [&](const QRect &logical) { return QStyle::visualRect(direction, box, logical); };
        painter->setPen(Qt::NoPen);
        painter->setBrush(tint(KorviTheme::primaryContainer));
        painter->drawRoundedRect(QRectF(box), 14, 14);
        const QRect icon(box.left() + 12, box.center().y() - 13, 26, 26);
        paintIcon(*painter, visual(icon), QStringLiteral("warehouse"), tint(KorviTheme::primary));
        const QString total = iqFormat(group->totalIqd);
        const QFont totalFont = KorviTypography::font(800, 12.5);
        // The total is measured first, with 8 pixels to spare, so that the warehouse's name gets
        // exactly the width left between it and the icon, less 12 pixels on each side.
        const int totalWidth = QFontMetrics(totalFont).horizontalAdvance(total) + 8;
        const QRect totalBox(box.right() - 14 - totalWidth, box.top(), totalWidth, box.height());
        paintText(*painter, visual(totalBox), total, totalFont, tint(KorviTheme::primary), direction, 1,
                  Qt::AlignTrailing);
        paintText(
            *painter,
            visual(QRect(icon.right() + 12, box.top(), totalBox.left() - icon.right() - 24, box.height())),
            group->nameAr, KorviTypography::font(800, 13), tint(KorviTheme::onPrimaryContainer), direction);
        painter->restore();
        return;
    }

    const QRect tile = tileOf(option.rect);
    auto visual = [&](const QRect &logical) { return QStyle::visualRect(direction, tile, logical); };
    paintCard(*painter, tile);
    korvi::ui::paintFocusRing(*painter, option, QRectF(tile), 16);
    const QRect inner = tile.adjusted(padding, padding, -padding, -padding);
    const bool enabled = !model->isBusy();

    const QFont nameFont = KorviTypography::font(800, 12.5);
    // Room for two lines is kept even for a short name, so the unit price starts at the same
    // height in every tile.
    const int nameHeight = QFontMetrics(nameFont).height() * 2;
    paintText(*painter, visual(QRect(inner.left(), inner.top(), inner.width() - buttonSize - 10, nameHeight)),
              line->nameAr, nameFont, tint(KorviTheme::onSurface), direction, 2);
    paintIconButton(*painter, buttonRect(option.rect, Button::Delete, direction), QStringLiteral("delete"),
                    tint(KorviTheme::error), enabled);
    // From here text runs down from the top while the quantity row hangs from the bottom of the
    // tile. The 22 pixels sizeHint adds for a title therefore open up between the two.
    int top = inner.top() + nameHeight;
    const QFont smallFont = KorviTypography::font(600, 10.5);
    paintText(*painter, visual(QRect(inner.left(), top, inner.width(), 20)), unitPriceLine(*line), smallFont,
              tint(KorviTheme::onSurfaceVariant), direction);
    top += 20;
    if (hasTitle(*line))
        paintText(*painter, visual(QRect(inner.left(), top + 2, inner.width(), 20)), *line->titleAr,
                  KorviTypography::font(700, 10.5), tint(KorviTheme::amber), direction);

    const QRect increase = buttonRect(option.rect, Button::Increase, direction);
    const QRect decrease = buttonRect(option.rect, Button::Decrease, direction);
    paintIconButton(*painter, increase, QStringLiteral("add"), tint(KorviTheme::primary), enabled);
    paintIconButton(*painter, decrease, QStringLiteral("remove"), tint(KorviTheme::primary), enabled);
    // Fills the 56 pixels between Increase, which ends at inner.left() + 34, and Decrease, which
    // starts at inner.left() + 90.
    const QRect quantity(inner.left() + buttonSize, inner.bottom() + 1 - buttonSize, 56, buttonSize);
    painter->setFont(KorviTypography::font(800, 13));
    painter->setPen(tint(KorviTheme::onSurface));
    painter->drawText(visual(quantity), Qt::AlignCenter, QString::number(line->quantity));
    // Starts 12 pixels after Decrease, at inner.left() + 136, and ends on inner.right().
    const QRect total(quantity.right() + 1 + buttonSize + 12, quantity.top(),
                      inner.right() - quantity.right() - buttonSize - 12, buttonSize);
    paintText(*painter, visual(total), iqFormat(line->lineTotalIqd), KorviTypography::font(800, 12.5),
              tint(KorviTheme::primary), direction, 1, Qt::AlignTrailing);
    painter->restore();
}

bool CartLineDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
                                   const QStyleOptionViewItem &option, const QModelIndex &index)
{
    // Acts on the release of the left button and only on line rows of an idle cart. The rectangles
    // come from the same buttonRect call as in paint, given the row's rectangle and direction. A
    // hit is consumed with true; everything else goes on to the base class.
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto *rows = qobject_cast<const CartRowModel *>(model);
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (rows != nullptr && rows->lineAt(index.row()) != nullptr && !rows->isBusy() &&
            mouse->button() == Qt::LeftButton) {
            for (const Button button : {Button::Delete, Button::Increase, Button::Decrease}) {
                if (buttonRect(option.rect, button, option.direction).contains(mouse->position().toPoint())) {
                    Q_EMIT buttonPressed(index.row(), button);
                    return true;
                }
            }
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}
