/*
 * Adds keys to item views, card buttons and search fields through event filters, each a small
 * QObject owned by a widget it watches and gone with it. The free functions below build and
 * install them. A filter returns true for a key it has dealt with, so the widget never sees it,
 * and false to let it through. Qt asks the filter installed last first, which decides who wins
 * when two on one widget want the same key. The focus ring stands apart: it only paints.
 */
#include "korvi_keyboard_items.h"

#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPen>
#include <QPointer>
#include <QStyleOptionViewItem>

#include <utility>

using korvi::design::KorviTheme;

namespace korvi::ui {

namespace {

// The keypad's Enter carries KeypadModifier, so that flag is masked out first; Enter with Ctrl,
// Shift or Alt does not count.
bool isEnter(const QKeyEvent *key)
{
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
           (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

class OpenOnKeys final : public QObject
{
public:
    OpenOnKeys(QAbstractItemView *view, std::function<void(const QModelIndex &)> enter,
               std::function<void(const QModelIndex &)> space)
        : QObject(view)
        , m_view(view)
        , m_enter(std::move(enter))
        , m_space(std::move(space))
    {
        // A reload takes the current item away with the old rows. Unless the
        // page marks it again (found by its id), no row is current: the view
        // would otherwise make its first row current, unmarked and perhaps
        // out of sight, the next time it gets the focus, and Enter would
        // act on an item nobody chose.
        if (QAbstractItemModel *model = view->model()) {
            // The old index does not outlive the reset, so whether a row was current has to be
            // noted before it starts.
            connect(model, &QAbstractItemModel::modelAboutToBeReset, this,
                    [this] { m_hadCurrent = m_view->currentIndex().isValid(); });
            connect(model, &QAbstractItemModel::modelReset, this, [this] {
                // Skipped when no row was current before the reset or when a handler that ran
                // earlier has already chosen one; the exchange clears the note for the next reset.
                if (std::exchange(m_hadCurrent, false) && !m_view->currentIndex().isValid())
                    m_view->setCurrentIndex(QModelIndex());
            });
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_view || event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool space =
            key->key() == Qt::Key_Space && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        // Any key but a plain Space picks `m_enter` for the moment; the next test drops those that
        // are not Enter, and an empty action leaves its key to the view.
        const std::function<void(const QModelIndex &)> &action = space ? m_space : m_enter;
        if ((!space && !isEnter(key)) || !action)
            return false;
        const QModelIndex index = m_view->currentIndex();
        if (!index.isValid())
            return false;
        // Taken here even when the card does nothing with it, so the key does
        // not fall through to a dialog's default button.
        action(index);
        return true;
    }

private:
    bool m_hadCurrent = false;
    QAbstractItemView *m_view;
    std::function<void(const QModelIndex &)> m_enter;
    std::function<void(const QModelIndex &)> m_space;
};

class PressOnEnter final : public QObject
{
public:
    explicit PressOnEnter(QAbstractButton *button)
        : QObject(button)
        , m_button(button)
    {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A disabled button does not take the key, which then goes its usual way.
        if (watched != m_button || event->type() != QEvent::KeyPress ||
            !isEnter(static_cast<QKeyEvent *>(event)) || !m_button->isEnabled())
            return false;
        m_button->click();
        return true;
    }

private:
    QAbstractButton *m_button;
};

class DownIntoResults final : public QObject
{
public:
    DownIntoResults(QWidget *search, QAbstractItemView *view)
        : QObject(search)
        , m_search(search)
        , m_view(view)
    {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_search || event->type() != QEvent::KeyPress || m_view.isNull())
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() != Qt::Key_Down || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        QAbstractItemModel *model = m_view->model();
        // With no row to land on, or the results hidden, Down stays with the search field.
        if (model == nullptr || model->rowCount() == 0 || !m_view->isVisible())
            return false;
        // The focus moves before the row is chosen: a view may pick a current item itself on
        // getting the focus, and the choice below then has the last word.
        m_view->setFocus(Qt::TabFocusReason);
        m_view->selectionModel()->setCurrentIndex(model->index(0, 0), QItemSelectionModel::ClearAndSelect |
                                                                          QItemSelectionModel::Rows);
        return true;
    }

private:
    QWidget *m_search;
    QPointer<QAbstractItemView> m_view;
};

class MirroredArrows final : public QObject
{
public:
    explicit MirroredArrows(QAbstractItemView *view)
        : QObject(view)
        , m_view(view)
    {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The mirrored key sent below passes through this same filter; without `m_sending` it
        // would be turned round again and again without end.
        if (watched != m_view || event->type() != QEvent::KeyPress || !m_view->isRightToLeft() || m_sending)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() != Qt::Key_Left && key->key() != Qt::Key_Right)
            return false;
        // Only the direction changes: Shift+Left arrives as Shift+Right, so a selection still
        // grows the way the arrow points.
        QKeyEvent mirrored(QEvent::KeyPress, key->key() == Qt::Key_Left ? Qt::Key_Right : Qt::Key_Left,
                           key->modifiers(), key->text(), key->isAutoRepeat(), ushort(key->count()));
        m_sending = true;
        QCoreApplication::sendEvent(m_view, &mirrored);
        m_sending = false;
        // The view's verdict is copied to the original event, so a key it ignored can still go on
        // to the parent widget although this filter returns true.
        event->setAccepted(mirrored.isAccepted());
        return true;
    }

private:
    QAbstractItemView *m_view;
    bool m_sending = false;
};

class FindKey final : public QObject
{
public:
    FindKey(QWidget *page, QWidget *search)
        : QObject(page)
        , m_search(search)
    {}

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Qt sends ShortcutOverride before it looks for a matching shortcut; accepting it makes
        // the key arrive as an ordinary KeyPress instead. Both events have to be caught for the
        // key to work.
        if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() != Qt::Key_F || (key->modifiers() & ~Qt::KeypadModifier) != Qt::ControlModifier ||
            m_search.isNull())
            return false;
        // Claimed before the shell's shortcuts and the field's own key.
        event->accept();
        // The first event only stakes the claim; the focus moves at the key press that follows. A
        // search widget that is not itself a QLineEdit gets the focus without a selection.
        if (event->type() == QEvent::KeyPress) {
            m_search->setFocus(Qt::ShortcutFocusReason);
            if (auto *field = qobject_cast<QLineEdit *>(m_search.data()))
                field->selectAll();
        }
        return true;
    }

private:
    // The filter belongs to the page, so the search field may be deleted before it; the key is
    // then left alone.
    QPointer<QWidget> m_search;
};

} // namespace

void findKeyFocuses(QWidget *page, QWidget *search)
{
    // One filter watches both: the page gets the keys its children let pass, while the field has
    // to be watched directly to be reached before its own handling.
    auto *filter = new FindKey(page, search);
    page->installEventFilter(filter);
    search->installEventFilter(filter);
}

void arrowsFollowTheCards(QAbstractItemView *view)
{
    view->installEventFilter(new MirroredArrows(view));
}

void downIntoResults(QWidget *search, QAbstractItemView *view)
{
    search->installEventFilter(new DownIntoResults(search, view));
}

void pressWithEnter(QAbstractButton *button)
{
    button->installEventFilter(new PressOnEnter(button));
}

void openItemsWithKeys(QAbstractItemView *view, std::function<void(const QModelIndex &)> open)
{
    // Copied before `open` is moved away, so that each key holds a callable of its own.
    auto space = open;
    answerItemKeys(view, std::move(open), std::move(space));
}

// Set the view's model before this call: the filter connects to the model it finds here, for
// keeping no row current after a reload.
void answerItemKeys(QAbstractItemView *view, std::function<void(const QModelIndex &)> enter,
                    std::function<void(const QModelIndex &)> space)
{
    view->setFocusPolicy(Qt::StrongFocus);
    view->installEventFilter(new OpenOnKeys(view, std::move(enter), std::move(space)));
}

void paintFocusRing(QPainter &painter, const QStyleOptionViewItem &option, const QRectF &card, qreal radius)
{
    if (!option.state.testFlag(QStyle::State_HasFocus))
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor::fromRgba(KorviTheme::tertiary), 2));
    painter.setBrush(Qt::NoBrush);
    // The pen is 2 wide and centred on its path, so an inset of 1 keeps the ring inside the card:
    // at a left edge of 0 the path runs at 1 and the stroke covers 0 to 2. The radius shrinks by
    // the same 1 to follow the corner.
    painter.drawRoundedRect(card.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    painter.restore();
}

} // namespace korvi::ui
