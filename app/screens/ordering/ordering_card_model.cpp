/*
 * Holds a flat list of cards and paints them. A page hands over the whole list through setCards;
 * the delegate then reads each card back through the model's roles, not from the struct. The
 * delegate's sizeHint and paint share the same constants and line count, so a change to the layout
 * in one must be matched in the other, or text no longer fits its card. Positions are worked out
 * left to right and mirrored just before drawing.
 */
#include "ordering_card_model.h"

#include "app/ui/korvi_keyboard_items.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyle>

using korvi::design::KorviIcons;
using korvi::design::KorviTheme;
using korvi::design::KorviTypography;

namespace {

// Pixel sizes shared by sizeHint and paint.
constexpr int padding = 16;
constexpr int iconBox = 44;
constexpr int gap = 14;
constexpr int titleHeight = 26;
constexpr int lineHeight = 22;
constexpr int chevronSize = 22;

QFont titleFont()
{
    return KorviTypography::font(800, 15);
}

QFont bodyFont()
{
    return KorviTypography::font(500, 13);
}

QFont trailingFont()
{
    return KorviTypography::font(800, 14);
}

// Lines are counted by their separators, without wrapping: an empty body has 0, "a" has 1 and
// "a\nb" has 2. This agrees with the split in paint, except that splitting an empty body still
// yields one empty string, so paint loops over this count.
int lineCount(const QModelIndex &index)
{
    const QString body = index.data(OrderingCardModel::BodyRole).toString();
    return body.isEmpty() ? 0 : int(body.count(QLatin1Char('\n'))) + 1;
}

// `box` must already be mirrored; only the alignment inside it is handled here. Text too wide for
// the box is shortened with an ellipsis.
void drawLine(QPainter &painter, const QRect &box, const QString &text, const QFont &font, const QColor &tint,
              Qt::LayoutDirection direction)
{
    painter.setFont(font);
    painter.setPen(tint);
    const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideRight, box.width());
    // visualAlignment turns leading into right for a right-to-left list and marks the result as
    // absolute, so drawText does not mirror it a second time. The forced direction keeps a line
    // that starts with digits or Latin letters in the list's reading order.
    const int flags = int(QStyle::visualAlignment(direction, Qt::AlignLeading | Qt::AlignVCenter)) |
                      Qt::TextSingleLine |
                      (direction == Qt::RightToLeft ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight);
    painter.drawText(box, flags, shown);
}

} // namespace

OrderingCardModel::OrderingCardModel(QObject *parent)
    : QAbstractListModel(parent)
{}

void OrderingCardModel::setCards(QList<OrderingCard> cards)
{
    // The new list must be in place before endResetModel, because views and fitted lists read the
    // row count and the cards again in response to it.
    beginResetModel();
    m_cards = std::move(cards);
    endResetModel();
}

int OrderingCardModel::rowCount(const QModelIndex &parent) const
{
    // A list has no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : int(m_cards.size());
}

QVariant OrderingCardModel::data(const QModelIndex &index, int role) const
{
    // Rows past the end give an empty QVariant, so an index kept from a longer list does not read
    // outside m_cards.
    if (!index.isValid() || index.row() >= m_cards.size())
        return {};
    const OrderingCard &card = m_cards.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    // Screen readers get the title, the same text as the display role.
    case Qt::AccessibleTextRole:
        return card.title;
    case BodyRole:
        return card.body;
    case IconRole:
        return card.icon;
    case TintRole:
        // Wrapped in a QColor because a bare QRgb would arrive as a plain integer, which the
        // delegate could not read back as a colour.
        return QColor::fromRgba(card.tint);
    case TrailingRole:
        return card.trailing;
    case OpensRole:
        return card.opens;
    case IdRole:
        return card.id;
    default:
        return {};
    }
}

OrderingCardDelegate::OrderingCardDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{}

QSize OrderingCardDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The content is as tall as the icon or the text, whichever is taller. A title alone gives
    // max(44, 26) = 44 and a row of 44 + 32 + 10 = 86; with two body lines it is 26 + 44 = 70 and
    // a row of 112.
    const int content = std::max(iconBox, titleHeight + lineCount(index) * lineHeight);
    return {option.rect.width(), content + 2 * padding + cardGap};
}

void OrderingCardDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                 const QModelIndex &index) const
{
    // The painter is shared by the rows, so its pen, font and hints are put back at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const Qt::LayoutDirection direction = option.direction;
    // The bottom cardGap pixels of the row stay unpainted and separate the cards; sizeHint has
    // added them to the height.
    const QRect card = option.rect.adjusted(1, 0, -1, -cardGap);
    // Only a card that opens something lights up under the pointer, so a plain card does not look
    // clickable.
    const bool hovered =
        option.state.testFlag(QStyle::State_MouseOver) && index.data(OrderingCardModel::OpensRole).toBool();
    QPainterPath outline;
    // The half-pixel inset puts the one-pixel outline on pixel centres, which keeps its straight
    // edges sharp with antialiasing on.
    outline.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    painter->fillPath(outline,
                      QColor::fromRgba(hovered ? KorviTheme::primaryContainer : KorviTheme::surface));
    painter->setPen(QColor::fromRgba(KorviTheme::outline));
    painter->drawPath(outline);
    korvi::ui::paintFocusRing(*painter, option, QRectF(card), 16);

    const QColor tint = index.data(OrderingCardModel::TintRole).value<QColor>();
    const QRect inner = card.adjusted(padding, padding, -padding, -padding);

    // Logical (left-to-right) boxes, mirrored for the reading direction.
    const QRect icon(inner.left(), inner.top() + (inner.height() - iconBox) / 2, iconBox, iconBox);
    const bool opens = index.data(OrderingCardModel::OpensRole).toBool();
    const QString trailing = index.data(OrderingCardModel::TrailingRole).toString();
    const int trailingWidth =
        trailing.isEmpty() ? 0 : QFontMetrics(trailingFont()).horizontalAdvance(trailing) + 4;
    // The end column is as wide as what it holds: a 50-pixel figure takes 54, an arrow 28, both
    // 82, and neither 0.
    const int endWidth = trailingWidth + (opens ? chevronSize + 6 : 0);
    const QRect end(inner.right() + 1 - endWidth, inner.top(), endWidth, inner.height());
    // QRect::right() is the last pixel inside the box, hence the + 1 here and where the end column
    // is placed.
    const int textLeft = icon.right() + 1 + gap;
    const int textRight = end.left() - (endWidth > 0 ? gap : 0);
    // The floor of 40 keeps the width positive when a long figure leaves little room for the text.
    const QRect text(textLeft, inner.top(), std::max(40, textRight - textLeft), inner.height());

    QPainterPath tile;
    const QRect iconBoxRect = QStyle::visualRect(direction, card, icon);
    tile.addRoundedRect(iconBoxRect, 12, 12);
    QColor faint = tint;
    faint.setAlpha(28);
    painter->fillPath(tile, faint);
    // The inset of 10 on each side leaves a 24-pixel icon in the 44-pixel tile.
    KorviIcons::paint(*painter, QRectF(iconBoxRect).adjusted(10, 10, -10, -10),
                      index.data(OrderingCardModel::IconRole).toString(), tint);

    const int lines = lineCount(index);
    const int block = titleHeight + lines * lineHeight;
    // Centres a block shorter than the content area: a title alone, 26 in 44, starts 9 pixels
    // down. With two body lines the block fills the area and starts at the top.
    int top = text.top() + std::max(0, (text.height() - block) / 2);
    drawLine(*painter,
             QStyle::visualRect(direction, card, QRect(text.left(), top, text.width(), titleHeight)),
             index.data(Qt::DisplayRole).toString(), titleFont(), QColor::fromRgba(KorviTheme::onSurface),
             direction);
    top += titleHeight;
    const QStringList bodyLines = index.data(OrderingCardModel::BodyRole).toString().split(QLatin1Char('\n'));
    for (int i = 0; i < lines; ++i) {
        drawLine(*painter,
                 QStyle::visualRect(direction, card, QRect(text.left(), top, text.width(), lineHeight)),
                 bodyLines.value(i), bodyFont(), QColor::fromRgba(KorviTheme::onSurfaceVariant), direction);
        top += lineHeight;
    }

    if (!trailing.isEmpty()) {
        // The figure takes the start of the end column and the arrow its far end; the 6 pixels
        // counted in endWidth remain between them.
        const QRect figure(end.left(), end.top(), trailingWidth, end.height());
        drawLine(*painter, QStyle::visualRect(direction, card, figure), trailing, trailingFont(),
                 QColor::fromRgba(KorviTheme::navy), direction);
    }
    if (opens) {
        const QRect arrow(end.right() + 1 - chevronSize, end.top() + (end.height() - chevronSize) / 2,
                          chevronSize, chevronSize);
        // The arrow points onwards: to the left in a right-to-left list.
        KorviIcons::paint(*painter, QStyle::visualRect(direction, card, arrow),
                          direction == Qt::RightToLeft ? u"chevron_left" : u"chevron_right",
                          QColor::fromRgba(KorviTheme::onSurfaceVariant));
    }
    painter->restore();
}
