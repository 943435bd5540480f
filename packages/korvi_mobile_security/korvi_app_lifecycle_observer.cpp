/*
 * Turns Qt's application state into the lifecycle states used by the app lock and passes them on
 * as a signal. Platform changes and manual reports both go through report(), so listeners cannot
 * tell them apart.
 */
#include "korvi_app_lifecycle_observer.h"

#include <QGuiApplication>

namespace korvi::security {

KorviAppLifecycleObserver::KorviAppLifecycleObserver(Source source, QObject *parent)
    : QObject(parent)
{
    // Without an application object nothing is connected, and only direct calls to report() emit.
    if (source == Source::Application && qGuiApp != nullptr) {
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) { report(stateOf(state)); });
    }
}

KorviAppLifecycleState KorviAppLifecycleObserver::stateOf(Qt::ApplicationState state)
{
    switch (state) {
    case Qt::ApplicationActive:
        return KorviAppLifecycleState::Resumed;
    case Qt::ApplicationInactive:
        return KorviAppLifecycleState::Inactive;
    case Qt::ApplicationHidden:
        return KorviAppLifecycleState::Hidden;
    case Qt::ApplicationSuspended:
        return KorviAppLifecycleState::Paused;
    }
    // Reached only by a value outside the four enumerators; it counts as away.
    return KorviAppLifecycleState::Inactive;
}

void KorviAppLifecycleObserver::report(KorviAppLifecycleState state)
{
    Q_EMIT stateChanged(state);
}

} // namespace korvi::security
