#pragma once

#include "preferences_store.h"

#include <QSettings>

namespace korvi::platform {

// Preferences in an INI file (QSettings) in the per-user config folder.
class SettingsPreferencesStore final : public PreferencesStore
{
public:
    explicit SettingsPreferencesStore(const QString &iniPath);

    QVariant value(const QString &key, const QVariant &fallback = {}) const override;
    bool contains(const QString &key) const override;
    void setValue(const QString &key, const QVariant &value) override;
    void remove(const QString &key) override;
    bool sync() override;

private:
    mutable QSettings m_settings;
};

} // namespace korvi::platform
