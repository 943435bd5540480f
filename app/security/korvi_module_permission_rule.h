#pragma once

#include <QStringList>

// The permissions that guard one desktop module: at least one of
// anyPermissions (ignored when empty) and all of allPermissions.
struct KorviModulePermissionRule
{
    QStringList anyPermissions;
    QStringList allPermissions;

    bool isEmpty() const { return anyPermissions.isEmpty() && allPermissions.isEmpty(); }
};
