#pragma once

#include "app/ui/korvi_question_dialog.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>

class QWidget;

namespace korvi::ui {

// The question of a dialog that holds typed, unsaved input before its
// close button, Escape or another document drops it.
inline QString discardText()
{
    return QStringLiteral("ما أدخلته في هذه النافذة لم يُحفظ بعد، وسيضيع عند إغلاقها. هل تريد الإغلاق؟");
}

// True to close and drop what was typed. Keeping the input is the focused
// answer: a stray Enter loses nothing.
QCoro::Task<bool> askDiscard(QWidget *parent);

// The same question, not yet open, for a caller that follows its own end
// (its `finished` signal); accepted means drop.
KorviQuestionDialog *discardQuestion(QWidget *parent);

// The rule of every window that takes typed input: what was typed is not
// thrown away by one stray key (Escape, Tab then Enter on the close
// button) or the window's close. The window's way out calls `leave`, which
// goes at once when nothing typed would be lost and otherwise asks first
// (askDiscard); while it asks, another way out does nothing. The question's
// own end frees the ways out at once: an Escape pressed as it closes on
// "keep typing" asks again, while one pressed as it closes on "close"
// waits for the window to go.
//
// Typed input is what `typed` tells when given; without it, an edit by the
// user (not by the program) in any text field the window holds when the
// guard is made.
class KorviDiscardGuard final : public QObject
{
public:
    explicit KorviDiscardGuard(QWidget *window, std::function<bool()> typed = {});

    bool hasTypedInput() const;
    bool isAsking() const { return m_asking; }
    // What was typed is saved (or dropped): nothing is lost from here on.
    void forgetEdits() { m_edited = false; }

    // Runs `leave` now, or once the user chose to drop what was typed and
    // `busy` (when given) is false by then; never while asking.
    void leave(std::function<void()> leave, std::function<bool()> busy = {});

private:
    QWidget *m_window;
    std::function<bool()> m_typed;
    bool m_edited = false;
    bool m_asking = false;
    // The number of the last question asked.
    quint64 m_asked = 0;
};

} // namespace korvi::ui
