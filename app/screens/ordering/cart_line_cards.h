#pragma once

#include "app/models/ordering_models.h"

#include <QAbstractListModel>
#include <QList>
#include <QStyledItemDelegate>

// The cart as rows: each warehouse group's heading followed by its lines,
// in the server's order. Also carries the page's busy flag, which disables
// every line button.
class CartRowModel final : public QAbstractListModel
{
    Q_OBJECT

public:
    struct Row
    {
        int group = 0;
        // -1 for the group's heading.
        int line = -1;
    };

    using QAbstractListModel::QAbstractListModel;

    void setCart(korvi::models::CartState cart);
    const korvi::models::CartState &cart() const { return m_cart; }
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }

    Row rowAt(int row) const { return m_rows.value(row); }
    const korvi::models::CartWarehouseGroup *groupAt(int row) const;
    // Null for a heading row.
    const korvi::models::CartLine *lineAt(int row) const;
    // The row of the line with this cart item id; -1 when none.
    int rowOfLine(qint64 lineId) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    // Display: the group's or the line's Arabic name.
    QVariant data(const QModelIndex &index, int role) const override;

private:
    korvi::models::CartState m_cart;
    QList<Row> m_rows;
    bool m_busy = false;
};

// Draws a group heading (warehouse icon, name, group total) or a line tile
// (name, delete, unit price with the bonus, the offer's title, the quantity
// row with increase and decrease, the line total) and handles the line's
// three buttons while the model is not busy.
class CartLineDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    enum class Button {
        Delete,
        Increase,
        Decrease,
    };

    using QStyledItemDelegate::QStyledItemDelegate;

    // The price per unit followed by " للوحدة", and " • بونص " with the
    // bonus when it is 1 or more.
    static QString unitPriceLine(const korvi::models::CartLine &line);
    // The place of a line tile's button in a row drawn in `rect`.
    static QRect buttonRect(const QRect &rect, Button button, Qt::LayoutDirection direction);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

Q_SIGNALS:
    void buttonPressed(int row, CartLineDelegate::Button button);

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
};
