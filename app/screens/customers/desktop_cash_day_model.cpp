/*
 * Serves a list of per-day cash figures to a Qt table view as formatted, centred text. setDays()
 * replaces the whole list inside a model reset, and the view then asks for counts, headers and
 * cells again. Rows keep the order of the list, as nothing here sorts. The column order is written
 * twice, in data() and in headerData(), and both have to agree with the header's column count.
 */
#include "desktop_cash_day_model.h"

#include "app/ui/formats/left_to_right_run.h"
#include "app/ui/formats/number_format.h"

DesktopCashDayModel::DesktopCashDayModel(QObject *parent)
    : QAbstractTableModel(parent)
{}

void DesktopCashDayModel::setDays(QList<DesktopCashDay> days)
{
    beginResetModel();
    m_days = std::move(days);
    endResetModel();
}

int DesktopCashDayModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent means a cell, and the cells of a flat table have no children.
    return parent.isValid() ? 0 : int(m_days.size());
}

int DesktopCashDayModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : columns;
}

QVariant DesktopCashDayModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_days.size())
        return {};
    const DesktopCashDay &day = m_days.at(index.row());
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case 0:
        return korvi::ui::leftToRightRun(financeDateOnlyText(day.day));
    case 1:
        return numberFormat(day.invoiceCount);
    case 2:
        return iqFormat(day.totalIqd);
    case 3:
        return iqFormat(day.paidIqd);
    case 4:
        return iqFormat(day.cashIqd);
    case 5:
        return iqFormat(day.outstandingIqd);
    default:
        return {};
    }
}

QVariant DesktopCashDayModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Row headers and other roles fall back to Qt's defaults, which number the rows from 1.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const QStringList titles = {QStringLiteral("اليوم"),    QStringLiteral("الفواتير"),
                                       QStringLiteral("المبيعات"), QStringLiteral("المقبوض"),
                                       QStringLiteral("النقدي"),   QStringLiteral("المتبقي")};
    return section >= 0 && section < titles.size() ? titles.at(section) : QVariant();
}
