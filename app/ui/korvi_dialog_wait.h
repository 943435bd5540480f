#pragma once

#include <QCoro/QCoroTask>

class QDialog;

namespace korvi::ui {

// Opens the dialog (window-modal, deleted on close) and ends with its
// result; Rejected when the dialog went away unanswered with its window.
// Read what the dialog holds in a slot on its `accepted` or `finished`
// signal: by the time this ends, the dialog may be gone.
QCoro::Task<int> openAndWait(QDialog *dialog);

} // namespace korvi::ui
