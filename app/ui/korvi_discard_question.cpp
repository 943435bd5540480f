/*
 * Asks before typed input is dropped and keeps a window from asking twice at once. The guard
 * learns of edits from the window's text fields or from a given function; `leave` then runs its
 * callback directly or opens the question. The answer comes in two steps: `finished` frees the
 * guard when the input is kept, and the awaited result runs the callback later.
 */
#include "korvi_discard_question.h"

#include "app/ui/korvi_dialog_wait.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>

namespace korvi::ui {

KorviQuestionDialog *discardQuestion(QWidget *parent)
{
    auto *question =
        new KorviQuestionDialog(QStringLiteral("إغلاق دون حفظ"), discardText(),
                                QStringLiteral("متابعة الإدخال"), QStringLiteral("إغلاق دون حفظ"), parent);
    question->makeNoTheDefault();
    return question;
}

QCoro::Task<bool> askDiscard(QWidget *parent)
{
    auto waiting = openAndWait(discardQuestion(parent));
    // The dialog deletes itself on close, so the answer is taken from the task and not from the
    // dialog.
    const int result = co_await std::move(waiting);
    co_return result == QDialog::Accepted;
}

KorviDiscardGuard::KorviDiscardGuard(QWidget *window, std::function<bool()> typed)
    : QObject(window)
    , m_window(window)
    , m_typed(std::move(typed))
{
    // With a function given no field is watched: m_edited stays false and forgetEdits changes
    // nothing.
    if (m_typed)
        return;
    const auto edited = [this] { m_edited = true; };
    // textEdited is not sent for setText, so a form filled by the program does not count as typed.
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
    // Ties an answer to its question. If question 1 is kept and question 2 opens before answer 1
    // is relayed, answer 1 finds m_asked at 2 and returns, leaving m_asking set for question 2.
    const quint64 number = ++m_asked;
    KorviQuestionDialog *question = discardQuestion(m_window);
    // Kept input frees the other ways out the moment the question closes,
    // not a turn later when its answer is relayed.
    connect(question, &QDialog::finished, this, [this, number](int result) {
        if (result != QDialog::Accepted && m_asked == number)
            m_asking = false;
    });
    const QPointer<KorviDiscardGuard> self(this);
    QCoro::connect(openAndWait(question), this,
                   [self, number, leave = std::move(leave), busy = std::move(busy)](int result) {
                       // A newer question asked meanwhile holds the ways out.
                       if (!self || self->m_asked != number)
                           return;
                       // Cleared before the callback, which may destroy the window and this guard
                       // with it; nothing touches the guard afterwards.
                       self->m_asking = false;
                       // `busy` is asked again because work may have started while the question
                       // was open.
                       if (result == QDialog::Accepted && !(busy && busy()))
                           leave();
                   });
}

} // namespace korvi::ui
