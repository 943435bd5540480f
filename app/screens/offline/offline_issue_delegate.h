#pragma once

#include <QStyledItemDelegate>

// Draws one outbox row of the offline centre as a tinted tile: the kind's
// icon at the start, the operation's label, which sale it is (for a sale),
// the error under it and the HTTP
// status; at the end the tile's buttons ("إصلاح طريقة الدفع" only for a sale
// refused for its payment method, "تجاهل العملية" on every issue) or, while
// the row is being settled, a turning progress circle in their place.
// Deferred rows (back in the queue) show no buttons.
class OfflineIssueDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    enum class Button {
        Repair,
        Discard,
    };
    Q_ENUM(Button)

    static constexpr int tileHeight = 134;
    static constexpr int tileGap = 10;

    // Tints of the tiles.
    static constexpr QRgb conflictTint = 0xFFEF6C00;
    static constexpr QRgb failedTint = 0xFFEF4444;
    static constexpr QRgb deferredTint = 0xFF455A64;

    explicit OfflineIssueDelegate(QObject *parent = nullptr);

    static QString repairLabel();
    static QString discardLabel();
    // The icon of a row: compare arrows for a conflict, an error mark for a
    // failure, a clock for a deferred row.
    static QString iconOf(const QModelIndex &index);
    static QColor tintOf(const QModelIndex &index);

    // Where the button is drawn inside a tile at `tile` (the item's visual
    // rectangle); empty when the row shows no such button now.
    QRect buttonRect(const QRect &tile, Qt::LayoutDirection direction, const QModelIndex &index,
                     Button button) const;

    // The progress circle's turn, moved on by the view's owner while a row is busy.
    void setSpinnerAngle(int angle) { m_angle = angle; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

Q_SIGNALS:
    void buttonClicked(const QModelIndex &index, OfflineIssueDelegate::Button button);

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private:
    int m_angle = 0;
};
