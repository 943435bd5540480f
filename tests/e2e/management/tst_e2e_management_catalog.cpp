// The central catalogue through the management client against the
// devserver: a product is activated into the pharmacy's stock, a missing
// product is suggested and reviewed (only by a reviewer), and a product list
// is imported in reviewed steps: preview, row decisions, apply.
#include "app/services/transport/api_exception.h"
#include "tests/e2e/management/management_client_fixture.h"

#include <QtTest>

using korvi::services::ApiException;
using korvi::services::CatalogActivationRequest;
using korvi::services::CatalogSuggestionRequest;
using korvi::test::DevServer;
using korvi::test::ManagementDevice;
using korvi::test::outcomeOf;

namespace {

// A token for this phone opens the review queue, which answers 403 to the phone the fixture signs
// in with.
const QString kReviewerPhone = QStringLiteral("07700000007");

// Goes through the records in order and returns the first match, or an empty object, so a
// comparison on a field of a record that is not there fails on an empty value. A missing "id"
// reads as 0, so 0 is no usable id to look for.
QJsonObject withId(const QList<QJsonObject> &records, qint64 id)
{
    for (const QJsonObject &record : records) {
        if (record.value(QStringLiteral("id")).toInteger() == id)
            return record;
    }
    return {};
}

// The rows stand beside "data" at the top level of a job's answer, so the whole answer is passed
// in. Row numbers count from 1 in the order the preview was sent; the "id" of the row found is a
// separate value, and that is what a decision needs.
QJsonObject rowNumbered(const QJsonObject &job, int number)
{
    for (const QJsonValue &row : job.value(QStringLiteral("rows")).toArray()) {
        if (row.toObject().value(QStringLiteral("row_number")).toInt() == number)
            return row.toObject();
    }
    return {};
}

} // namespace

// The tests share one devserver and its data, while each builds devices of its own. What a test
// activates stays active for the tests after it, so the ones that need a product missing from the
// stock each take a different one: Montelukast, Esomeprazole, Levothyroxine. A new test must pick
// another.
class TestE2eManagementCatalog final : public QObject
{
    Q_OBJECT

private:
    // Devices keep a reference to this server, so it has to outlive them; they are locals of the
    // tests and end before it does.
    std::unique_ptr<DevServer> m_server;

    // The first product of a search, by its English name.
    QJsonObject product(ManagementDevice &d, const QString &name)
    {
        const auto found = outcomeOf(d.api->searchCentralCatalog(name));
        // A failed search and one without hits look the same to the caller: an empty object, whose
        // "id" reads as 0.
        if (found.error || found.value->isEmpty())
            return {};
        return found.value->first();
    }

private Q_SLOTS:
    // When this fails, Qt Test runs none of the tests, so they can use the server without asking
    // whether it started.
    void initTestCase()
    {
        m_server = std::make_unique<DevServer>(DevServer::Seed::Demo);
        QVERIFY2(m_server->isReady(), qPrintable(m_server->errorString()));
    }

    // Runs before each test and drops faults an earlier one left armed. Products, suggestions and
    // import jobs stay.
    void init() { QVERIFY(m_server->clearFaults()); }

    void searchAndLookup()
    {
        ManagementDevice d(*m_server);
        // start() also compares what the runtime believes about the server with the argument, so a
        // test that passes this line works on a runtime that knows the server is reachable.
        QVERIFY(d.start(true));
        const auto recent = outcomeOf(d.api->searchCentralCatalog(QString()));
        QVERIFY(!recent.error);
        // Without search text the catalogue is browsed, up to the client's limit of 40. The lower
        // bound shows that a blank search gives a real page and not a handful of hits.
        QVERIFY(recent.value->size() > 30 && recent.value->size() <= 40);
        const QJsonObject stocked = product(d, QStringLiteral("Paracetamol 500"));
        QCOMPARE(stocked.value(QStringLiteral("already_active")).toBool(), true);
        const QJsonObject missing = product(d, QStringLiteral("Montelukast"));
        QCOMPARE(missing.value(QStringLiteral("already_active")).toBool(), false);
        // The text stays empty, so the barcode alone has to narrow the result to the one product.
        const auto byBarcode = outcomeOf(
            d.api->searchCentralCatalog(QString(), missing.value(QStringLiteral("barcode")).toString()));
        QCOMPARE(byBarcode.value->size(), 1);
        // The barcode is padded with a space on both sides, and the lookup must still match it.
        const auto lookup = outcomeOf(d.api->lookupCentralCatalogBarcode(
            QStringLiteral(" %1 ").arg(missing.value(QStringLiteral("barcode")).toString())));
        QVERIFY(!lookup.error);
        // The call can succeed and still hold no product, so the inner value is checked before the
        // next line reads through it.
        QVERIFY(*lookup.value);
        QCOMPARE((*lookup.value)->value(QStringLiteral("id")), missing.value(QStringLiteral("id")));
    }

    // Activation makes the pharmacy's item (stored locally too); a second
    // one answers that the product is already active.
    void activation()
    {
        ManagementDevice d(*m_server);
        QVERIFY(d.start(true));
        const QJsonObject missing = product(d, QStringLiteral("Esomeprazole"));
        const qint64 productId = missing.value(QStringLiteral("id")).toInteger();
        // Stops here when the search found nothing; the id would be 0 and the activation would ask
        // for a product that does not exist.
        QVERIFY(productId > 0);
        // The values are positional, so their order matters: the checks below read 900 back as the
        // sale price and 28 as the stock.
        CatalogActivationRequest request{productId, 600, 900, 28, 7};
        // Two kinds of untidy optional text: the shelf must come back as "F-2" without its spaces,
        // and the blank date must not make the activation fail.
        request.shelfLocation = QStringLiteral("  F-2 ");
        request.expiryDate = QStringLiteral(" ");
        const auto activated = outcomeOf(d.api->activateCentralCatalogProduct(request));
        QVERIFY(!activated.error);
        QCOMPARE(activated.value->value(QStringLiteral("status")).toString(), QStringLiteral("activated"));
        const QJsonObject item = activated.value->value(QStringLiteral("data")).toObject();
        const qint64 itemId = item.value(QStringLiteral("id")).toInteger();
        // Asked of the devserver directly, so the check does not depend on what the client
        // reported or stored.
        QCOMPARE(m_server->stockOf(itemId), 28);
        QCOMPARE(item.value(QStringLiteral("shelf_location")).toString(), QStringLiteral("F-2"));
        QCOMPARE(item.value(QStringLiteral("central_product_id")).toInteger(), productId);
        // The test asks for no synchronisation between the activation and this read. The row is
        // found under the server's item id and must already carry the sale price of 900.
        const std::optional<QJsonObject> local = ::await(d.db().inventoryByDisplayId(itemId));
        QVERIFY(local);
        QCOMPARE(local->value(QStringLiteral("sale_price_iqd")).toInteger(), 900);

        // Searches again because the object in missing is a copy from before the activation.
        QCOMPARE(product(d, QStringLiteral("Esomeprazole")).value(QStringLiteral("already_active")).toBool(),
                 true);
        // The identical request is repeated. It ends as a success with another status, not as an
        // error, so a caller has to read "status" to tell the two apart.
        const auto again = outcomeOf(d.api->activateCentralCatalogProduct(request));
        QCOMPARE(again.value->value(QStringLiteral("status")).toString(), QStringLiteral("already_active"));
        // Still 28 and not 56: the repeated request must not add its quantity a second time.
        QCOMPARE(m_server->stockOf(itemId), 28);
    }

    // A suggestion waits for the central review, which the pharmacy's owner
    // may not do and the reviewer does.
    void suggestionAndReview()
    {
        ManagementDevice owner(*m_server);
        QVERIFY(owner.start(true));
        CatalogSuggestionRequest request;
        // Padded on purpose; the list read further down must show the name without the outer
        // spaces.
        request.suggestedName = QStringLiteral(" مرهم أوكسيد الزنك ");
        request.suggestedBarcode = QStringLiteral("6299000000105");
        request.packSize = QStringLiteral("50 غم");
        request.purchasePriceIqd = 1000;
        request.salePriceIqd = 1500;
        const auto submitted = outcomeOf(owner.api->submitCatalogSuggestion(request));
        QVERIFY(!submitted.error);
        QCOMPARE(submitted.value->value(QStringLiteral("status")).toString(), QStringLiteral("pending"));
        const qint64 suggestionId =
            submitted.value->value(QStringLiteral("data")).toObject().value(QStringLiteral("id")).toInteger();
        QVERIFY(suggestionId > 0);
        // Read back through the list, which shows that the server stored the suggestion and did
        // not merely echo it.
        const auto mine = outcomeOf(owner.api->listCatalogSuggestions());
        QCOMPARE(withId(*mine.value, suggestionId).value(QStringLiteral("suggested_name")).toString(),
                 QStringLiteral("مرهم أوكسيد الزنك"));

        // The owner is refused both the queue and the approval. The second refusal matters for
        // what follows: the suggestion has to be still pending when the reviewer opens the queue.
        const auto refusedQueue = outcomeOf(owner.api->listCatalogReviewQueue(QStringLiteral("pending")));
        QCOMPARE(refusedQueue.apiError()->statusCode(), std::optional<int>(403));
        const auto refusedApproval = outcomeOf(owner.api->approveCatalogSuggestion(suggestionId));
        QCOMPARE(refusedApproval.apiError()->statusCode(), std::optional<int>(403));

        ManagementDevice reviewer(*m_server);
        // The constructor has already stored the owner's token, so this overwrites it under the
        // same key before start(), and the device's requests then go out as the reviewer's. The
        // device's token member, with which the pharmacy scope was selected, keeps the owner's
        // value.
        reviewer.store.write(QString::fromLatin1(korvi::services::ApiRequestPipeline::tokenKey),
                             m_server->mintToken(kReviewerPhone));
        QVERIFY(reviewer.start(true));
        const auto queue = outcomeOf(reviewer.api->listCatalogReviewQueue(QStringLiteral("pending")));
        QVERIFY(!queue.error);
        // The reviewer sees which pharmacy a suggestion came from.
        QCOMPARE(withId(*queue.value, suggestionId).value(QStringLiteral("pharmacy_name")).toString(),
                 QStringLiteral("صيدلية الشفاء"));
        const auto approved = outcomeOf(reviewer.api->approveCatalogSuggestion(suggestionId));
        QVERIFY(!approved.error);
        QCOMPARE(approved.value->value(QStringLiteral("data"))
                     .toObject()
                     .value(QStringLiteral("status"))
                     .toString(),
                 QStringLiteral("approved"));
        // A decision is final: even the opposite one, sent by the same reviewer, is answered with
        // 409.
        const auto twice =
            outcomeOf(reviewer.api->rejectCatalogSuggestion(suggestionId, QStringLiteral("مكرر")));
        QCOMPARE(twice.apiError()->statusCode(), std::optional<int>(409));

        // The approved product is in the catalogue, not yet in the stock.
        const QJsonObject created = product(owner, QStringLiteral("6299000000105"));
        // The search text was the barcode, so this also shows that the approved product carries
        // the suggested barcode along with the suggested name.
        QCOMPARE(created.value(QStringLiteral("trade_name_ar")).toString(),
                 QStringLiteral("مرهم أوكسيد الزنك"));
        QCOMPARE(created.value(QStringLiteral("already_active")).toBool(), false);
        // The owner learns of the decision through the same list that showed the suggestion as
        // pending.
        const auto followed = outcomeOf(owner.api->listCatalogSuggestions());
        QCOMPARE(withId(*followed.value, suggestionId).value(QStringLiteral("status")).toString(),
                 QStringLiteral("approved"));

        // Another suggestion linked to an existing product, a third rejected.
        request.suggestedName = QStringLiteral("باراسيتامول أقراص");
        // The request object is reused, and its barcode now belongs to the product approved above,
        // so it is cleared before the next suggestion goes out.
        request.suggestedBarcode.reset();
        const qint64 second = outcomeOf(owner.api->submitCatalogSuggestion(request))
                                  .value->value(QStringLiteral("data"))
                                  .toObject()
                                  .value(QStringLiteral("id"))
                                  .toInteger();
        // Linking settles a suggestion with a product that already exists, here product 1, and the
        // answer names that product.
        const auto linked = outcomeOf(reviewer.api->linkCatalogSuggestionToProduct(second, 1));
        QCOMPARE(linked.value->value(QStringLiteral("data"))
                     .toObject()
                     .value(QStringLiteral("product_id"))
                     .toInteger(),
                 1);
        request.suggestedName = QStringLiteral("اسم غير واضح");
        const qint64 third = outcomeOf(owner.api->submitCatalogSuggestion(request))
                                 .value->value(QStringLiteral("data"))
                                 .toObject()
                                 .value(QStringLiteral("id"))
                                 .toInteger();
        // A blank reason does not stop a rejection.
        const auto rejected = outcomeOf(reviewer.api->rejectCatalogSuggestion(third, QStringLiteral("  ")));
        QCOMPARE(rejected.value->value(QStringLiteral("data"))
                     .toObject()
                     .value(QStringLiteral("status"))
                     .toString(),
                 QStringLiteral("rejected"));
    }

    // Preview, decisions and the one apply of a product list.
    void wholeImport()
    {
        // Four rows cover the ways a line of a file can go: a product already in stock, an article
        // the catalogue lacks, a line that cannot be read, and a catalogue product not yet
        // stocked. The order is fixed by the server: preview, a decision for the rows, then one
        // apply.
        ManagementDevice d(*m_server);
        QVERIFY(d.start(true));
        const QJsonObject stocked = product(d, QStringLiteral("Amoxicillin 250 mg"));
        // The pharmacy's own item behind the first row. An item id is not a catalogue product id,
        // so it cannot be taken from stocked.
        const qint64 stockedItem = 1002;
        const QJsonObject fresh = product(d, QStringLiteral("Levothyroxine"));
        // The fourth row is meant to make a new item, so this product must not be active yet.
        QCOMPARE(fresh.value(QStringLiteral("already_active")).toBool(), false);
        // Maps the client's field names to the column headings of the file. The rows below use the
        // headings as their keys, so a heading changed here has to change there too.
        const QJsonObject mapping{
            {"name", "الاسم"},       {"barcode", "الباركود"},      {"quantity", "الكمية"},
            {"sale_price", "السعر"}, {"purchase_price", "الكلفة"}, {"shelf", "الرف"}};
        // Quantities come both as text and as a number, and one price has a thousands separator,
        // as files do. Row 3 spells its quantity as a word and becomes the invalid one; row 1
        // carries the barcode of an article already in stock and becomes the duplicate.
        const QList<QJsonObject> rows{
            QJsonObject{{"الاسم", "أموكسيسيلين"},
                        {"الباركود", stocked.value(QStringLiteral("barcode"))},
                        {"الكمية", "5"}},
            QJsonObject{
                {"الاسم", "مرهم زنك محلي"}, {"الباركود", "6299000000204"}, {"الكمية", 7}, {"السعر", "1,500"}},
            QJsonObject{{"الاسم", "شراب"}, {"الكمية", "ثلاثة"}},
            QJsonObject{{"الاسم", "ليفوثيروكسين"},
                        {"الباركود", fresh.value(QStringLiteral("barcode"))},
                        {"الكمية", "12"},
                        {"الكلفة", "400"},
                        {"الرف", "G-1"}},
        };
        const auto preview = outcomeOf(d.api->createCatalogImportPreview(
            QStringLiteral("برنامج قديم"), QStringLiteral("old.csv"), mapping, rows));
        QVERIFY(!preview.error);
        const QJsonObject summary = preview.value->value(QStringLiteral("summary")).toObject();
        // The 4 rows are 3 valid ones (1, 2 and 4) and 1 invalid one (3). The duplicate is row 1,
        // which is counted among the valid rows as well, so the three counts add up to 5.
        QCOMPARE(summary.value(QStringLiteral("total_rows")).toInt(), 4);
        QCOMPARE(summary.value(QStringLiteral("valid_rows")).toInt(), 3);
        QCOMPARE(summary.value(QStringLiteral("invalid_rows")).toInt(), 1);
        QCOMPARE(summary.value(QStringLiteral("duplicate_rows")).toInt(), 1);
        const qint64 jobId =
            preview.value->value(QStringLiteral("data")).toObject().value(QStringLiteral("id")).toInteger();
        const auto jobs = outcomeOf(d.api->listCatalogImportJobs());
        QCOMPARE(withId(*jobs.value, jobId).value(QStringLiteral("status")).toString(),
                 QStringLiteral("preview_ready"));

        // This copy supplies the row ids for the decisions below, so it has to be read before
        // them.
        QJsonObject job = *outcomeOf(d.api->getCatalogImportJob(jobId)).value;
        QCOMPARE(rowNumbered(job, 1).value(QStringLiteral("validation_status")).toString(),
                 QStringLiteral("duplicate"));
        QCOMPARE(rowNumbered(job, 3).value(QStringLiteral("validation_status")).toString(),
                 QStringLiteral("invalid"));
        QVERIFY(!rowNumbered(job, 3).value(QStringLiteral("validation_errors")).toArray().isEmpty());
        // The preview keeps the price as the file's text, separator included. The number 1500
        // enters with the decision for this row.
        QCOMPARE(rowNumbered(job, 2)
                     .value(QStringLiteral("normalized_payload"))
                     .toObject()
                     .value(QStringLiteral("sale_price"))
                     .toString(),
                 QStringLiteral("1,500"));

        // Some servers give the row's lists and maps as JSON text.
        QVERIFY(m_server->setImportRowsAsText(true));
        const QJsonObject asText = *outcomeOf(d.api->getCatalogImportJob(jobId)).value;
        // Switched back before the checks, because a failing check leaves the test at once and
        // would skip a reset placed after them.
        QVERIFY(m_server->setImportRowsAsText(false));
        // The client hands the text on without parsing it, so whoever reads a row has to accept
        // both forms.
        QVERIFY(rowNumbered(asText, 3).value(QStringLiteral("validation_errors")).isString());
        QVERIFY(rowNumbered(asText, 1).value(QStringLiteral("normalized_payload")).isString());

        const QString phrase = korvi::services::PharmacyManagementApi::catalogImportApplyPhrase(jobId);
        // The phrase is the right one, so the client lets the request through, and the 409 is the
        // server's answer to rows that have no decision yet.
        const auto undecided = outcomeOf(d.api->applyCatalogImportJob(jobId, phrase));
        QCOMPARE(undecided.apiError()->statusCode(), std::optional<int>(409));

        // Looks in job at the time of the call; job is not read again until all four decisions are
        // made.
        const auto rowId = [&](int number) {
            return rowNumbered(job, number).value(QStringLiteral("id")).toInteger();
        };
        // A duplicate row may still be applied: tied to the product already in stock, it adds its
        // quantity to the existing item.
        QVERIFY(!outcomeOf(d.api->setCatalogImportRowDecision(
                               jobId, rowId(1), QStringLiteral("activate_existing_product"),
                               stocked.value(QStringLiteral("id")).toInteger()))
                     .error);
        // There is no catalogue product to name, hence the nullopt. The payload supplies the price
        // as a number and a shelf, which the file's row lacks.
        QVERIFY(!outcomeOf(d.api->setCatalogImportRowDecision(
                               jobId, rowId(2), QStringLiteral("create_local_and_suggest"), std::nullopt,
                               QJsonObject{{"sale_price_iqd", 1500}, {"shelf_location", "E-2"}}))
                     .error);
        // The invalid row needs a decision as well.
        QVERIFY(
            !outcomeOf(d.api->setCatalogImportRowDecision(jobId, rowId(3), QStringLiteral("skip"))).error);
        // The action is padded, and the answer must hold it without the spaces. The payload adds
        // the sale price that the file lacks for this row.
        const auto decided = outcomeOf(d.api->setCatalogImportRowDecision(
            jobId, rowId(4), QStringLiteral(" activate_existing_product "),
            fresh.value(QStringLiteral("id")).toInteger(), QJsonObject{{"sale_price_iqd", 650}}));
        QCOMPARE(decided.value->value(QStringLiteral("data"))
                     .toObject()
                     .value(QStringLiteral("decision_action"))
                     .toString(),
                 QStringLiteral("activate_existing_product"));

        // Taken just before the apply, so the check needs the difference and not the seed's
        // quantity.
        const qint64 stockBefore = m_server->stockOf(stockedItem);
        const auto applied =
            outcomeOf(d.api->applyCatalogImportJob(jobId, QStringLiteral(" %1 ").arg(phrase)));
        QVERIFY(!applied.error);
        const QJsonObject done = applied.value->value(QStringLiteral("summary")).toObject();
        // Rows 1, 2 and 4 are applied and row 3 is skipped. The one suggestion comes from row 2,
        // which was decided as a local item plus a suggestion.
        QCOMPARE(done.value(QStringLiteral("applied_rows")).toInt(), 3);
        QCOMPARE(done.value(QStringLiteral("skipped_rows")).toInt(), 1);
        QCOMPARE(done.value(QStringLiteral("suggestions")).toInt(), 1);
        QCOMPARE(m_server->stockOf(stockedItem), stockBefore + 5);

        // Read again, because the earlier copy was made before the apply and knows nothing of its
        // results.
        job = *outcomeOf(d.api->getCatalogImportJob(jobId)).value;
        QCOMPARE(job.value(QStringLiteral("data")).toObject().value(QStringLiteral("status")).toString(),
                 QStringLiteral("applied"));
        QCOMPARE(rowNumbered(job, 3).value(QStringLiteral("apply_status")).toString(),
                 QStringLiteral("skipped"));
        // The new local item joins both sources: name and quantity 7 from the file, price 1500 and
        // shelf "E-2" from the decision.
        const QJsonObject local =
            m_server->serverItem(rowNumbered(job, 2).value(QStringLiteral("inventory_item_id")).toInteger());
        QCOMPARE(local.value(QStringLiteral("name_ar")).toString(), QStringLiteral("مرهم زنك محلي"));
        QCOMPARE(local.value(QStringLiteral("stock_quantity")).toInteger(), 7);
        QCOMPARE(local.value(QStringLiteral("sale_price_iqd")).toInteger(), 1500);
        QCOMPARE(local.value(QStringLiteral("shelf_location")).toString(), QStringLiteral("E-2"));
        const QJsonObject activated =
            m_server->serverItem(rowNumbered(job, 4).value(QStringLiteral("inventory_item_id")).toInteger());
        QCOMPARE(activated.value(QStringLiteral("central_product_id")).toInteger(),
                 fresh.value(QStringLiteral("id")).toInteger());
        // The quantity "12" and the cost "400" were text in the file and are numbers on the item.
        // The shelf came from the file too, as the decision named none.
        QCOMPARE(activated.value(QStringLiteral("stock_quantity")).toInteger(), 12);
        QCOMPARE(activated.value(QStringLiteral("purchase_price_iqd")).toInteger(), 400);
        QCOMPARE(activated.value(QStringLiteral("shelf_location")).toString(), QStringLiteral("G-1"));
        // The summary gives a count and no id, so the suggestion is looked for by the name of row
        // 2.
        bool suggested = false;
        const auto suggestions = outcomeOf(d.api->listCatalogSuggestions());
        for (const QJsonObject &suggestion : *suggestions.value)
            suggested = suggested ||
                        suggestion.value(QStringLiteral("suggested_name")).toString() == u"مرهم زنك محلي";
        QVERIFY(suggested);

        // Applied once: a second apply is refused and changes nothing.
        const auto twice = outcomeOf(d.api->applyCatalogImportJob(jobId, phrase));
        QCOMPARE(twice.apiError()->statusCode(), std::optional<int>(409));
        // Still 5 more than before and not 10.
        QCOMPARE(m_server->stockOf(stockedItem), stockBefore + 5);
    }

    // A cancelled job takes no more decisions and cannot be applied.
    void cancelledImport()
    {
        ManagementDevice d(*m_server);
        QVERIFY(d.start(true));
        // The smallest preview: no file name, one mapped column and one row.
        const auto preview = outcomeOf(d.api->createCatalogImportPreview(
            QStringLiteral("ملف تجريبي"), QString(), QJsonObject{{"name", "الاسم"}},
            {QJsonObject{{"الاسم", "مادة للإلغاء"}}}));
        const qint64 jobId =
            preview.value->value(QStringLiteral("data")).toObject().value(QStringLiteral("id")).toInteger();
        // No reason is passed, so the client puts in its own; the request body is checked for it
        // below.
        const auto cancelled = outcomeOf(d.api->cancelCatalogImportJob(jobId));
        QVERIFY(!cancelled.error);
        QCOMPARE(cancelled.value->value(QStringLiteral("data"))
                     .toObject()
                     .value(QStringLiteral("status"))
                     .toString(),
                 QStringLiteral("cancelled"));
        // The journal is not cleared in this test. The last matching entry is the one just sent.
        const QJsonObject sent =
            korvi::test::lastRequest(*m_server, QStringLiteral("POST"), QStringLiteral("/cancel"));
        QVERIFY(sent.value(QStringLiteral("body"))
                    .toString()
                    .contains(QStringLiteral("Cancelled from Windows import history")));
        // A cancelled job can still be read. With a real row id, the 409 below is about the state
        // of the job and not about an unknown row.
        const QJsonObject job = *outcomeOf(d.api->getCatalogImportJob(jobId)).value;
        const auto decision = outcomeOf(d.api->setCatalogImportRowDecision(
            jobId, rowNumbered(job, 1).value(QStringLiteral("id")).toInteger(), QStringLiteral("skip")));
        QCOMPARE(decision.apiError()->statusCode(), std::optional<int>(409));
        // The phrase is correct, so the client's own check passes and the refusal is the server's.
        const auto applied = outcomeOf(d.api->applyCatalogImportJob(
            jobId, korvi::services::PharmacyManagementApi::catalogImportApplyPhrase(jobId)));
        QCOMPARE(applied.apiError()->statusCode(), std::optional<int>(409));
    }
};

// Makes a QCoreApplication without a GUI, which the event processing in the fixture relies on.
QTEST_GUILESS_MAIN(TestE2eManagementCatalog)
#include "tst_e2e_management_catalog.moc"
