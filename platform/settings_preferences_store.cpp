#include "settings_preferences_store.h"

namespace korvi::platform {

SettingsPreferencesStore::SettingsPreferencesStore(const QString &iniPath)
    : m_settings(iniPath, QSettings::IniFormat)
{
}

QVariant SettingsPreferencesStore::value(const QString &key, const QVariant &fallback) const
{
    return m_settings.value(key, fallback);
}

bool SettingsPreferencesStore::contains(const QString &key) const
{
    return m_settings.contains(key);
}

void SettingsPreferencesStore::setValue(const QString &key, const QVariant &value)
{
    m_settings.setValue(key, value);
}

void SettingsPreferencesStore::remove(const QString &key)
{
    m_settings.remove(key);
}

bool SettingsPreferencesStore::sync()
{
    m_settings.sync();
    return m_settings.status() == QSettings::NoError;
}

} // namespace korvi::platform
