#pragma once

#include "packages/korvi_mobile_security/korvi_app_lifecycle_state.h"

#include <QObject>

namespace korvi::security {

// Application lifecycle changes as one signal. The application's own
// observer follows Qt's application state, which on the desktop follows the
// activation of the application's windows (another program's window taking
// the focus makes the application inactive). A manual observer only repeats
// what it is told (tests).
class KorviAppLifecycleObserver final : public QObject
{
    Q_OBJECT

public:
    enum class Source {
        Application,
        Manual,
    };

    explicit KorviAppLifecycleObserver(Source source = Source::Application, QObject *parent = nullptr);

    static KorviAppLifecycleState stateOf(Qt::ApplicationState state);

    // Emits the state as if the platform had reported it.
    void report(KorviAppLifecycleState state);

Q_SIGNALS:
    void stateChanged(korvi::security::KorviAppLifecycleState state);
};

} // namespace korvi::security
