#pragma once

#include <QByteArray>
#include <QString>

namespace korvi::devserver {

// What is stored for a password: never the password itself.
struct PasswordDigest
{
    QByteArray salt;
    QByteArray digest;
    int iterations = 0;
};

// Salted PBKDF2-HMAC-SHA256.
class PasswordHasher final
{
public:
    static constexpr int defaultIterations = 120000;

    explicit PasswordHasher(int iterations = defaultIterations);

    // A fresh random salt each call.
    PasswordDigest hash(const QString &password) const;
    // Uses the stored salt and iteration count; comparison in constant time.
    static bool verify(const QString &password, const PasswordDigest &stored);

private:
    int m_iterations;
};

} // namespace korvi::devserver
