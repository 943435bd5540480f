/*
 * Keeps preferences in a hash that lives as long as the object; sync() has nothing to write and
 * reports success.
 */
#pragma once

#include "preferences_store.h"

#include <QHash>

namespace korvi::platform {

// In-memory preferences for tests.
class MemoryPreferencesStore final : public PreferencesStore
{
public:
    QVariant value(const QString &key, const QVariant &fallback = {}) const override
    {
        // The fallback is used only when the key is absent; a stored invalid QVariant is returned
        // as it is.
        return m_values.value(key, fallback);
    }
    bool contains(const QString &key) const override { return m_values.contains(key); }
    void setValue(const QString &key, const QVariant &value) override { m_values.insert(key, value); }
    void remove(const QString &key) override { m_values.remove(key); }
    bool sync() override { return true; }

private:
    QHash<QString, QVariant> m_values;
};

} // namespace korvi::platform
