/*
 * Serves a list of customer accounts to a Qt table view and turns amounts, dates and phones into
 * display text when a cell is asked for. setAccounts swaps the whole list and resets attached
 * views, so a caller that wants to keep its row must find it again by the account's key, through
 * rowOf or KeyRole.
 */
#include "desktop_customer_table_model.h"

#include "app/ui/formats/left_to_right_run.h"
#include "app/ui/formats/number_format.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QColor>

using korvi::design::KorviTheme;

namespace {

// Green of a settled account.
constexpr QRgb settledGreen = 0xFF15803D;

} // namespace

DesktopCustomerTableModel::DesktopCustomerTableModel(QObject *parent)
    : QAbstractTableModel(parent)
{}

// The swap has to stand between the begin and end calls, which tell views to drop their indexes.
// Current row and selection are lost with them.
void DesktopCustomerTableModel::setAccounts(QList<DesktopCustomerAccount> accounts)
{
    beginResetModel();
    m_accounts = std::move(accounts);
    endResetModel();
}

// A linear search that returns the first match if a key occurs twice.
int DesktopCustomerTableModel::rowOf(const QString &key) const
{
    for (qsizetype row = 0; row < m_accounts.size(); ++row) {
        if (m_accounts.at(row).key == key)
            return int(row);
    }
    return -1;
}

// A valid parent is a cell, and cells have no children in a flat table, so the count is 0 there.
int DesktopCustomerTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_accounts.size());
}

int DesktopCustomerTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

// The tooltip shares the display text, so a name or date cut short in a narrow column can be read
// in full. Roles not handled here get an empty value, which leaves the view to its defaults.
QVariant DesktopCustomerTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_accounts.size())
        return {};
    const DesktopCustomerAccount &account = m_accounts.at(index.row());
    if (role == KeyRole)
        return account.key;
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        switch (index.column()) {
        case NameColumn:
            // "@at" or "+964 …" keep their signs in front in the right-to-left cell.
            return korvi::ui::isolatedRun(account.name);
        case PhoneColumn:
            return account.phone.isEmpty() ? QStringLiteral("—") : korvi::ui::leftToRightRun(account.phone);
        case InvoicesColumn:
            return numberFormat(account.invoiceCount);
        case TotalColumn:
            return iqFormat(account.totalIqd);
        case OutstandingColumn:
            return iqFormat(account.outstandingIqd);
        case LastSaleColumn:
            return korvi::ui::leftToRightRun(financeDateTimeText(account.lastSaleAt, QStringLiteral("—")));
        default:
            return {};
        }
    }
    // Exactly 0 is green and a non-zero balance takes the error colour; the other columns keep the
    // view's own colour.
    if (role == Qt::ForegroundRole && index.column() == OutstandingColumn)
        return QColor::fromRgba(account.outstandingIqd == 0 ? settledGreen : KorviTheme::error);
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignVCenter | (index.column() == NameColumn ? Qt::AlignLeading : Qt::AlignHCenter));
    return {};
}

QVariant DesktopCustomerTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case NameColumn:
        return QStringLiteral("العميل");
    case PhoneColumn:
        return QStringLiteral("الهاتف");
    case InvoicesColumn:
        return QStringLiteral("الفواتير");
    case TotalColumn:
        return QStringLiteral("التعامل");
    case OutstandingColumn:
        return QStringLiteral("المتبقي");
    case LastSaleColumn:
        return QStringLiteral("آخر تعامل");
    default:
        return {};
    }
}
