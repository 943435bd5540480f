#pragma once

#include "app/models/ordering_models.h"

#include <QAbstractListModel>
#include <QColor>
#include <QList>
#include <QListView>
#include <QStyledItemDelegate>

// The offers of the catalogue, in the server's order.
class CatalogOfferModel final : public QAbstractListModel
{
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    void setOffers(QList<korvi::models::CatalogItem> offers);
    const QList<korvi::models::CatalogItem> &offers() const { return m_offers; }
    const korvi::models::CatalogItem *at(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    // Display: the Arabic name.
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<korvi::models::CatalogItem> m_offers;
};

// One offer card: the availability pill over the medicine picture, the
// name, the descriptive line, the warehouse, the unit price, the bonus and
// the button "أضف للسلة", which this delegate handles (addRequested).
class CatalogOfferDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    static constexpr int cardHeight = 300;
    static constexpr int cardGap = 12;

    using QStyledItemDelegate::QStyledItemDelegate;

    // "متوفر" above 0, else "نفد".
    static QString availabilityLabel(qint64 availableQuantity);
    // Green above 20, amber from 1 to 20, red at 0 and below.
    static QColor availabilityColor(qint64 availableQuantity);
    // "بونص " and the quantity; empty at 0 and below.
    static QString bonusLine(qint64 bonusQuantity);
    // Scientific name, strength and dosage form that are not blank, joined
    // by " • "; the warehouse's name when all three are blank.
    static QString descriptiveLine(const korvi::models::CatalogItem &offer);
    static QString addLabel();

    // The button's place in a card drawn in `cell`.
    static QRect addButtonRect(const QRect &cell, Qt::LayoutDirection direction);
    // Each card is half the view's width.
    void setCellWidth(int width) { m_cellWidth = width; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

Q_SIGNALS:
    void addRequested(int row);

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private:
    int m_cellWidth = 320;
};

// The offers two to a row, each half the width.
class CatalogOfferView final : public QListView
{
    Q_OBJECT

public:
    explicit CatalogOfferView(QWidget *parent = nullptr);

    CatalogOfferDelegate *cardDelegate() const { return m_delegate; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitCells();

    CatalogOfferDelegate *m_delegate;
};
