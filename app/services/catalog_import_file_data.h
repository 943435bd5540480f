#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace korvi::services {

// One import file as read: its name with extension ("import" when the reader
// gave none), the column titles in file order (trimmed, non-empty, unique
// without regard to letter case), at most 500 rows mapping every title to
// that row's cell text (never trimmed), and whether the file held more.
struct CatalogImportFileData
{
    QString fileName;
    QStringList headers;
    QList<QJsonObject> rows;
    bool truncated = false;
};

} // namespace korvi::services
