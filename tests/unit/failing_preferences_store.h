/*
 * Keeps preferences in memory but reports every sync as failed, so a test can see how its code
 * behaves when settings cannot be saved.
 */
#pragma once

#include "platform/memory_preferences_store.h"

namespace korvi::test {

// A preferences store whose writes never reach the disk: sync() fails.
class FailingPreferencesStore final : public platform::PreferencesStore
{
public:
    QVariant value(const QString &key, const QVariant &fallback) const override
    {
        return m_inner.value(key, fallback);
    }
    bool contains(const QString &key) const override { return m_inner.contains(key); }
    void setValue(const QString &key, const QVariant &value) override { m_inner.setValue(key, value); }
    void remove(const QString &key) override { m_inner.remove(key); }
    // Values set earlier still read back; only a caller that checks this result notices the
    // failure.
    bool sync() override { return false; }

private:
    platform::MemoryPreferencesStore m_inner;
};

} // namespace korvi::test
