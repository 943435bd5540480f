#pragma once

#include "app/models/ordering_models.h"

#include <QAbstractListModel>
#include <QList>
#include <QStyledItemDelegate>

// The approved warehouses of the warehouses page, in the server's order.
class WarehouseListModel final : public QAbstractListModel
{
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    void setWarehouses(QList<korvi::models::WarehouseSummary> warehouses);
    const QList<korvi::models::WarehouseSummary> &warehouses() const { return m_warehouses; }
    const korvi::models::WarehouseSummary *at(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    // Display: the Arabic name.
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<korvi::models::WarehouseSummary> m_warehouses;
};

// One warehouse card: icon, name (two lines at most) and location, the
// "معتمد" pill, three figures (products, units, lowest price) and the
// full-width button "عرض مواد هذا المذخر". The whole card is the button:
// the view's click chooses the warehouse.
class WarehouseCardDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    static constexpr int cardHeight = 230;
    static constexpr int cardGap = 12;

    using QStyledItemDelegate::QStyledItemDelegate;

    static QString verifiedLabel();
    static QString buttonLabel();
    // "—" below 1 dinar, else the money format.
    static QString lowestPriceText(qint64 lowestPriceIqd);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
