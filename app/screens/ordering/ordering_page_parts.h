#pragma once

#include "app/screens/ordering/ordering_widgets.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <functional>

class OrderingCardModel;
class QListView;
class QObject;
class QPushButton;
class QWidget;

// What the purchase-order and return screens share beyond their cards.
namespace korvi::ordering {

// Runs a page's work that nobody awaits: its end is tied to `context`, and
// a failure that escaped the work is logged, never thrown into the loop.
void launch(QObject *context, QCoro::Task<> work, const char *what);

// The text shown for a failed load or action: the failure's own sentence,
// else `fallback`.
QString failureText(const std::exception_ptr &failure, const QString &fallback);

// A list of OrderingCards that draws with OrderingCardDelegate and never
// scrolls sideways. With `fitted` the view is as tall as its cards and does
// not scroll itself (for a list inside a scrolling page).
QListView *cardList(OrderingCardModel *model, bool fitted, QWidget *parent);
// Makes a fitted card list as tall as its cards after its model changed.
void fitCardList(QListView *list);

// The empty place of a module print button in a page's header: the
// printing work places the button here.
QWidget *printPlace(QWidget *parent);

// The window-sized frame of a pushed page: its own title bar with a back
// button, over the window of `parent`.
QWidget *pushedTitleBar(const QString &title, const std::function<void()> &back, QWidget *parent);

} // namespace korvi::ordering
