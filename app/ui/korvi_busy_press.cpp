#include "korvi_busy_press.h"

#include <QAbstractButton>
#include <QPointer>
#include <QtDebug>

namespace korvi::ui {

namespace {

constexpr char busyProperty[] = "korviBusyPress";

struct HeldButton
{
    QPointer<QAbstractButton> button;
    bool wasEnabled = true;
};

QCoro::Task<> holdWhile(QList<HeldButton> held, QCoro::Task<> work)
{
    try {
        co_await std::move(work);
    } catch (const std::exception &error) {
        // The work shows its own failures; one that escaped it must not end
        // the program nor leave the buttons busy.
        qWarning("busy press: %s", error.what());
    } catch (...) {
        qWarning("busy press: unknown failure");
    }
    for (const HeldButton &one : std::as_const(held)) {
        if (one.button == nullptr)
            continue;
        one.button->setProperty(busyProperty, false);
        one.button->setEnabled(one.wasEnabled);
    }
}

} // namespace

bool isBusy(const QAbstractButton *button)
{
    return button != nullptr && button->property(busyProperty).toBool();
}

bool runBusy(const QList<QAbstractButton *> &buttons, const std::function<QCoro::Task<>()> &work)
{
    for (const QAbstractButton *button : buttons) {
        if (isBusy(button))
            return false;
    }
    QList<HeldButton> held;
    for (QAbstractButton *button : buttons) {
        if (button == nullptr)
            continue;
        held.append({button, button->isEnabled()});
        button->setProperty(busyProperty, true);
        button->setEnabled(false);
    }
    // Started after the buttons went busy: the work may open its question
    // at once, and a press queued behind this one must find them disabled.
    QCoro::Task<> running = holdWhile(std::move(held), work());
    // Kept until it ends; nothing is owed to anyone when it does.
    QCoro::connect(std::move(running), static_cast<QObject *>(nullptr), [] {});
    return true;
}

} // namespace korvi::ui
