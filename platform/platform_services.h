#pragma once

#include "clock.h"
#include "connectivity_source.h"
#include "preferences_store.h"
#include "secure_store.h"
#include "standard_folders.h"

#include <memory>

namespace korvi::platform {

// The platform services the application uses, created together. The
// application module builds the system set once at start; tests build an
// isolated set with fakes.
struct PlatformServices
{
    std::unique_ptr<StandardFolders> folders;
    std::unique_ptr<SecureStore> secureStore;
    std::unique_ptr<PreferencesStore> preferences;
    std::unique_ptr<Clock> clock;
    std::unique_ptr<ConnectivitySource> connectivity;

    // The desktop's services: the Secret Service when one answers, else a
    // private file; QSettings preferences; the system clock and network state.
    static PlatformServices createSystem();
    // In-memory stores, folders under root, a fake clock and a fake network state.
    static PlatformServices createForTests(const QString &root);
};

} // namespace korvi::platform
