#pragma once

#include "app/desktop/view_models/desktop_customers_finance.h"

#include <QAbstractTableModel>
#include <QList>

// The customers table: one row per account in list order, with the columns
// name, phone, invoices, total, outstanding and last activity. The
// outstanding amount reads green at 0 and red above it.
class DesktopCustomerTableModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column {
        NameColumn,
        PhoneColumn,
        InvoicesColumn,
        TotalColumn,
        OutstandingColumn,
        LastSaleColumn,
        ColumnCount,
    };
    // The account's key, for finding a row again.
    static constexpr int KeyRole = Qt::UserRole + 1;

    explicit DesktopCustomerTableModel(QObject *parent = nullptr);

    void setAccounts(QList<DesktopCustomerAccount> accounts);
    const QList<DesktopCustomerAccount> &accounts() const { return m_accounts; }
    // The row of the account with this key; -1 when it is not listed.
    int rowOf(const QString &key) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QList<DesktopCustomerAccount> m_accounts;
};
