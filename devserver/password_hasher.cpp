/*
 * Derives a 32-byte digest from a password's UTF-8 bytes and a 16-byte random salt, and checks a
 * password by repeating that derivation with the stored parameters.
 */
#include "devserver/password_hasher.h"

#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>

namespace korvi::devserver {

namespace {

constexpr int saltBytes = 16;
constexpr int digestBytes = 32;

QByteArray derive(const QString &password, const QByteArray &salt, int iterations)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, iterations,
                                              digestBytes);
}

bool constantTimeEquals(const QByteArray &left, const QByteArray &right)
{
    if (left.size() != right.size())
        return false;
    unsigned char difference = 0;
    // Collects every differing bit instead of stopping at the first mismatch, so the running time
    // does not show where the arrays part.
    for (qsizetype i = 0; i < left.size(); ++i)
        difference |= static_cast<unsigned char>(left[i] ^ right[i]);
    return difference == 0;
}

} // namespace

// Zero or negative counts become 1, the least that verify accepts.
PasswordHasher::PasswordHasher(int iterations)
    : m_iterations(qMax(1, iterations))
{}

PasswordDigest PasswordHasher::hash(const QString &password) const
{
    QByteArray salt(saltBytes, Qt::Uninitialized);
    for (char &byte : salt)
        byte = char(QRandomGenerator::system()->bounded(256));
    return PasswordDigest{salt, derive(password, salt, m_iterations), m_iterations};
}

bool PasswordHasher::verify(const QString &password, const PasswordDigest &stored)
{
    // Refuses an incomplete record, such as a default-constructed one with 0 iterations, before
    // any derivation runs.
    if (stored.iterations < 1 || stored.salt.isEmpty() || stored.digest.size() != digestBytes)
        return false;
    return constantTimeEquals(derive(password, stored.salt, stored.iterations), stored.digest);
}

} // namespace korvi::devserver
