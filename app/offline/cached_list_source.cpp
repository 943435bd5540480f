/*
 * Turns a piece of record texts into objects in list order, reusing those already decoded, for
 * sinks that take only decoded records.
 */
#include "app/offline/cached_list_source.h"

#include "app/offline/offline_database_exception.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace korvi::offline {

QJsonArray decodedRecords(const QList<RecordText> &records)
{
    QJsonArray decoded;
    for (const RecordText &record : records) {
        if (record.decoded) {
            decoded.append(*record.decoded);
            continue;
        }
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(record.text, &error);
        // A text like [1] parses without error, so the object test is needed too.
        if (error.error != QJsonParseError::NoError || !document.isObject())
            throw OfflineDatabaseException(QStringLiteral("a record of the stored answer does not read"));
        decoded.append(document.object());
    }
    return decoded;
}

void CachedListSink::addRecordTexts(CachedTable table, const QList<RecordText> &records)
{
    // The whole piece decodes first, so one bad record keeps all of it from addRecords.
    addRecords(table, decodedRecords(records));
}

} // namespace korvi::offline
