/*
 * Draws the catalogue's offers as a grid of cards and turns a click on a card's button into a
 * request to add that row. The model hands out pointers into its list, the delegate reads them to
 * paint a card and to test a click, and the view keeps the delegate's cell width and its own grid
 * in step when it is resized. Painting and hit testing take the button's place from one function,
 * so it reacts where it is drawn. Positions are worked out left to right, then mirrored inside the
 * card for right-to-left layouts.
 */
#include "catalog_offer_cards.h"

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
using korvi::models::CatalogItem;
using namespace korvi::ordering;

namespace {

QColor tint(QRgb rgb)
{
    return QColor::fromRgba(rgb);
}

constexpr int padding = 14;
constexpr int pictureHeight = 78;
constexpr int buttonHeight = 38;

// The card inside its grid cell: half a gap on each side, a gap below.
QRect cardOf(const QRect &cell)
{
    // A cell of 320 by 312 at the origin gives a card of 308 by 300 starting at x = 6. Two
    // neighbours each give up 6 pixels, which makes the full gap of 12 between them.
    return cell.adjusted(CatalogOfferDelegate::cardGap / 2, 0, -CatalogOfferDelegate::cardGap / 2,
                         -CatalogOfferDelegate::cardGap);
}

} // namespace

void CatalogOfferModel::setOffers(QList<CatalogItem> offers)
{
    // The reset makes attached views drop their indexes and read the rows again. It also ends the
    // life of pointers handed out by at(), since the old list is replaced.
    beginResetModel();
    m_offers = std::move(offers);
    endResetModel();
}

const CatalogItem *CatalogOfferModel::at(int row) const
{
    // An invalid index has row -1 and so gives null, which the callers test instead of checking
    // the index themselves. The pointer refers to the list's own element: copy the offer if it
    // must outlive the next setOffers.
    return row >= 0 && row < m_offers.size() ? &m_offers[row] : nullptr;
}

int CatalogOfferModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is an offer, and offers have no children.
    return parent.isValid() ? 0 : int(m_offers.size());
}

QVariant CatalogOfferModel::data(const QModelIndex &index, int role) const
{
    const CatalogItem *offer = at(index.row());
    if (offer == nullptr || role != Qt::DisplayRole)
        return {};
    return offer->nameAr;
}

QString CatalogOfferDelegate::availabilityLabel(qint64 availableQuantity)
{
    return availableQuantity > 0 ? QStringLiteral("متوفر") : QStringLiteral("نفد");
}

QColor CatalogOfferDelegate::availabilityColor(qint64 availableQuantity)
{
    if (availableQuantity > 20)
        return QColor(0x16, 0xA3, 0x4A);
    if (availableQuantity >= 1)
        return tint(KorviTheme::amber);
    return tint(KorviTheme::error);
}

QString CatalogOfferDelegate::bonusLine(qint64 bonusQuantity)
{
    return bonusQuantity > 0 ? QStringLiteral("بونص ") + QString::number(bonusQuantity) : QString();
}

QString CatalogOfferDelegate::descriptiveLine(const CatalogItem &offer)
{
    QStringList parts;
    // Blank parts are dropped before joining, so no separator is left dangling: "A", "  " and "B"
    // give "A • B".
    for (const std::optional<QString> &part : {offer.scientificNameAr, offer.strength, offer.dosageForm}) {
        if (part && !part->trimmed().isEmpty())
            parts.append(part->trimmed());
    }
    return parts.isEmpty() ? offer.warehouseNameAr : parts.join(QStringLiteral(" • "));
}

QString CatalogOfferDelegate::addLabel()
{
    return QStringLiteral("أضف للسلة");
}

QRect CatalogOfferDelegate::addButtonRect(const QRect &cell, Qt::LayoutDirection direction)
{
    const QRect card = cardOf(cell);
    const QRect inner = card.adjusted(padding, padding, -padding, -padding);
    // With a card 300 high at y = 0, the inner area ends at 285 and the button covers 248 to 285.
    // The + 1 is there because QRect::bottom() is the last row inside the rectangle, not the one
    // after it.
    return QStyle::visualRect(
        direction, card, QRect(inner.left(), inner.bottom() + 1 - buttonHeight, inner.width(), buttonHeight));
}

QSize CatalogOfferDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // The same height as the view's grid cell, 300 + 12 = 312; the two must change together.
    return {m_cellWidth, cardHeight + cardGap};
}

void CatalogOfferDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                 const QModelIndex &index) const
{
    // The cast needs the view to use CatalogOfferModel directly. Behind a proxy model it gives
    // null, and nothing is painted.
    const auto *model = qobject_cast<const CatalogOfferModel *>(index.model());
    const CatalogItem *offer = model != nullptr ? model->at(index.row()) : nullptr;
    if (offer == nullptr)
        return;
    const Qt::LayoutDirection direction = option.direction;
    const QRect card = cardOf(option.rect);
    painter->save();
    painter->setLayoutDirection(direction);
    paintCard(*painter, card, option.state.testFlag(QStyle::State_MouseOver));
    korvi::ui::paintFocusRing(*painter, option, QRectF(card), 16);
    const QRect inner = card.adjusted(padding, padding, -padding, -padding);
    // Mirrors a left-to-right rectangle within the card: the pill placed 8 pixels from the
    // picture's left edge lands 8 pixels from its right edge in a right-to-left layout.
    auto visual = [&](const QRect &logical) { return QStyle::visualRect(direction, card, logical); };

    // The medicine picture with the availability pill at its start corner.
    const QRect picture(inner.left(), inner.top(), inner.width(), pictureHeight);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(tint(KorviTheme::primaryContainer));
    painter->drawRoundedRect(QRectF(visual(picture)), 12, 12);
    paintIcon(*painter, visual(QRect(picture.center().x() - 22, picture.center().y() - 22, 44, 44)),
              QStringLiteral("medication"), tint(KorviTheme::primary));
    const QString availability = availabilityLabel(offer->availableQuantity);
    paintPill(*painter, visual(QRect(picture.left() + 8, picture.top() + 8, pillWidth(availability), 24)),
              availability, availabilityColor(offer->availableQuantity));

    // From here top runs down the card. The first text row starts 14 + 78 + 10 = 102 below the
    // card's top, and the steps after the name add 2 + 22 + 24 + 26, with 20 for the bonus: 196 in
    // all. The button starts at 248, so 52 pixels are left for the name's two lines; a larger font
    // or another row needs a larger cardHeight.
    int top = picture.bottom() + 1 + 10;
    const QFont nameFont = KorviTypography::font(800, 12.5);
    // Two lines are reserved even for a short name, so the rows below it stay level from card to
    // card.
    const int nameHeight = QFontMetrics(nameFont).height() * 2;
    paintText(*painter, visual(QRect(inner.left(), top, inner.width(), nameHeight)), offer->nameAr, nameFont,
              tint(KorviTheme::onSurface), direction, 2);
    top += nameHeight + 2;
    const QFont smallFont = KorviTypography::font(600, 10);
    paintText(*painter, visual(QRect(inner.left(), top, inner.width(), 20)), descriptiveLine(*offer),
              smallFont, tint(KorviTheme::onSurfaceVariant), direction);
    top += 22;
    paintIcon(*painter, visual(QRect(inner.left(), top + 2, 16, 16)), QStringLiteral("warehouse"),
              tint(KorviTheme::onSurfaceVariant));
    paintText(*painter, visual(QRect(inner.left() + 20, top, inner.width() - 20, 20)), offer->warehouseNameAr,
              smallFont, tint(KorviTheme::onSurfaceVariant), direction);
    top += 24;
    paintText(*painter, visual(QRect(inner.left(), top, inner.width(), 24)), iqFormat(offer->unitPriceIqd),
              KorviTypography::font(800, 13), tint(KorviTheme::primary), direction);
    top += 26;
    // The bonus is the last text row, so leaving it out moves nothing else.
    const QString bonus = bonusLine(offer->bonusQuantity);
    if (!bonus.isEmpty())
        paintText(*painter, visual(QRect(inner.left(), top, inner.width(), 20)), bonus,
                  KorviTypography::font(700, 10.5), tint(KorviTheme::amber), direction);

    // Takes the whole cell, not the card, because addButtonRect applies the gaps itself. The
    // enabled condition must match the one in editorEvent, or the button's look and its reaction
    // would differ.
    paintButton(*painter, addButtonRect(option.rect, direction), addLabel(),
                QStringLiteral("add_shopping_cart"), offer->availableQuantity > 0, true, direction);
    painter->restore();
}

bool CatalogOfferDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
                                       const QStyleOptionViewItem &option, const QModelIndex &index)
{
    // Acts on the release of the left button inside the button's rectangle and reports the event
    // as handled; other events go on to the base class. The signal carries a row, not an offer, so
    // the receiver looks the offer up again while the row is still current.
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const auto *offers = qobject_cast<const CatalogOfferModel *>(model);
        const CatalogItem *offer = offers != nullptr ? offers->at(index.row()) : nullptr;
        if (mouse->button() == Qt::LeftButton && offer != nullptr && offer->availableQuantity > 0 &&
            addButtonRect(option.rect, option.direction).contains(mouse->position().toPoint())) {
            Q_EMIT addRequested(index.row());
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

CatalogOfferView::CatalogOfferView(QWidget *parent)
    : QListView(parent)
    , m_delegate(new CatalogOfferDelegate(this))
{
    setObjectName(QStringLiteral("catalog-offers"));
    setItemDelegate(m_delegate);
    setViewMode(QListView::IconMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    // Icon mode would otherwise let the user drag the cards out of their places.
    setMovement(QListView::Static);
    setUniformItemSizes(true);
    setSpacing(0);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that is permanently there keeps the viewport's width, and with it the cell width, the
    // same for short and long lists.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setMouseTracking(true);
}

void CatalogOfferView::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    fitCells();
}

void CatalogOfferView::fitCells()
{
    // Two cards to a row; a pixel spare keeps the second from wrapping.
    const int cell = qMax(160, (viewport()->width() - 1) / 2);
    // A viewport of 641 gives (641 - 1) / 2 = 320, so two cells take 640. At 300 the minimum of
    // 160 applies, and one card fits to a row. The delegate's width and the grid's must be set to
    // the same value, since the delegate answers size hints and the grid places the cells.
    m_delegate->setCellWidth(cell);
    setGridSize(QSize(cell, CatalogOfferDelegate::cardHeight + CatalogOfferDelegate::cardGap));
    doItemsLayout();
}
