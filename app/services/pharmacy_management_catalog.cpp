// The catalogue, import and stock-receipt operations of the management
// client. They need the server: nothing here reads or queues the local copy,
// and a refused input is reported before anything is sent.
#include "app/models/json_readers.h"
#include "app/services/pharmacy_management_api.h"
#include "app/services/transport/api_transport_exception.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <exception>
#include <utility>

namespace korvi::services {

namespace {

// These strings are built from one another in declaration order, so a constant must stay below the
// ones it appends to. kImportsPath, for instance, ends up as
// "/pharmacy/management/catalog/imports".
const QString kBase = QStringLiteral("/pharmacy/management");
const QString kCatalogPath = kBase + QStringLiteral("/catalog");
const QString kSuggestionsPath = kCatalogPath + QStringLiteral("/suggestions");
const QString kImportsPath = kCatalogPath + QStringLiteral("/imports");
const QString kReceiptsPath = kBase + QStringLiteral("/stock-receipts");
const QString kInventoryPath = kBase + QStringLiteral("/inventory");

// The decisions that setCatalogImportRowDecision accepts. They are compared case-sensitively and
// sent as they stand, so the spelling is part of the request format.
const QString kActionActivate = QStringLiteral("activate_existing_product");
const QString kActionCreateLocal = QStringLiteral("create_local_and_suggest");
const QString kActionSkip = QStringLiteral("skip");

// The tail is appended untouched and must bring its own leading slash: idPath(kSuggestionsPath, 7,
// "/approve") gives "/pharmacy/management/catalog/suggestions/7/approve". The id is not
// range-checked here.
QString idPath(const QString &base, qint64 id, const QString &tail = QString())
{
    return base + QLatin1Char('/') + QString::number(id) + tail;
}

// Sets `key` to the trimmed text when it is given and not blank.
void insertText(QJsonObject &body, const char *key, const std::optional<QString> &text)
{
    if (!text)
        return;
    // Blank text leaves the key out instead of sending "" or null, so the server cannot tell a
    // blank field from one that was not given.
    if (const QString trimmed = text->trimmed(); !trimmed.isEmpty())
        body.insert(QLatin1String(key), trimmed);
}

// Ends an operation whose input is unusable, with an exception that carries no status code. The
// operations call it before their try block, so the sentence reaches the caller as written and is
// not remapped as a failed request. Inside a coroutine the exception surfaces when the caller
// awaits the task.
[[noreturn]] void refuse(const QString &message)
{
    throw ApiException(message, std::nullopt);
}

// The maps of a list answer's "data" (absent or null: none).
QList<QJsonObject> mapsOf(const QJsonObject &body)
{
    const QJsonValue data = body.value(QLatin1String("data"));
    if (data.isUndefined() || data.isNull())
        return {};
    // Any other type is an error, so a malformed answer is not mistaken for an empty result.
    if (!data.isArray())
        throw json::FormatError("\"data\" is not a list");
    QList<QJsonObject> list;
    const QJsonArray array = data.toArray();
    list.reserve(array.size());
    for (const QJsonValue &element : array) {
        // One bad element fails the whole list; skipping it would hide the loss from the caller.
        if (!element.isObject())
            throw json::FormatError("an element of \"data\" is not an object");
        list.append(element.toObject());
    }
    return list;
}

// An optional member that must be an object when present.
QJsonObject objectMember(const QJsonObject &body, const char *key)
{
    const QJsonValue value = body.value(QLatin1String(key));
    // Only a missing key gives the empty object. A JSON null is not undefined, so it falls through
    // to the check below and throws, unlike in mapsOf.
    if (value.isUndefined())
        return {};
    if (!value.isObject())
        throw json::FormatError(std::string("\"") + key + "\" is not an object");
    return value.toObject();
}

// The answer of an activation or a suggestion as its callers read it.
QJsonObject statusMapOf(const QJsonObject &body, const QString &defaultStatus)
{
    const QJsonValue status = body.value(QLatin1String("status"));
    const QJsonValue message = body.value(QLatin1String("message"));
    // All four keys are present in the result, so callers need no existence checks. The default
    // status stands in only when the server sent no "status" at all; a missing message becomes
    // null, and missing "data" or "meta" become empty objects.
    return QJsonObject{
        {QStringLiteral("status"), status.isUndefined() ? defaultStatus : json::text(status)},
        {QStringLiteral("message"), message.isUndefined() ? QJsonValue() : QJsonValue(json::text(message))},
        {QStringLiteral("data"), objectMember(body, "data")},
        {QStringLiteral("meta"), objectMember(body, "meta")},
    };
}

// A transport failure the pipeline did not translate, turned into the
// operation's sentence; every other failure as it is.
[[noreturn]] void raiseUnreached(const std::exception_ptr &failure, const QString &sentence)
{
    // Rethrowing inside a try lets the catch clause pick the failure by type. Anything that is not
    // an ApiTransportException leaves this function unchanged, so it never returns normally and
    // the coroutines that end with it need no co_return afterwards.
    try {
        std::rethrow_exception(failure);
    } catch (const ApiTransportException &) {
        throw ApiException(sentence, 503);
    }
}

// A line's text trimmed (and lower-cased), null when the line has none.
QJsonValue lineText(const QJsonObject &line, const char *key, bool lowerCase)
{
    // A missing key and a null both become null, but a blank text becomes "", unlike insertText,
    // which would drop it. With lowerCase set, " AB-1 " becomes "ab-1".
    const QJsonValue value = line.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return QJsonValue();
    const QString text = json::text(value).trimmed();
    return lowerCase ? text.toLower() : text;
}

} // namespace

// --- central catalogue ------------------------------------------------------

QCoro::Task<QList<QJsonObject>> PharmacyManagementApi::searchCentralCatalog(QString text, QString barcode)
{
    // Either filter may be blank and is then left out. With both blank, the request carries only
    // the limit of 40.
    ApiQuery query;
    if (const QString trimmed = text.trimmed(); !trimmed.isEmpty())
        query.set(QStringLiteral("q"), trimmed);
    if (const QString trimmed = barcode.trimmed(); !trimmed.isEmpty())
        query.set(QStringLiteral("barcode"), trimmed);
    query.set(QStringLiteral("limit"), QStringLiteral("40"));
    // The failure is carried out of the handler and handed to raiseMapped with this operation's
    // own sentence. The try also covers mapsOf, so a malformed list takes the same way out. No
    // co_return follows, so raiseMapped must not return.
    std::exception_ptr failure;
    try {
        auto read = readOnline(kCatalogPath + QStringLiteral("/search"), query);
        const QJsonObject body = co_await std::move(read);
        co_return mapsOf(body);
    } catch (...) {
        failure = std::current_exception();
    }
    raiseMapped(failure, QStringLiteral("البحث في الكتالوج المركزي يتطلب اتصالاً بالإنترنت."));
}

QCoro::Task<std::optional<QJsonObject>> PharmacyManagementApi::lookupCentralCatalogBarcode(QString barcode)
{
    // Checked ahead of the try block, so a blank barcode costs no request and keeps its own
    // message.
    const QString trimmed = barcode.trimmed();
    if (trimmed.isEmpty())
        refuse(QStringLiteral("الباركود مطلوب للبحث في الكتالوج."));
    std::exception_ptr failure;
    try {
        auto read = readOnline(kCatalogPath + QStringLiteral("/barcode-lookup"),
                               ApiQuery{{QStringLiteral("barcode"), trimmed}});
        const QJsonObject body = co_await std::move(read);
        const QJsonValue data = body.value(QLatin1String("data"));
        // Missing, null or non-object "data" gives an empty optional, not an error, so the caller
        // must test the result before reading it.
        co_return data.isObject() ? std::optional<QJsonObject>(data.toObject()) : std::nullopt;
    } catch (...) {
        failure = std::current_exception();
    }
    raiseMapped(failure, QStringLiteral("البحث بالباركود في الكتالوج يتطلب اتصالاً بالإنترنت."));
}

QCoro::Task<QJsonObject>
PharmacyManagementApi::activateCentralCatalogProduct(CatalogActivationRequest request)
{
    // The four numbers are sent whatever their value, zero included, while the texts below are
    // added only when they are not blank.
    QJsonObject body{
        {QStringLiteral("purchase_price_iqd"), request.purchasePriceIqd},
        {QStringLiteral("sale_price_iqd"), request.salePriceIqd},
        {QStringLiteral("stock_quantity"), request.stockQuantity},
        {QStringLiteral("minimum_stock_quantity"), request.minimumStockQuantity},
    };
    insertText(body, "expiry_date", request.expiryDate);
    insertText(body, "shelf_location", request.shelfLocation);
    insertText(body, "notes", request.notes);
    std::exception_ptr failure;
    try {
        auto send = writeOnline(QByteArrayLiteral("POST"),
                                idPath(kCatalogPath, request.productId, QStringLiteral("/activate")), body,
                                LocalEffect::ItemInData);
        const QJsonObject answer = co_await std::move(send);
        // An answer without a "status" is reported as "activated", because reaching this line
        // means that the write did not throw.
        co_return statusMapOf(answer, QStringLiteral("activated"));
    } catch (...) {
        failure = std::current_exception();
    }
    raiseMapped(failure, QStringLiteral("تفعيل المادة من الكتالوج يتطلب اتصالاً بالإنترنت."));
}

// --- catalogue suggestions ---------------------------------------------------

QCoro::Task<QList<QJsonObject>> PharmacyManagementApi::listCatalogSuggestions()
{
    std::exception_ptr failure;
    try {
        // A single request with a limit of 50 and no paging: entries beyond what this answer holds
        // are not fetched.
        auto read = readOnline(kSuggestionsPath, ApiQuery{{QStringLiteral("limit"), QStringLiteral("50")}});
        const QJsonObject body = co_await std::move(read);
        co_return mapsOf(body);
    } catch (...) {
        failure = std::current_exception();
    }
    raiseMapped(failure, QStringLiteral("اقتراحات الكتالوج تتطلب اتصالاً بالإنترنت."));
}

QCoro::Task<QJsonObject> PharmacyManagementApi::submitCatalogSuggestion(CatalogSuggestionRequest request)
{
    // The name is the only member refused when blank; the other texts are simply left out.
    const QString name = request.suggestedName.trimmed();
    if (name.isEmpty())
        refuse(QStringLiteral("اسم المادة المقترحة مطلوب."));
    QJsonObject body{{QStringLiteral("suggested_name"), name}};
    insertText(body, "suggested_barcode", request.suggestedBarcode);
    insertText(body, "scientific_name", request.scientificName);
    insertText(body, "dosage_form", request.dosageForm);
    insertText(body, "pack_size", request.packSize);
    // The prices bypass insertText and are sent in every suggestion. Their place between the texts
    // has no effect on the body, since a QJsonObject keeps its members by key.
    body.insert(QStringLiteral("purchase_price_iqd"), request.purchasePriceIqd);
    body.insert(QStringLiteral("sale_price_iqd"), request.salePriceIqd);
    insertText(body, "notes", request.notes);
    std::exception_ptr failure;
    try {
        auto send = writeOnline(QByteArrayLiteral("POST"), kSuggestionsPath, body);
        const QJsonObject answer = co_await std::move(send);
        // Without a "status" in the answer the suggestion counts as "pending", not as accepted
        // into the catalogue.
        co_return statusMapOf(answer, QStringLiteral("pending"));
    } catch (...) {
        failure = std::current_exception();
    }
    raiseMapped(failure, QStringLiteral("إرسال اقتراح مادة للكتالوج يتطلب اتصالاً بالإنترنت."));
}

// The status filter is passed on as given, neither trimmed nor checked. There is no try block
// here, nor in the other review operations, so a failure reaches the caller just as readOnline or
// writeOnline raised it.
QCoro::Task<QList<QJsonObject>> PharmacyManagementApi::listCatalogReviewQueue(QString status)
{
    auto read = readOnline(
        kSuggestionsPath + QStringLiteral("/review-queue"),
        ApiQuery{{QStringLiteral("status"), status}, {QStringLiteral("limit"), QStringLiteral("50")}});
    const QJsonObject body = co_await std::move(read);
    co_return mapsOf(body);
}

// Sends a fixed review note with each approval and returns the whole answer, not the four-key map
// that submitCatalogSuggestion builds.
QCoro::Task<QJsonObject> PharmacyManagementApi::approveCatalogSuggestion(qint64 suggestionId)
{
    auto send = writeOnline(
        QByteArrayLiteral("POST"), idPath(kSuggestionsPath, suggestionId, QStringLiteral("/approve")),
        QJsonObject{{QStringLiteral("review_notes"), QStringLiteral("تمت الموافقة من شاشة المراجعة")}});
    co_return co_await std::move(send);
}

QCoro::Task<QJsonObject> PharmacyManagementApi::rejectCatalogSuggestion(qint64 suggestionId,
                                                                        QString reviewNotes)
{
    // With blank notes the body stays an empty object and the rejection is still sent; a reason is
    // not required here.
    QJsonObject body;
    insertText(body, "review_notes", reviewNotes);
    auto send = writeOnline(QByteArrayLiteral("POST"),
                            idPath(kSuggestionsPath, suggestionId, QStringLiteral("/reject")), body);
    co_return co_await std::move(send);
}

QCoro::Task<QJsonObject> PharmacyManagementApi::linkCatalogSuggestionToProduct(qint64 suggestionId,
                                                                               qint64 productId,
                                                                               std::optional<QString> barcode)
{
    // The product id is required and always sent, while a blank barcode is omitted. The review
    // note is fixed text that the caller cannot change.
    QJsonObject body{{QStringLiteral("product_id"), productId}};
    insertText(body, "barcode", barcode);
    body.insert(QStringLiteral("review_notes"), QStringLiteral("Linked from Windows review UI"));
    auto send = writeOnline(QByteArrayLiteral("POST"),
                            idPath(kSuggestionsPath, suggestionId, QStringLiteral("/link-product")), body);
    co_return co_await std::move(send);
}

// --- catalogue imports -------------------------------------------------------

QString PharmacyManagementApi::catalogImportApplyPhrase(qint64 jobId)
{
    // Because the phrase ends in the job's number, one typed for job 12 does not confirm job 13.
    // applyCatalogImportJob builds its expected phrase here too, so a screen that shows this text
    // and the check cannot drift apart.
    return QLatin1String(importApplyPhrasePrefix) + QString::number(jobId);
}

QCoro::Task<QList<QJsonObject>> PharmacyManagementApi::listCatalogImportJobs()
{
    auto read = readOnline(kImportsPath, ApiQuery{{QStringLiteral("limit"), QStringLiteral("50")}});
    const QJsonObject body = co_await std::move(read);
    co_return mapsOf(body);
}

QCoro::Task<QJsonObject> PharmacyManagementApi::getCatalogImportJob(qint64 jobId)
{
    // The answer is returned as received: "data" is not unwrapped and its shape is not checked,
    // unlike in listCatalogImportJobs.
    auto read = readOnline(idPath(kImportsPath, jobId), ApiQuery());
    co_return co_await std::move(read);
}

QCoro::Task<QJsonObject> PharmacyManagementApi::createCatalogImportPreview(QString sourceName,
                                                                           QString fileName,
                                                                           QJsonObject mapping,
                                                                           QList<QJsonObject> rows)
{
    const QString source = sourceName.trimmed();
    if (source.isEmpty())
        refuse(QStringLiteral("اسم مصدر الاستيراد مطلوب."));
    // An import without rows is refused here, so the server is not asked to create an empty job.
    if (rows.isEmpty())
        refuse(QStringLiteral("لا توجد صفوف للاستيراد."));
    // The number 500 is written into the sentence and does not follow
    // catalogImportPreviewRowLimit, so the two must be changed together. A count equal to the
    // limit is still accepted.
    if (rows.size() > catalogImportPreviewRowLimit)
        refuse(QStringLiteral("الحد الأعلى في المعاينة الواحدة هو 500 صف."));
    QJsonObject body{{QStringLiteral("source_name"), source}};
    insertText(body, "file_name", fileName);
    // Rows are appended in the order given, so a row's position in the request matches its
    // position in the caller's list. The mapping is sent even when it is empty.
    QJsonArray rowArray;
    for (const QJsonObject &row : rows)
        rowArray.append(row);
    body.insert(QStringLiteral("mapping"), mapping);
    body.insert(QStringLiteral("rows"), rowArray);
    auto send = writeOnline(QByteArrayLiteral("POST"), kImportsPath, body);
    co_return co_await std::move(send);
}

QCoro::Task<QJsonObject>
PharmacyManagementApi::setCatalogImportRowDecision(qint64 jobId, qint64 rowId, QString action,
                                                   std::optional<qint64> productId,
                                                   std::optional<QJsonObject> decisionPayload)
{
    const QString trimmed = action.trimmed();
    // Compared after trimming but with case respected: " skip " is accepted and sent as "skip",
    // while "Skip" is refused.
    if (trimmed != kActionActivate && trimmed != kActionCreateLocal && trimmed != kActionSkip)
        refuse(QStringLiteral("قرار صف الاستيراد غير صالح."));
    // Only activation needs a central product to point at. For the other two actions the id is
    // optional, yet it is still sent below when the caller gives one.
    if (trimmed == kActionActivate && !productId)
        refuse(QStringLiteral("اختيار المنتج المركزي مطلوب."));
    QJsonObject body{{QStringLiteral("action"), trimmed}};
    if (productId)
        body.insert(QStringLiteral("product_id"), *productId);
    // An empty payload is treated like a missing one, so the server does not receive an empty
    // "decision_payload".
    if (decisionPayload && !decisionPayload->isEmpty())
        body.insert(QStringLiteral("decision_payload"), *decisionPayload);
    std::exception_ptr failure;
    try {
        // The tail carries the row as well: job 5 and row 9 give
        // "/pharmacy/management/catalog/imports/5/rows/9/decision".
        auto send =
            writeOnline(QByteArrayLiteral("POST"),
                        idPath(kImportsPath, jobId, QStringLiteral("/rows/%1/decision").arg(rowId)), body);
        co_return co_await std::move(send);
    } catch (...) {
        failure = std::current_exception();
    }
    raiseMapped(failure, QStringLiteral("حفظ قرار صف الاستيراد يتطلب اتصالاً بالإنترنت."));
}

// The reason is fixed text; the caller supplies only the job.
QCoro::Task<QJsonObject> PharmacyManagementApi::cancelCatalogImportJob(qint64 jobId)
{
    auto send = writeOnline(
        QByteArrayLiteral("POST"), idPath(kImportsPath, jobId, QStringLiteral("/cancel")),
        QJsonObject{{QStringLiteral("reason"), QStringLiteral("Cancelled from Windows import history")}});
    co_return co_await std::move(send);
}

QCoro::Task<QJsonObject> PharmacyManagementApi::applyCatalogImportJob(qint64 jobId, QString confirmation)
{
    const QString phrase = catalogImportApplyPhrase(jobId);
    // Outer spaces are forgiven, anything else must match exactly, case included. The refusal
    // shows the expected phrase so the user can correct the input, and the request carries the
    // rebuilt phrase, not the typed one.
    if (confirmation.trimmed() != phrase)
        refuse(QStringLiteral("عبارة تأكيد تطبيق الاستيراد غير مطابقة: ") + phrase);
    std::exception_ptr failure;
    try {
        auto send =
            writeOnline(QByteArrayLiteral("POST"), idPath(kImportsPath, jobId, QStringLiteral("/apply")),
                        QJsonObject{{QStringLiteral("confirmation"), phrase}});
        co_return co_await std::move(send);
    } catch (...) {
        failure = std::current_exception();
    }
    // Uses raiseUnreached instead of raiseMapped, so only an ApiTransportException becomes the 503
    // sentence. An error that the server gave for this final step keeps its own message and
    // status.
    raiseUnreached(failure, QStringLiteral("تطبيق الاستيراد النهائي يتطلب اتصالاً بالإنترنت."));
}

// --- supplier delivery receipts ---------------------------------------------

QCoro::Task<QJsonObject> PharmacyManagementApi::previewStockReceipt(QString barcode)
{
    // Static, so the pattern is built once and reused by later calls. It accepts "KPR1-" followed
    // by exactly 32 capital letters or digits, 37 characters in all.
    static const QRegularExpression documentCode(QStringLiteral("^KPR1-[A-Z0-9]{32}$"));
    // Upper-casing comes before the match, so a code read in lower case passes, and the normalised
    // form is the one sent.
    const QString code = barcode.trimmed().toUpper();
    if (!documentCode.match(code).hasMatch())
        refuse(QStringLiteral("صيغة باركود وثيقة المذخر غير صحيحة."));
    auto send = writeOnline(QByteArrayLiteral("POST"), kReceiptsPath + QStringLiteral("/preview"),
                            QJsonObject{{QStringLiteral("barcode_payload"), code}});
    co_return co_await std::move(send);
}

QCoro::Task<QJsonObject> PharmacyManagementApi::applyStockReceipt(qint64 receiptId, QString clientOperationId,
                                                                  QList<QJsonObject> lines)
{
    if (receiptId < 1)
        refuse(QStringLiteral("معرّف وثيقة الاستلام غير صالح."));
    // Trimmed and lower-cased so that the same id written in either case reaches the server as one
    // value.
    const QString operationId = clientOperationId.trimmed().toLower();
    if (operationId.isEmpty())
        refuse(QStringLiteral("معرّف عملية الاعتماد مطلوب."));
    QJsonArray items;
    // Each line is rebuilt with three keys, and whatever else it holds is dropped. An empty list
    // of lines is not refused; it sends an empty "items" array.
    for (const QJsonObject &line : lines) {
        // A missing price is turned into null because a QJsonObject drops a key whose value is
        // undefined. A price that is present keeps its JSON type and is not checked here.
        const QJsonValue price = line.value(QLatin1String("sale_price_iqd"));
        items.append(QJsonObject{
            {QStringLiteral("line_key"), lineText(line, "line_key", true)},
            {QStringLiteral("sale_price_iqd"), price.isUndefined() ? QJsonValue() : price},
            {QStringLiteral("shelf_location"), lineText(line, "shelf_location", false)},
        });
    }
    auto send = writeOnline(
        QByteArrayLiteral("POST"), idPath(kReceiptsPath, receiptId, QStringLiteral("/apply")),
        QJsonObject{{QStringLiteral("client_operation_id"), operationId}, {QStringLiteral("items"), items}},
        LocalEffect::Summaries);
    co_return co_await std::move(send);
}

QCoro::Task<QJsonObject> PharmacyManagementApi::completeStockReceiptItemSetup(
    qint64 itemId, qint64 salePriceIqd, QString shelfLocation, qint64 minimumStockQuantity, QString notes)
{
    const QString shelf = shelfLocation.trimmed();
    // One sentence covers all three conditions. A zero sale price is refused, while the minimum
    // stock quantity is sent without a check.
    if (itemId <= 0 || salePriceIqd <= 0 || shelf.isEmpty())
        refuse(QStringLiteral("سعر البيع وموقع الرف مطلوبان لتفعيل المادة المستلمة."));
    // Every key is sent, so blank notes go out as "" where insertText would omit them. The
    // "is_active" member asks for activation in the same request as the price and shelf.
    const QJsonObject body{
        {QStringLiteral("sale_price_iqd"), salePriceIqd},
        {QStringLiteral("shelf_location"), shelf},
        {QStringLiteral("minimum_stock_quantity"), minimumStockQuantity},
        {QStringLiteral("notes"), notes.trimmed()},
        {QStringLiteral("is_active"), true},
    };
    std::exception_ptr failure;
    try {
        auto send =
            writeOnline(QByteArrayLiteral("PATCH"), idPath(kInventoryPath, itemId), body, LocalEffect::Item);
        const QJsonObject answer = co_await std::move(send);
        const QJsonValue data = answer.value(QLatin1String("data"));
        // Returns the item itself when the answer wraps it in "data", otherwise the whole answer,
        // so the caller gets an object in both cases.
        co_return data.isObject() ? data.toObject() : answer;
    } catch (...) {
        failure = std::current_exception();
    }
    raiseUnreached(failure, QStringLiteral("اعتماد المادة المستلمة يتطلب اتصالاً بالخادم."));
}

} // namespace korvi::services
