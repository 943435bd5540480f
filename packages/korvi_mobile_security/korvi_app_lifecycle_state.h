#pragma once

#include <QMetaType>

namespace korvi::security {

// Where the application stands towards the user. Resumed is "in the
// foreground and used"; every other state counts as away.
enum class KorviAppLifecycleState {
    Resumed,
    Inactive,
    Hidden,
    Paused,
    Detached,
};

} // namespace korvi::security

Q_DECLARE_METATYPE(korvi::security::KorviAppLifecycleState)
