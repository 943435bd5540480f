#pragma once

#include <QModelIndex>

#include <functional>

class QAbstractButton;
class QAbstractItemView;
class QPainter;
class QRectF;
class QStyleOptionViewItem;
class QWidget;

namespace korvi::ui {

// Cards painted by a delegate over a list answer the keyboard as they answer
// the pointer: Tab reaches the list, the arrow keys move its current card and
// Enter or Space opens that card with `open`. The list must not eat these keys
// itself, so this fits lists that open their items and edit nothing.
void openItemsWithKeys(QAbstractItemView *view, std::function<void(const QModelIndex &)> open);

// What Enter and Space do on the current item of a list or table whose items
// have more than one action: `enter` and `space` (either may be empty, and
// that key is left to the view). As `openItemsWithKeys`, Tab reaches the view.
void answerItemKeys(QAbstractItemView *view, std::function<void(const QModelIndex &)> enter,
                    std::function<void(const QModelIndex &)> space);

// The arrows of a grid of cards (a list view in icon mode) in a right-to-left
// window go the way the cards stand: Left to the card on the left, Right to
// the one on the right. The view lays its cards out from the right but walks
// them in left-to-right terms.
void arrowsFollowTheCards(QAbstractItemView *view);

// Ctrl+F anywhere in `page` puts the focus in its search field with what the
// field holds selected (the field's own use of the key aside).
void findKeyFocuses(QWidget *page, QWidget *search);

// Down in a search field moves the focus into its results, on their first
// row (the list or table is reached without a Tab past every filter chip).
void downIntoResults(QWidget *search, QAbstractItemView *view);

// A card built on QAbstractButton opens with Enter as with Space (the button
// itself only answers Space), so a card reached with Tab opens with either key.
void pressWithEnter(QAbstractButton *button);

// The ring round the card that has the keyboard focus (the current card of a
// focused list); draws nothing otherwise. `card` is the card's outline.
void paintFocusRing(QPainter &painter, const QStyleOptionViewItem &option, const QRectF &card, qreal radius);

} // namespace korvi::ui
