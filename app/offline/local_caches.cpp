/*
 * Stores the server's answers in the offline database, reads them back and computes summaries from
 * the cached lists, all as coroutines. A write of one cache goes through write(), which decides
 * whether to pin it to the scope, and is handed over as a closure so that the database call starts
 * only when write() says so. The bootstrap writes go to the database directly. The cached reads
 * share cachedMap(), while the two local summaries start their database reads together and pass
 * the results to LocalReports.
 */
#include "local_caches.h"

#include "app/offline/local_reports.h"
#include "app/offline/offline_database.h"
#include "app/services/transport/active_scope_access.h"
#include "platform/clock.h"

#include <QCoro/QCoroFuture>

namespace korvi::offline {

namespace {

// The first three serve twice: as the name of the stored value and as the member of the bootstrap
// data it is taken from. Changing one affects both uses.
const QString kReports = QStringLiteral("reports");
const QString kDashboard = QStringLiteral("dashboard");
const QString kProfile = QStringLiteral("profile");
const QString kOfflineLease = QStringLiteral("offline_lease");

} // namespace

// The database, scope and clock are held by reference and must outlive the writes and reads that
// use them; the zone is the caches' own.
LocalCaches::LocalCaches(OfflineDatabase &database, ActiveScopeAccess &scope, const platform::Clock &clock,
                         QTimeZone localZone)
    : m_database(database)
    , m_scope(scope)
    , m_clock(clock)
    , m_localZone(std::move(localZone))
{}

// Every task and argument of a co_await is a named local: GCC 12 can destroy
// a temporary of a co_await expression twice.
QCoro::Task<> LocalCaches::write(std::function<QFuture<void>()> start)
{
    if (!m_scope.activePharmacyId()) {
        QFuture<void> future = start();
        co_await future;
        co_return;
    }
    // The captured start lives in write()'s own frame, which stays suspended until the pinned work
    // ends. The lambda's captures belong to the lambda and not to its coroutine frame, so start is
    // called before the first suspension and not touched after it.
    ActiveScopeAccess::ScopedWork work = [&start](const QString &) -> QCoro::Task<> {
        QFuture<void> future = start();
        co_await future;
    };
    auto task = m_scope.runInActiveScope(std::move(work));
    co_await std::move(task);
}

QCoro::Task<> LocalCaches::cacheSales(QJsonArray sales)
{
    // The closure may run after a wait for the scope, so it carries its own copy of the list. It
    // holds this as a plain pointer: the caches must still exist when it runs. The writers below
    // follow the same pattern.
    auto task = write([this, sales] { return m_database.replaceSales(sales); });
    co_await std::move(task);
}

QCoro::Task<> LocalCaches::cacheInventory(QJsonArray items)
{
    auto task = write([this, items] { return m_database.replaceInventory(items); });
    co_await std::move(task);
}

QCoro::Task<> LocalCaches::cacheReports(QJsonObject reports)
{
    auto task = write([this, reports] { return m_database.setMeta(kReports, reports); });
    co_await std::move(task);
}

QCoro::Task<> LocalCaches::cacheDashboard(QJsonObject dashboard)
{
    auto task = write([this, dashboard] { return m_database.setMeta(kDashboard, dashboard); });
    co_await std::move(task);
}

QCoro::Task<> LocalCaches::cacheProfile(QJsonObject profile)
{
    auto task = write([this, profile] { return m_database.setMeta(kProfile, profile); });
    co_await std::move(task);
}

QCoro::Task<> LocalCaches::invalidateSummaryCaches()
{
    // One transaction: a reader never sees the dashboard cleared and the reports not.
    auto task = write([this] {
        // A default QJsonValue is null, which cachedMap() reports as no map. An empty object would
        // come back as a cached summary with nothing in it.
        const QList<MetaWrite> cleared{MetaWrite{kDashboard, QJsonValue()},
                                       MetaWrite{kReports, QJsonValue()}};
        return m_database.replaceCachedCopy(cleared, std::nullopt, std::nullopt);
    });
    co_await std::move(task);
}

QCoro::Task<> LocalCaches::cacheBootstrap(QJsonObject data, QJsonObject leaseMetadata)
{
    // Keeps a missing list apart from an empty one: "sales": [] gives an empty array, "sales":
    // null or no such member gives none.
    const auto list = [&data](const char *key) -> std::optional<QJsonArray> {
        const QJsonValue value = data.value(QLatin1String(key));
        return value.isArray() ? std::optional<QJsonArray>(value.toArray()) : std::nullopt;
    };
    // Must come before the next step, which moves data away while the lambda above still refers to
    // it.
    CachedListSource lists = cachedListsOf(list("inventory"), list("sales"));
    auto task = cacheBootstrap(std::move(data), std::move(leaseMetadata), std::move(lists));
    co_await std::move(task);
}

QList<MetaWrite> LocalCaches::bootstrapMeta(const QJsonObject &data, const QJsonObject &leaseMetadata)
{
    // toObject() turns a missing or null summary into {}, so a bootstrap replaces an older summary
    // rather than leaving it in place. The lease comes from its own argument, not from data.
    return {
        {kProfile, data.value(kProfile).toObject()},
        {kDashboard, data.value(kDashboard).toObject()},
        {kReports, data.value(kReports).toObject()},
        {kOfflineLease, leaseMetadata},
    };
}

QCoro::Task<> LocalCaches::cacheBootstrap(QJsonObject data, QJsonObject leaseMetadata, CachedListSource lists,
                                          QList<MetaWrite> alsoMeta)
{
    QList<MetaWrite> meta = bootstrapMeta(data, leaseMetadata);
    meta.append(alsoMeta);
    QFuture<void> future = m_database.replaceCachedCopy(meta, std::move(lists));
    co_await future;
}

QCoro::Task<std::optional<QJsonObject>> LocalCaches::cachedMap(QString name)
{
    QFuture<QJsonValue> future = m_database.getMeta(name, QJsonValue::Object);
    const QJsonValue value = co_await future;
    if (!value.isObject())
        co_return std::nullopt;
    co_return value.toObject();
}

QCoro::Task<std::optional<QJsonObject>> LocalCaches::cachedReports()
{
    auto task = cachedMap(kReports);
    co_return co_await std::move(task);
}

QCoro::Task<std::optional<QJsonObject>> LocalCaches::cachedDashboard()
{
    auto task = cachedMap(kDashboard);
    co_return co_await std::move(task);
}

QCoro::Task<std::optional<QJsonObject>> LocalCaches::cachedProfile()
{
    auto task = cachedMap(kProfile);
    co_return co_await std::move(task);
}

QCoro::Task<QJsonObject> LocalCaches::localDashboard()
{
    // All three reads are queued before the first answer is awaited.
    // The items are summed on a connection of their own, off the database's
    // thread, never decoded whole.
    const QDateTime now = m_clock.now();
    // Copied: the caches may be gone when the reads answer.
    const QTimeZone zone = m_localZone;
    QFuture<LocalInventoryTally> items = m_database.inventoryTally(now, zone);
    QFuture<QList<QJsonObject>> sales = m_database.sales();
    QFuture<QJsonValue> profile = m_database.getMeta(kProfile, QJsonValue::Object);
    const LocalInventoryTally tally = co_await items;
    const QList<QJsonObject> saleList = co_await sales;
    const QJsonValue profileValue = co_await profile;
    // A profile that is not an object becomes {}, so the dashboard is still built.
    const QJsonObject profileMap = profileValue.toObject();
    // Gets the now and zone the tally was made with, so today and the expiry limit rest on one
    // instant even if midnight passes during the reads.
    co_return LocalReports::dashboard(tally, saleList, profileMap, now, zone);
}

// The dates are taken by value because they are needed after the waits, when a caller's own
// strings may be gone.
QCoro::Task<QJsonObject> LocalCaches::localReports(QString dateFrom, QString dateTo)
{
    const QDateTime now = m_clock.now();
    const QTimeZone zone = m_localZone;
    QFuture<LocalInventoryTally> items = m_database.inventoryTally(now, zone);
    QFuture<QList<QJsonObject>> sales = m_database.sales();
    const LocalInventoryTally tally = co_await items;
    const QList<QJsonObject> saleList = co_await sales;
    co_return LocalReports::reports(tally, saleList, dateFrom, dateTo, now, zone);
}

} // namespace korvi::offline
