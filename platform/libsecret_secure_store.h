#pragma once

#include "secure_store.h"

namespace korvi::platform {

// Secrets in the desktop's Secret Service (GNOME Keyring, KWallet) through
// libsecret, one item per key under the application's own schema.
class LibsecretSecureStore final : public SecureStore
{
public:
    // True when a Secret Service answers on the session bus.
    static bool isAvailable();

    std::optional<QString> read(const QString &key) override;
    bool write(const QString &key, const QString &value) override;
    bool remove(const QString &key) override;
    QString backendName() const override { return QStringLiteral("secret-service"); }
};

} // namespace korvi::platform
