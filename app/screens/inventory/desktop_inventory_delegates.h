#pragma once

#include <QStyledItemDelegate>

// The painted cells of the inventory table: the name with the scientific
// name under it, the stock badge and the status chip. Every other cell is
// the model's text.
class DesktopInventoryTableDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    static constexpr int rowHeight = 54;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// One card per row of the inventory, for narrow windows: a checkbox, the
// name, the barcode and the status chip, then the stock badge and the sale
// price, expiry and shelf, then its edit and stock movement buttons. A
// click on the checkbox asks for a toggle, one on a button for its action;
// the movement button of an item awaiting its set-up does nothing.
class DesktopInventoryCardDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    static constexpr int cardHeight = 170;
    static constexpr int gap = 10;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

    // Where the checkbox of the card in `cardRect` stands.
    static QRect checkRect(const QRect &cardRect, Qt::LayoutDirection direction);
    // Where its edit ("تعديل", or "اعتماد وتجهيز" for an item awaiting its
    // set-up) and stock movement buttons stand.
    static QRect editRect(const QRect &cardRect, Qt::LayoutDirection direction);
    static QRect movementRect(const QRect &cardRect, Qt::LayoutDirection direction);

Q_SIGNALS:
    void toggleRequested(const QModelIndex &index);
    void editRequested(const QModelIndex &index);
    void stockMovementRequested(const QModelIndex &index);
};
