#pragma once

#include <QCoro/QCoroTask>

class QDialog;

namespace korvi::ui {

// What becomes of a dialog once it is closed.
enum class AfterClose {
    Delete,
    // Hidden and kept, to be opened again: a dialog shown often (a sheet at
    // the counter) costs no new window each time.
    Keep,
};

// Opens the dialog (window-modal, deleted on close unless kept) and ends
// with its result; Rejected when the dialog went away unanswered with its
// window. Read what the dialog holds in a slot on its `accepted` or
// `finished` signal: by the time this ends, the dialog may be gone.
QCoro::Task<int> openAndWait(QDialog *dialog, AfterClose afterClose = AfterClose::Delete);

} // namespace korvi::ui
