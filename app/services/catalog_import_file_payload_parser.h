#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QStringList>

namespace korvi::services {

// Normalises the two arrays of a reading's output. Either may arrive wrapped
// in one more array of a single element; anything that is not an array reads
// as empty.
class CatalogImportFilePayloadParser
{
public:
    // Each element's text, trimmed of white space and U+FEFF (an empty text
    // for null); empty ones dropped.
    static QStringList headers(const QJsonValue &value);
    // The elements that are objects, their keys trimmed as the titles are so
    // that each row still finds its cells under them.
    static QList<QJsonObject> rows(const QJsonValue &value);
};

} // namespace korvi::services
