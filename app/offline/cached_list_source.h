#pragma once

#include "app/offline/offline_database_types.h"

#include <QJsonArray>

#include <functional>
#include <optional>

namespace korvi::offline {

// Receives the server's lists of a refresh piece by piece: a list begins,
// its records come in pieces of any size, in the list's order, and it ends.
class CachedListSink
{
public:
    virtual void beginList(CachedTable table) = 0;
    virtual void addRecords(CachedTable table, const QJsonArray &records) = 0;
    virtual void endList(CachedTable table) = 0;

protected:
    ~CachedListSink() = default;
};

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
