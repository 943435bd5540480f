/*
 * Turns a list of order records into a table and paints its cells. setRows works out the texts
 * once and stores them beside the records, so the two lists stay parallel and one row number
 * serves both. data() answers from those lists and derives the pill's colour and icon from the
 * stored status code at each request. The delegate draws the status and action cells itself,
 * asking the model for colour and icon through its own roles, and hands the other columns to the
 * base class with small changes to the option.
 */
#include "procurement_orders_model.h"

#include "app/desktop/view_models/desktop_customers_finance.h"
#include "app/desktop/view_models/desktop_procurement.h"
#include "app/ui/formats/number_format.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QAbstractItemView>
#include <QColor>
#include <QPainter>
#include <QPainterPath>

using korvi::design::KorviIcons;
using korvi::design::KorviTheme;

ProcurementOrdersModel::ProcurementOrdersModel(QObject *parent)
    : QAbstractTableModel(parent)
{}

void ProcurementOrdersModel::setRows(QList<QJsonObject> rows)
{
    // The reset must enclose the change of both lists: between the two calls m_rows and m_texts
    // can differ in length. Attached views drop their selection and current index on a reset, so a
    // caller that wants to keep the place has to restore it afterwards.
    beginResetModel();
    m_rows = std::move(rows);
    m_texts.clear();
    m_texts.reserve(m_rows.size());
    // as_const keeps the loop from detaching the shared list, which would copy it.
    for (const QJsonObject &order : std::as_const(m_rows)) {
        // One text per column, indexed by the Column enum. The Action cell stays empty because
        // data() returns nothing for it, and the raw status code is kept apart from its Arabic
        // label since icon and colour are chosen by code.
        Row row;
        row.status = procurementOrderStatus(order);
        row.cells[Number] = procurementOrderNumber(order);
        row.cells[Warehouse] = procurementOrderWarehouseName(order);
        row.cells[Status] = procurementOrderStatusArabic(row.status);
        row.cells[Payment] = procurementPaymentLabel(procurementOrderPaymentMethod(order));
        row.cells[Total] = iqFormat(procurementOrderTotal(order));
        row.cells[Date] = financeDateTimeText(procurementOrderDate(order), QStringLiteral("—"));
        m_texts.append(row);
    }
    endResetModel();
}

// Codes are compared exactly, case included. The cancelled test is a function because it is shared
// with statusColor, and a code that matches nothing gets the plain receipt icon.
QString ProcurementOrdersModel::statusIcon(const QString &status)
{
    if (status == u"submitted")
        return QStringLiteral("send");
    if (status == u"confirmed" || status == u"partially_confirmed")
        return QStringLiteral("verified");
    if (status == u"preparing")
        return QStringLiteral("inventory_2");
    if (status == u"out_for_delivery")
        return QStringLiteral("local_shipping");
    if (status == u"delivered")
        return QStringLiteral("task_alt");
    if (procurementIsCancelledStatus(status))
        return QStringLiteral("cancel");
    return QStringLiteral("receipt_long");
}

// Values are 0xAARRGGBB with full alpha, so "confirmed" gives 0xFF007F7A: opaque, red 00, green
// 7F, blue 7A. The delegate lowers the alpha itself for the pill's background. Preparing and out
// for delivery share one colour and differ by icon.
QRgb ProcurementOrdersModel::statusColor(const QString &status)
{
    if (status == u"submitted")
        return 0xFF2563EB;
    if (status == u"confirmed" || status == u"partially_confirmed")
        return 0xFF007F7A;
    if (status == u"preparing" || status == u"out_for_delivery")
        return 0xFFF59E0B;
    if (status == u"delivered")
        return 0xFF16A34A;
    if (procurementIsCancelledStatus(status))
        return 0xFFEF4444;
    return 0xFF4B5563;
}

// A valid parent is a cell, and cells of a table have no children, so the count there is 0. The
// same holds for columnCount.
int ProcurementOrdersModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_texts.size());
}

int ProcurementOrdersModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

// Expects an index made by this model, since the column goes straight into the cells array. An
// invalid index or a row past the end gives an empty value.
QVariant ProcurementOrdersModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_texts.size())
        return {};
    const Row &row = m_texts.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return index.column() == Action ? QVariant() : QVariant(row.cells[index.column()]);
    case Qt::ToolTipRole:
        if (index.column() == Action)
            return QStringLiteral("فتح الطلب والاستلام");
        // The delegate cuts long texts with an ellipsis, so the tooltip gives the full supplier
        // name.
        if (index.column() == Warehouse)
            return row.cells[Warehouse];
        return {};
    case Qt::TextAlignmentRole:
        // AlignLeading follows the layout direction, which puts the text at the right in a
        // right-to-left table. The flags need fromValue to be stored in a QVariant.
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeading | Qt::AlignVCenter));
    case StatusColorRole:
        return QColor::fromRgba(statusColor(row.status));
    case StatusIconRole:
        return statusIcon(row.status);
    case OrderRole:
        // Hands out the whole record; this is right only while m_rows and m_texts have the same
        // order.
        return m_rows.at(index.row());
    default:
        return {};
    }
}

QVariant ProcurementOrdersModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // The titles follow the order of the Column enum; a column added or moved there must be
    // changed here and in setRows too.
    static const char16_t *const titles[ColumnCount] = {u"رقم الطلب", u"المورد / المذخر", u"الحالة", u"الدفع",
                                                        u"الإجمالي",  u"التاريخ",         u"إجراء"};
    return section >= 0 && section < ColumnCount ? QString::fromUtf16(titles[section]) : QString();
}

void ProcurementOrdersDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                      const QModelIndex &index) const
{
    // The current order of the focused table: its row is tinted and edged,
    // so the keyboard's place shows as the pointer's does.
    const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
    // Only the rows are compared, so each cell of the current row paints its own piece of the tint
    // and the pieces join into one band.
    if (view != nullptr && view->hasFocus() && view->currentIndex().row() == index.row()) {
        QColor fill = QColor::fromRgba(KorviTheme::tertiary);
        fill.setAlpha(22);
        painter->fillRect(option.rect, fill);
        const QColor edge = QColor::fromRgba(KorviTheme::tertiary);
        painter->fillRect(QRect(option.rect.left(), option.rect.top(), option.rect.width(), 2), edge);
        // QRect::bottom() is the last pixel row inside the rectangle, so starting one above it
        // fills the last two. A cell with top 0 and height 52 has bottom 51, and the edge covers
        // rows 50 and 51.
        painter->fillRect(QRect(option.rect.left(), option.rect.bottom() - 1, option.rect.width(), 2), edge);
    }
    if (index.column() != ProcurementOrdersModel::Status &&
        index.column() != ProcurementOrdersModel::Action) {
        // The option is const, so a copy carries the changes. Without the focus state the style
        // draws no focus frame around the single cell; the row's tint shows the place instead.
        QStyleOptionViewItem plain = option;
        plain.state &= ~QStyle::State_HasFocus;
        if (index.column() == ProcurementOrdersModel::Number ||
            index.column() == ProcurementOrdersModel::Total)
            plain.font.setBold(true);
        plain.textElideMode = Qt::ElideRight;
        QStyledItemDelegate::paint(painter, plain, index);
        return;
    }
    // The painter is shared with the cells painted next, so each way out below must restore it.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect cell = option.rect.adjusted(8, 0, -8, 0);
    const bool rightToLeft = option.direction == Qt::RightToLeft;
    if (index.column() == ProcurementOrdersModel::Action) {
        // A 32 px square, centred vertically and set against the leading side. With a cell area
        // from x 8 to 91, a right-to-left layout starts it at 59 and a left-to-right one at 8.
        const QRectF button(rightToLeft ? cell.right() - 32 : cell.left(), cell.center().y() - 16, 32, 32);
        QColor pale = QColor::fromRgba(KorviTheme::primary);
        pale.setAlpha(28);
        painter->setPen(Qt::NoPen);
        painter->setBrush(pale);
        painter->drawRoundedRect(button, 10, 10);
        // The arrow points into the page: left in a right-to-left layout.
        KorviIcons::paint(*painter, button.adjusted(6, 6, -6, -6),
                          rightToLeft ? u"chevron_left" : u"chevron_right",
                          QColor::fromRgba(KorviTheme::primary));
        painter->restore();
        return;
    }
    const QColor color = index.data(ProcurementOrdersModel::StatusColorRole).value<QColor>();
    const QString text = index.data().toString();
    QFont font = option.font;
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 0.92);
    const QFontMetrics metrics(font);
    // The 42 px beyond the text hold 30 on the icon's side, 8 on the other and 4 to spare. A text
    // of 60 px gives a pill of 102 and a text box of 64. In a cell area of 84 px the pill stops at
    // 84, the box shrinks to 46 and the text is elided.
    const int width = std::min(cell.width(), metrics.horizontalAdvance(text) + 18 + 24);
    const QRectF pill(rightToLeft ? cell.right() - width : cell.left(), cell.center().y() - 14, width, 28);
    QColor pale = color;
    pale.setAlpha(30);
    painter->setPen(Qt::NoPen);
    painter->setBrush(pale);
    painter->drawRoundedRect(pill, 14, 14);
    // The icon sits on the leading side, 16 px high with 6 px above and below it in the 28 px
    // pill.
    const QRectF icon(rightToLeft ? pill.right() - 26 : pill.left() + 8, pill.top() + 6, 16, 16);
    KorviIcons::paint(*painter, icon, index.data(ProcurementOrdersModel::StatusIconRole).toString(), color);
    painter->setFont(font);
    painter->setPen(color);
    const QRectF textBox = rightToLeft ? pill.adjusted(8, 0, -30, 0) : pill.adjusted(30, 0, -8, 0);
    painter->drawText(textBox, Qt::AlignVCenter | Qt::AlignHCenter,
                      metrics.elidedText(text, Qt::ElideRight, static_cast<int>(textBox.width())));
    painter->restore();
}

// Keeps the base width but fixes the height, so rows are equal whatever the text; 52 px leaves 20
// around the 32 px action button.
QSize ProcurementOrdersDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(rowHeight);
    return size;
}
