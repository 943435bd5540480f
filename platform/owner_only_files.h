#pragma once

#include <QFileDevice>
#include <QString>

namespace korvi::platform {

// Files that hold what only the signed-in user may read (secrets, customers'
// names and phones): the file is the owner's alone (0600) in a folder that is
// the owner's alone (0700).
namespace OwnerOnlyFiles {

inline constexpr QFileDevice::Permissions fileMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
inline constexpr QFileDevice::Permissions folderMode =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// Makes the folder when it is missing and gives it folderMode; false when
// either failed.
bool ensureFolder(const QString &folder);
// Gives an existing file fileMode when anyone else may use it; true when the
// file is missing or already the owner's alone.
bool tightenFile(const QString &path);

} // namespace OwnerOnlyFiles

} // namespace korvi::platform
