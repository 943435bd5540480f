#pragma once

#include "app/offline/offline_database_types.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>

#include <functional>
#include <optional>

namespace korvi::offline {

// One record of a list as the answer's text carries it, "{" to "}", with
// the id a reading of that text found ("id" as a record's id reads).
struct RecordText
{
    QByteArray text;
    std::optional<qint64> id;
    // The text as Qt's JSON reader decodes it, when a reading ahead of the
    // writer decoded it already (see replaceCachedCopy).
    std::optional<QJsonObject> decoded;
};

// Receives the server's lists of a refresh piece by piece: a list begins,
// its records come in pieces of any size, in the list's order, and it ends.
class CachedListSink
{
public:
    virtual void beginList(CachedTable table) = 0;
    virtual void addRecords(CachedTable table, const QJsonArray &records) = 0;
    // The same records as their text, for a sink that can tell an unchanged
    // record without decoding it. Here each is decoded by Qt's JSON reader,
    // as a parse of the whole answer would decode it, and handed to
    // addRecords; throws when one is not a JSON object.
    virtual void addRecordTexts(CachedTable table, const QList<RecordText> &records);
    virtual void endList(CachedTable table) = 0;

protected:
    ~CachedListSink() = default;
};

// The records decoded as addRecordTexts decodes them.
QJsonArray decodedRecords(const QList<RecordText> &records);

// Hands its lists to the sink, each once, and throws when it cannot read
// them. Called on the database's worker inside the refresh's transaction,
// so a list that is stored as it is read never needs to be held whole.
using CachedListSource = std::function<void(CachedListSink &)>;

// The lists already in memory: the inventory, then the sales; an absent one
// is not handed on.
inline CachedListSource cachedListsOf(std::optional<QJsonArray> inventory, std::optional<QJsonArray> sales)
{
    return [inventory = std::move(inventory), sales = std::move(sales)](CachedListSink &sink) {
        for (const auto &[table, list] :
             {std::pair{CachedTable::Inventory, &inventory}, std::pair{CachedTable::Sales, &sales}}) {
            if (!*list)
                continue;
            sink.beginList(table);
            sink.addRecords(table, **list);
            sink.endList(table);
        }
    };
}

} // namespace korvi::offline
