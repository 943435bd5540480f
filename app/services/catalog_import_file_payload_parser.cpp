/*
 * Unwraps each array, then puts titles and row keys through the same trimming, which a later
 * lookup of a cell by its title depends on.
 */
#include "catalog_import_file_payload_parser.h"

#include "app/models/json_readers.h"
#include "app/services/catalog_import/catalog_import_table.h"

#include <QJsonArray>

namespace korvi::services {

namespace {

QJsonArray flattened(const QJsonValue &value)
{
    if (!value.isArray())
        return {};
    const QJsonArray array = value.toArray();
    // One layer comes off at most: [["a","b"]] becomes ["a","b"], while [["a"],["b"]] stays as it
    // is.
    if (array.size() == 1 && array.first().isArray())
        return array.first().toArray();
    return array;
}

} // namespace

QStringList CatalogImportFilePayloadParser::headers(const QJsonValue &value)
{
    QStringList titles;
    for (const QJsonValue &element : flattened(value)) {
        const QString title = CatalogImportTable::trimmedTitle(json::recordText(element));
        if (!title.isEmpty())
            titles.append(title);
    }
    return titles;
}

QList<QJsonObject> CatalogImportFilePayloadParser::rows(const QJsonValue &value)
{
    QList<QJsonObject> rows;
    for (const QJsonValue &element : flattened(value)) {
        if (!element.isObject())
            continue;
        const QJsonObject source = element.toObject();
        QJsonObject row;
        // Two keys that trim to the same text share one entry, and the later in key order replaces
        // the earlier. The values pass through unchanged.
        for (auto it = source.begin(); it != source.end(); ++it)
            row.insert(CatalogImportTable::trimmedTitle(it.key()), it.value());
        rows.append(row);
    }
    return rows;
}

} // namespace korvi::services
