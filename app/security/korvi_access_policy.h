#pragma once

#include "korvi_module_permission_rule.h"

#include <QString>
#include <QStringList>
#include <optional>

// The access vocabulary of the whole program: permission and role keys with
// their Arabic labels, the permissions each role brings, and the rule that
// guards each desktop module. Constant tables only.
class KorviAccessPolicy final
{
public:
    KorviAccessPolicy() = delete;

    static const QString superAdminRole;

    // All permission keys, in table order (the full set of "super_admin").
    static const QStringList &allPermissionKeys();
    static const QStringList &allRoleKeys();

    // Insertion-ordered, without duplicates.
    static QStringList effectivePermissions(const QStringList &permissions, const QStringList &roles,
                                            bool permissionsAuthoritative = false);
    static bool canOpenModule(const QString &moduleId, const QStringList &permissions,
                              bool permissionsAuthoritative, const QStringList &roles);

    // The Arabic label, or the key itself when it is unknown.
    static QString roleLabel(const QString &role);
    static QString permissionLabel(const QString &key);

    // The permissions a role brings when the session's list is not
    // authoritative; empty for roles without a bundle.
    static QStringList roleBundle(const QString &role);
    static std::optional<KorviModulePermissionRule> moduleRule(const QString &moduleId);
};
