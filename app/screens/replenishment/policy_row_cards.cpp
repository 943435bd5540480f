/*
 * Lists replenishment policies as painted rows of one fixed height. The model turns each JSON
 * record into a display row once, when the rows are set, and the delegate reads only those
 * prepared values through roles. Whether the item is linked decides the icon, the colours and the
 * hover effect, while exclusion decides what stands at the end of the row. The two are
 * independent, so an unlinked row can also carry the excluded pill.
 */
#include "policy_row_cards.h"

#include "app/screens/ordering/ordering_paint.h"
#include "app/ui/korvi_keyboard_items.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QPainter>
#include <QStyle>

using korvi::design::KorviTheme;
using korvi::design::KorviTypography;

namespace {

constexpr int padding = 14;
constexpr int iconBox = 40;
constexpr int gap = 12;
constexpr int cardGap = 8;
constexpr QRgb teal = 0xFF007F7A;
constexpr QRgb red = 0xFFEF4444;
constexpr QRgb amber = 0xFFF59E0B;

// Shared by the measuring and the painting of the pill, so its width fits the text drawn in it.
QString excludedText()
{
    return QStringLiteral("مستثناة");
}

} // namespace

PolicyRowModel::PolicyRowModel(QObject *parent)
    : QAbstractListModel(parent)
{}

void PolicyRowModel::setRows(QList<QJsonObject> rows)
{
    beginResetModel();
    m_records = std::move(rows);
    // Both lists are rebuilt inside the reset and stay parallel: row i of m_rows was made from
    // record i of m_records, so an index from the view is good for either.
    m_rows.clear();
    for (const QJsonObject &record : m_records)
        m_rows.append(PolicyRow::fromJson(record));
    endResetModel();
}

int PolicyRowModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant PolicyRowModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const PolicyRow &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return row.productName;
    case SubtitleRole:
        return row.subtitle;
    case LinkedRole:
        return row.linked;
    case ExcludedRole:
        return row.excluded;
    default:
        return {};
    }
}

PolicyRowDelegate::PolicyRowDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{}

QSize PolicyRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // The content takes 48 pixels, so an item is 48 + 28 + 8 = 84 high. paint() relies on this:
    // its two texts fill the content from 2 to 46.
    return {option.rect.width(), 48 + 2 * padding + cardGap};
}

void PolicyRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const
{
    using namespace korvi::ordering;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setLayoutDirection(option.direction);
    const Qt::LayoutDirection direction = option.direction;
    const bool linked = index.data(PolicyRowModel::LinkedRole).toBool();
    const QRect card = option.rect.adjusted(1, 0, -1, -cardGap);
    // Only a linked row reacts to the mouse; an unlinked one keeps its plain card.
    paintCard(*painter, card, linked && option.state.testFlag(QStyle::State_MouseOver));
    const QRect inner = card.adjusted(padding, padding, -padding, -padding);
    const auto place = [&](const QRect &logical) { return QStyle::visualRect(direction, card, logical); };

    const QColor tint = QColor::fromRgba(linked ? teal : red);
    // Centred in the content: (48 - 40) / 2 leaves 4 pixels above the tile.
    const QRect tile(inner.left(), inner.top() + (inner.height() - iconBox) / 2, iconBox, iconBox);
    // A copy is made transparent for the tile, because the icon on top needs the full tint.
    QColor faint = tint;
    faint.setAlpha(26);
    painter->setPen(Qt::NoPen);
    painter->setBrush(faint);
    painter->drawRoundedRect(QRectF(place(tile)), 12, 12);
    paintIcon(*painter, place(tile.adjusted(9, 9, -9, -9)),
              linked ? QStringLiteral("settings") : QStringLiteral("link_off"), tint);

    // The arrow's width, replaced below when the wider pill takes its place. The texts are laid
    // out from this value, so it must be settled before they are.
    int endWidth = 22;
    if (index.data(PolicyRowModel::ExcludedRole).toBool()) {
        endWidth = pillWidth(excludedText());
        paintPill(*painter, place(QRect(inner.right() + 1 - endWidth, inner.center().y() - 13, endWidth, 26)),
                  excludedText(), QColor::fromRgba(amber));
    } else {
        // The arrow points onwards: to the left in a right-to-left list.
        paintIcon(*painter, place(QRect(inner.right() + 1 - 22, inner.center().y() - 11, 22, 22)),
                  direction == Qt::RightToLeft ? QStringLiteral("chevron_left")
                                               : QStringLiteral("chevron_right"),
                  QColor::fromRgba(KorviTheme::onSurfaceVariant));
    }
    const int left = tile.right() + 1 + gap;
    // With 300 pixels inside the padding, the texts start at 40 + 12 = 52 and get 300 - 22 - 12 -
    // 52 = 214 beside the arrow.
    const int width = inner.right() + 1 - endWidth - gap - left;
    paintText(*painter, place(QRect(left, inner.top() + 2, width, 24)),
              index.data(Qt::DisplayRole).toString(), KorviTypography::font(800, 12.5),
              QColor::fromRgba(KorviTheme::onSurface), direction);
    paintText(*painter, place(QRect(left, inner.top() + 26, width, 20)),
              index.data(PolicyRowModel::SubtitleRole).toString(), KorviTypography::font(600, 10.5),
              QColor::fromRgba(linked ? KorviTheme::onSurfaceVariant : red), direction);
    // Painted last so that the card and its content do not cover the ring.
    korvi::ui::paintFocusRing(*painter, option, QRectF(card), 16);
    painter->restore();
}
