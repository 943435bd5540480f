#pragma once

#include <QCoro/QCoroTask>
#include <QList>

#include <functional>

class QAbstractButton;
class QObject;

namespace korvi::ui {

// A press whose work runs past the press (a question or a form to answer,
// then its request): `buttons` are busy (disabled) from the press until the
// work ends, so a second press, by the mouse or by Enter, starts nothing.
// `work` is only called when none of them is busy already; the call then
// answers true. Each button gets back the enabled state it had. A focused
// button's focus is kept in its page meanwhile and comes back to it (see
// korvi_keyboard_conventions.h).
bool runBusy(const QList<QAbstractButton *> &buttons, const std::function<QCoro::Task<>()> &work);

// Whether `button` stands for work `runBusy` started that is still running.
bool isBusy(const QAbstractButton *button);

} // namespace korvi::ui
