// Queueing an offline sale: the outbox row, the lowered stock of its item,
// the local sale and the cleared summaries, in one transaction on the
// database worker, awaited by the caller. Baseline: one bare SQLite insert
// and commit on the caller's thread, on the same disk and with the same
// durability (WAL, synchronous=FULL), so the ratio shows what the worker,
// the JSON and the three extra rows cost on top of the fsync both pay.
// Each queueing also comes right after bare commits of its own, timed
// apart: "paired_ratio" (see timeBesideFloor).
#include "bench_ratio.h"
#include "bench_support.h"

#include "app/offline/offline_database.h"
#include "platform/clock.h"
#include "platform/standard_folders.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

void subject(benchmark::State &state)
{
    using namespace korvi::offline;
    QTemporaryDir dir;
    korvi::platform::RootedStandardFolders folders(dir.path());
    korvi::platform::SystemClock clock;
    OfflineDatabase database(folders, clock);
    database.setScope(
        QStringLiteral("pharmacy:1|user:0123456789abcdef01234567|permissions:0123456789abcdef01234567"));
    QJsonObject item{{"id", 7},
                     {"product_name", QStringLiteral("Panadol")},
                     {"stock_quantity", 1'000'000'000},
                     {"sale_price_iqd", 1500}};
    database.upsertInventory(item).waitForFinished();

    const QJsonArray lines{QJsonObject{
        {"inventory_item_id", 7}, {"quantity", 1}, {"base_quantity", 1}, {"unit_price_iqd", 1500}}};
    qint64 counter = 0;
    const auto queueOne = [&] {
        const qint64 localId = database.nextLocalId();
        const QString localKey = QStringLiteral("local:") + QString::number(localId);
        item.insert(QStringLiteral("stock_quantity"), 1'000'000'000 - ++counter);
        item.insert(QStringLiteral("offline_pending"), true);
        const OutboxEntry entry{
            QStringLiteral("sales"), QStringLiteral("op-%1").arg(counter), QStringLiteral("sale.create"),
            QJsonObject{
                {"items", lines}, {"payment_method", QStringLiteral("cash")}, {"_local_key", localKey}}};
        const QList<CachedRecordWrite> changes{
            {CachedTable::Inventory, item, std::nullopt, QStringLiteral("pending")},
            {CachedTable::Sales,
             QJsonObject{{"id", localId},
                         {"local_id", localId},
                         {"total_iqd", 1500},
                         {"items", lines},
                         {"status", QStringLiteral("pending_sync")}},
             localKey, QStringLiteral("pending")},
        };
        const QList<MetaWrite> cleared{{QStringLiteral("dashboard"), QJsonValue()},
                                       {QStringLiteral("reports"), QJsonValue()}};
        database.enqueueWithLocalChanges(entry, changes, cleared).waitForFinished();
        return true;
    };
    korvi::bench::timeBesideFloor(state, queueOne, "a sale was not queued");
}

const bool registered = [] {
    korvi::bench::registerPair("offline_sale_queue", korvi::bench::sqliteInsertCommit, subject);
    return true;
}();

} // namespace
