#include "standard_folders.h"

#include <QDir>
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
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString SystemStandardFolders::temporary() const
{
    return QStandardPaths::writableLocation(QStandardPaths::TempLocation);
}

} // namespace korvi::platform
