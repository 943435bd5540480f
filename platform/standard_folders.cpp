#include "standard_folders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace korvi::platform {

namespace {

QString firstOrEmpty(QStandardPaths::StandardLocation location)
{
    const QStringList paths = QStandardPaths::standardLocations(location);
    return paths.isEmpty() ? QString() : paths.first();
}

} // namespace

QString SystemStandardFolders::applicationSupport() const
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

QString SystemStandardFolders::configuration() const
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
}

QString SystemStandardFolders::downloads() const
{
    // QStandardPaths falls back to the home folder when the desktop names no
    // Downloads folder; only a folder that exists counts.
    const QString path = firstOrEmpty(QStandardPaths::DownloadLocation);
    if (path.isEmpty() || path == QDir::homePath() || !QDir(path).exists())
        return {};
    return path;
}

QString SystemStandardFolders::documents() const
{
    // A fresh account on a counter PC may have no Documents folder yet:
    // it is made, so a save or an export never proposes a missing folder;
    // where it cannot be made, the home folder takes the files.
    const QString path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!path.isEmpty() && (QFileInfo(path).isDir() || QDir().mkpath(path)))
        return path;
    return QDir::homePath();
}

QString SystemStandardFolders::temporary() const
{
    return QStandardPaths::writableLocation(QStandardPaths::TempLocation);
}

} // namespace korvi::platform
