#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

namespace korvi::offline {

// Scope keys name whose local data are in use. A pharmacy scope is
// "pharmacy:<id>|user:<digest>|permissions:<digest>"; besides it there are
// only "signed-out" and "unscoped". A new user, pharmacy or permission set
// gives a new key and so a partition of its own of every local record.
class OfflineScopeKey final
{
public:
    OfflineScopeKey() = delete;

    static QString signedOut() { return QStringLiteral("signed-out"); }
    static QString unscoped() { return QStringLiteral("unscoped"); }

    // "signed-out" without a pharmacy or with a blank token. The user digest
    // comes from the user id when there is one, so a renewed token keeps the
    // scope; the permission digest ignores blanks, order and duplicates.
    static QString build(const QStringList &permissions, std::optional<qint64> pharmacyId,
                         const QString &token, std::optional<qint64> userId);

    // The pharmacy a key names ("pharmacy:<digits>|" after trimming); none
    // for "signed-out", "unscoped" and anything else.
    static std::optional<qint64> pharmacyId(const QString &scopeKey);

    // The part of a pharmacy key that names the pharmacy and the user,
    // "pharmacy:<id>|user:<digest>|permissions:", shared by all permission
    // sets of that user there; none for keys of another form.
    static std::optional<QString> pharmacyUserPrefix(const QString &scopeKey);

    // SHA-256 of the trimmed key in 64 lowercase hex digits, and its first
    // 24; device-local keys of one scope end with one of them.
    static QString hash(const QString &scopeKey);
    static QString shortHash(const QString &scopeKey);

    // The preferences key of one scope's device-local record: `baseKey`,
    // then ":" and the short hash of the trimmed scope key; the bare
    // `baseKey` for a blank scope key. Every per-scope preference uses this
    // one rule, so the records of two scopes never share a key.
    static QString scopedStorageKey(const QString &baseKey, const QString &scopeKey);
};

} // namespace korvi::offline
