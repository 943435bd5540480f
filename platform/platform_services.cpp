/*
 * Assembles a complete set of services, either over the desktop or over in-memory stores and
 * fakes. In both the folders are made first; the desktop set derives its file paths from them, so
 * that order has to stay.
 */
#include "platform_services.h"

#include "file_secure_store.h"
#include "libsecret_secure_store.h"
#include "memory_preferences_store.h"
#include "memory_secure_store.h"
#include "settings_preferences_store.h"

namespace korvi::platform {

PlatformServices PlatformServices::createSystem()
{
    PlatformServices services;
    services.folders = std::make_unique<SystemStandardFolders>();
    // Asked once per set, so a keyring that starts answering later is not picked up by a set
    // already built.
    if (LibsecretSecureStore::isAvailable())
        services.secureStore = std::make_unique<LibsecretSecureStore>();
    else
        services.secureStore = std::make_unique<FileSecureStore>(services.folders->applicationSupport()
                                                                 + QStringLiteral("/secure_store.json"));
    services.preferences = std::make_unique<SettingsPreferencesStore>(services.folders->configuration()
                                                                      + QStringLiteral("/preferences.ini"));
    services.clock = std::make_unique<SystemClock>();
    services.connectivity = std::make_unique<SystemConnectivitySource>();
    return services;
}

PlatformServices PlatformServices::createForTests(const QString &root)
{
    PlatformServices services;
    // Only joins strings: with root "/tmp/t", applicationSupport() is "/tmp/t/support", and a test
    // that writes there makes the folder itself.
    services.folders = std::make_unique<RootedStandardFolders>(root);
    services.secureStore = std::make_unique<MemorySecureStore>();
    services.preferences = std::make_unique<MemoryPreferencesStore>();
    services.clock = std::make_unique<FakeClock>();
    services.connectivity = std::make_unique<FakeConnectivitySource>();
    return services;
}

} // namespace korvi::platform
