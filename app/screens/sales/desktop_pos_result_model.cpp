#include "desktop_pos_result_model.h"

#include "app/pos/desktop_pos_line.h"
#include "app/pos/pos_record_readers.h"
#include "app/ui/number_format.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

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

QString DesktopPosResultModel::secondaryText(const QJsonObject &record)
{
    QStringList parts;
    const QString scientific = readString(record, {"scientific_name", "generic_name"});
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

bool DesktopPosResultModel::isUnsellable(const QJsonObject &record)
{
    return isOutOfStock(record) || DesktopPosLine::hasInvalidPrice(record);
}

bool DesktopPosResultModel::isLowStock(const QJsonObject &record)
{
    const qint64 onHand = stock(record);
    return onHand >= 1 && onHand <= minimumStock(record);
}

QString DesktopPosResultModel::stockText(const QJsonObject &record)
{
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

void DesktopPosResultModel::setRecords(const QList<QJsonObject> &records)
{
    beginResetModel();
    m_records = records;
    endResetModel();
}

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
    const std::optional<qint64> previous = m_highlighted;
    m_highlighted = id;
    for (const std::optional<qint64> &changed : {previous, id}) {
        if (!changed)
            continue;
        const int row = rowOf(*changed);
        if (row >= 0)
            Q_EMIT dataChanged(index(row), index(row), {HighlightedRole});
    }
}

int DesktopPosResultModel::rowCount(const QModelIndex &parent) const
{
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
    case OutOfStockRole:
        return isUnsellable(record);
    case HighlightedRole:
        return m_highlighted.has_value() && *m_highlighted == inventoryId(record);
    default:
        return {};
    }
}

QSize DesktopPosResultDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return {option.rect.width(), rowHeight};
}

void DesktopPosResultDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                     const QModelIndex &index) const
{
    const QJsonObject record = index.data(DesktopPosResultModel::RecordRole).toJsonObject();
    const bool out = DesktopPosResultModel::isUnsellable(record);
    const bool highlighted = index.data(DesktopPosResultModel::HighlightedRole).toBool();
    const bool hovered = option.state.testFlag(QStyle::State_MouseOver) && !out;
    const Qt::LayoutDirection direction = option.direction;
    const QRect row = option.rect;
    // Logical rectangles are laid out from the leading edge, then mirrored.
    auto visual = [&](const QRect &logical) { return QStyle::visualRect(direction, row, logical); };

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(row).adjusted(2, 3, -2, -3);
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
    // Icon square.
    const QRect iconBox = visual(QRect(left + 8, top + (height - 40) / 2, 40, 40));
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor::fromRgba(out ? KorviTheme::errorContainer : KorviTheme::primaryContainer));
    painter->drawRoundedRect(QRectF(iconBox), 10, 10);
    KorviIcons::paint(*painter, QRectF(iconBox).adjusted(9, 9, -9, -9),
                      out ? QStringLiteral("remove_shopping_cart") : QStringLiteral("medication"),
                      QColor::fromRgba(out ? KorviTheme::error : KorviTheme::primary));

    // Add button at the far end, then the price column before it.
    const int buttonWidth = 84;
    const QRect buttonBox = visual(QRect(row.right() - 8 - buttonWidth, top + (height - 34) / 2, buttonWidth, 34));
    // The price column takes what its two lines need (at most 128) and
    // lines up against the button, so the name keeps the rest.
    const QString price = DesktopPosLine::hasInvalidPrice(record)
                              ? QStringLiteral("—")
                              : iqFormat(DesktopPosResultModel::salePrice(record));
    const QString stock = DesktopPosResultModel::stockText(record);
    const int priceWidth = std::min(128, std::max(QFontMetrics(KorviTypography::font(800, 13)).horizontalAdvance(price),
                                                  QFontMetrics(KorviTypography::font(700, 11)).horizontalAdvance(stock)) +
                                             4);
    const QRect priceLogical(row.right() - 8 - buttonWidth - 12 - priceWidth, top + 10, priceWidth, height - 20);
    const QRect priceBox = visual(priceLogical);
    const QRect textLogical(left + 8 + 40 + 10, top + 10, priceLogical.left() - 12 - (left + 58), height - 20);
    const QRect textBox = visual(textLogical);
    const int leading = int(QStyle::visualAlignment(direction, Qt::AlignLeading));
    const int trailing = int(QStyle::visualAlignment(direction, Qt::AlignTrailing));

    painter->setPen(QColor::fromRgba(KorviTheme::onSurface));
    painter->setFont(KorviTypography::font(800, 14));
    const QRect nameBox(textBox.left(), textBox.top(), textBox.width(), textBox.height() / 2);
    painter->drawText(nameBox, leading | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(DesktopPosResultModel::productName(record), Qt::ElideRight,
                                                        nameBox.width()));
    painter->setPen(QColor::fromRgba(KorviTheme::onSurfaceVariant));
    painter->setFont(KorviTypography::font(500, 11));
    const QRect subBox(textBox.left(), textBox.top() + textBox.height() / 2, textBox.width(), textBox.height() / 2);
    painter->drawText(subBox, leading | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(DesktopPosResultModel::secondaryText(record),
                                                        Qt::ElideRight, subBox.width()));

    painter->setPen(QColor::fromRgba(KorviTheme::navy));
    painter->setFont(KorviTypography::font(800, 13));
    const QRect priceTop(priceBox.left(), priceBox.top(), priceBox.width(), priceBox.height() / 2);
    painter->drawText(priceTop, trailing | Qt::AlignVCenter, price);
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
    const QColor buttonFill = out ? QColor::fromRgba(KorviTheme::disabledFill) : QColor::fromRgba(KorviTheme::primary);
    painter->setPen(Qt::NoPen);
    painter->setBrush(buttonFill);
    painter->drawRoundedRect(button, 10, 10);
    const QString label = !out                                          ? QStringLiteral("إضافة")
                          : DesktopPosResultModel::isOutOfStock(record) ? QStringLiteral("نافد")
                                                                        : QStringLiteral("غير متاح");
    const QString icon = highlighted ? QStringLiteral("check") : QStringLiteral("add_shopping_cart");
    painter->setFont(KorviTypography::font(800, 12));
    const int labelWidth = painter->fontMetrics().horizontalAdvance(label);
    const int glyph = out ? 0 : 16;
    const int total = labelWidth + (glyph ? glyph + 4 : 0);
    const QRectF content(button.center().x() - total / 2.0, button.top(), total, button.height());
    QRectF glyphBox;
    QRectF labelBox;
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
    painter->restore();
}
