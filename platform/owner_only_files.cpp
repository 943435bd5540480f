/*
 * Creates folders and narrows permissions so that only the owner has access.
 */
#include "owner_only_files.h"

#include <QDir>
#include <QFile>

namespace korvi::platform::OwnerOnlyFiles {

namespace {

// Covers Qt's group and other bits: a 0640 file has ReadGroup (0x0040), so tightenFile changes it
// to 0600.
constexpr QFileDevice::Permissions kGroupOrOther(0x00FF);

} // namespace

bool ensureFolder(const QString &folder)
{
    QDir dir(folder);
    if (!dir.exists() && !dir.mkpath(QStringLiteral(".")))
        return false;
    // Applied to a folder that already existed as well.
    return QFile::setPermissions(folder, folderMode);
}

bool tightenFile(const QString &path)
{
    QFile file(path);
    if (!file.exists() || (file.permissions() & kGroupOrOther) == 0)
        return true;
    return file.setPermissions(fileMode);
}

} // namespace korvi::platform::OwnerOnlyFiles
