#pragma once

#include "secure_store.h"

#include <QHash>

namespace korvi::platform {

// In-memory secure store for tests.
class MemorySecureStore final : public SecureStore
{
public:
    std::optional<QString> read(const QString &key) override;
    bool write(const QString &key, const QString &value) override;
    bool remove(const QString &key) override;
    QString backendName() const override { return QStringLiteral("memory"); }

    // Test hooks: make the next writes fail, inspect the contents.
    void setFailWrites(bool fail) { m_failWrites = fail; }
    QHash<QString, QString> contents() const { return m_values; }

private:
    QHash<QString, QString> m_values;
    bool m_failWrites = false;
};

} // namespace korvi::platform
