#pragma once

#include "packages/korvi_mobile_security/korvi_app_lock_settings.h"

namespace korvi::platform {
class PreferencesStore;
}

namespace korvi::security {

// Reads the app lock settings from the preferences store. The application
// never writes them: they are set by whoever administers the machine (and
// by the end-to-end runs, which turn the lock off this way).
class SharedPreferencesKorviAppLockSettingsStore final
{
public:
    static constexpr auto enabledKey = "korvi_app_lock.management.enabled";
    static constexpr auto timeoutSecondsKey = "korvi_app_lock.management.timeout_seconds";

    explicit SharedPreferencesKorviAppLockSettingsStore(platform::PreferencesStore &preferences);

    // Absent or unreadable values give the defaults; a negative time-out
    // gives 90 s, while 0 is kept (lock on every return).
    KorviAppLockSettings load() const;

private:
    platform::PreferencesStore &m_preferences;
};

} // namespace korvi::security
