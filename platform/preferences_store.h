#pragma once

#include <QString>
#include <QVariant>

namespace korvi::platform {

// The key-value preferences store (app lock settings, desktop workspace,
// held invoices, stocktake draft, print settings). Not for secrets.
class PreferencesStore
{
public:
    virtual ~PreferencesStore() = default;

    virtual QVariant value(const QString &key, const QVariant &fallback = {}) const = 0;
    virtual bool contains(const QString &key) const = 0;
    virtual void setValue(const QString &key, const QVariant &value) = 0;
    virtual void remove(const QString &key) = 0;
    // Writes pending changes to disk; false when that failed.
    virtual bool sync() = 0;
};

} // namespace korvi::platform
