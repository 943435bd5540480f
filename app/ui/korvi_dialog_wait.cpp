#include "korvi_dialog_wait.h"
#include "app/models/timer_wait.h"

#include <QCoro/QCoroSignal>
#include <QDialog>
#include <QTimer>

#include <memory>

namespace korvi::ui {

QCoro::Task<int> openAndWait(QDialog *dialog, AfterClose afterClose)
{
    dialog->setAttribute(Qt::WA_DeleteOnClose, afterClose == AfterClose::Delete);
    auto answer = std::make_shared<int>(QDialog::Rejected);
    // A timer the dialog does not own relays the answer, and also the
    // dialog's end with its window: a signal of the dialog itself could not
    // be awaited past its destruction.
    const auto relay = std::make_unique<QTimer>();
    relay->setSingleShot(true);
    relay->setInterval(0);
    QTimer *timer = relay.get();
    QObject::connect(dialog, &QDialog::finished, timer, [answer, timer](int result) {
        *answer = result;
        timer->start();
    });
    QObject::connect(dialog, &QObject::destroyed, timer, [timer] { timer->start(); });
    auto ended = korvi::nextTimeout(timer);
    dialog->open();
    co_await std::move(ended);
    co_return *answer;
}

} // namespace korvi::ui
