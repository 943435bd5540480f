#pragma once

#include <QModelIndex>

#include <functional>

class QAbstractButton;
class QAbstractItemView;
class QPainter;
class QRectF;
class QStyleOptionViewItem;

namespace korvi::ui {

// Cards painted by a delegate over a list answer the keyboard as they answer
// the pointer: Tab reaches the list, the arrow keys move its current card and
// Enter or Space opens that card with `open`. The list must not eat these keys
// itself, so this fits lists that open their items and edit nothing.
void openItemsWithKeys(QAbstractItemView *view, std::function<void(const QModelIndex &)> open);

// A card built on QAbstractButton opens with Enter as with Space (the button
// itself only answers Space), so a card reached with Tab opens with either key.
void pressWithEnter(QAbstractButton *button);

// The ring round the card that has the keyboard focus (the current card of a
// focused list); draws nothing otherwise. `card` is the card's outline.
void paintFocusRing(QPainter &painter, const QStyleOptionViewItem &option, const QRectF &card, qreal radius);

} // namespace korvi::ui
