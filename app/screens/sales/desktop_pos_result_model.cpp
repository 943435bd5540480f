/*
 * Holds the product search results as a flat list and paints each one as a row with name, price,
 * stock state and add button. The model keeps the raw JSON records, and its static readers turn a
 * record into an id, texts, a price and a sale state. The delegate fetches the record through
 * RecordRole and uses those same readers for measuring and for painting. One inventory id can be
 * highlighted, which gives its row a tinted card and a tick on its button. Row height follows from
 * the wrapped name, so sizeHint() and paint() share the width helpers below.
 */
#include "desktop_pos_result_model.h"

#include "app/offline/offline_sale_check.h"
#include "app/pos/desktop_pos_line.h"
#include "app/pos/pos_record_readers.h"
#include "app/ui/formats/left_to_right_run.h"
#include "app/ui/formats/number_format.h"
#include "app/ui/wrapped_lines.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

#include <algorithm>

using korvi::design::KorviIcons;
using korvi::design::KorviTheme;
using korvi::design::KorviTypography;
using korvi::pos::readInt;
using korvi::pos::readString;

namespace {

constexpr QRgb successGreen = 0xFF15803D;
constexpr int kVerticalPadding = 10;
constexpr int kNameLineHeight = 23;
constexpr int kDetailLineHeight = 23;
constexpr int kButtonWidth = 84;
// A row narrower than this (the smallest window) leaves out the icon square
// and shows the add button as its icon alone, so the name keeps the room.
constexpr int kNarrowRowWidth = 400;
constexpr int kNarrowButtonWidth = 44;

bool isNarrow(int rowWidth)
{
    return rowWidth < kNarrowRowWidth;
}

int buttonWidth(int rowWidth)
{
    return isNarrow(rowWidth) ? kNarrowButtonWidth : kButtonWidth;
}

// Where the names start, from the row's leading edge.
int namesInset(int rowWidth)
{
    // On a wide row the inset is a gap of 8, the icon square of 40 and another gap of 10, so 58; a
    // narrow row has no square and starts at 10.
    return isNarrow(rowWidth) ? 10 : 8 + 40 + 10;
}

// Shared by the wrapping and the drawing; with different fonts the lines would be broken at widths
// that do not fit the painted text.
QFont nameFont()
{
    return KorviTypography::font(800, 14);
}

// The price column takes what its two lines need (at most 128) and lines
// up against the button, so the name keeps the rest.
int priceColumnWidth(const QString &price, const QString &stock)
{
    // The wider of the two texts decides, plus 4 of slack: texts of 60 and 90 give 94, while 126
    // would give 130 and is capped at 128.
    return std::min(128, std::max(QFontMetrics(KorviTypography::font(800, 13)).horizontalAdvance(price),
                                  QFontMetrics(KorviTypography::font(700, 11)).horizontalAdvance(stock)) +
                             4);
}

// The width left for the names, from the leading icon to the price column.
int namesWidth(int rowWidth, const QJsonObject &record)
{
    const int price = priceColumnWidth(iqFormat(DesktopPosResultModel::salePrice(record)),
                                       DesktopPosResultModel::stockText(record));
    // A row of 500 with a price column of 94 leaves 500 - 58 - 12 - 94 - 12 - 84 - 8 = 232 for the
    // names. The floor of 24 keeps the width positive when the row is very small.
    return std::max(24, rowWidth - namesInset(rowWidth) - 12 - price - 12 - buttonWidth(rowWidth) - 8);
}

} // namespace

qint64 DesktopPosResultModel::inventoryId(const QJsonObject &record)
{
    return readInt(record, {"id", "inventory_item_id"});
}

QString DesktopPosResultModel::productName(const QJsonObject &record)
{
    return readString(record, {"product_name", "name_ar", "name"}, QStringLiteral("مادة دوائية"));
}

QString DesktopPosResultModel::barcode(const QJsonObject &record)
{
    return readString(record, {"barcode", "product_barcode"});
}

// Empty parts are left out before joining, so a record with only a barcode shows no stray bullet.
QString DesktopPosResultModel::secondaryText(const QJsonObject &record)
{
    QStringList parts;
    const QString scientific =
        korvi::ui::cleanedLine(readString(record, {"scientific_name", "generic_name"}));
    if (!scientific.isEmpty())
        parts.append(scientific);
    const QString code = barcode(record);
    if (!code.isEmpty())
        parts.append(code);
    return parts.join(QStringLiteral(" • "));
}

qint64 DesktopPosResultModel::stock(const QJsonObject &record)
{
    return readInt(record, {"stock_quantity", "quantity", "stock"});
}

qint64 DesktopPosResultModel::salePrice(const QJsonObject &record)
{
    return readInt(record, {"sale_price_iqd", "unit_sale_price_iqd"});
}

qint64 DesktopPosResultModel::minimumStock(const QJsonObject &record)
{
    return readInt(record, {"minimum_stock", "min_stock", "minimum_stock_quantity"});
}

bool DesktopPosResultModel::isStopped(const QJsonObject &record)
{
    return korvi::offline::OfflineSaleCheck::isInactive(record);
}

// Any one of the three reasons blocks the sale: a stopped item, no stock, or an invalid price. The
// paint code greys the button and drops the hover effect on this answer.
bool DesktopPosResultModel::isUnsellable(const QJsonObject &record)
{
    return isStopped(record) || isOutOfStock(record) || DesktopPosLine::hasInvalidPrice(record);
}

// With a minimum of 5, a stock of 5 is low and 6 is not. A stock of 0 is not low, since
// stockText() has its own wording for sold out, and a minimum of 0 never marks a row.
bool DesktopPosResultModel::isLowStock(const QJsonObject &record)
{
    const qint64 onHand = stock(record);
    return onHand >= 1 && onHand <= minimumStock(record);
}

// The order decides which reason is shown when several hold: a stopped item with no stock reads as
// stopped, and the quantity appears only when nothing blocks the sale.
QString DesktopPosResultModel::stockText(const QJsonObject &record)
{
    if (isStopped(record))
        return QStringLiteral("موقوفة عن البيع");
    if (DesktopPosLine::hasInvalidPrice(record))
        return QStringLiteral("سعر البيع غير صالح");
    if (isOutOfStock(record))
        return QStringLiteral("نافد");
    if (isLowStock(record))
        return QStringLiteral("كمية قليلة: ") + QString::number(stock(record));
    return QStringLiteral("متوفر: ") + QString::number(stock(record));
}

DesktopPosResultModel::DesktopPosResultModel(QObject *parent)
    : QAbstractListModel(parent)
{}

// The highlighted id is kept across the reset, so the row is highlighted again if the new records
// contain that id.
void DesktopPosResultModel::setRecords(const QList<QJsonObject> &records)
{
    beginResetModel();
    m_records = records;
    endResetModel();
}

// Scans from the top and gives the first row with the id, or -1 when the list does not hold it.
int DesktopPosResultModel::rowOf(qint64 id) const
{
    for (int row = 0; row < m_records.size(); ++row) {
        if (inventoryId(m_records.at(row)) == id)
            return row;
    }
    return -1;
}

void DesktopPosResultModel::setHighlightedId(std::optional<qint64> id)
{
    if (id == m_highlighted)
        return;
    // The old id is saved before it is overwritten because two rows need repainting: the one
    // losing the highlight and the one gaining it. The member is set before the signals go out, so
    // views that read the role again get the new state.
    const std::optional<qint64> previous = m_highlighted;
    m_highlighted = id;
    for (const std::optional<qint64> &changed : {previous, id}) {
        if (!changed)
            continue;
        const int row = rowOf(*changed);
        // An id that is not in the current list has no row to refresh and is passed over.
        if (row >= 0)
            Q_EMIT dataChanged(index(row), index(row), {HighlightedRole});
    }
}

int DesktopPosResultModel::rowCount(const QModelIndex &parent) const
{
    // A flat list has children only under the invalid root index; any valid parent must report
    // none.
    return parent.isValid() ? 0 : int(m_records.size());
}

QVariant DesktopPosResultModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_records.size())
        return {};
    const QJsonObject &record = m_records.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return productName(record);
    case Qt::ToolTipRole:
        return productName(record);
    case RecordRole:
        return record;
    case InventoryIdRole:
        return inventoryId(record);
    // Wider than the role's name: it is also true for stopped items and for invalid prices.
    case OutOfStockRole:
        return isUnsellable(record);
    case HighlightedRole:
        return m_highlighted.has_value() && *m_highlighted == inventoryId(record);
    default:
        return {};
    }
}

QStringList DesktopPosResultDelegate::nameLines(const QJsonObject &record, int rowWidth,
                                                Qt::LayoutDirection direction)
{
    Q_UNUSED(direction);
    // Cleaned, isolated and cut as the receipt prints the name.
    return korvi::ui::wrappedName(DesktopPosResultModel::productName(record), nameFont(),
                                  namesWidth(rowWidth, record), maxNameLines);
}

int DesktopPosResultDelegate::rowHeightFor(int nameLineCount)
{
    // One name line needs 2 * 10 + 23 + 23 = 66 and two need 89; rowHeight is the lower bound. An
    // empty name still gets the room of one line.
    return std::max(rowHeight,
                    2 * kVerticalPadding + std::max(1, nameLineCount) * kNameLineHeight + kDetailLineHeight);
}

QSize DesktopPosResultDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Rows span the list's width; the name wraps within it.
    const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
    // The viewport's width is what the row will span, so the name is wrapped for that; the
    // option's rectangle serves only when no item view is given.
    const int width = view != nullptr ? view->viewport()->width() : option.rect.width();
    const QJsonObject record = index.data(DesktopPosResultModel::RecordRole).toJsonObject();
    return {width, rowHeightFor(int(nameLines(record, width, option.direction).size()))};
}

// Works in layers inside one save and restore: card, icon square, names, price column, button and
// divider. Positions are computed as if left to right and mirrored by `visual`, so a new element
// has to go through it or be derived from a box that did.
void DesktopPosResultDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                     const QModelIndex &index) const
{
    const QJsonObject record = index.data(DesktopPosResultModel::RecordRole).toJsonObject();
    const bool out = DesktopPosResultModel::isUnsellable(record);
    const bool highlighted = index.data(DesktopPosResultModel::HighlightedRole).toBool();
    // A row that cannot be sold gives no hover feedback.
    const bool hovered = option.state.testFlag(QStyle::State_MouseOver) && !out;
    const Qt::LayoutDirection direction = option.direction;
    const QRect row = option.rect;
    // Logical rectangles are laid out from the leading edge, then mirrored.
    auto visual = [&](const QRect &logical) { return QStyle::visualRect(direction, row, logical); };

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(row).adjusted(2, 3, -2, -3);
    // The highlight wins over the hover, so a row under the mouse still shows its feedback.
    if (highlighted) {
        painter->setPen(QPen(QColor::fromRgba(KorviTheme::primary), 1.4));
        painter->setBrush(QColor::fromRgba(KorviTheme::primaryContainer));
        painter->drawRoundedRect(card, 12, 12);
    } else if (hovered) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor::fromRgba(KorviTheme::surfaceContainerHighest));
        painter->drawRoundedRect(card, 12, 12);
    }

    const int left = row.left();
    const int top = row.top();
    const int height = row.height();
    const bool narrow = isNarrow(row.width());
    const int addWidth = buttonWidth(row.width());
    // Icon square.
    if (!narrow) {
        const QRect iconBox = visual(QRect(left + 8, top + (height - 40) / 2, 40, 40));
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor::fromRgba(out ? KorviTheme::errorContainer : KorviTheme::primaryContainer));
        painter->drawRoundedRect(QRectF(iconBox), 10, 10);
        KorviIcons::paint(*painter, QRectF(iconBox).adjusted(9, 9, -9, -9),
                          out ? QStringLiteral("remove_shopping_cart") : QStringLiteral("medication"),
                          QColor::fromRgba(out ? KorviTheme::error : KorviTheme::primary));
    }

    // Add button at the far end, then the price column before it; the
    // names keep the rest, the product name on one or two lines over the
    // scientific name and barcode.
    const QRect buttonBox = visual(QRect(row.right() - 8 - addWidth, top + (height - 34) / 2, addWidth, 34));
    // An invalid price is shown as a dash, so no figure appears that could be taken for a real
    // price.
    const QString price = DesktopPosLine::hasInvalidPrice(record)
                              ? QStringLiteral("—")
                              : iqFormat(DesktopPosResultModel::salePrice(record));
    const QString stock = DesktopPosResultModel::stockText(record);
    const int priceWidth = priceColumnWidth(price, stock);
    // The price over the stock state, in the middle of a tall row too.
    const int priceHeight = rowHeight - 2 * kVerticalPadding;
    // Counted from the far edge inwards: a margin of 8, the button, a gap of 12, then the column
    // itself.
    const QRect priceLogical(row.right() - 8 - addWidth - 12 - priceWidth, top + (height - priceHeight) / 2,
                             priceWidth, priceHeight);
    const QRect priceBox = visual(priceLogical);
    // Leading and trailing are resolved for the row's direction here, since the painter is handed
    // plain alignment flags below.
    const int leading = int(QStyle::visualAlignment(direction, Qt::AlignLeading));
    const int trailing = int(QStyle::visualAlignment(direction, Qt::AlignTrailing));

    const int textLeft = left + namesInset(row.width());
    const int textWidth = namesWidth(row.width(), record);
    const QStringList name = nameLines(record, row.width(), direction);
    // The names stand in the middle of the row's height.
    const int namesHeight = int(name.size()) * kNameLineHeight + kDetailLineHeight;
    // In a row of 89 two name lines and the detail line take 69, so the text starts 10 below the
    // top, which equals the vertical padding.
    int lineTop = top + (height - namesHeight) / 2;
    painter->setPen(QColor::fromRgba(KorviTheme::onSurface));
    painter->setFont(nameFont());
    for (const QString &line : name) {
        painter->drawText(visual(QRect(textLeft, lineTop, textWidth, kNameLineHeight)),
                          leading | Qt::AlignVCenter, line);
        // After the loop lineTop stands just below the last name line, which is where the
        // secondary text is drawn.
        lineTop += kNameLineHeight;
    }
    painter->setPen(QColor::fromRgba(KorviTheme::onSurfaceVariant));
    painter->setFont(KorviTypography::font(500, 11));
    // A cut Latin line ends in its "…" on its right.
    const QString secondary = DesktopPosResultModel::secondaryText(record);
    // Only text that was really cut goes through elidedRun(); text that fits is drawn as it is.
    const QString cutSecondary = painter->fontMetrics().elidedText(secondary, Qt::ElideRight, textWidth);
    painter->drawText(visual(QRect(textLeft, lineTop, textWidth, kDetailLineHeight)),
                      leading | Qt::AlignVCenter,
                      cutSecondary == secondary ? secondary : korvi::ui::elidedRun(cutSecondary));

    painter->setPen(QColor::fromRgba(KorviTheme::navy));
    painter->setFont(KorviTypography::font(800, 13));
    // priceBox is already mirrored, so its halves are taken directly; passing them through
    // `visual` again would flip them back.
    const QRect priceTop(priceBox.left(), priceBox.top(), priceBox.width(), priceBox.height() / 2);
    painter->drawText(priceTop, trailing | Qt::AlignVCenter, price);
    // Low stock shares the error colour with unsellable rows but leaves the button active.
    const bool warn = out || DesktopPosResultModel::isLowStock(record);
    painter->setPen(QColor::fromRgba(warn ? KorviTheme::error : successGreen));
    painter->setFont(KorviTypography::font(700, 11));
    const QRect priceBottom(priceBox.left(), priceBox.top() + priceBox.height() / 2, priceBox.width(),
                            priceBox.height() / 2);
    painter->drawText(priceBottom, trailing | Qt::AlignVCenter, stock);

    // The button grows a little while it shows the feedback's tick.
    QRectF button(buttonBox);
    if (highlighted)
        button = button.adjusted(-button.width() * 0.02, -button.height() * 0.02, button.width() * 0.02,
                                 button.height() * 0.02);
    const QColor buttonFill =
        out ? QColor::fromRgba(KorviTheme::disabledFill) : QColor::fromRgba(KorviTheme::primary);
    painter->setPen(Qt::NoPen);
    painter->setBrush(buttonFill);
    painter->drawRoundedRect(button, 10, 10);
    // A narrow row's add button is its icon alone.
    const QString label = !out ? (narrow ? QString() : QStringLiteral("إضافة"))
                          : DesktopPosResultModel::isStopped(record)    ? QStringLiteral("موقوفة")
                          : DesktopPosResultModel::isOutOfStock(record) ? QStringLiteral("نافد")
                                                                        : QStringLiteral("غير متاح");
    const QString icon = highlighted ? QStringLiteral("check") : QStringLiteral("add_shopping_cart");
    painter->setFont(KorviTypography::font(800, 12));
    const int labelWidth = painter->fontMetrics().horizontalAdvance(label);
    // An unsellable row has no glyph, so its button holds the reason alone, and the icon chosen
    // above is not painted.
    const int glyph = out ? 0 : 16;
    // The gap of 4 counts only when glyph and label are both there: a label of 30 gives 30 + 16 +
    // 4 = 50, a narrow row's empty label gives 16, and an unsellable row gives the label's width.
    const int total = labelWidth + (glyph && labelWidth > 0 ? glyph + 4 : glyph);
    const QRectF content(button.center().x() - total / 2.0, button.top(), total, button.height());
    QRectF glyphBox;
    QRectF labelBox;
    // These boxes are built from the button's final position, so the direction is handled here by
    // hand: the glyph leads on the right in right-to-left layouts and on the left otherwise.
    if (direction == Qt::RightToLeft) {
        glyphBox = QRectF(content.right() - glyph, button.center().y() - 8, glyph, 16);
        labelBox = QRectF(content.left(), content.top(), labelWidth, content.height());
    } else {
        glyphBox = QRectF(content.left(), button.center().y() - 8, glyph, 16);
        labelBox = QRectF(content.right() - labelWidth, content.top(), labelWidth, content.height());
    }
    if (glyph)
        KorviIcons::paint(*painter, glyphBox, icon, QColor::fromRgba(KorviTheme::onPrimary));
    painter->setPen(QColor::fromRgba(KorviTheme::onPrimary));
    painter->drawText(labelBox, Qt::AlignCenter, label);

    // Divider under the row.
    painter->setPen(QColor::fromRgba(KorviTheme::outline));
    painter->drawLine(row.bottomLeft() + QPoint(10, 0), row.bottomRight() - QPoint(10, 0));
    // Pairs with the save() at the start; the view goes on with the same painter, which must not
    // keep this row's pen, font or render hint.
    painter->restore();
}
