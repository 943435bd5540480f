/*
 * Holds the warehouses for a list view and paints each one as a card. The delegate casts the
 * index's model back to WarehouseListModel and reads the whole record through at(), because data()
 * gives out only the name. A card is laid out in left-to-right coordinates, and each rectangle is
 * mirrored inside the card just before it is drawn. The pill and the button are only painted; they
 * are no widgets and take no input of their own.
 */
#include "warehouse_cards.h"

#include "app/screens/ordering/ordering_paint.h"
#include "app/ui/korvi_keyboard_items.h"
#include "app/ui/formats/number_format.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QPainter>
#include <QStyle>

using korvi::design::KorviTheme;
using korvi::design::KorviTypography;
using korvi::models::WarehouseSummary;
using namespace korvi::ordering;

namespace {

QColor tint(QRgb rgb)
{
    return QColor::fromRgba(rgb);
}

const QColor verifiedGreen(0x16, 0xA3, 0x4A);

} // namespace

// The list is replaced as a whole inside a model reset, so views drop their old indexes and ask
// for every row again.
void WarehouseListModel::setWarehouses(QList<WarehouseSummary> warehouses)
{
    beginResetModel();
    m_warehouses = std::move(warehouses);
    endResetModel();
}

// Null for a row outside the list, including the -1 of an invalid index. The pointer leads into
// m_warehouses and holds only until the next setWarehouses().
const WarehouseSummary *WarehouseListModel::at(int row) const
{
    return row >= 0 && row < m_warehouses.size() ? &m_warehouses[row] : nullptr;
}

// A flat list: only the invalid root has rows, and a valid parent has none.
int WarehouseListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_warehouses.size());
}

QVariant WarehouseListModel::data(const QModelIndex &index, int role) const
{
    const WarehouseSummary *warehouse = at(index.row());
    if (warehouse == nullptr || role != Qt::DisplayRole)
        return {};
    return warehouse->nameAr;
}

QString WarehouseCardDelegate::verifiedLabel()
{
    return QStringLiteral("معتمد");
}

QString WarehouseCardDelegate::buttonLabel()
{
    return QStringLiteral("عرض مواد هذا المذخر");
}

QString WarehouseCardDelegate::lowestPriceText(qint64 lowestPriceIqd)
{
    return lowestPriceIqd < 1 ? QStringLiteral("—") : iqFormat(lowestPriceIqd);
}

// The gap is part of the row: 230 + 12 makes 242 pixels, and paint() takes the 12 off again.
QSize WarehouseCardDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return {qMax(200, option.rect.width()), cardHeight + cardGap};
}

void WarehouseCardDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                  const QModelIndex &index) const
{
    // The cast gives null for another model type, a proxy included, and then nothing is painted.
    const auto *model = qobject_cast<const WarehouseListModel *>(index.model());
    const WarehouseSummary *warehouse = model != nullptr ? model->at(index.row()) : nullptr;
    if (warehouse == nullptr)
        return;
    const Qt::LayoutDirection direction = option.direction;
    const QRect card = option.rect.adjusted(0, 0, 0, -cardGap);
    // Paired with restore() at the end, so that pen, brush, render hint and direction don't carry
    // over into the next row.
    painter->save();
    painter->setLayoutDirection(direction);
    paintCard(*painter, card, option.state.testFlag(QStyle::State_MouseOver));
    korvi::ui::paintFocusRing(*painter, option, QRectF(card), 16);
    const QRect inner = card.adjusted(18, 16, -18, -16);
    // Mirrors around the whole card, not the padded inner part: what starts 18 pixels from the
    // left edge ends 18 pixels from the right edge in a right-to-left view.
    auto visual = [&](const QRect &logical) { return QStyle::visualRect(direction, card, logical); };

    // Head: icon tile, name and location, the pill at the end.
    const QRect iconTile(inner.left(), inner.top(), 48, 48);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(tint(KorviTheme::primaryContainer));
    painter->drawRoundedRect(QRectF(visual(iconTile)), 14, 14);
    paintIcon(*painter, visual(iconTile.adjusted(11, 11, -11, -11)), QStringLiteral("warehouse"),
              tint(KorviTheme::primary));
    const int pill = pillWidth(verifiedLabel(), QStringLiteral("verified"));
    // QRect::right() is left + width - 1, so the + 1 makes the pill end exactly at the inner edge.
    const QRect pillBox(inner.right() + 1 - pill, inner.top() + 2, pill, 26);
    paintPill(*painter, visual(pillBox), verifiedLabel(), verifiedGreen, QStringLiteral("verified"));
    const int textLeft = iconTile.right() + 1 + 14;
    // The name gets what the icon and the pill leave. On a card 400 wide with a pill of 70, text
    // starts at 80, the pill at 312, and 312 - 12 - 80 leaves 220.
    const int textWidth = pillBox.left() - 12 - textLeft;
    const QFont nameFont = KorviTypography::font(800, 13.5);
    // Two lines are reserved even for a short name, so the location and the figures stand at the
    // same height on every card.
    const int nameHeight = QFontMetrics(nameFont).height() * 2;
    paintText(*painter, visual(QRect(textLeft, inner.top(), textWidth, nameHeight)), warehouse->nameAr,
              nameFont, tint(KorviTheme::onSurface), direction, 2);
    const QRect place(textLeft, inner.top() + nameHeight + 2, textWidth, 20);
    paintIcon(*painter, visual(QRect(place.left(), place.top() + 2, 16, 16)), QStringLiteral("location_on"),
              tint(KorviTheme::onSurfaceVariant));
    paintText(*painter, visual(place.adjusted(20, 0, 0, 0)), warehouse->locationLabel(),
              KorviTypography::font(600, 10.5), tint(KorviTheme::onSurfaceVariant), direction);

    // Three figures side by side.
    const int metricsTop = place.bottom() + 12;
    const int metricHeight = 58;
    const int metricGap = 10;
    // On a card 400 wide the inner width is 364, so each box gets (364 - 20) / 3 = 114; the 2
    // pixels lost to whole-number division stay free at the end.
    const int metricWidth = (inner.width() - 2 * metricGap) / 3;
    struct Metric
    {
        QString icon;
        QString value;
        QString label;
    };
    const Metric metrics[] = {
        {QStringLiteral("medication"), QString::number(warehouse->availableProductsCount),
         QStringLiteral("مادة")},
        {QStringLiteral("inventory_2"), QString::number(warehouse->availableUnitsCount),
         QStringLiteral("وحدة")},
        {QStringLiteral("sell"), lowestPriceText(warehouse->lowestPriceIqd), QStringLiteral("يبدأ من")},
    };
    for (int i = 0; i < 3; ++i) {
        const QRect box(inner.left() + i * (metricWidth + metricGap), metricsTop, metricWidth, metricHeight);
        painter->setPen(Qt::NoPen);
        painter->setBrush(tint(KorviTheme::background));
        painter->drawRoundedRect(QRectF(visual(box)), 12, 12);
        paintIcon(*painter, visual(QRect(box.left() + 10, box.top() + 10, 18, 18)), metrics[i].icon,
                  tint(KorviTheme::primary));
        // Starts after the icon's 10 + 18 pixels and a gap of 6; taking 42 off the width leaves 8
        // free at the end.
        paintText(*painter, visual(QRect(box.left() + 34, box.top() + 6, box.width() - 42, 24)),
                  metrics[i].value, KorviTypography::font(800, 12.5), tint(KorviTheme::onSurface), direction);
        paintText(*painter, visual(QRect(box.left() + 34, box.top() + 30, box.width() - 42, 20)),
                  metrics[i].label, KorviTypography::font(600, 10), tint(KorviTheme::onSurfaceVariant),
                  direction);
    }

    // Measured from the bottom, while the figures follow from the top. At a card height of 230 it
    // starts 174 down, so a taller name or figure box uses up the space between them and needs a
    // larger cardHeight.
    const QRect button(inner.left(), inner.bottom() + 1 - 40, inner.width(), 40);
    paintButton(*painter, visual(button), buttonLabel(), QStringLiteral("arrow_back"), true, true, direction);
    painter->restore();
}
