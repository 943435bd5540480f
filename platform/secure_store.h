#pragma once

#include <QString>
#include <optional>

namespace korvi::platform {

// A key-value store for secrets (tokens, the cached session, the offline
// lease, the device id). Values never leave it in the clear: no
// implementation logs keys' values.
class SecureStore
{
public:
    virtual ~SecureStore() = default;

    virtual std::optional<QString> read(const QString &key) = 0;
    // Returns false when the value could not be stored; the caller decides
    // whether that is fatal.
    virtual bool write(const QString &key, const QString &value) = 0;
    virtual bool remove(const QString &key) = 0;
    // Short name of the backing store for diagnostics ("secret-service", "file", "memory").
    virtual QString backendName() const = 0;
};

} // namespace korvi::platform
