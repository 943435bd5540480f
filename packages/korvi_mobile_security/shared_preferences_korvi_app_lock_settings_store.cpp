/*
 * Builds the settings from their defaults and overwrites a field only when its key exists and its
 * value can be read. The two readers return nothing for unusable values, which leaves the choice
 * of fallback to load().
 */
#include "shared_preferences_korvi_app_lock_settings_store.h"

#include "platform/preferences_store.h"

namespace korvi::security {

namespace {

// QSettings hands INI values back as text ("false", "30"), a memory store as
// typed values; both must read the same.
std::optional<bool> readBool(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    // Case and outer blanks do not matter: " TRUE " reads as true, while "yes" gives nothing and
    // load() keeps the lock on.
    const QString text = value.toString().trimmed().toLower();
    if (text == u"true" || text == u"1")
        return true;
    if (text == u"false" || text == u"0")
        return false;
    return std::nullopt;
}

std::optional<qint64> readInteger(const QVariant &value)
{
    bool ok = false;
    // Going through text accepts both 30 and "30"; "1.5", an empty text or an overflowing number
    // fails.
    const qint64 number = value.toString().trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

} // namespace

SharedPreferencesKorviAppLockSettingsStore::SharedPreferencesKorviAppLockSettingsStore(
    platform::PreferencesStore &preferences)
    : m_preferences(preferences)
{}

KorviAppLockSettings SharedPreferencesKorviAppLockSettingsStore::load() const
{
    KorviAppLockSettings settings;
    const QString enabled = QString::fromLatin1(enabledKey);
    if (m_preferences.contains(enabled))
        settings.enabled = readBool(m_preferences.value(enabled)).value_or(true);
    const QString timeout = QString::fromLatin1(timeoutSecondsKey);
    if (m_preferences.contains(timeout)) {
        const std::optional<qint64> seconds = readInteger(m_preferences.value(timeout));
        // Zero passes this test, while "-5" fails it and leaves the 90 seconds in place.
        if (seconds && *seconds >= 0)
            settings.timeout = std::chrono::seconds(*seconds);
    }
    return settings;
}

} // namespace korvi::security
