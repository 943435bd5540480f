/*
 * Declares a read-only table model that owns its list of days and exposes it to Qt views.
 */
#pragma once

#include "app/desktop/view_models/desktop_customers_finance.h"

#include <QAbstractTableModel>
#include <QList>

// The day-by-day cash table, newest day first: the day, invoices, sales,
// received, cash and outstanding.
class DesktopCashDayModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    // Has to match the cases in data() and the titles in headerData(); a larger value would give
    // blank cells.
    static constexpr int columns = 6;

    explicit DesktopCashDayModel(QObject *parent = nullptr);

    void setDays(QList<DesktopCashDay> days);
    const QList<DesktopCashDay> &days() const { return m_days; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QList<DesktopCashDay> m_days;
};
