#pragma once

#include "app/offline/cached_list_source.h"

#include <QFuture>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QTimeZone>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace korvi::platform {
class Clock;
} // namespace korvi::platform

namespace korvi::offline {

class ActiveScopeAccess;
class OfflineDatabase;

// The local copy of what the pharmacy-management client reads (sales,
// inventory, and the reports, dashboard and profile summaries) for the
// active scope, and the two summaries computed from the cached lists when
// the server's copy is missing.
//
// The writes run pinned to the active scope while it names a pharmacy, so a
// pharmacy switch waits for them and refuses them while it runs; otherwise
// they run at once. Reads take the current scope without a pin.
class LocalCaches final
{
public:
    LocalCaches(OfflineDatabase &database, ActiveScopeAccess &scope, const platform::Clock &clock,
                QTimeZone localZone = QTimeZone::systemTimeZone());

    // Replace the scope's synced rows; rows recorded offline stay.
    QCoro::Task<> cacheSales(QJsonArray sales);
    QCoro::Task<> cacheInventory(QJsonArray items);
    QCoro::Task<> cacheReports(QJsonObject reports);
    QCoro::Task<> cacheDashboard(QJsonObject dashboard);
    QCoro::Task<> cacheProfile(QJsonObject profile);
    // Dashboard and reports become null after a local change; the profile stays.
    QCoro::Task<> invalidateSummaryCaches();

    // The bootstrap answer's data in one transaction: the three summaries
    // (an empty map for each one missing), the lease metadata, and the lists.
    // A list the answer does not carry as a list leaves its cache alone; a
    // present list, even empty, replaces it. Not pinned: the sync engine runs
    // it inside its own scope checks.
    QCoro::Task<> cacheBootstrap(QJsonObject data, QJsonObject leaseMetadata);
    // The same with the lists read piece by piece by `lists` while they are
    // stored; `data` gives only the summaries.
    // `alsoMeta` is written in the same transaction, before the lists.
    QCoro::Task<> cacheBootstrap(QJsonObject data, QJsonObject leaseMetadata, CachedListSource lists,
                                 QList<MetaWrite> alsoMeta = {});
    // The meta values a bootstrap stores beside its lists: the three
    // summaries of `data` and the lease metadata.
    static QList<MetaWrite> bootstrapMeta(const QJsonObject &data, const QJsonObject &leaseMetadata);

    // The stored map; none when absent or null.
    QCoro::Task<std::optional<QJsonObject>> cachedReports();
    QCoro::Task<std::optional<QJsonObject>> cachedDashboard();
    QCoro::Task<std::optional<QJsonObject>> cachedProfile();

    QCoro::Task<QJsonObject> localDashboard();
    // Dates as the reports screen sends them ("2026-03-10"); empty for no bound.
    QCoro::Task<QJsonObject> localReports(QString dateFrom = {}, QString dateTo = {});

private:
    QCoro::Task<> write(std::function<QFuture<void>()> start);
    QCoro::Task<std::optional<QJsonObject>> cachedMap(QString name);

    OfflineDatabase &m_database;
    ActiveScopeAccess &m_scope;
    const platform::Clock &m_clock;
    QTimeZone m_localZone;
};

} // namespace korvi::offline
