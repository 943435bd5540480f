#include "korvi_discard_question.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>

namespace korvi::ui {

KorviDiscardGuard::KorviDiscardGuard(QWidget *window, std::function<bool()> typed)
    : QObject(window)
    , m_window(window)
    , m_typed(std::move(typed))
{
    if (m_typed)
        return;
    const auto edited = [this] { m_edited = true; };
    for (QLineEdit *field : window->findChildren<QLineEdit *>())
        connect(field, &QLineEdit::textEdited, this, edited);
    // These tell no program's change from the user's: they count once the
    // user has had them in hand.
    for (QPlainTextEdit *field : window->findChildren<QPlainTextEdit *>()) {
        connect(field, &QPlainTextEdit::textChanged, this, [this, field] {
            if (field->hasFocus())
                m_edited = true;
        });
    }
    for (QTextEdit *field : window->findChildren<QTextEdit *>()) {
        connect(field, &QTextEdit::textChanged, this, [this, field] {
            if (field->hasFocus())
                m_edited = true;
        });
    }
}

bool KorviDiscardGuard::hasTypedInput() const
{
    return m_typed ? m_typed() : m_edited;
}

void KorviDiscardGuard::leave(std::function<void()> leave, std::function<bool()> busy)
{
    if (m_asking || (busy && busy()))
        return;
    if (!hasTypedInput()) {
        leave();
        return;
    }
    m_asking = true;
    const QPointer<KorviDiscardGuard> self(this);
    QCoro::connect(askDiscard(m_window), this,
                   [self, leave = std::move(leave), busy = std::move(busy)](bool drop) {
                       if (!self)
                           return;
                       self->m_asking = false;
                       if (drop && !(busy && busy()))
                           leave();
                   });
}

} // namespace korvi::ui
