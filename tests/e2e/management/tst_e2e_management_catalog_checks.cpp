// The catalogue, import and receipt operations of the management client:
// their own checks refuse bad input before anything reaches the server (the
// devserver's journal shows no request), what passes is sent normalised,
// and the operations that name themselves in a failure replace a failure a
// read would answer locally by their own sentence.
#include "app/models/json_readers.h"
#include "app/services/transport/api_exception.h"
#include "tests/e2e/management/management_client_fixture.h"

#include <QJsonDocument>
#include <QtTest>

#include <functional>

using korvi::services::ApiException;
using korvi::services::CatalogActivationRequest;
using korvi::services::CatalogSuggestionRequest;
using korvi::services::PharmacyManagementApi;
using korvi::test::DevServer;
using korvi::test::ManagementDevice;
using korvi::test::outcomeOf;

namespace {

// 32 characters follow the "KPR1-" prefix. The refusal cases are made from this code by taking one
// character away (31), adding one (33) or replacing the last.
const QString kDocument = QStringLiteral("KPR1-DEMO0001KORVI2026RECEIPT000000AA");
// The path with its API prefix, as needed to arm a fault. The trail that sentNormalised() compares
// begins later, at "/pharmacy/management".
const QString kCatalog = QStringLiteral("/api/v1/pharmacy/management/catalog");

// How one operation ended, whatever it returns.
struct Ended
{
    bool failed = false;
    QString message;
    // Empty after a success, and also when the failure carries no HTTP status, which is how the
    // client's own checks refuse.
    std::optional<int> status;
    // The answer arrived but did not have the expected shape.
    bool formatError = false;
    // Filled for operations that return a JSON object; for other result types it stays empty even
    // after a success.
    QJsonObject value;
};

// Runs the task to its end and flattens its result, so operations with different return types fit
// into one table and can be compared in the same way.
template<typename T> Ended endOf(QCoro::Task<T> task)
{
    const auto outcome = outcomeOf(std::move(task));
    Ended ended;
    if (outcome.error) {
        ended.failed = true;
        // A failure of another type leaves message and status empty while failed is set, so a test
        // that expects a sentence fails on it.
        if (const std::optional<ApiException> api = outcome.apiError()) {
            ended.message = api->message();
            ended.status = api->statusCode();
        }
        // The "template" keyword is needed because the type of outcome depends on T.
        ended.formatError = outcome.template failedWith<korvi::json::FormatError>();
        return ended;
    }
    // Must be a compile-time choice: for an operation that returns a list, the assignment would
    // not compile.
    if constexpr (std::is_same_v<T, QJsonObject>)
        ended.value = *outcome.value;
    return ended;
}

// Numbers the names from 1, so no two rows of a preview are alike: importRows(2) gives "مادة 1"
// and "مادة 2".
QList<QJsonObject> importRows(int count)
{
    QList<QJsonObject> rows;
    for (int i = 0; i < count; ++i)
        rows.append(QJsonObject{{"الاسم", QStringLiteral("مادة %1").arg(i + 1)}, {"الكمية", "3"}});
    return rows;
}

// Names the two headings importRows() writes; the three have to change together.
const QJsonObject kMapping{{"name", "الاسم"}, {"quantity", "الكمية"}};

using Operation = std::function<Ended(PharmacyManagementApi &)>;

// The operations of the table, by name.
Operation operation(const QString &name)
{
    // Built at the first call and kept. The entries hold no device: the client is passed in when
    // one is run, so the same entry works on the fresh device of each data row.
    static const QHash<QString, Operation> operations{
        {"preview without a source name",
         [](PharmacyManagementApi &api) {
             return endOf(api.createCatalogImportPreview(QStringLiteral("   "), QStringLiteral("a.csv"),
                                                         kMapping, importRows(1)));
         }},
        {"preview without rows",
         [](PharmacyManagementApi &api) {
             return endOf(api.createCatalogImportPreview(QStringLiteral("برنامج"), QStringLiteral("a.csv"),
                                                         kMapping, {}));
         }},
        {"preview of 501 rows",
         [](PharmacyManagementApi &api) {
             // One row above the limit of 500; the next entry sits exactly on it and must pass.
             return endOf(api.createCatalogImportPreview(QStringLiteral("برنامج"), QStringLiteral("a.csv"),
                                                         kMapping, importRows(501)));
         }},
        {"preview of 500 rows",
         [](PharmacyManagementApi &api) {
             // The source name must lose its outer spaces, and the blank file name must not appear
             // in the body at all.
             return endOf(api.createCatalogImportPreview(QStringLiteral(" برنامج قديم "),
                                                         QStringLiteral("  "), kMapping, importRows(500)));
         }},
        {"unknown decision",
         [](PharmacyManagementApi &api) {
             // Only the beginning of a real action, so a check that compared prefixes would let it
             // through.
             return endOf(api.setCatalogImportRowDecision(1, 1, QStringLiteral("activate")));
         }},
        {"activation decision without a product",
         [](PharmacyManagementApi &api) {
             return endOf(api.setCatalogImportRowDecision(1, 1, QStringLiteral("activate_existing_product")));
         }},
        {"skip with spaces and an empty payload",
         [](PharmacyManagementApi &api) {
             // An empty payload counts as none: the body must hold the action alone. Job 999 does
             // not exist on the server, which does not matter where just the request is looked at.
             return endOf(api.setCatalogImportRowDecision(999, 1, QStringLiteral(" skip "), std::nullopt,
                                                          QJsonObject()));
         }},
        {"wrong apply phrase",
         [](PharmacyManagementApi &api) {
             // A well-formed phrase that belongs to another job: the number in it has to be that
             // of the job being applied.
             return endOf(api.applyCatalogImportJob(7, QStringLiteral("APPLY_IMPORT_JOB_8")));
         }},
        {"apply phrase in lower case",
         [](PharmacyManagementApi &api) {
             // Capitals matter in the phrase, unlike in the document code further down.
             return endOf(api.applyCatalogImportJob(7, QStringLiteral("apply_import_job_7")));
         }},
        {"apply phrase with spaces",
         [](PharmacyManagementApi &api) {
             // Spaces and line breaks around the phrase are forgiven, as after copying it.
             return endOf(api.applyCatalogImportJob(999, QStringLiteral("  APPLY_IMPORT_JOB_999 \n")));
         }},
        {"document code in lower case",
         [](PharmacyManagementApi &api) {
             // Lower case with a leading space, and the server must still receive kDocument
             // exactly.
             return endOf(api.previewStockReceipt(QStringLiteral(" ") + kDocument.toLower()));
         }},
        {"document code of 31 characters",
         [](PharmacyManagementApi &api) { return endOf(api.previewStockReceipt(kDocument.chopped(1))); }},
        {"document code of 33 characters",
         [](PharmacyManagementApi &api) {
             return endOf(api.previewStockReceipt(kDocument + QLatin1Char('B')));
         }},
        {"document code with a hyphen inside",
         [](PharmacyManagementApi &api) {
             // One character is taken off and a hyphen added, so the length stays at 32 and the
             // character alone is wrong.
             return endOf(api.previewStockReceipt(kDocument.chopped(1) + QLatin1Char('-')));
         }},
        {"receipt apply without a document",
         [](PharmacyManagementApi &api) {
             return endOf(api.applyStockReceipt(0, QStringLiteral("op-1"), {}));
         }},
        {"receipt apply without an operation id",
         [](PharmacyManagementApi &api) {
             return endOf(api.applyStockReceipt(3, QStringLiteral("   "), {}));
         }},
        {"receipt apply normalised",
         [](PharmacyManagementApi &api) {
             // The operation id and the line keys are trimmed and put in lower case, while the
             // shelf is trimmed and keeps its capitals. The second item lacks a line key and a
             // shelf, which go out as null, and its price stays the text "12".
             return endOf(api.applyStockReceipt(999, QStringLiteral(" OP-ABC "),
                                                {QJsonObject{{"line_key", " LINE-2 "},
                                                             {"sale_price_iqd", 1500},
                                                             {"shelf_location", " C-4 "}},
                                                 QJsonObject{{"sale_price_iqd", "12"}}}));
         }},
        {"set-up with price 0",
         [](PharmacyManagementApi &api) {
             // The price, the shelf and the item are each wrong once while the other two are
             // valid, so each check is reached by itself. All three give the same message.
             return endOf(api.completeStockReceiptItemSetup(1001, 0, QStringLiteral("A-1"), 5, QString()));
         }},
        {"set-up with a blank shelf",
         [](PharmacyManagementApi &api) {
             return endOf(api.completeStockReceiptItemSetup(1001, 250, QStringLiteral("  "), 5, QString()));
         }},
        {"set-up without an item",
         [](PharmacyManagementApi &api) {
             return endOf(api.completeStockReceiptItemSetup(0, 250, QStringLiteral("A-1"), 5, QString()));
         }},
        {"set-up with blank notes",
         [](PharmacyManagementApi &api) {
             // Blank notes are sent as an empty string and not left out, unlike the blank barcode
             // of a suggestion.
             return endOf(api.completeStockReceiptItemSetup(1001, 120, QStringLiteral(" A-9 "), 5,
                                                            QStringLiteral("  ")));
         }},
        {"barcode lookup without a barcode",
         [](PharmacyManagementApi &api) {
             return endOf(api.lookupCentralCatalogBarcode(QStringLiteral("  ")));
         }},
        {"suggestion without a name",
         [](PharmacyManagementApi &api) {
             CatalogSuggestionRequest request;
             request.suggestedName = QStringLiteral("  ");
             return endOf(api.submitCatalogSuggestion(request));
         }},
        {"suggestion with blank extras",
         [](PharmacyManagementApi &api) {
             // The blank barcode is left out of the body, the pack size is trimmed, and the
             // purchase price that is not set goes out as 0.
             CatalogSuggestionRequest request;
             request.suggestedName = QStringLiteral(" شراب زنك ");
             request.suggestedBarcode = QStringLiteral("  ");
             request.packSize = QStringLiteral(" 100 مل ");
             request.salePriceIqd = 3000;
             return endOf(api.submitCatalogSuggestion(request));
         }},
        {"search with blank text",
         [](PharmacyManagementApi &api) {
             // Both texts are blank, so neither may appear in the query; the limit remains.
             return endOf(api.searchCentralCatalog(QStringLiteral("  "), QStringLiteral(" ")));
         }},
    };
    // An unknown name gives an empty function, and calling that throws. The names in the data
    // tables must therefore match the keys above letter for letter.
    return operations.value(name);
}

// The journal keeps a body as text. Text that is not a JSON object comes back as an empty object.
QJsonObject bodyOf(const QJsonObject &journalRow)
{
    return QJsonDocument::fromJson(journalRow.value(QStringLiteral("body")).toString().toUtf8()).object();
}

} // namespace

// Each data row gets a new device but shares the server, so the tests clear the journal where they
// judge what was sent, and do it after start(), which may talk to the server itself.
class TestE2eManagementCatalogChecks final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<DevServer> m_server;

private Q_SLOTS:
    void initTestCase()
    {
        m_server = std::make_unique<DevServer>(DevServer::Seed::Demo);
        QVERIFY2(m_server->isReady(), qPrintable(m_server->errorString()));
    }

    void init() { QVERIFY(m_server->clearFaults()); }

    // The name does double duty, as the tag of the data row and as the key under which operation()
    // finds the call.
    void refusedBeforeSending_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        const QString receiptSetup = QStringLiteral("سعر البيع وموقع الرف مطلوبان لتفعيل المادة المستلمة.");
        const QString badCode = QStringLiteral("صيغة باركود وثيقة المذخر غير صحيحة.");
        // The message quotes the phrase that was expected. Both cases apply job 7, so it ends in 7
        // even where the phrase given ends in 8.
        const QString badPhrase =
            QStringLiteral("عبارة تأكيد تطبيق الاستيراد غير مطابقة: APPLY_IMPORT_JOB_7");
        const std::pair<const char *, QString> cases[] = {
            {"preview without a source name", QStringLiteral("اسم مصدر الاستيراد مطلوب.")},
            {"preview without rows", QStringLiteral("لا توجد صفوف للاستيراد.")},
            {"preview of 501 rows", QStringLiteral("الحد الأعلى في المعاينة الواحدة هو 500 صف.")},
            {"unknown decision", QStringLiteral("قرار صف الاستيراد غير صالح.")},
            {"activation decision without a product", QStringLiteral("اختيار المنتج المركزي مطلوب.")},
            {"wrong apply phrase", badPhrase},
            {"apply phrase in lower case", badPhrase},
            {"document code of 31 characters", badCode},
            {"document code of 33 characters", badCode},
            {"document code with a hyphen inside", badCode},
            {"receipt apply without a document", QStringLiteral("معرّف وثيقة الاستلام غير صالح.")},
            {"receipt apply without an operation id", QStringLiteral("معرّف عملية الاعتماد مطلوب.")},
            {"set-up with price 0", receiptSetup},
            {"set-up with a blank shelf", receiptSetup},
            {"set-up without an item", receiptSetup},
            {"barcode lookup without a barcode", QStringLiteral("الباركود مطلوب للبحث في الكتالوج.")},
            {"suggestion without a name", QStringLiteral("اسم المادة المقترحة مطلوب.")},
        };
        for (const auto &[name, message] : cases)
            QTest::newRow(name) << QString::fromLatin1(name) << message;
    }

    // Refused with its message and no status, and nothing reached the server.
    void refusedBeforeSending()
    {
        QFETCH(QString, name);
        QFETCH(QString, message);
        // Started with the server reachable, so a refusal cannot be put down to the connection.
        ManagementDevice d(*m_server);
        QVERIFY(d.start(true));
        QVERIFY(m_server->clearJournal());
        const Ended ended = operation(name)(*d.api);
        QVERIFY(ended.failed);
        QCOMPARE(ended.message, message);
        // The missing status tells a refusal by the client's own check from the server's answers
        // and from the 503 given while the server is unreachable.
        QVERIFY(!ended.status);
        QCOMPARE(korvi::test::managementTrail(*m_server), QStringList());
        // The outbox is looked at too: a refused write must not wait there to be sent later.
        QVERIFY(d.unsettled().isEmpty());
    }

    // The request column gives the method and the path after "/pharmacy/management"; the body
    // column gives the complete body, apart from the rows of a preview.
    void sentNormalised_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("request");
        QTest::addColumn<QJsonObject>("body");
        // The 500 rows are not repeated here; the test counts them and takes them out before it
        // compares.
        QTest::newRow("preview of 500 rows")
            << QStringLiteral("preview of 500 rows") << QStringLiteral("POST /catalog/imports")
            << QJsonObject{{"source_name", QStringLiteral("برنامج قديم")}, {"mapping", kMapping}};
        QTest::newRow("skip with spaces and an empty payload")
            << QStringLiteral("skip with spaces and an empty payload")
            << QStringLiteral("POST /catalog/imports/999/rows/1/decision") << QJsonObject{{"action", "skip"}};
        QTest::newRow("apply phrase with spaces")
            << QStringLiteral("apply phrase with spaces") << QStringLiteral("POST /catalog/imports/999/apply")
            << QJsonObject{{"confirmation", "APPLY_IMPORT_JOB_999"}};
        QTest::newRow("document code in lower case")
            << QStringLiteral("document code in lower case") << QStringLiteral("POST /stock-receipts/preview")
            << QJsonObject{{"barcode_payload", kDocument}};
        QTest::newRow("receipt apply normalised")
            << QStringLiteral("receipt apply normalised") << QStringLiteral("POST /stock-receipts/999/apply")
            << QJsonObject{{"client_operation_id", "op-abc"},
                           {"items", QJsonArray{QJsonObject{{"line_key", "line-2"},
                                                            {"sale_price_iqd", 1500},
                                                            {"shelf_location", "C-4"}},
                                                QJsonObject{{"line_key", QJsonValue()},
                                                            {"sale_price_iqd", "12"},
                                                            {"shelf_location", QJsonValue()}}}}};
        // The set-up of a received item goes out as a change of the inventory item itself, and the
        // client adds "is_active" of its own accord.
        QTest::newRow("set-up with blank notes")
            << QStringLiteral("set-up with blank notes") << QStringLiteral("PATCH /inventory/1001")
            << QJsonObject{{"sale_price_iqd", 120},
                           {"shelf_location", "A-9"},
                           {"minimum_stock_quantity", 5},
                           {"notes", ""},
                           {"is_active", true}};
        QTest::newRow("suggestion with blank extras")
            << QStringLiteral("suggestion with blank extras") << QStringLiteral("POST /catalog/suggestions")
            << QJsonObject{{"suggested_name", QStringLiteral("شراب زنك")},
                           {"pack_size", QStringLiteral("100 مل")},
                           {"purchase_price_iqd", 0},
                           {"sale_price_iqd", 3000}};
        // The empty body marks a request that has none, and the test then stops after the trail.
        QTest::newRow("search with blank text")
            << QStringLiteral("search with blank text") << QStringLiteral("GET /catalog/search?limit=40")
            << QJsonObject();
    }

    // Sent once, trimmed and normalised, with nothing more in the body.
    void sentNormalised()
    {
        QFETCH(QString, name);
        QFETCH(QString, request);
        QFETCH(QJsonObject, body);
        ManagementDevice d(*m_server);
        QVERIFY(d.start(true));
        QVERIFY(m_server->clearJournal());
        // The result is dropped on purpose. Several entries name job or document 999, and what
        // counts here is the request and not how it was answered.
        operation(name)(*d.api);
        const QStringList trail = korvi::test::managementTrail(*m_server);
        // Exactly one request: neither a second attempt nor an extra read around it.
        QCOMPARE(trail.size(), 1);
        // The organisation's query follows the operation's own.
        QVERIFY2(trail.first().startsWith(
                     request.replace(QStringLiteral(" /"), QStringLiteral(" /pharmacy/management/"))),
                 qPrintable(trail.first()));
        if (body.isEmpty())
            return;
        // replace() above changed request in place, so it now reads, for example, "POST
        // /pharmacy/management/catalog/imports". That is split here into the method and the path,
        // and anything from "?" on is cut off; lastRequest() compares path endings, so the API
        // prefix does not get in the way.
        const QString method = request.section(QLatin1Char(' '), 0, 0);
        QJsonObject sent = bodyOf(korvi::test::lastRequest(
            *m_server, method, request.section(QLatin1Char(' '), 1).section(QLatin1Char('?'), 0, 0)));
        // With the rows counted and removed, the comparison below can cover the whole body, and
        // any key the client added would make it fail.
        if (sent.contains(QStringLiteral("rows"))) {
            QCOMPARE(sent.value(QStringLiteral("rows")).toArray().size(), 500);
            sent.remove(QStringLiteral("rows"));
        }
        QCOMPARE(sent, body);
    }

    // The method and path say where the fault is armed, so they must be those of the request that
    // run() in the test makes for the same name.
    void mappedFailures_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("sentence");
        const auto row = [](const char *operation, const char *method, const char *path,
                            const QString &sentence) {
            QTest::newRow(operation) << QString::fromLatin1(operation) << QString::fromLatin1(method)
                                     << QString(kCatalog + QLatin1String(path)) << sentence;
        };
        row("search", "GET", "/search", QStringLiteral("البحث في الكتالوج المركزي يتطلب اتصالاً بالإنترنت."));
        row("lookup", "GET", "/barcode-lookup",
            QStringLiteral("البحث بالباركود في الكتالوج يتطلب اتصالاً بالإنترنت."));
        // The 33 here, like the 4 and 9 of the decision, repeats the arguments used in run(). If
        // they differ, the fault is armed on a path the request never takes.
        row("activation", "POST", "/33/activate",
            QStringLiteral("تفعيل المادة من الكتالوج يتطلب اتصالاً بالإنترنت."));
        row("suggestions", "GET", "/suggestions",
            QStringLiteral("اقتراحات الكتالوج تتطلب اتصالاً بالإنترنت."));
        row("suggestion", "POST", "/suggestions",
            QStringLiteral("إرسال اقتراح مادة للكتالوج يتطلب اتصالاً بالإنترنت."));
        row("decision", "POST", "/imports/4/rows/9/decision",
            QStringLiteral("حفظ قرار صف الاستيراد يتطلب اتصالاً بالإنترنت."));
    }

    // A failing server (500) and the known-unreachable refusal both give
    // the operation's own sentence with 503; nothing is queued.
    void mappedFailures()
    {
        QFETCH(QString, operation);
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(QString, sentence);
        // The decision is the fallback for any name not listed, so a new data row needs its own
        // branch here.
        const auto run = [&](PharmacyManagementApi &api) {
            if (operation == u"search")
                return endOf(api.searchCentralCatalog(QStringLiteral("باراسيتامول")));
            if (operation == u"lookup")
                return endOf(api.lookupCentralCatalogBarcode(QStringLiteral("6261234000011")));
            if (operation == u"activation")
                return endOf(
                    api.activateCentralCatalogProduct(CatalogActivationRequest{33, 100, 150, 10, 2}));
            if (operation == u"suggestions")
                return endOf(api.listCatalogSuggestions());
            if (operation == u"suggestion")
                return endOf(api.submitCatalogSuggestion(CatalogSuggestionRequest{QStringLiteral("مادة")}));
            return endOf(api.setCatalogImportRowDecision(4, 9, QStringLiteral("skip")));
        };

        ManagementDevice online(*m_server);
        QVERIFY(online.start(true));
        // Armed after start(), for this one method and path, with a text of the server's own that
        // must not reach the caller.
        QVERIFY(
            m_server->armFault(DevServer::fault(method, path, QStringLiteral("status"),
                                                {{"status", 500}, {"body", R"({"message":"عطل داخلي"})"}})));
        const Ended failing = run(*online.api);
        QCOMPARE(failing.message, sentence);
        // The status is replaced along with the text: the server said 500, the caller gets 503,
        // just as when the server cannot be reached.
        QCOMPARE(failing.status, std::optional<int>(503));
        // Ends the first runtime with its work drained, so nothing it still had to send can turn
        // up in the journal cleared below. The destructor calls close() again, which then returns
        // at once.
        online.close();

        ManagementDevice offline(*m_server);
        QVERIFY(offline.start(false));
        QVERIFY(m_server->clearJournal());
        const Ended refused = run(*offline.api);
        QCOMPARE(refused.message, sentence);
        QCOMPARE(refused.status, std::optional<int>(503));
        // The devserver is still running and would have recorded a request, so an empty trail
        // shows that the client held it back.
        QCOMPARE(korvi::test::managementTrail(*m_server), QStringList());
        QVERIFY(offline.unsettled().isEmpty());
    }

    // The other operations keep the pipelines' refusals while the server is
    // known to be unreachable, and nothing is queued.
    void unmappedWhileUnreachable()
    {
        ManagementDevice d(*m_server);
        QVERIFY(d.start(false));
        QVERIFY(m_server->clearJournal());
        // Reads and writes are refused with different sentences, so one of each is tried.
        const Ended read = endOf(d.api->listCatalogImportJobs());
        QCOMPARE(read.message, QStringLiteral("الخادم غير متاح حالياً. يتم استخدام البيانات المحلية."));
        // The arguments pass the client's own checks, which leaves the known-unreachable server as
        // the reason for the refusal.
        const Ended write = endOf(d.api->applyStockReceipt(3, QStringLiteral("op-1"), {}));
        QCOMPARE(write.message,
                 QStringLiteral("الخادم غير متاح حالياً. سيتم حفظ العملية محلياً إن كانت مدعومة."));
        QCOMPARE(write.status, std::optional<int>(503));
        QCOMPARE(korvi::test::managementTrail(*m_server), QStringList());
        // The sentence speaks of saving locally where that is supported; a receipt is not such an
        // operation, and the outbox stays empty.
        QVERIFY(d.unsettled().isEmpty());
    }

    // A refusal of the server itself passes with its own text.
    void notFoundPassesTheServersText()
    {
        ManagementDevice d(*m_server);
        QVERIFY(d.start(true));
        // The lookup is one of the operations that put their own sentence in place of a 500. A 404
        // is a real answer, so its status and text come through.
        const Ended lookup = endOf(d.api->lookupCentralCatalogBarcode(QStringLiteral("0000000000000")));
        QCOMPARE(lookup.status, std::optional<int>(404));
        QCOMPARE(lookup.message, QStringLiteral("لا يوجد منتج بهذا الباركود في الكتالوج المركزي."));
        // The same holds for a write with its own sentence: the server's 404 about the unknown job
        // is kept.
        const Ended unknownJob = endOf(d.api->setCatalogImportRowDecision(999, 1, QStringLiteral("skip")));
        QCOMPARE(unknownJob.status, std::optional<int>(404));
        QCOMPARE(unknownJob.message, QStringLiteral("ملف الاستيراد غير موجود."));
    }

    // An activation answer without "data" stores nothing and still reads
    // "activated"; a "data" or "meta" that is not an object is a broken answer.
    void activationAnswers_data()
    {
        // The answers all arrive with status 201, so what separates the rows is the shape of the
        // body. The last one has no "data" either, but its text in "meta" is enough to break it.
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("broken");
        QTest::newRow("no data") << QByteArray(R"({"message":"تم"})") << false;
        QTest::newRow("empty data") << QByteArray(R"({"data":{},"meta":{"a":1}})") << false;
        QTest::newRow("data of the wrong type") << QByteArray(R"({"data":[1]})") << true;
        QTest::newRow("meta of the wrong type") << QByteArray(R"({"meta":"x"})") << true;
    }

    void activationAnswers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, broken);
        ManagementDevice d(*m_server);
        QVERIFY(d.start(true));
        // Counted before the call, so the comparison does not depend on how many items the device
        // has stored.
        const qint64 itemsBefore = ::await(d.db().inventory()).size();
        // The path names product 34, as the request below does, so the body of the data row is
        // what the client gets back.
        QVERIFY(m_server->armFault(DevServer::fault(
            QStringLiteral("POST"), QString(kCatalog + "/34/activate"), QStringLiteral("status"),
            {{"status", 201}, {"body", QString::fromUtf8(answer)}})));
        const Ended ended =
            endOf(d.api->activateCentralCatalogProduct(CatalogActivationRequest{34, 100, 150, 10, 2}));
        // Checked ahead of the split: neither a broken answer nor one without an item may leave a
        // row in the local stock.
        QCOMPARE(::await(d.db().inventory()).size(), itemsBefore);
        if (broken) {
            // A broken answer is reported as a format error, although the status was a success.
            QVERIFY(ended.formatError);
            return;
        }
        QVERIFY(!ended.failed);
        QCOMPARE(ended.value.value(QStringLiteral("status")).toString(), QStringLiteral("activated"));
        QCOMPARE(ended.value.value(QStringLiteral("data")).toObject(), QJsonObject());
        // The client fills in what the answer lacks: "no data" came without "meta" and "empty
        // data" without "message", yet both keys must be in the result.
        QVERIFY(ended.value.value(QStringLiteral("meta")).isObject());
        QVERIFY(ended.value.contains(QStringLiteral("message")));
    }
};

// Needs no GUI, but the coroutines and timers of the client need the application object this
// creates.
QTEST_GUILESS_MAIN(TestE2eManagementCatalogChecks)
#include "tst_e2e_management_catalog_checks.moc"
