#pragma once

#include <QStyledItemDelegate>

// Draws one probe result as a card: a circle with the status in the
// outcome's colour at the start, the endpoint's name and priority, and under
// it the path and the line of verdict, note, time and size.
class KorviReadResultDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    static constexpr int cardHeight = 96;
    static constexpr int cardGap = 10;

    explicit KorviReadResultDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
