#pragma once

#include "app/ui/korvi_question_dialog.h"

#include <QCoro/QCoroTask>
#include <QString>

class QWidget;

namespace korvi::ui {

// The question of a dialog that holds typed, unsaved input before its
// close button, Escape or another document drops it.
inline QString discardText()
{
    return QStringLiteral("ما أدخلته في هذه النافذة لم يُحفظ بعد، وسيضيع عند إغلاقها. هل تريد الإغلاق؟");
}

// True to close and drop what was typed.
inline QCoro::Task<bool> askDiscard(QWidget *parent)
{
    return KorviQuestionDialog::ask(parent, QStringLiteral("إغلاق دون حفظ"), discardText(),
                                    QStringLiteral("متابعة الإدخال"), QStringLiteral("إغلاق دون حفظ"));
}

} // namespace korvi::ui
