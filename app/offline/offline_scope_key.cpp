/*
 * Turns a sign-in's permissions, pharmacy and user (or token) into a text key for one partition of
 * local data, and reads such keys back. build() puts the user and the cleaned permission list in
 * as short digests. The two parsers match the layout it writes, so that layout and both patterns
 * have to change together. The hash functions trim the key first, so outer blanks still lead to
 * the same storage key.
 */
#include "app/offline/offline_scope_key.h"

#include <QCryptographicHash>
#include <QRegularExpression>

#include <algorithm>

namespace korvi::offline {

namespace {

// 24 hex digits carry 96 bits of the SHA-256. pharmacyUserPrefix() spells out the same 24 in its
// pattern, so another value here would make it reject every newly built key.
constexpr int kDigestDigits = 24;

QString sha256Hex(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString digest(const QString &text)
{
    return sha256Hex(text).left(kDigestDigits);
}

QString permissionText(const QStringList &permissions)
{
    QStringList keys;
    keys.reserve(permissions.size());
    for (const QString &permission : permissions) {
        const QString key = permission.trimmed();
        if (!key.isEmpty())
            keys.append(key);
    }
    // QString's operator< compares UTF-16 code units, the order the digest
    // was defined with; a locale-aware sort would give other keys elsewhere.
    std::sort(keys.begin(), keys.end());
    // unique() drops only equal neighbours, so it needs the trimmed and sorted list: " b", "a",
    // "b" and "" end as "a\nb".
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys.join(QLatin1Char('\n'));
}

const QRegularExpression &pharmacyPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^pharmacy:(\\d+)\\|"));
    return pattern;
}

} // namespace

QString OfflineScopeKey::build(const QStringList &permissions, std::optional<qint64> pharmacyId,
                               const QString &token, std::optional<qint64> userId)
{
    const QString trimmedToken = token.trimmed();
    if (!pharmacyId || trimmedToken.isEmpty())
        return signedOut();
    // The differing prefixes keep user id 7 and a token "7" from giving the same digest.
    const QString userText = userId ? QStringLiteral("user-id:") + QString::number(*userId)
                                    : QStringLiteral("legacy-token:") + trimmedToken;
    return QStringLiteral("pharmacy:") + QString::number(*pharmacyId) + QStringLiteral("|user:") +
           digest(userText) + QStringLiteral("|permissions:") + digest(permissionText(permissions));
}

std::optional<qint64> OfflineScopeKey::pharmacyId(const QString &scopeKey)
{
    const QRegularExpressionMatch match = pharmacyPattern().match(scopeKey.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    // The pattern accepts more digits than qint64 holds: 9223372036854775808 matches, fails to
    // convert and gives none.
    const qint64 id = match.captured(1).toLongLong(&ok);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

std::optional<QString> OfflineScopeKey::pharmacyUserPrefix(const QString &scopeKey)
{
    static const QRegularExpression pattern(
        QStringLiteral("^(pharmacy:\\d+\\|user:[0-9a-f]{24}\\|permissions:)[0-9a-f]{24}$"));
    const QRegularExpressionMatch match = pattern.match(scopeKey.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

QString OfflineScopeKey::hash(const QString &scopeKey)
{
    return sha256Hex(scopeKey.trimmed());
}

QString OfflineScopeKey::shortHash(const QString &scopeKey)
{
    return hash(scopeKey).left(kDigestDigits);
}

QString OfflineScopeKey::scopedStorageKey(const QString &baseKey, const QString &scopeKey)
{
    const QString trimmed = scopeKey.trimmed();
    if (trimmed.isEmpty())
        return baseKey;
    return baseKey + u':' + shortHash(trimmed);
}

} // namespace korvi::offline
