// Supplier delivery documents through the management client against the
// devserver: a document is previewed and applied once, even when the first
// apply's answer is lost; the products it brought in new wait, inactive,
// until their set-up puts them on sale.
#include "app/services/transport/api_exception.h"
#include "tests/e2e/management/management_client_fixture.h"

#include <QtTest>

using korvi::services::ApiException;
using korvi::test::DevServer;
using korvi::test::ManagementDevice;
using korvi::test::outcomeOf;

namespace {

// Has KPR1- and 32 more characters. Two tests use it and leave its status changed: the preview
// test needs "issued", and the apply test turns it to "applied".
const QString kDemoDocument = QStringLiteral("KPR1-DEMO0001KORVI2026RECEIPT000000AA");
// Compared word for word after each lost answer. The text tells the user that the operation may
// have been carried out, was not queued for sync and will not be resent by itself.
const QString kConnectionLost = QStringLiteral(
    "انقطع الاتصال قبل استلام نتيجة مؤكدة. قد تكون العملية نُفذت؛ لم تُضف إلى قائمة المزامنة ولن "
    "يعيد التطبيق إرسالها تلقائياً. حدّث البيانات وتحقق قبل إعادة المحاولة.");
// The existing item that the document's stocked line must point to; appliedOnceThenSetUp checks
// this before doing any stock arithmetic with it.
constexpr qint64 kStockedItem = 1001;

// Returns the first line whose flag matches, or an empty object when there is none. Fields read
// from that empty object come back as empty text or 0, so callers check a field they rely on.
QJsonObject lineNamed(const QJsonObject &receipt, bool requiresSetup)
{
    for (const QJsonValue &line : receipt.value(QStringLiteral("items")).toArray()) {
        // A missing flag reads as false, so a line without "requires_setup" counts as already
        // stocked.
        if (line.toObject().value(QStringLiteral("requires_setup")).toBool() == requiresSetup)
            return line.toObject();
    }
    return {};
}

} // namespace

// All tests share one server, and stock or document changes carry over from one to the next. Qt
// Test runs the slots in the order they are declared, so demoDocumentPreviews must stay above
// appliedOnceThenSetUp, which uses up the demo document. Each test makes its own device.
class TestE2eManagementStockReceipts final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<DevServer> m_server;

private Q_SLOTS:
    void initTestCase()
    {
        m_server = std::make_unique<DevServer>(DevServer::Seed::Demo);
        // A failure here makes Qt Test skip every test, so none runs against a server that did not
        // start.
        QVERIFY2(m_server->isReady(), qPrintable(m_server->errorString()));
    }

    // A test that stops early can leave a fault armed, which would then hit the next test's
    // request. Stock, documents and the request journal are not reset here.
    void init() { QVERIFY(m_server->clearFaults()); }

    // The demo's document waits to be received: one product the pharmacy
    // stocks, one new to it.
    void demoDocumentPreviews()
    {
        ManagementDevice d(*m_server);
        QVERIFY(d.start(true));
        // Sent in lower case although the constant is upper case: a code must be found whatever
        // its case.
        const auto preview = outcomeOf(d.api->previewStockReceipt(kDemoDocument.toLower()));
        QVERIFY(!preview.error);
        const QJsonObject receipt = preview.value->value(QStringLiteral("receipt")).toObject();
        QCOMPARE(receipt.value(QStringLiteral("status")).toString(), QStringLiteral("issued"));
        QCOMPARE(receipt.value(QStringLiteral("items_count")).toInt(), 2);
        QCOMPARE(receipt.value(QStringLiteral("requires_setup_count")).toInt(), 1);
        QVERIFY(!receipt.value(QStringLiteral("warehouse"))
                     .toObject()
                     .value(QStringLiteral("name"))
                     .toString()
                     .isEmpty());
        const QJsonObject fresh = lineNamed(receipt, true);
        QVERIFY(!fresh.value(QStringLiteral("line_key")).toString().isEmpty());
        QVERIFY(!fresh.value(QStringLiteral("batches")).toArray().isEmpty());
        QVERIFY(!fresh.value(QStringLiteral("nearest_expiry_date")).toString().isEmpty());
        const QJsonObject stocked = lineNamed(receipt, false);
        // The preview must show the stock as it is now, so it is compared with the server's own
        // count and not with a fixed number.
        QCOMPARE(stocked.value(QStringLiteral("existing_stock_quantity")).toInteger(),
                 m_server->stockOf(kStockedItem));
    }

    // Another pharmacy's document and an unknown code are not found.
    void foreignDocumentIsNotFound()
    {
        const QJsonObject foreign = m_server->createStockReceipt(ManagementDevice::otherPharmacyId);
        QVERIFY(!foreign.isEmpty());
        ManagementDevice d(*m_server);
        QVERIFY(d.start(true));
        // The unknown code has the same shape as a real one, KPR1- and 32 characters, so it fails
        // for not existing and not for its length.
        for (const QString &code : QStringList{foreign.value(QStringLiteral("code")).toString(),
                                               QStringLiteral("KPR1-") + QString(32, u'Z')}) {
            const auto preview = outcomeOf(d.api->previewStockReceipt(code));
            QCOMPARE(preview.apiError()->statusCode(), std::optional<int>(404));
            // Both codes must give the same text, so the answer does not reveal that another
            // pharmacy's document exists.
            QCOMPARE(preview.apiError()->message(),
                     QStringLiteral("لم يتم العثور على وثيقة المذخر لهذه الصيدلية."));
        }
        // Applying goes by id and skips the code lookup, so the pharmacy has to be checked here as
        // well.
        const auto apply = outcomeOf(d.api->applyStockReceipt(foreign.value(QStringLiteral("id")).toInteger(),
                                                              QStringLiteral("op-foreign"), {}));
        QCOMPARE(apply.apiError()->statusCode(), std::optional<int>(404));
    }

    // The demo's document received whole: the first apply's answer is lost
    // after the server applied it; the same operation again gets the first answer and adds
    // nothing; the new item waits for its set-up, which puts it on sale.
    void appliedOnceThenSetUp()
    {
        ManagementDevice d(*m_server);
        QVERIFY(d.start(true));

        const auto preview = outcomeOf(d.api->previewStockReceipt(kDemoDocument));
        QVERIFY(!preview.error);
        const QJsonObject receipt = preview.value->value(QStringLiteral("receipt")).toObject();
        const qint64 receiptId = receipt.value(QStringLiteral("id")).toInteger();
        QVERIFY(receiptId > 0);
        const QJsonObject fresh = lineNamed(receipt, true);
        const QJsonObject stocked = lineNamed(receipt, false);
        // Taken before any apply; both later stock checks add the received quantity to this one
        // figure.
        const qint64 stockBefore = m_server->stockOf(kStockedItem);
        QCOMPARE(stocked.value(QStringLiteral("inventory_item_id")).toInteger(), kStockedItem);

        // A new line without its set-up values is refused by the server.
        const auto incomplete =
            outcomeOf(d.api->applyStockReceipt(receiptId, QStringLiteral("op-incomplete"), {}));
        QCOMPARE(incomplete.apiError()->statusCode(), std::optional<int>(422));
        // The refusal covers the whole document: the stocked line, which lacks nothing, must not
        // be received either.
        QCOMPARE(m_server->stockOf(kStockedItem), stockBefore);

        // Only the new line needs an entry; the stocked one is received without. The spaces around
        // D-1 must be gone when the item is read back.
        const QList<QJsonObject> lines{QJsonObject{{"line_key", fresh.value(QStringLiteral("line_key"))},
                                                   {"sale_price_iqd", 2500},
                                                   {"shelf_location", " D-1 "}}};
        const QString path =
            QStringLiteral("/api/v1/pharmacy/management/stock-receipts/%1/apply").arg(receiptId);
        // The server carries out the apply, then closes the connection without answering. The path
        // holds the receipt id, so the fault can only be armed after the preview.
        QVERIFY(m_server->armFault(
            DevServer::fault(QStringLiteral("POST"), path, QStringLiteral("apply_then_close"))));
        const auto lost =
            outcomeOf(d.api->applyStockReceipt(receiptId, QStringLiteral(" OP-Receipt-1 "), lines));
        QCOMPARE(lost.apiError()->message(), kConnectionLost);
        // No answer arrived, so this status is the client's own and not one sent by the server.
        QCOMPARE(lost.apiError()->statusCode(), std::optional<int>(503));
        // The caller saw an error, yet the stock has already risen.
        QCOMPARE(m_server->stockOf(kStockedItem),
                 stockBefore + stocked.value(QStringLiteral("received_base_quantity")).toInteger());
        QVERIFY(d.unsettled().isEmpty());

        // The first attempt sent " OP-Receipt-1 ". Case and outer spaces must not matter, or this
        // would count as a second operation and be refused with 409, as op-receipt-2 is below.
        const auto repeated =
            outcomeOf(d.api->applyStockReceipt(receiptId, QStringLiteral("op-receipt-1"), lines));
        QVERIFY(!repeated.error);
        QCOMPARE(repeated.value->value(QStringLiteral("message")).toString(),
                 QStringLiteral("تم اعتماد الوثيقة وترحيل المخزون بنجاح."));
        // Raised once, by the first apply.
        QCOMPARE(m_server->stockOf(kStockedItem),
                 stockBefore + stocked.value(QStringLiteral("received_base_quantity")).toInteger());
        const QJsonArray created = repeated.value->value(QStringLiteral("data"))
                                       .toObject()
                                       .value(QStringLiteral("created_item_ids"))
                                       .toArray();
        QCOMPARE(created.size(), 1);
        const qint64 newItem = created.first().toInteger();
        // The item did not exist before, so its stock is exactly the received quantity; a second
        // apply would have doubled it.
        QCOMPARE(m_server->stockOf(newItem),
                 fresh.value(QStringLiteral("received_base_quantity")).toInteger());

        // A different operation id on an applied document is a conflict, not a repeat, so it does
        // not get the first answer.
        const auto other =
            outcomeOf(d.api->applyStockReceipt(receiptId, QStringLiteral("op-receipt-2"), lines));
        QCOMPARE(other.apiError()->statusCode(), std::optional<int>(409));
        const auto again = outcomeOf(d.api->previewStockReceipt(kDemoDocument));
        QCOMPARE(again.value->value(QStringLiteral("receipt"))
                     .toObject()
                     .value(QStringLiteral("status"))
                     .toString(),
                 QStringLiteral("applied"));

        // The new item reads back awaiting its set-up, not for sale.
        const auto items = outcomeOf(d.api->inventory());
        QVERIFY(!items.error);
        // Stays empty if the new item is not listed, and the first check below then fails because
        // the missing flag reads as false.
        QJsonObject waiting;
        for (const QJsonObject &item : *items.value) {
            if (item.value(QStringLiteral("id")).toInteger() == newItem)
                waiting = item;
        }
        QCOMPARE(waiting.value(QStringLiteral("requires_setup")).toBool(), true);
        QCOMPARE(waiting.value(QStringLiteral("setup_status")).toString(), QStringLiteral("pending"));
        QCOMPARE(waiting.value(QStringLiteral("receipt_managed")).toBool(), true);
        QCOMPARE(waiting.value(QStringLiteral("is_active")).toBool(), false);
        QCOMPARE(waiting.value(QStringLiteral("shelf_location")).toString(), QStringLiteral("D-1"));
        // The purchase price comes from the document's line; the apply request never sent one.
        QCOMPARE(waiting.value(QStringLiteral("purchase_price_iqd")).toInteger(),
                 fresh.value(QStringLiteral("purchase_price_iqd")).toInteger());

        // Replaces the values given at apply: the price goes from 2500 to 2750 and the shelf from
        // D-1 to D-2, again trimmed.
        const auto setUp = outcomeOf(d.api->completeStockReceiptItemSetup(
            newItem, 2750, QStringLiteral(" D-2 "), 6, QStringLiteral(" ")));
        QVERIFY(!setUp.error);
        QCOMPARE(setUp.value->value(QStringLiteral("is_active")).toBool(), true);
        QCOMPARE(setUp.value->value(QStringLiteral("requires_setup")).toBool(), false);
        QCOMPARE(setUp.value->value(QStringLiteral("setup_status")).toString(), QStringLiteral("completed"));
        // Set-up clears requires_setup but not this mark: the item still counts as brought in by a
        // receipt.
        QCOMPARE(setUp.value->value(QStringLiteral("receipt_managed")).toBool(), true);
        const QJsonObject server = m_server->serverItem(newItem);
        QCOMPARE(server.value(QStringLiteral("is_active")).toBool(), true);
        QCOMPARE(server.value(QStringLiteral("sale_price_iqd")).toInteger(), 2750);
        QCOMPARE(server.value(QStringLiteral("shelf_location")).toString(), QStringLiteral("D-2"));
        // The local copy holds the approved card.
        const std::optional<QJsonObject> local = ::await(d.db().inventoryByDisplayId(newItem));
        QVERIFY(local);
        QCOMPARE(local->value(QStringLiteral("is_active")).toBool(), true);
        QCOMPARE(local->value(QStringLiteral("requires_setup")).toBool(), false);
    }

    // The set-up's answer lost in transit is reported as possibly done and
    // not sent again.
    void setUpWithoutAnswer()
    {
        ManagementDevice d(*m_server);
        QVERIFY(d.start(true));
        const QString path = QStringLiteral("/api/v1/pharmacy/management/inventory/1002");
        QVERIFY(m_server->armFault(
            DevServer::fault(QStringLiteral("PATCH"), path, QStringLiteral("apply_then_close"))));
        // Cleared after the device has started, so that the trail counted below holds only the
        // set-up request.
        QVERIFY(m_server->clearJournal());
        const auto lost =
            outcomeOf(d.api->completeStockReceiptItemSetup(1002, 300, QStringLiteral("B-3"), 4, {}));
        QCOMPARE(lost.apiError()->message(), kConnectionLost);
        // One entry means one sending; an automatic retry would make it two.
        QCOMPARE(korvi::test::managementTrail(*m_server).size(), 1);
        QVERIFY(d.unsettled().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestE2eManagementStockReceipts)
#include "tst_e2e_management_stock_receipts.moc"
