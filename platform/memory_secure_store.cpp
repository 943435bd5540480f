/*
 * Keeps secrets in a hash, with a switch that makes changes fail while reads go on working.
 */
#include "memory_secure_store.h"

namespace korvi::platform {

std::optional<QString> MemorySecureStore::read(const QString &key)
{
    const auto it = m_values.constFind(key);
    // A stored empty string is still a value, distinct from a missing key.
    if (it == m_values.constEnd())
        return std::nullopt;
    return *it;
}

bool MemorySecureStore::write(const QString &key, const QString &value)
{
    if (m_failWrites)
        return false;
    m_values.insert(key, value);
    return true;
}

bool MemorySecureStore::remove(const QString &key)
{
    // Fails even for a key that is not stored.
    if (m_failWrites)
        return false;
    m_values.remove(key);
    return true;
}

} // namespace korvi::platform
