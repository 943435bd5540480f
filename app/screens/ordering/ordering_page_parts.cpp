/*
 * Shared building blocks for the ordering pages: starting background work, wording failures, and
 * making card lists and title bars. A fitted card list takes the height of its cards and measures
 * itself again after each model reset, so it can stand inside a page that scrolls as a whole.
 */
#include "ordering_page_parts.h"

#include "ordering_card_model.h"

#include "app/models/detached_work.h"
#include "app/models/failure_text.h"
#include "app/ui/korvi_page_parts.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QHBoxLayout>
#include <QListView>
#include <QLoggingCategory>
#include <QPushButton>
#include <QScrollBar>

using korvi::design::KorviIcons;
using korvi::design::KorviTheme;

namespace korvi::ordering {

namespace {

Q_LOGGING_CATEGORY(orderingScreens, "korvi.ordering.screens")

} // namespace

void launch(QObject *context, QCoro::Task<> work, const char *what)
{
    // `context` only bounds the empty callback. Destroying it does not stop the work, so a
    // coroutine that uses an object after a co_await must check for itself that the object still
    // exists, as choosePhoto does.
    QCoro::connect(korvi::runDetached(std::move(work), what, orderingScreens()), context, [] {});
}

QString failureText(const std::exception_ptr &failure, const QString &fallback)
{
    return userMessageOf(failure).value_or(fallback);
}

QListView *cardList(OrderingCardModel *model, bool fitted, QWidget *parent)
{
    auto *list = new QListView(parent);
    list->setModel(model);
    // A view does not own its delegate, so the list is made its parent. The model is not taken
    // over either and must be kept alive by the caller.
    list->setItemDelegate(new OrderingCardDelegate(list));
    list->setFrameShape(QFrame::NoFrame);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    // Pointer moves then arrive without a pressed button, for the hover colour of cards that open.
    list->setMouseTracking(true);
    // Leaves the background unfilled, so the page shows through the gaps between the cards.
    list->viewport()->setAutoFillBackground(false);
    list->setAutoFillBackground(false);
    if (fitted) {
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // Only a reset is followed, which is what setCards triggers; a model that inserted single
        // rows would need its own connection.
        QObject::connect(model, &QAbstractItemModel::modelReset, list, [list] { fitCardList(list); });
        // The model may already hold cards, and no reset would announce those.
        fitCardList(list);
    }
    return list;
}

// Needs the model and delegate to be set already. Two cards with a title alone take 86 each, so
// the list becomes 174 high; an empty list becomes 2.
void fitCardList(QListView *list)
{
    int height = 0;
    QStyleOptionViewItem option;
    option.initFrom(list);
    for (int row = 0; row < list->model()->rowCount(); ++row)
        height += list->itemDelegate()->sizeHint(option, list->model()->index(row, 0)).height();
    list->setFixedHeight(height + 2);
}

QWidget *printPlace(QWidget *parent)
{
    // An empty widget with the size of an icon button, to be found by its object name.
    auto *place = new QWidget(parent);
    place->setObjectName(QStringLiteral("korvi-module-print-place"));
    place->setFixedSize(KorviTheme::iconButtonSize, KorviTheme::iconButtonSize);
    return place;
}

QWidget *pushedTitleBar(const QString &title, const std::function<void()> &back, QWidget *parent)
{
    auto *bar = new korvi::ui::PageTitleBar(title, parent);
    auto *row = qobject_cast<QHBoxLayout *>(bar->layout());
    // The back arrow stands before the title, pointing to where the user came from.
    QPushButton *button = iconButton(QStringLiteral("arrow_forward"), QStringLiteral("رجوع"), bar);
    button->setObjectName(QStringLiteral("korvi-pushed-back"));
    // The cast gives null unless the bar is laid out by a QHBoxLayout, so the row is checked
    // before use.
    if (row != nullptr) {
        row->insertWidget(0, button);
        // The title stays beside its back arrow, at the start of the bar.
        row->addStretch(1);
    }
    // `back` is copied into the handler and called without a check, so it must not be empty. With
    // the bar as context, the connection ends with it.
    QObject::connect(button, &QPushButton::clicked, bar, [back] { back(); });
    return bar;
}

} // namespace korvi::ordering
