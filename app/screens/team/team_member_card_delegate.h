#pragma once

#include <QStyledItemDelegate>

// One painted card per team member: the status stripe, the avatar, name and
// role, the status pill, the actions button (or a progress mark while the
// member's status change runs), the role and state chips, the contact box
// with the last sign-in, and the permission count with "عرض التفاصيل".
// Clicks on the actions button and on "عرض التفاصيل" are reported.
class TeamMemberCardDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    static constexpr int cardHeight = 236;
    static constexpr int gap = 14;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

    // Where the actions button and "عرض التفاصيل" of the card in `itemRect` stand.
    static QRect actionsRect(const QRect &itemRect, Qt::LayoutDirection direction);
    static QRect detailsRect(const QRect &itemRect, Qt::LayoutDirection direction);

Q_SIGNALS:
    void actionsRequested(const QModelIndex &index, const QPoint &globalPosition);
    void detailsRequested(const QModelIndex &index);
};
