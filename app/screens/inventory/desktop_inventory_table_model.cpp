/*
 * Serves inventory items, held as JSON objects, to Qt views as a read-only table. setRows swaps in
 * a new list with the date used for the status chips and builds a parallel list of ids;
 * setSelection changes only which ids are ticked or focused. data and headerData work out texts,
 * colours and icons on request from those fields. Selection is kept by id, not by row, so it
 * outlives a new set of rows and shows again wherever the same id turns up.
 */
#include "desktop_inventory_table_model.h"

#include "app/desktop/view_models/desktop_inventory.h"
#include "app/screens/inventory/desktop_inventory_marks.h"
#include "app/ui/formats/number_format.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QColor>

using korvi::design::KorviIcons;
using korvi::design::KorviTheme;

namespace {

QString textOr(const QJsonObject &item, const char *key)
{
    return inventoryText(item.value(QLatin1String(key)), QStringLiteral("-"));
}

qint64 intOf(const QJsonObject &item, const char *key)
{
    return inventoryInt(item.value(QLatin1String(key)));
}

// Quantities and prices. Cells and headings both ask here, so a column and its title line up on
// the same edge.
bool isNumeric(int column)
{
    return column == DesktopInventoryTableModel::StockColumn ||
           column == DesktopInventoryTableModel::AlertLevelColumn ||
           column == DesktopInventoryTableModel::PurchaseColumn ||
           column == DesktopInventoryTableModel::SaleColumn;
}

} // namespace

DesktopInventoryTableModel::DesktopInventoryTableModel(QObject *parent)
    : QAbstractTableModel(parent)
{}

void DesktopInventoryTableModel::setRows(QList<QJsonObject> rows, const QDate &today)
{
    // The ids are rebuilt inside the same reset as the rows: data reads m_ids.at(row) after
    // checking only m_rows, so both lists must have the same length whenever a view can ask.
    beginResetModel();
    m_rows = std::move(rows);
    m_today = today;
    m_ids.clear();
    m_ids.reserve(m_rows.size());
    for (const QJsonObject &row : std::as_const(m_rows))
        m_ids.append(inventoryItemId(row));
    endResetModel();
}

void DesktopInventoryTableModel::setSelection(const QSet<qint64> &selected, std::optional<qint64> focused)
{
    // Nothing changed, so the views are spared a full repaint.
    if (selected == m_selected && focused == m_focused)
        return;
    m_selected = selected;
    m_focused = focused;
    // An empty table has no valid index to announce. With 3 rows the range runs from (0, 0) to (2,
    // 10), and the roles listed are those that depend on the selection.
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1),
                           {Qt::CheckStateRole, Qt::BackgroundRole, ShownSelectedRole, TickedRole});
    // The header's box sums up the rows' selection, so it is redrawn as well.
    Q_EMIT headerDataChanged(Qt::Horizontal, CheckColumn, CheckColumn);
}

bool DesktopInventoryTableModel::isTicked(int row) const
{
    return row >= 0 && row < m_ids.size() && m_selected.contains(m_ids.at(row));
}

bool DesktopInventoryTableModel::isShownSelected(int row) const
{
    // An empty m_focused equals no id. With 7 ticked and 9 focused, both rows are shown selected
    // but only 7 is ticked.
    return isTicked(row) || (row >= 0 && row < m_ids.size() && m_focused == m_ids.at(row));
}

int DesktopInventoryTableModel::rowOfId(qint64 id) const
{
    return int(m_ids.indexOf(id));
}

int DesktopInventoryTableModel::rowCount(const QModelIndex &parent) const
{
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int DesktopInventoryTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant DesktopInventoryTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const QJsonObject &item = m_rows.at(index.row());
    switch (role) {
    case ItemRole:
        return item;
    case ItemIdRole:
        return m_ids.at(index.row());
    case SecondLineRole:
        return inventoryText(item.value(QLatin1String("scientific_name")));
    case ShownSelectedRole:
        return isShownSelected(index.row());
    case TickedRole:
        return isTicked(index.row());
    case StatusTextRole:
        return inventoryStatusChip(item, m_today).text;
    case StatusColorRole:
        return inventoryStatusChip(item, m_today).color;
    // Follows the shown selection, so a focused row has a checked box here even when TickedRole is
    // false.
    case Qt::CheckStateRole:
        if (index.column() == CheckColumn)
            return isShownSelected(index.row()) ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::BackgroundRole:
        if (isShownSelected(index.row()))
            return QColor::fromRgba(KorviTheme::primaryContainer);
        return {};
    case Qt::TextAlignmentRole:
        if (index.column() == ActionColumn)
            return int(Qt::AlignCenter);
        return int((isNumeric(index.column()) ? Qt::AlignTrailing : Qt::AlignLeading) | Qt::AlignVCenter);
    case Qt::DecorationRole:
        if (index.column() == ActionColumn)
            return KorviIcons::icon(u"more_vert", QColor::fromRgba(KorviTheme::onSurfaceVariant), 22);
        return {};
    case Qt::ToolTipRole:
        if (index.column() == ActionColumn)
            return QStringLiteral("إجراءات المادة");
        return {};
    // Screen readers get the same text as the display; both go on to the column switch below.
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        break;
    default:
        return {};
    }
    switch (index.column()) {
    case NameColumn:
        return inventoryProductName(item);
    case BarcodeColumn:
        return textOr(item, "barcode");
    case StockColumn:
        return QString(QString::number(intOf(item, "stock_quantity")) + QLatin1Char(' ') +
                       inventoryStockBadge(item).text);
    case AlertLevelColumn:
        return QString::number(intOf(item, "minimum_stock_quantity"));
    case PurchaseColumn:
        return iqFormat(intOf(item, "purchase_price_iqd"));
    case SaleColumn:
        return iqFormat(intOf(item, "sale_price_iqd"));
    case ExpiryColumn:
        return textOr(item, "expiry_date");
    case ShelfColumn:
        return textOr(item, "shelf_location");
    case StatusColumn:
        return inventoryStatusChip(item, m_today).text;
    default:
        return {};
    }
}

QVariant DesktopInventoryTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DecorationRole && section == CheckColumn) {
        // An empty table shows the blank box. Otherwise the loop stops at the first row not shown
        // selected; a focused row counts, so a single focused row already checks the box.
        bool all = !m_rows.isEmpty();
        for (int row = 0; all && row < m_rows.size(); ++row)
            all = isShownSelected(row);
        return KorviIcons::icon(all ? u"check_box" : u"check_box_outline_blank",
                                QColor::fromRgba(KorviTheme::primary), 20);
    }
    if (role == Qt::TextAlignmentRole)
        return int((isNumeric(section) ? Qt::AlignTrailing : Qt::AlignLeading) | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    // In the order of Column, with an empty title for the check column. A new column needs its
    // title at the same position; value() gives an empty string beyond the end.
    static const QStringList titles = {
        QString(),
        QStringLiteral("المادة"),
        QStringLiteral("الباركود"),
        QStringLiteral("الكمية"),
        QStringLiteral("حد التنبيه"),
        QStringLiteral("الشراء"),
        QStringLiteral("البيع"),
        QStringLiteral("الانتهاء"),
        QStringLiteral("الرف"),
        QStringLiteral("الحالة"),
        QStringLiteral("إجراء"),
    };
    return titles.value(section);
}

Qt::ItemFlags DesktopInventoryTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // The tick is the page's to change (a click asks it), so the item is
    // not user-checkable: the view would toggle it on its own as well.
    return Qt::ItemIsEnabled;
}
