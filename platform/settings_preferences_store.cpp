#include "settings_preferences_store.h"

#include "owner_only_files.h"

#include <QFileInfo>

namespace korvi::platform {

SettingsPreferencesStore::SettingsPreferencesStore(const QString &iniPath)
    : m_settings(iniPath, QSettings::IniFormat)
{
    // The preferences hold held invoices with customers' names and phones:
    // the folder is the user's alone before anything is written in it, and
    // a file an older version left readable is tightened.
    OwnerOnlyFiles::ensureFolder(QFileInfo(iniPath).absolutePath());
    OwnerOnlyFiles::tightenFile(iniPath);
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
    // Each save writes a new file with the default mode.
    const bool tightened = OwnerOnlyFiles::tightenFile(m_settings.fileName());
    return m_settings.status() == QSettings::NoError && tightened;
}

} // namespace korvi::platform
