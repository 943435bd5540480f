// The management client's five offline-capable writes against the
// devserver: sent once; queued with the very body that would have been sent
// exactly when the server is known to be unreachable; never queued or sent
// again when the answer did not arrive.
#include "app/models/failure_text.h"
#include "app/models/iso_time.h"
#include "app/offline/offline_scope_transition_exception.h"
#include "app/offline/offline_sync_exception.h"
#include "app/services/desktop_stocktake_repository.h"
#include "app/services/pharmacy_management_api.h"
#include "app/services/transport/api_exception.h"
#include "platform/memory_preferences_store.h"
#include "tests/e2e/management/management_client_fixture.h"

#include <QJsonDocument>
#include <QtTest>

using korvi::offline::OfflineScopeTransitionException;
using korvi::services::ApiException;
using korvi::services::ManagementSaleOptions;
using korvi::test::DevServer;
using korvi::test::ManagementDevice;
using korvi::test::outcomeOf;
using korvi::test::TaskOutcome;

namespace {

constexpr qint64 kItem = 1001;
const QString kApi = QStringLiteral("/api/v1/pharmacy/management");
const QString kTimedOut =
    QStringLiteral("لم يصل تأكيد الخادم. قد تكون العملية نُفذت؛ لم تُضف إلى قائمة المزامنة ولن يعيد التطبيق "
                   "إرسالها تلقائياً. حدّث البيانات وتحقق قبل إعادة المحاولة.");
const QString kConnectionLost = QStringLiteral(
    "انقطع الاتصال قبل استلام نتيجة مؤكدة. قد تكون العملية نُفذت؛ لم تُضف إلى قائمة المزامنة ولن "
    "يعيد التطبيق إرسالها تلقائياً. حدّث البيانات وتحقق قبل إعادة المحاولة.");

QJsonObject json(const QByteArray &text)
{
    return QJsonDocument::fromJson(text).object();
}

QJsonObject bodyOf(const QJsonObject &journalRow)
{
    return json(journalRow.value(QStringLiteral("body")).toString().toUtf8());
}

template<typename T> std::optional<ApiException> apiErrorOf(const TaskOutcome<T> &outcome)
{
    return outcome.apiError();
}

} // namespace

class TestE2ePharmacyManagementWrites final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<DevServer> m_server;

    QJsonObject serverItem()
    {
        QJsonObject item = m_server->serverItem(kItem);
        item.remove(QStringLiteral("organization_id"));
        return item;
    }

    // Runs one of the five writes with fixed arguments, under `operationId`
    // when given (as the screen that keeps one for the write does).
    TaskOutcome<QJsonObject> write(ManagementDevice &d, const QString &kind, const QString &operationId = {},
                                   const QString &itemName = QStringLiteral("فيتامين سي"))
    {
        if (kind == u"sale") {
            ManagementSaleOptions options;
            options.notes = QStringLiteral("  بدون كيس  ");
            options.paidIqd = 5000;
            if (!operationId.isEmpty())
                options.clientOperationId = operationId;
            // A discount within the subtotal: the server refuses a larger one.
            return outcomeOf(d.api->createSale(QStringLiteral(" زينب "), QStringLiteral(" "), 50,
                                               {korvi::test::completeSaleLine(serverItem(), 2)}, options));
        }
        if (kind == u"new item")
            return outcomeOf(d.api->addInventoryItem(
                QJsonObject{{"product_name", itemName}, {"sale_price_iqd", 1500}, {"stock_quantity", 12}},
                operationId));
        if (kind == u"item edit")
            return outcomeOf(
                d.api->updateInventoryItem(kItem, json(R"({"shelf_location": "B-7"})"), operationId));
        if (kind == u"stock adjustment")
            return outcomeOf(
                d.api->adjustStock(kItem, QStringLiteral("purchase"), QStringLiteral("  "), 6, operationId));
        return outcomeOf(d.api->updateProfile(json(R"({"phone": "07701112233"})"), operationId));
    }

    static QString pathEnd(const QString &kind)
    {
        if (kind == u"stocktake line")
            return QStringLiteral("/inventory/1001/adjust-stock");
        if (kind == u"sale")
            return QStringLiteral("/sales");
        if (kind == u"new item")
            return QStringLiteral("/inventory");
        if (kind == u"item edit")
            return QStringLiteral("/inventory/1001");
        if (kind == u"stock adjustment")
            return QStringLiteral("/inventory/1001/adjust-stock");
        return QStringLiteral("/profile");
    }

    static QString methodOf(const QString &kind)
    {
        return kind == u"item edit" || kind == u"profile edit" ? QStringLiteral("PATCH")
                                                               : QStringLiteral("POST");
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_server = std::make_unique<DevServer>(DevServer::Seed::Demo);
        QVERIFY2(m_server->isReady(), qPrintable(m_server->errorString()));
    }

    void init()
    {
        QVERIFY(m_server->clearFaults());
        QVERIFY(m_server->setStock(kItem, 1000));
        QVERIFY(m_server->clearJournal());
    }

    // While the server is known to be unreachable nothing is sent, and the
    // operation queued is the body that would have gone out at that moment
    // (the sale's time included), under the runtime's own envelope.
    void aQueuedWriteHoldsTheBodyThatWouldHaveBeenSent_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("operationType");
        for (const auto &[kind, type] :
             {std::pair{"sale", "sale.create"}, std::pair{"new item", "inventory.create"},
              std::pair{"item edit", "inventory.update"},
              std::pair{"stock adjustment", "inventory.adjust_stock"},
              std::pair{"profile edit", "profile.update"}})
            QTest::newRow(kind) << QString::fromLatin1(kind) << QString::fromLatin1(type);
    }

    void aQueuedWriteHoldsTheBodyThatWouldHaveBeenSent()
    {
        QFETCH(QString, kind);
        QFETCH(QString, operationType);
        const QDateTime moment = QDateTime::currentDateTimeUtc().addSecs(-60);

        // What the write sends when the server answers.
        QJsonObject sent;
        {
            ManagementDevice online(*m_server);
            online.clock.setNow(moment);
            QVERIFY(online.start(true));
            const auto done = write(online, kind);
            QVERIFY2(!done.error, qPrintable(apiErrorOf(done) ? apiErrorOf(done)->message() : QString()));
            sent = bodyOf(korvi::test::lastRequest(*m_server, methodOf(kind), pathEnd(kind)));
            QVERIFY(!sent.isEmpty());
        }
        QVERIFY(m_server->clearJournal());

        ManagementDevice offline(*m_server);
        offline.clock.setNow(moment);
        QVERIFY(offline.start(false));
        await(offline.db().replaceInventory(QJsonArray{serverItem()}));
        const auto queued = write(offline, kind);
        QVERIFY2(!queued.error, qPrintable(apiErrorOf(queued) ? apiErrorOf(queued)->message() : QString()));
        QCOMPARE(korvi::test::managementTrail(*m_server), QStringList());
        QCOMPARE(queued.value->value(QStringLiteral("offline_pending")), QJsonValue(true));

        const QList<korvi::offline::OutboxOperation> outbox = offline.unsettled();
        QCOMPARE(outbox.size(), 1);
        QCOMPARE(outbox[0].operationType, operationType);
        QJsonObject payload = outbox[0].payload.toObject();
        if (kind == u"item edit" || kind == u"stock adjustment") {
            QCOMPARE(payload.value(QStringLiteral("server_id")).toInteger(), kItem);
            payload = payload.value(QStringLiteral("data")).toObject();
        }
        payload.remove(QStringLiteral("_local_key"));
        // The write's id travels as its own key and becomes the operation's
        // id; each call here made its own.
        const QString sentId = sent.take(QStringLiteral("client_operation_id")).toString();
        QCOMPARE(!sentId.isEmpty(), kind != u"sale");
        QVERIFY(!outbox[0].clientOperationId.isEmpty());
        QCOMPARE(payload, sent);
    }

    // The sale body: payment method "cash" unless given, texts trimmed and
    // left out when blank, the paid amount only when given; blank notes of
    // an adjustment are not sent.
    void writeBodies_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("bare sale") << QStringLiteral("bare sale")
                                   << QStringList{"discount_iqd", "items", "payment_method", "sold_at"};
        QTest::newRow("sale with everything")
            << QStringLiteral("sale") << QStringList{"customer_name", "discount_iqd",   "items",  "notes",
                                                     "paid_iqd",      "payment_method", "sold_at"};
        QTest::newRow("adjustment, blank notes")
            << QStringLiteral("stock adjustment")
            << QStringList{"client_operation_id", "movement_type", "quantity_delta"};
    }

    void writeBodies()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, keys);
        ManagementDevice d(*m_server);
        QVERIFY(d.start(true));
        TaskOutcome<QJsonObject> done;
        if (kind == u"bare sale")
            done = outcomeOf(d.api->createSale(QStringLiteral("  "), QString(), 0,
                                               {korvi::test::completeSaleLine(serverItem(), 1)}));
        else
            done = write(d, kind);
        QVERIFY(!done.error);
        const QJsonObject body =
            bodyOf(korvi::test::lastRequest(*m_server, QStringLiteral("POST"),
                                            pathEnd(kind == u"bare sale" ? QStringLiteral("sale") : kind)));
        QCOMPARE(body.keys(), keys);
        if (kind == u"bare sale") {
            QCOMPARE(body.value(QStringLiteral("payment_method")).toString(), QStringLiteral("cash"));
            QCOMPARE(body.value(QStringLiteral("sold_at")).toString(),
                     korvi::time::formatUtcMillis(d.clock.now()));
        } else if (kind == u"sale") {
            QCOMPARE(body.value(QStringLiteral("customer_name")).toString(), QStringLiteral("زينب"));
            QCOMPARE(body.value(QStringLiteral("notes")).toString(), QStringLiteral("بدون كيس"));
            QCOMPARE(body.value(QStringLiteral("paid_iqd")).toInteger(), 5000);
        } else {
            QCOMPARE(body.value(QStringLiteral("quantity_delta")).toInteger(), 6);
        }
    }

    // A write whose answer did not arrive (or was not the server's) says it
    // may have been done; it is neither queued nor sent again, and nothing
    // local changes. Whether the server applied it is the server's matter.
    void unconfirmedWritesAreNotQueued_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("applied");
        // Whether the client can tell it may have been done: a send without
        // an answer can; a page that is not the server's answer says it
        // was not.
        QTest::addColumn<bool>("uncertain");
        QTest::newRow("answer too late") << QStringLiteral("delay") << 504 << kTimedOut << true << true;
        QTest::newRow("dropped after applying")
            << QStringLiteral("apply_then_close") << 503 << kConnectionLost << true << true;
        QTest::newRow("dropped before applying")
            << QStringLiteral("close_before") << 503 << kConnectionLost << false << true;
        QTest::newRow("portal page") << QStringLiteral("non_json") << 502 << kTimedOut << false << false;
    }

    void unconfirmedWritesAreNotQueued()
    {
        QFETCH(QString, fault);
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(bool, applied);
        QFETCH(bool, uncertain);
        ManagementDevice d(*m_server);
        QVERIFY(d.start(true));
        await(d.db().replaceInventory(QJsonArray{serverItem()}));
        const qsizetype salesBefore = m_server->serverSales(ManagementDevice::pharmacyId).size();
        QVERIFY(m_server->armFault(DevServer::fault(QStringLiteral("POST"), kApi + QStringLiteral("/sales"),
                                                    fault, {{"delay_ms", 3000}})));

        const auto done = write(d, QStringLiteral("sale"));
        const auto error = done.apiError();
        QVERIFY(error);
        QCOMPARE(error->statusCode(), std::optional<int>(status));
        QCOMPARE(error->message(), message);
        // The screen keeps the write's id for a repeat from the same place.
        QCOMPARE(error->outcomeUncertain(), uncertain);

        d.settle();
        QCOMPARE(korvi::test::managementTrail(*m_server).size(), 1);
        QCOMPARE(m_server->serverSales(ManagementDevice::pharmacyId).size(), salesBefore + (applied ? 1 : 0));
        QCOMPARE(d.unsettled().size(), 0);
        // A time-out starts a reachability check at once, and the server,
        // only slow, answers it: its recovery synchronisation may bring the
        // server's own records into the copy. What must never be there is a
        // record of this device's own (an id of 0 or less) or a stock the
        // write lowered here alone.
        for (const QJsonObject &sale : await(d.db().sales()))
            QVERIFY(sale.value(QStringLiteral("id")).toInteger() > 0);
        QCOMPARE(m_server->stockOf(kItem), applied ? qint64(998) : qint64(1000));
        const qint64 local = d.localStock(kItem);
        QVERIFY2(local == 1000 || local == m_server->stockOf(kItem), qPrintable(QString::number(local)));
    }

    // An accepted write is stored in the local copy as the server's record
    // and makes the cached dashboard and reports stale.
    void acceptedWritesUpdateTheCopy_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char *kind : {"sale", "new item", "item edit", "stock adjustment", "profile edit"})
            QTest::newRow(kind) << QString::fromLatin1(kind);
    }

    void acceptedWritesUpdateTheCopy()
    {
        QFETCH(QString, kind);
        ManagementDevice d(*m_server);
        QVERIFY(d.start(true));
        await(d.db().setMeta(QStringLiteral("dashboard"), QJsonObject{{"marker", 1}}));
        await(d.db().setMeta(QStringLiteral("reports"), QJsonObject{{"marker", 1}}));
        const auto done = write(d, kind);
        QVERIFY(!done.error);
        const QJsonObject record = *done.value;
        const qint64 id = record.value(QStringLiteral("id")).toInteger();
        QVERIFY(id > 0);
        QVERIFY(!record.contains(QStringLiteral("offline_pending")));

        if (kind == u"sale") {
            QVERIFY(!record.value(QStringLiteral("sale_number"))
                         .toString()
                         .startsWith(QStringLiteral("OFFLINE-")));
            const QList<QJsonObject> sales = await(d.db().sales());
            QCOMPARE(sales.size(), 1);
            QCOMPARE(sales[0].value(QStringLiteral("id")).toInteger(), id);
            QCOMPARE(sales[0].value(QStringLiteral("offline_sync_state")).toString(),
                     QStringLiteral("synced"));
        } else if (kind == u"profile edit") {
            QCOMPARE(await(d.db().getMeta(QStringLiteral("profile"))).toObject(), record);
        } else {
            const auto item = await(d.db().inventoryByDisplayId(id));
            QVERIFY(item);
            QCOMPARE(item->value(QStringLiteral("offline_sync_state")).toString(), QStringLiteral("synced"));
            QCOMPARE(item->value(QStringLiteral("stock_quantity")),
                     record.value(QStringLiteral("stock_quantity")));
        }
        QVERIFY(await(d.db().getMeta(QStringLiteral("dashboard"))).isNull());
        QVERIFY(await(d.db().getMeta(QStringLiteral("reports"))).isNull());
        QCOMPARE(d.unsettled().size(), 0);
    }

    // The server takes a write and its answer never arrives; the program
    // finds the server gone, and the user repeats the write from the same
    // place, which queues it under the id the first send carried. Once the
    // server is back the queued repeat is recognised: the server holds the
    // write once, and the local copy agrees with it.
    void aRepeatAfterALostAnswerIsAppliedOnce_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char *kind :
             {"sale", "new item", "item edit", "stock adjustment", "stocktake line", "profile edit"})
            QTest::newRow(kind) << QString::fromLatin1(kind);
    }

    void aRepeatAfterALostAnswerIsAppliedOnce()
    {
        QFETCH(QString, kind);
        ManagementDevice d(*m_server);
        QVERIFY(d.start(true));
        await(d.db().replaceInventory(QJsonArray{serverItem()}));
        const QString operationId = korvi::services::PharmacyManagementApi::newClientOperationId();
        const QString itemName = QStringLiteral("مادة ") + operationId.left(8);
        const qsizetype salesBefore = m_server->serverSales(ManagementDevice::pharmacyId).size();
        // A stocktake line is the place that keeps its write: the line's
        // id and difference are stored with the draft before the send, and
        // the repeat reads them back as the program does after a restart.
        const bool counted = kind == u"stocktake line";
        korvi::platform::MemoryPreferencesStore preferences;
        const QString notes = QStringLiteral("جرد Windows Desktop V3A — stocktake-1");
        if (counted) {
            DesktopStocktakeRepository place(preferences, d.runtime->activeScopeKey(), d.clock);
            const DesktopStocktakeDraft draft =
                DesktopStocktakeDraft::fromInventory({serverItem()}, d.clock.now())
                    .setCount(kItem, 998, d.clock.now());
            place.saveNow(
                ManagementDevice::pharmacyId,
                draft.withPending(kItem, operationId, *draft.lines.first().difference(), d.clock.now()));
        }
        const auto send = [&] {
            if (!counted)
                return write(d, kind, operationId, itemName);
            DesktopStocktakeRepository place(preferences, d.runtime->activeScopeKey(), d.clock);
            const DesktopStocktakeLine line = place.loadNow(ManagementDevice::pharmacyId)->lines.first();
            return outcomeOf(d.api->adjustStock(kItem, QStringLiteral("adjustment"), notes, line.pendingDelta,
                                                line.pendingOperationId));
        };
        // Applied at once, answered after the client stopped waiting.
        QVERIFY(m_server->armFault(DevServer::fault(methodOf(kind), kApi + pathEnd(kind),
                                                    QStringLiteral("delay"), {{"delay_ms", 4000}})));

        const auto lost = send();
        QVERIFY(lost.apiError());
        QVERIFY(lost.apiError()->outcomeUncertain());
        d.goOffline();
        QVERIFY(d.runtime->serverKnownUnavailable());

        const auto repeated = send();
        QVERIFY2(!repeated.error,
                 qPrintable(repeated.apiError() ? repeated.apiError()->message() : QStringLiteral("failed")));
        QCOMPARE(repeated.value->value(QStringLiteral("offline_pending")), QJsonValue(true));
        QCOMPARE(korvi::test::managementTrail(*m_server).size(), 1);
        const QList<korvi::offline::OutboxOperation> queued = d.unsettled();
        QCOMPARE(queued.size(), 1);
        QCOMPARE(queued[0].clientOperationId, operationId);

        d.recover();
        QCOMPARE(d.unsettled().size(), 0);
        if (kind == u"sale") {
            const QJsonArray sales = m_server->serverSales(ManagementDevice::pharmacyId);
            QCOMPARE(sales.size(), salesBefore + 1);
            QCOMPARE(sales.last().toObject().value(QStringLiteral("client_operation_id")).toString(),
                     operationId);
            QCOMPARE(m_server->stockOf(kItem), qint64(998));
            QCOMPARE(d.localStock(kItem), qint64(998));
            int local = 0;
            for (const QJsonObject &sale : await(d.db().sales()))
                local += sale.value(QStringLiteral("id")).toInteger() > 0 ? 1 : -100;
            QCOMPARE(local, int(salesBefore + 1));
        } else if (kind == u"new item") {
            QList<QJsonObject> named;
            for (const QJsonObject &item : await(d.db().inventory())) {
                if (item.value(QStringLiteral("product_name")).toString() == itemName)
                    named.append(item);
            }
            QCOMPARE(named.size(), 1);
            const qint64 id = named[0].value(QStringLiteral("id")).toInteger();
            QVERIFY(id > 0);
            QCOMPARE(m_server->serverItem(id).value(QStringLiteral("product_name")).toString(), itemName);
            QCOMPARE(m_server->serverItem(id + 1), QJsonObject());
        } else if (kind == u"item edit") {
            QCOMPARE(m_server->serverItem(kItem).value(QStringLiteral("shelf_location")).toString(),
                     QStringLiteral("B-7"));
            QCOMPARE(
                await(d.db().inventoryByDisplayId(kItem))->value(QStringLiteral("shelf_location")).toString(),
                QStringLiteral("B-7"));
        } else if (kind == u"stock adjustment") {
            QCOMPARE(m_server->stockOf(kItem), qint64(1006));
            QCOMPARE(d.localStock(kItem), qint64(1006));
        } else if (counted) {
            QCOMPARE(m_server->stockOf(kItem), qint64(998));
            QCOMPARE(d.localStock(kItem), qint64(998));
        } else {
            QCOMPARE(
                await(d.db().getMeta(QStringLiteral("profile"))).toObject().value(QStringLiteral("phone")),
                QJsonValue(QStringLiteral("07701112233")));
        }
        // Remembered once, whichever path applied it.
        if (kind != u"sale") {
            int applied = 0;
            for (const QJsonValue &entry : m_server->appliedOperations())
                applied +=
                    entry.toObject().value(QStringLiteral("client_operation_id")).toString() == operationId;
            QCOMPARE(applied, 1);
        }
    }

    // The same story, watched at every step: the answer is lost, the
    // runtime finds the server again and reads its copy (which holds the
    // write), the user repeats the write offline, the repeat is pushed. At
    // each step the local copy the pages read shows the server's figure:
    // the repeat is never counted on top of a copy that already has it, so
    // neither the list, nor the stocktake's recorded quantity, nor the
    // offline sale's stock check is ever off by it.
    void theLocalCopyAgreesWithTheServerAroundALostAnswer_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char *kind : {"stock adjustment", "stocktake line", "item edit", "sale"})
            QTest::newRow(kind) << QString::fromLatin1(kind);
    }

    void theLocalCopyAgreesWithTheServerAroundALostAnswer()
    {
        QFETCH(QString, kind);
        ManagementDevice d(*m_server);
        QVERIFY(d.start(true));
        await(d.db().replaceInventory(QJsonArray{serverItem()}));
        const QString operationId = korvi::services::PharmacyManagementApi::newClientOperationId();
        const bool counted = kind == u"stocktake line";
        korvi::platform::MemoryPreferencesStore preferences;
        if (counted) {
            DesktopStocktakeRepository place(preferences, d.runtime->activeScopeKey(), d.clock);
            const DesktopStocktakeDraft draft =
                DesktopStocktakeDraft::fromInventory({serverItem()}, d.clock.now())
                    .setCount(kItem, 993, d.clock.now());
            place.saveNow(
                ManagementDevice::pharmacyId,
                draft.withPending(kItem, operationId, *draft.lines.first().difference(), d.clock.now()));
        }
        // A shelf of this run's own, so the edit changes what the server holds.
        const QString shelf = QStringLiteral("S-") + operationId.left(6);
        const auto send = [&] {
            if (kind == u"item edit")
                return outcomeOf(d.api->updateInventoryItem(
                    kItem, QJsonObject{{QStringLiteral("shelf_location"), shelf}}, operationId));
            if (!counted)
                return write(d, kind, operationId);
            DesktopStocktakeRepository place(preferences, d.runtime->activeScopeKey(), d.clock);
            const DesktopStocktakeLine line = place.loadNow(ManagementDevice::pharmacyId)->lines.first();
            return outcomeOf(d.api->adjustStock(kItem, QStringLiteral("adjustment"), QStringLiteral("جرد"),
                                                line.pendingDelta, line.pendingOperationId));
        };
        // What the page shows of the item, from the local copy, and the same
        // from the server.
        const bool edit = kind == u"item edit";
        const auto local = [&] {
            const std::optional<QJsonObject> item = await(d.db().inventoryByDisplayId(kItem));
            if (!item)
                return QStringLiteral("<none>");
            return edit ? item->value(QStringLiteral("shelf_location")).toString()
                        : QString::number(item->value(QStringLiteral("stock_quantity")).toInteger(-1));
        };
        const auto server = [&] {
            return edit ? m_server->serverItem(kItem).value(QStringLiteral("shelf_location")).toString()
                        : QString::number(m_server->stockOf(kItem));
        };
        const QString before = server();
        QCOMPARE(local(), before);
        QVERIFY(m_server->armFault(DevServer::fault(methodOf(kind), kApi + pathEnd(kind),
                                                    QStringLiteral("delay"), {{"delay_ms", 4000}})));

        const auto lost = send();
        QVERIFY(lost.apiError());
        QVERIFY(lost.apiError()->outcomeUncertain());
        QVERIFY(server() != before);
        // The runtime's own check after the time-out finds the server and
        // reads its copy anew.
        d.recover();
        QVERIFY(!d.runtime->serverKnownUnavailable());
        QCOMPARE(local(), server());

        d.goOffline();
        QVERIFY(d.runtime->serverKnownUnavailable());
        const auto repeated = send();
        QVERIFY2(!repeated.error,
                 qPrintable(repeated.apiError() ? repeated.apiError()->message() : QStringLiteral("failed")));
        QCOMPARE(d.unsettled().size(), 1);
        QCOMPARE(d.unsettled().first().clientOperationId, operationId);
        QCOMPARE(local(), server());
        // A stocktake begun now, offline, records what the server holds.
        const auto rows = outcomeOf(d.api->inventory({}));
        QVERIFY(!rows.error);
        const DesktopStocktakeDraft count = DesktopStocktakeDraft::fromInventory(*rows.value, d.clock.now());
        const auto line = std::find_if(count.lines.cbegin(), count.lines.cend(),
                                       [](const DesktopStocktakeLine &l) { return l.itemId == kItem; });
        QVERIFY(line != count.lines.cend());
        QCOMPARE(line->expectedQuantity, m_server->stockOf(kItem));

        d.recover();
        QCOMPARE(d.unsettled().size(), 0);
        QCOMPARE(local(), server());
    }

    // The server's refusal reaches the caller with its text; nothing is
    // queued or stored.
    void refusedWritesChangeNothing()
    {
        ManagementDevice d(*m_server);
        QVERIFY(d.start(true));
        ManagementSaleOptions options;
        options.paymentMethod = QStringLiteral("bitcoin");
        const auto done = outcomeOf(d.api->createSale(
            QString(), QString(), 0, {korvi::test::completeSaleLine(serverItem(), 1)}, options));
        const auto error = done.apiError();
        QVERIFY(error);
        QCOMPARE(error->statusCode(), std::optional<int>(422));
        QCOMPARE(error->message(), QStringLiteral("طريقة الدفع غير مدعومة."));
        QCOMPARE(d.unsettled().size(), 0);
        QCOMPARE(await(d.db().sales()).size(), 0);
    }

    // The server has the write once it accepted it: a local copy that cannot
    // be stored is logged, and the caller gets the server's record with a
    // sentence that says the write is done and that this device could not
    // keep it, rather than a plain failure that asks for it again. Every
    // write kind goes the same way.
    void anAcceptedWriteStandsWhenTheLocalStoreFails_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("table");
        QTest::newRow("sale") << QStringLiteral("sale") << QStringLiteral("cached_sales");
        QTest::newRow("new item") << QStringLiteral("new item") << QStringLiteral("cached_inventory");
        QTest::newRow("item edit") << QStringLiteral("item edit") << QStringLiteral("cached_inventory");
        QTest::newRow("stock adjustment")
            << QStringLiteral("stock adjustment") << QStringLiteral("cached_inventory");
        QTest::newRow("profile edit") << QStringLiteral("profile edit") << QStringLiteral("offline_meta");
    }

    void anAcceptedWriteStandsWhenTheLocalStoreFails()
    {
        QFETCH(QString, kind);
        QFETCH(QString, table);
        ManagementDevice d(*m_server);
        QVERIFY(d.start(true));
        d.settle();
        {
            RawDatabaseFile raw(d.dbPath());
            for (const char *event : {"INSERT", "UPDATE"})
                raw.exec(QStringLiteral("CREATE TRIGGER refuse_%1 BEFORE %1 ON %2 "
                                        "BEGIN SELECT RAISE(ABORT, 'disk failure'); END")
                             .arg(QString::fromLatin1(event), table));
        }
        const qsizetype before = m_server->serverSales(ManagementDevice::pharmacyId).size();
        const auto done = write(d, kind);
        QVERIFY(done.error);
        const std::optional<QJsonObject> record = korvi::services::acceptedRecordOf(done.error);
        QVERIFY(record);
        QCOMPARE(korvi::userMessageOf(done.error).value_or(QString()),
                 QStringLiteral("سُجلت العملية على الخادم، لكن تعذر حفظها في البيانات المحلية لهذا الجهاز: "
                                "تعذر الحفظ المحلي."));
        if (kind == u"sale") {
            QVERIFY(record->value(QStringLiteral("id")).toInteger() > 0);
            QCOMPARE(m_server->serverSales(ManagementDevice::pharmacyId).size(), before + 1);
        }
        QCOMPARE(d.unsettled().size(), 0);
    }

    // Without an active pharmacy every write is refused before anything is
    // built or sent.
    void writesNeedAPharmacy()
    {
        ManagementDevice d(*m_server);
        QVERIFY(d.start(false));
        d.runtime->lockSessionScope();
        for (const char *kind : {"sale", "new item", "item edit", "stock adjustment", "profile edit"}) {
            const auto done = write(d, QString::fromLatin1(kind));
            QVERIFY2(done.failedWith<OfflineScopeTransitionException>(), kind);
        }
        QCOMPARE(korvi::test::managementTrail(*m_server), QStringList());
        d.runtime->selectPharmacyScope(ManagementDevice::pharmacyId, ManagementDevice::permissions(), d.token,
                                       ManagementDevice::userId);
        QCOMPARE(d.unsettled().size(), 0);
    }

    // A local check refuses a queued sale the way the server would; the
    // refusal reaches the caller and nothing is queued.
    void aQueuedSaleIsCheckedLocally()
    {
        ManagementDevice d(*m_server);
        QVERIFY(d.start(false));
        QJsonObject item = serverItem();
        item.insert(QStringLiteral("stock_quantity"), 1);
        await(d.db().replaceInventory(QJsonArray{item}));
        const auto done =
            outcomeOf(d.api->createSale(QString(), QString(), 0, {korvi::test::completeSaleLine(item, 2)}));
        QVERIFY(done.failedWith<korvi::offline::OfflineSyncException>());
        QCOMPARE(d.unsettled().size(), 0);
        QCOMPARE(d.localStock(kItem), qint64(1));
        QCOMPARE(korvi::test::managementTrail(*m_server), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestE2ePharmacyManagementWrites)
#include "tst_e2e_pharmacy_management_writes.moc"
