#include "app/offline/offline_writes.h"

#include "app/models/iso_time.h"
#include "app/models/json_readers.h"
#include "app/offline/database_json.h"
#include "app/offline/offline_database.h"
#include "app/offline/offline_local_effects.h"
#include "app/offline/offline_logging.h"
#include "app/offline/offline_runtime.h"
#include "app/offline/offline_sale_check.h"
#include "app/offline/offline_scope_transition_exception.h"
#include "app/offline/offline_sync_exception.h"
#include "app/offline/one_shot_completion.h"
#include "platform/clock.h"

#include <QCoro/QCoroFuture>
#include <QHash>
#include <QUuid>

#include <optional>

namespace korvi::offline {

namespace {

const QString kEditNotSynced = QStringLiteral("يجب مزامنة المادة الجديدة قبل تعديلها مرة أخرى.");
const QString kAdjustNotSynced = QStringLiteral("يجب مزامنة المادة الجديدة قبل تعديل كميتها.");
const QString kItemMissing = QStringLiteral("المادة غير موجودة في النسخة المحلية.");
// The program is closing under the write; it was not queued.
const QString kRuntimeGone = QStringLiteral("أُغلق البرنامج قبل حفظ العملية محلياً.");
const QString kBelowZero = QStringLiteral("لا يمكن أن تصبح الكمية أقل من صفر: المتوفر %1.");

// Meta values of the local copy's summaries (shared with the local caches).
const QString kReports = QStringLiteral("reports");
const QString kDashboard = QStringLiteral("dashboard");
const QString kProfile = QStringLiteral("profile");

const QString kPending = QStringLiteral("pending");
const QString kLocalKey = QStringLiteral("_local_key");
const QString kOfflinePending = QStringLiteral("offline_pending");
// Added by the database when it reads a cached row; not part of the record.
const QString kSyncStateField = QStringLiteral("offline_sync_state");

QString newOperationId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The write's own id when its caller gave one (the id its online send
// carried, so the server can tell a repeat), taken out of what is queued and
// shown; else a new one.
QString takeOperationId(QJsonObject &request)
{
    const QString given = request.take(QStringLiteral("client_operation_id")).toString().trimmed();
    return given.isEmpty() ? newOperationId() : given;
}

QString localKeyOf(qint64 localId)
{
    return QStringLiteral("local:") + QString::number(localId);
}

// A local change makes the server's dashboard and reports stale; they are
// cleared in the same transaction, so no reader sees the change without it.
QList<MetaWrite> staleSummaries()
{
    return {MetaWrite{kDashboard, QJsonValue()}, MetaWrite{kReports, QJsonValue()}};
}

QJsonValue givenOrNull(const QJsonObject &request, const QString &key)
{
    const QJsonValue value = request.value(key);
    return value.isUndefined() ? QJsonValue() : value;
}

QJsonValue givenOr(const QJsonObject &request, const QString &key, const QJsonValue &fallback)
{
    const QJsonValue value = request.value(key);
    return value.isUndefined() || value.isNull() ? fallback : value;
}

qint64 integerOf(const QJsonObject &record, const char *key)
{
    return json::recordInteger(record.value(QLatin1String(key))).value_or(0);
}

} // namespace

OfflineWrites::OfflineWrites(OfflineRuntime &runtime)
    : m_runtime(runtime)
    , m_tail(std::make_shared<OneShotCompletion>())
{
    m_tail->complete();
}

OfflineWrites::~OfflineWrites() = default;

QCoro::Task<QJsonObject> OfflineWrites::queueSale(QJsonObject request, OfflineScopeLeaseContext inherited)
{
    auto task = run(std::move(inherited), [this, request] { return saleBody(request); });
    co_return co_await std::move(task);
}

QCoro::Task<QJsonObject> OfflineWrites::queueInventoryCreate(QJsonObject item,
                                                             OfflineScopeLeaseContext inherited)
{
    auto task = run(std::move(inherited), [this, item] { return createBody(item); });
    co_return co_await std::move(task);
}

QCoro::Task<QJsonObject> OfflineWrites::queueInventoryUpdate(qint64 itemId, QJsonObject changes,
                                                             OfflineScopeLeaseContext inherited)
{
    auto task = run(std::move(inherited), [this, itemId, changes] { return updateBody(itemId, changes); });
    co_return co_await std::move(task);
}

QCoro::Task<QJsonObject> OfflineWrites::queueStockAdjustment(qint64 itemId, QJsonObject adjustment,
                                                             OfflineScopeLeaseContext inherited)
{
    auto task =
        run(std::move(inherited), [this, itemId, adjustment] { return adjustBody(itemId, adjustment); });
    co_return co_await std::move(task);
}

QCoro::Task<QJsonObject> OfflineWrites::queueProfile(QJsonObject changes, OfflineScopeLeaseContext inherited)
{
    auto task = run(std::move(inherited), [this, changes] { return profileBody(changes); });
    co_return co_await std::move(task);
}

QCoro::Task<QJsonObject> OfflineWrites::run(OfflineScopeLeaseContext inherited, Body body)
{
    std::optional<QJsonObject> result;
    ActiveScopeAccess::PinnedWork work = [this, &result,
                                          &body](const OfflineScopeLeaseContext &) -> QCoro::Task<> {
        // One write at a time: each checks the local copy that the one
        // before it has already changed.
        const std::shared_ptr<OneShotCompletion> previous = m_tail;
        const auto mine = std::make_shared<OneShotCompletion>();
        m_tail = mine;
        const std::weak_ptr<const bool> life = m_runtime.lifeToken();
        std::exception_ptr failure;
        try {
            auto wait = OneShotCompletion::waitForAll({previous}, std::nullopt, m_runtime.scheduler());
            co_await std::move(wait);
            if (life.expired())
                throw OfflineScopeTransitionException(kRuntimeGone);
            auto write = body();
            QJsonObject written = co_await std::move(write);
            result = std::move(written);
        } catch (...) {
            failure = std::current_exception();
        }
        mine->complete();
        if (failure)
            std::rethrow_exception(failure);
        if (life.expired())
            throw OfflineScopeTransitionException(kRuntimeGone);
        finish();
    };
    auto task = m_runtime.runInActiveScope(std::move(inherited), std::move(work));
    co_await std::move(task);
    co_return std::move(*result);
}

namespace {

// Queues the write `make` gives in one database job (see
// OfflineDatabase::queueLocalWrite) and gives its answer.
QCoro::Task<QJsonObject> store(OfflineRuntime &runtime, QList<qint64> itemIds,
                               OfflineDatabase::LocalWriteMaker make)
{
    auto call = runtime.database().queueLocalWrite(itemIds, std::move(make));
    QJsonObject answer = co_await std::move(call);
    co_return answer;
}

// The cached item as a write starts from it.
QJsonObject cachedItem(const QHash<qint64, QJsonObject> &items, qint64 itemId)
{
    const auto found = items.constFind(itemId);
    if (found == items.constEnd())
        throw OfflineSyncException(kItemMissing, 404);
    QJsonObject item = *found;
    item.remove(kSyncStateField);
    return item;
}

// A queued change of one synced item: the outbox carries the change as the
// server takes it, the local copy shows its effect at once. `stockOnly`:
// the change moved only the item's stock (see CachedRecordWrite).
OfflineDatabase::LocalWrite itemChange(const QString &operationId, const QString &operationType,
                                       qint64 itemId, const QJsonObject &data, const QJsonObject &record,
                                       bool stockOnly)
{
    const QJsonObject payload{{QStringLiteral("server_id"), itemId}, {QStringLiteral("data"), data}};
    return OfflineDatabase::LocalWrite{
        OutboxEntry{QStringLiteral("inventory"), operationId, operationType, payload},
        {CachedRecordWrite{CachedTable::Inventory, record, std::nullopt, kPending, stockOnly}},
        staleSummaries(),
        record};
}

} // namespace

void OfflineWrites::finish()
{
    // The write is on disk and its caller is told so at once: the status
    // and the server are brought up to date after it, without the caller
    // waiting, and their failure never makes the caller think the write
    // failed (a cashier would ring the sale up again). Writes in a row
    // share one status read (see OfflineRuntime::refreshStatusAfterWrites).
    m_runtime.refreshStatusAfterWrites();
    if (m_runtime.status().value().networkAvailable())
        m_runtime.synchronizeInBackground();
}

QCoro::Task<QJsonObject> OfflineWrites::saleBody(QJsonObject request)
{
    OfflineDatabase &database = m_runtime.database();
    const QDateTime now = m_runtime.clock().now();
    const qint64 localId = database.nextLocalId();
    // The device's own id for the sale when it gave one: a retry of a sale
    // whose online answer never came is then recognised by the server.
    const QString givenId = request.value(QStringLiteral("client_operation_id")).toString().trimmed();
    const QString operationId = givenId.isEmpty() ? newOperationId() : givenId;

    // Made on the database thread, from the items as the copy holds them
    // right before the sale is written.
    auto make = [request, now, localId, operationId](const QHash<qint64, QJsonObject> &cached) {
        QHash<qint64, QJsonObject> items;
        for (auto it = cached.constBegin(); it != cached.constEnd(); ++it) {
            QJsonObject item = it.value();
            item.remove(kSyncStateField);
            items.insert(it.key(), std::move(item));
        }
        // Every check is done before anything is written.
        const OfflineSaleCheck::Result checked = OfflineSaleCheck::check(request, items);
        const QString localKey = localKeyOf(localId);

        QJsonObject payload = request;
        payload.insert(QStringLiteral("items"), checked.lines);
        payload.insert(kLocalKey, localKey);

        QList<CachedRecordWrite> writes;
        for (const auto &[itemId, need] : checked.needs) {
            QJsonObject item = items.value(itemId);
            local_effects::applySale(item, need);
            writes.append(CachedRecordWrite{CachedTable::Inventory, item, std::nullopt, kPending, true});
        }

        const qint64 discount = integerOf(request, "discount_iqd");
        qint64 total = 0;
        if (__builtin_sub_overflow(checked.subtotal, discount, &total))
            total = discount < 0 ? OfflineSaleCheck::quantityCeiling : 0;
        total = OfflineSaleCheck::clampQuantity(total);

        const std::initializer_list<std::pair<QLatin1String, QJsonValue>> fields{
            {QLatin1String("id"), localId},
            {QLatin1String("local_id"), localId},
            {QLatin1String("sale_number"),
             QString(QStringLiteral("OFFLINE-") + QString::number(now.toMSecsSinceEpoch()))},
            {QLatin1String("customer_name"), givenOrNull(request, QStringLiteral("customer_name"))},
            {QLatin1String("customer_phone"), givenOrNull(request, QStringLiteral("customer_phone"))},
            {QLatin1String("subtotal_iqd"), checked.subtotal},
            {QLatin1String("discount_iqd"), discount},
            {QLatin1String("total_iqd"), total},
            {QLatin1String("paid_iqd"), givenOr(request, QStringLiteral("paid_iqd"), total)},
            {QLatin1String("payment_method"),
             givenOr(request, QStringLiteral("payment_method"), QStringLiteral("cash"))},
            {QLatin1String("status"), QStringLiteral("pending_sync")},
            {QLatin1String("sold_at"),
             givenOr(request, QStringLiteral("sold_at"), korvi::time::formatUtcMillis(now.toUTC()))},
            {QLatin1String("notes"), givenOrNull(request, QStringLiteral("notes"))},
            {QLatin1String("items"), checked.lines},
            {QLatin1String("offline_pending"), true}};
        static const QJsonObject shape = shapeOf(fields);
        const QJsonObject sale = filledObject(shape, fields);
        writes.append(CachedRecordWrite{CachedTable::Sales, sale, localKey, kPending});

        return OfflineDatabase::LocalWrite{
            OutboxEntry{QStringLiteral("sales"), operationId, QStringLiteral("sale.create"), payload}, writes,
            staleSummaries(), sale};
    };
    auto stored = store(m_runtime, OfflineSaleCheck::itemIdsOf(request), std::move(make));
    co_return co_await std::move(stored);
}

QCoro::Task<QJsonObject> OfflineWrites::createBody(QJsonObject item)
{
    const QString operationId = takeOperationId(item);
    const qint64 localId = m_runtime.database().nextLocalId();
    const QString localKey = localKeyOf(localId);

    QJsonObject record = item;
    record.insert(QStringLiteral("id"), localId);
    record.insert(QStringLiteral("local_id"), localId);
    record.insert(QStringLiteral("stock_quantity"), givenOr(item, QStringLiteral("stock_quantity"), 0));
    record.insert(QStringLiteral("minimum_stock_quantity"),
                  givenOr(item, QStringLiteral("minimum_stock_quantity"), 0));
    record.insert(QStringLiteral("is_active"), true);
    record.insert(kOfflinePending, true);

    QJsonObject payload = item;
    payload.insert(kLocalKey, localKey);

    OfflineDatabase::LocalWrite write{
        OutboxEntry{QStringLiteral("inventory"), operationId, QStringLiteral("inventory.create"), payload},
        {CachedRecordWrite{CachedTable::Inventory, record, localKey, kPending}},
        staleSummaries(),
        record};
    auto stored = store(m_runtime, {}, [write](const QHash<qint64, QJsonObject> &) { return write; });
    co_return co_await std::move(stored);
}

QCoro::Task<QJsonObject> OfflineWrites::updateBody(qint64 itemId, QJsonObject changes)
{
    if (itemId < 0)
        throw OfflineSyncException(kEditNotSynced, 409);
    const QString operationId = takeOperationId(changes);
    auto make = [itemId, changes, operationId](const QHash<qint64, QJsonObject> &items) {
        QJsonObject record = cachedItem(items, itemId);
        record.insert(QStringLiteral("id"), itemId);
        local_effects::applyEdit(record, changes);
        return itemChange(operationId, QStringLiteral("inventory.update"), itemId, changes, record, false);
    };
    auto stored = store(m_runtime, {itemId}, std::move(make));
    co_return co_await std::move(stored);
}

QCoro::Task<QJsonObject> OfflineWrites::adjustBody(qint64 itemId, QJsonObject adjustment)
{
    if (itemId < 0)
        throw OfflineSyncException(kAdjustNotSynced, 409);
    const QString operationId = takeOperationId(adjustment);
    auto make = [itemId, adjustment, operationId](const QHash<qint64, QJsonObject> &items) {
        QJsonObject record = cachedItem(items, itemId);
        // Refused as the server refuses it, from the copy as it stands right
        // before the write: a queued movement the server would turn down
        // must not show as done.
        const qint64 stock = integerOf(record, "stock_quantity");
        if (const qint64 delta = integerOf(adjustment, "quantity_delta"); delta < 0 && stock + delta < 0)
            throw OfflineSyncException(kBelowZero.arg(stock), 409);
        local_effects::applyAdjustment(record, integerOf(adjustment, "quantity_delta"));
        return itemChange(operationId, QStringLiteral("inventory.adjust_stock"), itemId, adjustment, record,
                          true);
    };
    auto stored = store(m_runtime, {itemId}, std::move(make));
    co_return co_await std::move(stored);
}

QCoro::Task<QJsonObject> OfflineWrites::profileBody(QJsonObject changes)
{
    const QString operationId = takeOperationId(changes);
    const std::weak_ptr<const bool> life = m_runtime.lifeToken();
    QFuture<QJsonValue> read = m_runtime.database().getMeta(kProfile);
    const QJsonValue cached = co_await read;
    if (life.expired())
        throw OfflineScopeTransitionException(kRuntimeGone);
    QJsonObject profile = cached.toObject();
    for (auto it = changes.constBegin(); it != changes.constEnd(); ++it)
        profile.insert(it.key(), it.value());
    profile.insert(kOfflinePending, true);

    QList<MetaWrite> meta = staleSummaries();
    meta.append(MetaWrite{kProfile, profile});
    OfflineDatabase::LocalWrite write{
        OutboxEntry{QStringLiteral("profile"), operationId, QStringLiteral("profile.update"), changes},
        {},
        meta,
        profile};
    auto stored = store(m_runtime, {}, [write](const QHash<qint64, QJsonObject> &) { return write; });
    co_return co_await std::move(stored);
}

} // namespace korvi::offline
