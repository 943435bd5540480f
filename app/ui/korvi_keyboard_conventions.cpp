#include "korvi_keyboard_conventions.h"

#include "packages/korvi_mobile_design_system/korvi_busy_button.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QSet>
#include <QStyle>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace korvi::ui {

namespace {

constexpr char focusHomeProperty[] = "korviFocusHome";
constexpr char dialogCloseProperty[] = "korviDialogClose";

QList<QPointer<QWidget>> &focusHomes()
{
    static QList<QPointer<QWidget>> homes;
    return homes;
}

QWidget *homeOf(QWidget *widget)
{
    for (QWidget *at = widget; at != nullptr && !at->isWindow(); at = at->parentWidget()) {
        if (isFocusHome(at))
            return at;
    }
    return nullptr;
}

// The home on screen: the module page the shell shows.
QWidget *shownHome()
{
    for (const QPointer<QWidget> &home : focusHomes()) {
        if (home && home->isVisible())
            return home;
    }
    return nullptr;
}

// The control the conventions or the shell last gave the focus to on
// their own, while it still has it: a stand-in a better control may take
// over from.
QPointer<QWidget> &placedFocusHolder()
{
    static QPointer<QWidget> placed;
    return placed;
}

// Where the next key lands shows: the page scrolls to the control with the
// focus once it is laid out.
void scrollIntoView(QWidget *control)
{
    QTimer::singleShot(0, control, [control] {
        if (!control->hasFocus() || !control->isVisible())
            return;
        for (QWidget *at = control->parentWidget(); at != nullptr && !at->isWindow();
             at = at->parentWidget()) {
            auto *area = qobject_cast<QScrollArea *>(at);
            if (area != nullptr && area->widget() != nullptr && area->widget()->isAncestorOf(control))
                area->ensureWidgetVisible(control, 24, 24);
        }
    });
}

bool canHoldFocus(const QWidget *widget)
{
    return widget != nullptr && widget->isVisible() && widget->isEnabled() &&
           widget->focusPolicy() != Qt::NoFocus;
}

bool isPlainEnter(const QKeyEvent *key)
{
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
           !(key->modifiers() & ~Qt::KeypadModifier);
}

// The drop-down or number box a wheel event over `widget` would change:
// the control itself or the one it is part of (a number box's text field).
QWidget *wheelControl(QWidget *widget)
{
    for (QWidget *at = widget; at != nullptr && !at->isWindow(); at = at->parentWidget()) {
        if (qobject_cast<QComboBox *>(at) != nullptr || qobject_cast<QAbstractSpinBox *>(at) != nullptr)
            return at;
        if (qobject_cast<QAbstractScrollArea *>(at) != nullptr)
            return nullptr;
    }
    return nullptr;
}

bool inScrollArea(const QWidget *control)
{
    for (const QWidget *at = control->parentWidget(); at != nullptr; at = at->parentWidget()) {
        if (qobject_cast<const QAbstractScrollArea *>(at) != nullptr)
            return true;
        if (at->isWindow())
            return false;
    }
    return false;
}

// A control Tab stops on, or would once it shows; a compound control
// (a number box) counts by the part its focus goes to.
bool isTabControl(const QWidget *widget)
{
    return (widget->focusPolicy() & Qt::TabFocus) && widget->focusProxy() == nullptr;
}

void addInLayoutOrder(QWidget *widget, QList<QWidget *> &order);

// Hidden on purpose inside `root`, itself or a widget around it below
// `root`. A widget just built is hidden too until its first show, but not
// on purpose.
bool hiddenIn(const QWidget *widget, const QWidget *root)
{
    for (const QWidget *at = widget; at != nullptr && at != root; at = at->parentWidget()) {
        if (at->isHidden() && at->testAttribute(Qt::WA_WState_ExplicitShowHide))
            return true;
    }
    return false;
}

// The widgets a layout places, in the order they show: a row from its
// start edge (the right in Arabic), a column from the top, a grid or a
// form row by row.
void addLayoutItems(QLayout *layout, QList<QWidget *> &order, QSet<QWidget *> &placed)
{
    QList<int> items;
    for (int index = 0; index < layout->count(); ++index)
        items.append(index);
    if (auto *grid = qobject_cast<QGridLayout *>(layout)) {
        const auto cell = [grid](int index) {
            int row = 0;
            int column = 0;
            int rows = 0;
            int columns = 0;
            grid->getItemPosition(index, &row, &column, &rows, &columns);
            return std::pair(row, column);
        };
        std::stable_sort(items.begin(), items.end(), [&cell](int a, int b) { return cell(a) < cell(b); });
    } else if (auto *form = qobject_cast<QFormLayout *>(layout)) {
        const auto cell = [form](int index) {
            int row = 0;
            QFormLayout::ItemRole role = QFormLayout::LabelRole;
            form->getItemPosition(index, &row, &role);
            return std::pair(row, int(role));
        };
        std::stable_sort(items.begin(), items.end(), [&cell](int a, int b) { return cell(a) < cell(b); });
    } else if (auto *box = qobject_cast<QBoxLayout *>(layout);
               box != nullptr &&
               (box->direction() == QBoxLayout::RightToLeft || box->direction() == QBoxLayout::BottomToTop)) {
        std::reverse(items.begin(), items.end());
    }
    for (const int index : std::as_const(items)) {
        QLayoutItem *item = layout->itemAt(index);
        if (QWidget *child = item->widget()) {
            placed.insert(child);
            if (!child->isWindow())
                addInLayoutOrder(child, order);
        } else if (QLayout *inner = item->layout()) {
            addLayoutItems(inner, order, placed);
        }
    }
}

// `widget` and the widgets inside it in the order they show: what its
// layout places, then its other children in the order they were added.
void addInLayoutOrder(QWidget *widget, QList<QWidget *> &order)
{
    order.append(widget);
    QSet<QWidget *> placed;
    if (QLayout *layout = widget->layout())
        addLayoutItems(layout, order, placed);
    for (QObject *child : widget->children()) {
        auto *inner = qobject_cast<QWidget *>(child);
        if (inner != nullptr && !inner->isWindow() && !placed.contains(inner))
            addInLayoutOrder(inner, order);
    }
}

// Chains `controls` one after another right behind `after` in Tab's order.
void chainAfter(QWidget *after, const QList<QWidget *> &controls)
{
    QWidget *previous = after;
    for (QWidget *control : controls) {
        QWidget::setTabOrder(previous, control);
        previous = control;
    }
}

// A form's field for Tab's order: whatever is not a plain button (a text
// field, a list, a drop-down, a check box or a radio button).
bool isFormField(const QWidget *widget)
{
    return qobject_cast<const QAbstractButton *>(widget) == nullptr ||
           qobject_cast<const QCheckBox *>(widget) != nullptr ||
           qobject_cast<const QRadioButton *>(widget) != nullptr;
}

// The button that does a dialog's work among `controls`: its one button
// that shows its work while it runs, else its one filled button; null when
// that is not plain. (Not the default button: in a dialog that is whichever
// push button has the focus.)
QWidget *mainButtonOf(const QList<QWidget *> &controls)
{
    QList<QWidget *> filled;
    QList<QWidget *> busy;
    const QString filledRole =
        korvi::design::KorviTheme::roleName(korvi::design::KorviTheme::Role::FilledButton);
    for (QWidget *control : controls) {
        auto *push = qobject_cast<QPushButton *>(control);
        if (push == nullptr)
            continue;
        if (qobject_cast<korvi::design::KorviBusyButton *>(push) != nullptr)
            busy.append(push);
        if (push->property(korvi::design::KorviTheme::roleProperty).toString() == filledRole)
            filled.append(push);
    }
    if (busy.size() == 1)
        return busy.first();
    return filled.size() == 1 ? filled.first() : nullptr;
}

// Tab's stops in `dialog`: its fields in their order, then its main
// button, then the rest. Buttons shown above the first field (a title
// bar's "another document", its close) come last, the close at the very
// end, so that Tab then Enter after the last field never closes the dialog
// and drops what was typed.
QList<QWidget *> dialogTabStops(QWidget *dialog)
{
    QList<QWidget *> chain;
    int guard = 0;
    for (QWidget *at = dialog->nextInFocusChain(); at != nullptr && at != dialog && guard < 100000;
         at = at->nextInFocusChain(), ++guard) {
        if (at->window() == dialog && isTabControl(at) && at->isVisible() && at->isEnabled())
            chain.append(at);
    }
    // A dialog of buttons alone (a question, a chooser) keeps its order.
    if (std::none_of(chain.cbegin(), chain.cend(), isFormField))
        return chain;
    QList<QWidget *> shown;
    addInLayoutOrder(dialog, shown);
    QSet<QWidget *> above;
    for (QWidget *widget : std::as_const(shown)) {
        if (chain.contains(widget) && isFormField(widget))
            break;
        if (chain.contains(widget))
            above.insert(widget);
    }
    QWidget *main = mainButtonOf(chain);
    QList<QWidget *> body;
    QList<QWidget *> last;
    QList<QWidget *> closers;
    for (QWidget *control : std::as_const(chain)) {
        if (control == main)
            continue;
        if (isDialogCloseButton(control))
            closers.append(control);
        else if (above.contains(control))
            last.append(control);
        else
            body.append(control);
    }
    if (main != nullptr) {
        qsizetype after = -1;
        for (qsizetype index = 0; index < body.size(); ++index) {
            if (isFormField(body.at(index)))
                after = index;
        }
        body.insert(after + 1, main);
    }
    return body + last + closers;
}

class KeyboardConventions final : public QObject
{
    // A button that went busy under the focus, and where the focus waits.
    struct BusyFocus
    {
        QPointer<QWidget> button;
        QPointer<QWidget> parked;
        QString parkedText;
    };

public:
    explicit KeyboardConventions(QApplication *application)
        : QObject(application)
    {
        connect(application, &QApplication::focusChanged, this, &KeyboardConventions::focusChanged);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        switch (event->type()) {
        case QEvent::Polish:
            polish(widget);
            return false;
        case QEvent::Show:
            if (!widget->isWindow())
                controlArrived(widget);
            else if (!event->spontaneous())
                windowShown(widget);
            return false;
        case QEvent::EnabledChange:
            if (widget->isEnabled() && !widget->isWindow()) {
                controlBack(widget);
                if (busyFocusOf(widget) != nullptr)
                    QTimer::singleShot(0, this, [this, button = QPointer<QWidget>(widget)] {
                        if (button != nullptr)
                            busyEnded(button);
                    });
                else
                    controlArrived(widget);
            }
            return false;
        case QEvent::FocusOut:
            holdForBusyControl(widget);
            return false;
        case QEvent::Hide:
            if (widget->isWindow() && !event->spontaneous())
                windowHidden(widget);
            return false;
        case QEvent::WindowActivate:
            if (widget->isWindow())
                modalForward(widget);
            return false;
        case QEvent::KeyPress: {
            auto *key = static_cast<QKeyEvent *>(event);
            if (passCommandKey(widget, key) || waitForBusyControl(widget, key) || tabInDialog(widget, key))
                return true;
            return pressWithEnter(widget, key);
        }
        case QEvent::Wheel: {
            QWidget *control = wheelControl(widget);
            if (control == nullptr || control->hasFocus() ||
                control->isAncestorOf(QApplication::focusWidget()) || !inScrollArea(control))
                return false;
            // Ignored and marked handled: the event goes on up to the page.
            event->ignore();
            return true;
        }
        default:
            return false;
        }
    }

private:
    // A control of a dialog lost the focus as it was disabled: Qt hands it
    // to the next control in Tab's order, or to nothing when a panel around
    // the control was disabled. The dialog holds it instead, at once, so
    // that the next control never even sees it come.
    void holdForBusyControl(QWidget *control)
    {
        if (m_holding || control->isEnabled() || control->isWindow())
            return;
        // A page's busy button is placed by `wentBusy` as Qt moves its focus.
        auto *dialog = qobject_cast<QDialog *>(control->window());
        if (dialog == nullptr)
            return;
        if (!dialog->isVisible() || !dialog->isEnabled())
            return;
        QWidget *now = QApplication::focusWidget();
        if (now != nullptr && now->window() != dialog)
            return;
        if (!m_holdingDialogs.contains(dialog)) {
            m_holdingDialogs.insert(dialog);
            connect(dialog, &QObject::destroyed, this, [this, dialog] {
                m_holdingDialogs.remove(dialog);
                m_busyHolds.remove(dialog);
            });
        }
        m_busyHolds.insert(dialog, control);
        if (now == dialog)
            return;
        const QScopedValueRollback holding(m_holding, true);
        dialog->setFocus(Qt::OtherFocusReason);
    }

    // While its control is busy, the dialog holding the focus takes no
    // Enter or Space: they would press its default button.
    bool waitForBusyControl(QWidget *widget, const QKeyEvent *key) const
    {
        if (key->key() != Qt::Key_Space && !isPlainEnter(key))
            return false;
        const auto held = m_busyHolds.constFind(widget);
        return held != m_busyHolds.constEnd() && held.value() && !held.value()->isEnabled() &&
               widget->hasFocus();
    }

    // A control enabled again in a dialog that holds the focus for a busy
    // control: the focus, still the dialog's, goes back to that control, or
    // to the dialog's first field when that control went meanwhile.
    void controlBack(QWidget *widget)
    {
        QWidget *window = widget->window();
        const auto held = m_busyHolds.find(window);
        if (held == m_busyHolds.end())
            return;
        const QPointer<QWidget> control = held.value();
        if (control && control != widget && !control->isAncestorOf(widget) && !widget->isAncestorOf(control))
            return;
        m_busyHolds.erase(held);
        QWidget *focus = QApplication::focusWidget();
        if (!window->isVisible() || (focus != nullptr && focus != window) ||
            (focus == nullptr && QApplication::activeWindow() != window))
            return;
        if (canHoldFocus(control)) {
            control->setFocus(Qt::OtherFocusReason);
            return;
        }
        if (QWidget *first = firstFocusOf(window))
            first->setFocus(Qt::OtherFocusReason);
    }

    // A window that a modal dialog stands over became the active one (the
    // second click of a double click that opened the dialog landed on it):
    // the dialog takes the keyboard back, or no key would reach it or the
    // window under it.
    void modalForward(QWidget *window)
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal == nullptr || modal == window || !modal->isVisible())
            return;
        bool over = modal->windowModality() == Qt::ApplicationModal;
        for (QWidget *at = modal->parentWidget(); at != nullptr && !over; at = at->parentWidget())
            over = at == window;
        if (!over)
            return;
        QTimer::singleShot(0, modal, [modal = QPointer<QWidget>(modal)] {
            if (!modal || !modal->isVisible() || QApplication::activeModalWidget() != modal ||
                QApplication::activeWindow() == modal)
                return;
            modal->raise();
            modal->activateWindow();
        });
    }

    // What had the focus when a dialog or pop-up opened: where it goes back.
    void windowShown(QWidget *window)
    {
        if (qobject_cast<QDialog *>(window) != nullptr && window->focusWidget() == nullptr)
            focusFirstField(window);
        QWidget *focus = QApplication::focusWidget();
        if (focus == nullptr || focus->window() == window)
            return;
        if (!m_openers.contains(window))
            connect(window, &QObject::destroyed, this, [this, window] { m_openers.remove(window); });
        m_openers.insert(window, focus);
    }

    // A dialog that chose no control of its own gets the focus on its first
    // text field (its search, its first field) rather than on the first
    // button of its title bar, so what is typed next lands there.
    void focusFirstField(QWidget *dialog)
    {
        QTimer::singleShot(0, this, [dialog = QPointer<QWidget>(dialog)] {
            if (!dialog || !dialog->isVisible())
                return;
            QWidget *focus = dialog->focusWidget();
            if (focus != nullptr && qobject_cast<QAbstractButton *>(focus) == nullptr)
                return;
            QWidget *first = firstFocusOf(dialog);
            if (qobject_cast<QLineEdit *>(first) != nullptr ||
                qobject_cast<QPlainTextEdit *>(first) != nullptr ||
                qobject_cast<QTextEdit *>(first) != nullptr)
                first->setFocus(Qt::OtherFocusReason);
        });
    }

    void windowHidden(QWidget *window)
    {
        const auto found = m_openers.find(window);
        if (found == m_openers.end())
            return;
        const QPointer<QWidget> opener = found.value();
        m_openers.erase(found);
        // After the window system and the code that waited for the dialog
        // have placed the focus, which may be where it belongs already.
        QTimer::singleShot(0, this, [this, opener] { settle(opener, false); });
    }

    // A page still loading has nothing to take the focus, which stays on
    // the page itself or on the shell around it, or rests on a stand-in
    // (its refresh button) where the page has no text field; what arrives
    // (the page's first control, its list once it has rows) takes it, so
    // what is typed next lands there. A focus the user placed stays.
    void controlArrived(QWidget *widget)
    {
        if (m_arrivalPending)
            return;
        QWidget *focus = QApplication::focusWidget();
        if (focus == nullptr)
            return;
        // The focus given while its control was still hidden (a page that
        // was loading) shows with it.
        if (focus == widget || widget->isAncestorOf(focus))
            scrollIntoView(focus);
        const bool standIn = focus == placedFocus() && qobject_cast<QAbstractButton *>(focus) != nullptr;
        if (!standIn && !isFocusHome(focus) && !focus->isAncestorOf(widget))
            return;
        QWidget *home = homeOf(widget);
        if (home == nullptr ||
            !(standIn ? home->isAncestorOf(focus) : focus == home || focus->isAncestorOf(home)))
            return;
        m_arrivalPending = true;
        QTimer::singleShot(0, this, [this, home = QPointer<QWidget>(home)] {
            m_arrivalPending = false;
            QWidget *focus = QApplication::focusWidget();
            if (home == nullptr || !home->isVisible() || focus == nullptr || busyIn(home))
                return;
            if (focus == placedFocus() && qobject_cast<QAbstractButton *>(focus) != nullptr &&
                home->isAncestorOf(focus)) {
                QWidget *first = firstFocusOf(home);
                if (first != nullptr && first != focus)
                    placeFocus(first);
                return;
            }
            if (focus != home && !focus->isAncestorOf(home))
                return;
            if (QWidget *target = returnFocusOf(home))
                placeFocus(target);
        });
    }

    // The control with the focus in the shown page left it. Taken back
    // unless the control is still there to hold it, which means the user
    // moved it (a click, Tab, a dialog he opened).
    void focusChanged(QWidget *old, QWidget *now)
    {
        // Where the next key lands shows, wherever the focus went without
        // the mouse (a control that went handed it on, the program placed
        // it, a key moved it); a click leaves the page where it is.
        if (now != nullptr && QApplication::mouseButtons() == Qt::NoButton)
            scrollIntoView(now);
        // A button that went busy under the focus: Qt handed the focus to
        // the next control, often the next button, which a second Enter
        // would press. The focus waits in the page instead (a dialog holds
        // it itself, `holdForBusyControl`).
        if (old != nullptr && homeOf(old) != nullptr && qobject_cast<QAbstractButton *>(old) != nullptr &&
            !old->isEnabled() && old->isVisible()) {
            // At once: a second Enter may be queued right behind the first.
            wentBusy(old);
            return;
        }
        QWidget *home = old != nullptr ? homeOf(old) : nullptr;
        // A control of the shell around the shown page (a header button a
        // narrower window hides) hands the focus to the page too: Qt would
        // pass it to the next header button, which a scan's Enter presses.
        if (home == nullptr && old != nullptr && !old->isWindow()) {
            QWidget *shown = shownHome();
            if (shown != nullptr && old->window() == shown->window())
                home = shown;
        }
        if (home == nullptr || (now != nullptr && home->isAncestorOf(now)))
            return;
        const QPointer<QWidget> left(old);
        QTimer::singleShot(0, this, [this, left] {
            if (canHoldFocus(left))
                return;
            settle(nullptr, true);
        });
    }

    // Puts the focus of the shown home's window back where the next key
    // belongs, unless it is there already or a dialog or pop-up holds it.
    // A focus lost from the page while a dialog was opening (the button
    // that opened it went busy) is owed to the page when the dialog
    // closes: it went to the frame, which is no opener to return to.
    void settle(QPointer<QWidget> opener, bool lost)
    {
        QWidget *home = shownHome();
        if (home == nullptr)
            return;
        QWidget *window = home->window();
        QWidget *modal = QApplication::activeModalWidget();
        if (QApplication::activePopupWidget() != nullptr || (modal != nullptr && modal != window)) {
            m_owed = m_owed || lost;
            return;
        }
        if (std::exchange(m_owed, false) && opener != nullptr && !home->isAncestorOf(opener))
            opener = nullptr;
        // A question or form the busy button opened has closed.
        if (QWidget *busy = busyIn(home)) {
            if (busy->isEnabled())
                busyEnded(busy);
            else
                parkBusyFocus(busy);
            return;
        }
        QWidget *focus = window->focusWidget();
        const bool focusUsable = focus != nullptr && focus->isVisible() && focus->isEnabled();
        if (focusUsable && (focus == opener || home->isAncestorOf(focus)))
            return;
        if (opener != nullptr && opener->window() == window && canHoldFocus(opener)) {
            opener->setFocus(Qt::OtherFocusReason);
            return;
        }
        if (QWidget *target = returnFocusOf(home))
            placeFocus(target);
    }

    BusyFocus *busyFocusOf(const QWidget *button)
    {
        m_busy.removeIf([](const BusyFocus &busy) { return busy.button == nullptr; });
        for (BusyFocus &busy : m_busy) {
            if (busy.button == button)
                return &busy;
        }
        return nullptr;
    }

    // A busy button of `home` still waits for its focus.
    QWidget *busyIn(const QWidget *home)
    {
        m_busy.removeIf([](const BusyFocus &busy) { return busy.button == nullptr; });
        for (const BusyFocus &busy : std::as_const(m_busy)) {
            if (busy.button->isVisible() && home->isAncestorOf(busy.button))
                return busy.button;
        }
        return nullptr;
    }

    void wentBusy(QWidget *button)
    {
        if (busyFocusOf(button) == nullptr)
            m_busy.append({button, nullptr, {}});
        parkBusyFocus(button);
    }

    void parkBusyFocus(QWidget *button)
    {
        BusyFocus *busy = busyFocusOf(button);
        if (busy == nullptr)
            return;
        QWidget *home = homeOf(button);
        if (home == nullptr || !home->isVisible() || !button->isVisible()) {
            forgetBusy(button);
            return;
        }
        if (button->isEnabled()) {
            busyEnded(button);
            return;
        }
        QWidget *modal = QApplication::activeModalWidget();
        if (QApplication::activePopupWidget() != nullptr || (modal != nullptr && modal != home->window()))
            return;
        QWidget *first = firstFocusOf(home);
        QWidget *place = isTextField(first) ? first : home;
        place->setFocus(Qt::OtherFocusReason);
        busy->parked = place;
        busy->parkedText = typedText(place);
    }

    // The busy button is free again: the focus comes back to it unless the
    // user moved it meanwhile or typed where it waited.
    void busyEnded(QWidget *button)
    {
        BusyFocus *busy = busyFocusOf(button);
        if (busy == nullptr)
            return;
        QWidget *home = homeOf(button);
        if (home == nullptr || !canHoldFocus(button)) {
            forgetBusy(button);
            return;
        }
        QWidget *window = home->window();
        QWidget *modal = QApplication::activeModalWidget();
        // What the work opened at its end holds the focus: back when it
        // closes.
        if (QApplication::activePopupWidget() != nullptr || (modal != nullptr && modal != window))
            return;
        const BusyFocus ended = *busy;
        forgetBusy(button);
        QWidget *focus = window->focusWidget();
        const bool waiting = focus == nullptr || focus == home || !home->isAncestorOf(focus) ||
                             (focus == ended.parked && typedText(focus) == ended.parkedText);
        if (waiting)
            button->setFocus(Qt::OtherFocusReason);
    }

    void forgetBusy(const QWidget *button)
    {
        m_busy.removeIf(
            [button](const BusyFocus &busy) { return busy.button == nullptr || busy.button == button; });
    }

    static bool isTextField(const QWidget *widget)
    {
        return qobject_cast<const QLineEdit *>(widget) != nullptr ||
               qobject_cast<const QPlainTextEdit *>(widget) != nullptr ||
               qobject_cast<const QTextEdit *>(widget) != nullptr;
    }

    static QString typedText(const QWidget *widget)
    {
        if (auto *line = qobject_cast<const QLineEdit *>(widget))
            return line->text();
        if (auto *plain = qobject_cast<const QPlainTextEdit *>(widget))
            return plain->toPlainText();
        if (auto *rich = qobject_cast<const QTextEdit *>(widget))
            return rich->toPlainText();
        return {};
    }

    static void polish(QWidget *widget)
    {
        if (auto *plain = qobject_cast<QPlainTextEdit *>(widget)) {
            plain->setTabChangesFocus(true);
            startLinesAtPageStart(plain, plain->document());
        } else if (auto *view = qobject_cast<QAbstractItemView *>(widget)) {
            view->setTabKeyNavigation(false);
        } else if (qobject_cast<QScrollArea *>(widget) != nullptr) {
            // A page's scroller is no stop of its own for Tab, which would
            // rest on nothing that shows; it brings the focused control into
            // view.
            widget->setFocusPolicy(Qt::NoFocus);
        } else if (auto *rich = qobject_cast<QTextEdit *>(widget)) {
            rich->setTabChangesFocus(true);
            startLinesAtPageStart(rich, rich->document());
        } else if ((qobject_cast<QAbstractSpinBox *>(widget) != nullptr ||
                    qobject_cast<QComboBox *>(widget) != nullptr) &&
                   widget->focusPolicy() == Qt::WheelFocus)
            widget->setFocusPolicy(Qt::StrongFocus);
    }

    // A multi-line field lays its lines out from the left whatever the
    // page's direction: an Arabic note would stand at the left of a right-to-
    // left form. Its lines start at the page's start edge instead.
    static void startLinesAtPageStart(const QWidget *field, QTextDocument *document)
    {
        QTextOption option = document->defaultTextOption();
        option.setAlignment(QStyle::visualAlignment(field->layoutDirection(), Qt::AlignLeading) |
                            Qt::AlignAbsolute);
        document->setDefaultTextOption(option);
    }

    // Tab and Shift+Tab in a dialog follow `dialogTabStops` where that
    // differs from the window's own chain; elsewhere Qt moves the focus.
    static bool tabInDialog(QWidget *widget, const QKeyEvent *key)
    {
        if ((key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab) ||
            (key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)))
            return false;
        QWidget *focus = QApplication::focusWidget();
        if (focus != widget || qobject_cast<QDialog *>(focus->window()) == nullptr)
            return false;
        QWidget *dialog = focus->window();
        const QList<QWidget *> stops = dialogTabStops(dialog);
        const qsizetype at = stops.indexOf(focus);
        if (at < 0 || stops.size() < 2)
            return false;
        const bool back = key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
        QWidget *next = stops.at((at + (back ? stops.size() - 1 : 1)) % stops.size());
        // Where the window's own chain goes the same way, Qt moves the focus.
        QWidget *own = focus;
        for (int guard = 0; guard < 100000; ++guard) {
            own = back ? own->previousInFocusChain() : own->nextInFocusChain();
            if (own == nullptr || own == focus || stops.contains(own))
                break;
        }
        if (own == next)
            return false;
        next->setFocus(back ? Qt::BacktabFocusReason : Qt::TabFocusReason);
        scrollIntoView(next);
        return true;
    }

    // A drop-down's type-to-find would take Ctrl+E or Ctrl+F as a letter to
    // look for: keys with Ctrl or Alt go on to the page's own commands.
    static bool passCommandKey(QWidget *widget, QKeyEvent *key)
    {
        auto *combo = qobject_cast<QComboBox *>(widget);
        if (combo == nullptr || combo->isEditable() ||
            !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
            return false;
        switch (key->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End:
            return false;
        default:
            break;
        }
        key->ignore();
        return true;
    }

    // A button Enter presses as Space does: a push or tool button, or one
    // drawn by the program (a toolbar's, a chip); not a check box or a
    // radio button, which Enter leaves to the form.
    static QAbstractButton *pressedByEnter(QWidget *widget)
    {
        auto *button = qobject_cast<QAbstractButton *>(widget);
        if (button == nullptr || qobject_cast<QCheckBox *>(button) != nullptr ||
            qobject_cast<QRadioButton *>(button) != nullptr)
            return nullptr;
        return button;
    }

    static bool pressWithEnter(QWidget *widget, QKeyEvent *key)
    {
        if (!isPlainEnter(key))
            return false;
        if (auto *dialog = qobject_cast<QDialog *>(widget))
            return pressFocusedInDialog(dialog, key);
        if (!widget->hasFocus())
            return false;
        QAbstractButton *button = pressedByEnter(widget);
        if (button == nullptr)
            return false;
        // A dialog's Enter is its own first: its focused button takes it (an
        // auto-default one presses itself), and what it lets pass reaches the
        // dialog, whose default button it would press. The focused one is.
        if (qobject_cast<QDialog *>(button->window()) != nullptr)
            return false;
        if (key->isAutoRepeat() || !button->isEnabled() || !button->isVisible())
            return true;
        button->click();
        return true;
    }

    // An Enter that a dialog's focused button let pass (it is no default
    // button, or not a push button) presses that button.
    static bool pressFocusedInDialog(QDialog *dialog, const QKeyEvent *key)
    {
        QAbstractButton *button = pressedByEnter(QApplication::focusWidget());
        if (button == nullptr || button->window() != dialog)
            return false;
        if (auto *push = qobject_cast<QPushButton *>(button); push != nullptr && push->isDefault())
            return false;
        if (key->isAutoRepeat() || !button->isEnabled() || !button->isVisible())
            return true;
        button->click();
        return true;
    }

    QHash<QObject *, QPointer<QWidget>> m_openers;
    QList<BusyFocus> m_busy;
    // Per dialog, its control disabled while it had the focus.
    QHash<QObject *, QPointer<QWidget>> m_busyHolds;
    QSet<QObject *> m_holdingDialogs;
    bool m_holding = false;
    bool m_arrivalPending = false;
    bool m_owed = false;
};

} // namespace

void setFocusHome(QWidget *home)
{
    if (home == nullptr || isFocusHome(home))
        return;
    home->setProperty(focusHomeProperty, true);
    QList<QPointer<QWidget>> &homes = focusHomes();
    homes.removeAll(QPointer<QWidget>());
    homes.append(home);
}

bool isFocusHome(const QWidget *widget)
{
    return widget->property(focusHomeProperty).toBool();
}

void setDialogCloseButton(QWidget *button)
{
    if (button != nullptr)
        button->setProperty(dialogCloseProperty, true);
}

bool isDialogCloseButton(const QWidget *widget)
{
    return widget != nullptr && widget->property(dialogCloseProperty).toBool();
}

QWidget *firstFocusOf(QWidget *home)
{
    const auto takesTab = [home](QWidget *widget) {
        return widget->isVisibleTo(home) && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus) &&
               widget->focusProxy() == nullptr;
    };
    QWidget *firstList = nullptr;
    QWidget *firstControl = nullptr;
    for (QWidget *at = home->nextInFocusChain(); at != nullptr && at != home; at = at->nextInFocusChain()) {
        if (!home->isAncestorOf(at) || !takesTab(at))
            continue;
        if (auto *field = qobject_cast<QLineEdit *>(at); field != nullptr && !field->isReadOnly())
            return field;
        if (auto *notes = qobject_cast<QPlainTextEdit *>(at); notes != nullptr && !notes->isReadOnly())
            return notes;
        if (auto *notes = qobject_cast<QTextEdit *>(at); notes != nullptr && !notes->isReadOnly())
            return notes;
        if (auto *view = qobject_cast<QAbstractItemView *>(at); firstList == nullptr && view != nullptr &&
                                                                view->model() != nullptr &&
                                                                view->model()->rowCount() > 0)
            firstList = view;
        if (firstControl == nullptr)
            firstControl = at;
    }
    return firstList != nullptr ? firstList : firstControl;
}

void placeFocus(QWidget *control)
{
    control->setFocus(Qt::OtherFocusReason);
    placedFocusHolder() = control;
    scrollIntoView(control);
}

QWidget *placedFocus()
{
    QWidget *placed = placedFocusHolder();
    return placed != nullptr && placed->hasFocus() ? placed : nullptr;
}

void followInTabOrder(QWidget *after, QWidget *part)
{
    QList<QWidget *> controls;
    for (QWidget *at = part->nextInFocusChain(); at != nullptr && at != part; at = at->nextInFocusChain()) {
        if (part->isAncestorOf(at) && isTabControl(at))
            controls.append(at);
    }
    chainAfter(after, controls);
}

void takeTabPlace(QWidget *part)
{
    if (part == nullptr || part->isWindow())
        return;
    QWidget *root = part->window();
    for (QWidget *at = part->parentWidget(); at != nullptr && !at->isWindow(); at = at->parentWidget()) {
        if (isFocusHome(at)) {
            root = at;
            break;
        }
    }
    QList<QWidget *> order;
    addInLayoutOrder(root, order);
    const qsizetype place = order.indexOf(part);
    if (place < 0)
        return;
    QList<QWidget *> controls;
    for (QWidget *widget : std::as_const(order)) {
        if (part->isAncestorOf(widget) && isTabControl(widget))
            controls.append(widget);
    }
    if (controls.isEmpty())
        return;
    // Controls hidden beside it are passed over: an old part on its way
    // out, a page of a stack that does not show. A page hidden round both
    // (one still loading) hides nothing from it.
    const auto around = [part](const QWidget *widget) {
        QWidget *at = part->parentWidget();
        while (at != nullptr && !at->isAncestorOf(widget))
            at = at->parentWidget();
        return at;
    };
    QWidget *after = nullptr;
    for (qsizetype index = place - 1; index >= 0 && after == nullptr; --index) {
        QWidget *widget = order.at(index);
        if (isTabControl(widget) && !part->isAncestorOf(widget) && !hiddenIn(widget, around(widget)))
            after = widget;
    }
    if (after != nullptr) {
        chainAfter(after, controls);
        return;
    }
    // Nothing comes before it in its page: it leads, right after the page
    // itself, which every control of the page follows in the chain.
    const Qt::FocusPolicy policy = root->focusPolicy();
    if (policy == Qt::NoFocus)
        root->setFocusPolicy(Qt::TabFocus);
    chainAfter(root, controls);
    if (policy == Qt::NoFocus)
        root->setFocusPolicy(policy);
}

QWidget *returnFocusOf(QWidget *home)
{
    QWidget *last = home->focusWidget();
    if (last != nullptr && last != home && home->isAncestorOf(last) && canHoldFocus(last))
        return last;
    return firstFocusOf(home);
}

void installKeyboardConventions(QApplication &application)
{
    static QPointer<KeyboardConventions> installed;
    if (installed)
        return;
    installed = new KeyboardConventions(&application);
    application.installEventFilter(installed);
}

} // namespace korvi::ui
