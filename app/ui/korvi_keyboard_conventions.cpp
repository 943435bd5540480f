#include "korvi_keyboard_conventions.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>

namespace korvi::ui {

namespace {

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

class KeyboardConventions final : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        switch (event->type()) {
        case QEvent::Polish:
            polish(widget);
            return false;
        case QEvent::KeyPress: {
            auto *key = static_cast<QKeyEvent *>(event);
            if (passCommandKey(widget, key))
                return true;
            return pressWithEnter(widget, key);
        }
        case QEvent::Wheel: {
            QWidget *control = wheelControl(widget);
            if (control == nullptr || control->hasFocus() || control->isAncestorOf(QApplication::focusWidget()) ||
                !inScrollArea(control))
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
    static void polish(QWidget *widget)
    {
        if (auto *plain = qobject_cast<QPlainTextEdit *>(widget)) {
            plain->setTabChangesFocus(true);
            startLinesAtPageStart(plain, plain->document());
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

    static bool pressWithEnter(QWidget *widget, QKeyEvent *key)
    {
        if (!isPlainEnter(key) || !widget->hasFocus())
            return false;
        auto *button = qobject_cast<QAbstractButton *>(widget);
        if (button == nullptr ||
            (qobject_cast<QPushButton *>(button) == nullptr && qobject_cast<QToolButton *>(button) == nullptr))
            return false;
        // A dialog's Enter is its own: the default button, or the focused one.
        if (qobject_cast<QDialog *>(button->window()) != nullptr)
            return false;
        if (key->isAutoRepeat() || !button->isEnabled() || !button->isVisible())
            return true;
        button->click();
        return true;
    }
};

} // namespace

void installKeyboardConventions(QApplication &application)
{
    static QPointer<KeyboardConventions> installed;
    if (installed)
        return;
    installed = new KeyboardConventions(&application);
    application.installEventFilter(installed);
}

} // namespace korvi::ui
