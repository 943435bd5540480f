/*
 * Lists the queued operations that need the user's decision and carries that decision out. Both
 * decisions run pinned to the active scope and follow one path: read the operation, let the
 * database change it in a single call, refresh the status, then synchronise if that status shows a
 * network. The scope cannot change under them, but the operation's state can, so the database has
 * the last word on whether it is still open. The runtime may end during a wait, which is why its
 * life token is tested before the runtime is used again.
 */
#include "app/offline/offline_sync_issues.h"

#include "app/offline/offline_database.h"
#include "app/offline/offline_runtime.h"
#include "app/offline/offline_sync_engine.h"
#include "app/offline/offline_sync_exception.h"
#include "app/offline/outbox_operation.h"

#include <QCoro/QCoroFuture>
#include <QUuid>

#include <optional>

namespace korvi::offline {

namespace {

const QString kBadMethod = QStringLiteral("طريقة الدفع المحددة غير صالحة.");
const QString kNotFound = QStringLiteral("عملية المزامنة غير موجودة.");
const QString kSalesOnly = QStringLiteral("الإصلاح المحدد متاح لعمليات البيع فقط.");
const QString kNotAnIssue = QStringLiteral("عملية البيع ليست في حالة تحتاج إصلاحاً.");
const QString kBadPayload = QStringLiteral("بيانات عملية البيع غير صالحة.");
const QString kStateChanged = QStringLiteral("تعذر إنشاء محاولة الإصلاح لأن حالة العملية تغيرت.");
const QString kAcceptedOffline = QStringLiteral("تم اعتماد نسخة الخادم. ستُحدّث البيانات عند عودة الاتصال.");

// "cash" or "credit" as given in any case and with blanks; else empty.
QString paymentMethodOf(const QJsonValue &value)
{
    // A value that is not a string reads as empty text and is turned down like an unknown word; "
    // Credit " comes out as "credit".
    const QString method = value.toString().trimmed().toLower();
    return method == QLatin1String("cash") || method == QLatin1String("credit") ? method : QString();
}

QString localKeyOf(const QJsonObject &payload)
{
    // Empty stands for no local row, whether the key is missing or is not a string; callers then
    // skip the lookup of the cached sale.
    const QJsonValue key = payload.value(QLatin1String("_local_key"));
    return key.isString() ? key.toString() : QString();
}

bool isOpenIssue(const QString &status)
{
    return status == QLatin1String("failed") || status == QLatin1String("conflict");
}

} // namespace

OfflineSyncIssues::OfflineSyncIssues(OfflineRuntime &runtime)
    : m_runtime(runtime)
{}

QCoro::Task<QList<QJsonObject>> OfflineSyncIssues::issues()
{
    QFuture<QList<OutboxOperation>> read = m_runtime.database().issues();
    const QList<OutboxOperation> operations = co_await read;
    QList<QJsonObject> issues;
    issues.reserve(operations.size());
    for (const OutboxOperation &operation : operations)
        issues.append(operation.toJson());
    co_return issues;
}

QCoro::Task<> OfflineSyncIssues::acceptServerVersion(QString clientOperationId)
{
    auto pinned = m_runtime.runInActiveScope([this, clientOperationId](const QString &) -> QCoro::Task<> {
        // Held weakly, so it does not keep the runtime alive. After a wait it tells whether
        // m_runtime may still be touched.
        const std::weak_ptr<const bool> life = m_runtime.lifeToken();
        OfflineDatabase &database = m_runtime.database();
        QFuture<std::optional<OutboxOperation>> read = database.operation(clientOperationId);
        const std::optional<OutboxOperation> operation = co_await read;
        // An unknown operation ends the call quietly here, whereas the payment repair throws a 404
        // for it.
        if (!operation || life.expired())
            co_return;
        // The temporary row goes in the same transaction, and only when this
        // call discarded the operation: a superseded sale's corrected copy
        // still shows through that row.
        QFuture<std::optional<OutboxOperation>> discarded = database.discardIssueWithLocalRow(
            clientOperationId, OfflineSyncEngine::localRowOf(operation->category, operation->payload));
        // The answer is not looked at: if the operation was settled in the meantime, the status
        // refresh and the synchronisation below still follow.
        co_await discarded;
        if (life.expired())
            co_return;

        // Refreshed before networkAvailable() is read, so that the choice below rests on the
        // status after the discard.
        auto refresh = m_runtime.refreshStatus();
        co_await std::move(refresh);
        if (life.expired())
            co_return;
        if (m_runtime.status().value().networkAvailable()) {
            // The next bootstrap brings the server's version into the local copy.
            auto sync = m_runtime.synchronize(true);
            co_await std::move(sync);
        } else {
            // The discard is already stored, but the server's version cannot be fetched now. The
            // outcome is therefore Partial with NoNetwork as its reason, and the sentence says
            // that the data will follow.
            OfflineStatusNotifier &status = m_runtime.status();
            status.setValue(status.value().copyWith({.outcome = OfflineSyncOutcome::Partial,
                                                     .lastError = kAcceptedOffline,
                                                     .failure = OfflineFailureReason::NoNetwork}));
        }
    });
    co_await std::move(pinned);
}

QCoro::Task<> OfflineSyncIssues::repairFailedSalePaymentMethod(QString clientOperationId,
                                                               QString paymentMethod)
{
    // Taken before initialize(), because the runtime may already end during that wait; the pinned
    // work captures the same token.
    const std::weak_ptr<const bool> life = m_runtime.lifeToken();
    auto start = m_runtime.initialize();
    co_await std::move(start);
    if (life.expired())
        co_return;
    auto pinned = m_runtime.runInActiveScope([this, life, clientOperationId,
                                              paymentMethod](const QString &) -> QCoro::Task<> {
        // Checked before the database is read, so an unknown method gives 422 even when the
        // operation does not exist.
        const QString method = paymentMethodOf(paymentMethod);
        if (method.isEmpty())
            throw OfflineSyncException(kBadMethod, 422);
        OfflineDatabase &database = m_runtime.database();
        QFuture<std::optional<OutboxOperation>> read = database.operation(clientOperationId);
        const std::optional<OutboxOperation> operation = co_await read;
        if (life.expired())
            co_return;
        if (!operation)
            throw OfflineSyncException(kNotFound, 404);
        if (operation->category != QLatin1String("sales") ||
            operation->operationType != QLatin1String("sale.create"))
            throw OfflineSyncException(kSalesOnly, 409);
        // This early check gives the user a precise sentence; the one that counts is made in the
        // replacing transaction further down.
        if (!isOpenIssue(operation->status))
            throw OfflineSyncException(kNotAnIssue, 409);
        if (!operation->payload.isObject())
            throw OfflineSyncException(kBadPayload, 422);

        // Works on a copy of the stored payload. Its "_local_key" stays in, so the corrected sale
        // remains tied to the cached row the user already sees.
        QJsonObject corrected = operation->payload.toObject();
        corrected.insert(QStringLiteral("payment_method"), method);
        const QString localKey = localKeyOf(corrected);
        if (!localKey.isEmpty()) {
            QFuture<std::optional<QJsonObject>> saleRead = database.saleByLocalKey(localKey);
            const std::optional<QJsonObject> sale = co_await saleRead;
            if (life.expired())
                co_return;
            if (sale) {
                // Fills in only what the payload lacks, from the cached sale. A key that is
                // present with null counts as present: "notes": null is not replaced by the cached
                // note and is dropped by the loop below.
                for (const char *key : {"paid_iqd", "customer_name", "customer_phone", "notes"}) {
                    const QString name = QString::fromLatin1(key);
                    if (!corrected.contains(name) && sale->contains(name))
                        corrected.insert(name, sale->value(name));
                }
            }
        }
        // Drops null fields of the top level, including any just copied from the cached sale;
        // nulls inside the sale's lines stay. erase() already returns the next position, so the
        // iterator advances by itself only when nothing was removed.
        for (auto it = corrected.begin(); it != corrected.end();) {
            if (it.value().isNull())
                it = corrected.erase(it);
            else
                ++it;
        }

        const QString note =
            QStringLiteral("أُنشئت محاولة جديدة بعد تصحيح طريقة الدفع إلى ") + method + QStringLiteral(".");
        // The state is checked again inside the transaction: a run or a
        // discard may have settled the operation since it was read.
        QFuture<std::optional<QString>> replaced = database.replaceIssueWithCorrectedPayload(
            clientOperationId, corrected, QUuid::createUuid().toString(QUuid::WithoutBraces), note);
        // An empty result means that nothing was replaced. The corrected sale is queued under a
        // new operation id, so it is not taken for a repeat of the refused one.
        if (!co_await replaced)
            throw OfflineSyncException(kStateChanged, 409);
        // The replacement is stored by now; ending here skips just the status refresh and the
        // synchronisation.
        if (life.expired())
            co_return;

        auto refresh = m_runtime.refreshStatus();
        co_await std::move(refresh);
        if (life.expired())
            co_return;
        // Without a network the corrected sale simply stays queued as pending, and the call still
        // ends without an error.
        if (m_runtime.status().value().networkAvailable()) {
            auto sync = m_runtime.synchronize(true);
            co_await std::move(sync);
        }
    });
    co_await std::move(pinned);
}

// Takes an entry as issues() returns it, with the payload decoded. Unusable values lead to the
// next source instead of an error: a payload method of "card" is passed over, and a cached
// "credit" is then suggested.
QCoro::Task<QString> OfflineSyncIssues::suggestedSalePaymentMethod(QJsonObject issue)
{
    const QJsonValue payloadValue = issue.value(QLatin1String("payload"));
    if (!payloadValue.isObject())
        co_return QStringLiteral("cash");
    const QJsonObject payload = payloadValue.toObject();
    const QString own = paymentMethodOf(payload.value(QLatin1String("payment_method")));
    if (!own.isEmpty())
        co_return own;
    const QString localKey = localKeyOf(payload);
    if (localKey.isEmpty())
        co_return QStringLiteral("cash");
    QFuture<std::optional<QJsonObject>> saleRead = m_runtime.database().saleByLocalKey(localKey);
    // Nothing of this object or the runtime is used after this wait, so no life check follows it.
    const std::optional<QJsonObject> sale = co_await saleRead;
    const QString cached = sale ? paymentMethodOf(sale->value(QLatin1String("payment_method"))) : QString();
    co_return cached.isEmpty() ? QStringLiteral("cash") : cached;
}

} // namespace korvi::offline
