#pragma once

#include "app/models/read_answer.h"
#include "app/models/failure_text.h"
#include "app/services/transport/api_exception.h"
#include "app/services/transport/api_query.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTimeZone>
#include <QUrl>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace korvi::offline {
class OfflineRuntime;
}
namespace korvi::platform {
class SecureStore;
}

namespace korvi::services {

// The write pipeline's refusal while the server is known to be unreachable:
// nothing was sent. The five offline-capable writes queue their operation
// exactly when they catch this type; every other caller shows its message.
class KnownServerUnavailableException final : public ApiException
{
public:
    KnownServerUnavailableException();
};

// A list of sale maps limited to the local calendar days from `dateFrom` to
// `dateTo` (ISO-8601 dates or date-times, each optional; an unparsable bound
// is no bound). Sales without a readable "sold_at" drop out once a bound
// applies; without bounds the list is returned whole.
QList<QJsonObject> filterManagementSalesByDate(const QList<QJsonObject> &sales,
                                               const std::optional<QString> &dateFrom,
                                               const std::optional<QString> &dateTo,
                                               const QTimeZone &localZone = QTimeZone::systemTimeZone());
// The report inside a reports answer: its "data" object when there is one,
// else the answer itself.
QJsonObject normalizeManagementReportPayload(const QJsonObject &payload);

// Total time limits of PharmacyManagementApi.
struct PharmacyManagementLimits
{
    std::chrono::milliseconds read{6000};
    // Reads sent before the first reachability check ended.
    std::chrono::milliseconds readBeforeReachability{2000};
    std::chrono::milliseconds write{8000};
    // How long a read that asks for a prompt answer waits for the server
    // before the local copy may answer it.
    std::chrono::milliseconds promptAnswer{300};
};

// Named arguments of PharmacyManagementApi::sales and ::reports: each date
// only when given.
struct ManagementDateRange
{
    std::optional<QString> dateFrom;
    std::optional<QString> dateTo;
};

// Named arguments of PharmacyManagementApi::inventory.
struct ManagementInventoryQuery
{
    QString query;
    QString barcode;
    bool lowStock = false;
    std::optional<int> expiringDays;
    // Sent raised to 10 or lowered to 200.
    int limit = 200;
    // For a cashier who must not wait on a server that says nothing (a scan
    // at the counter): when the server has not answered within the
    // client's promptAnswer limit and the local copy holds records for the
    // read, those answer it. The server's read still runs to its answer or
    // its time-out, which decides the reachability as for any read, but
    // answers no one. Without local records the read waits for the server.
    bool prompt = false;
    // For a prompt read answered from the local copy: called with the
    // server's rows when its read ends with an answer after all, so the
    // caller can take the server's figures (a price the owner changed) into
    // what it built from the copy. Never called otherwise. The caller checks
    // that what it updates still lives.
    std::function<void(const QList<QJsonObject> &rows)> lateAnswer;
};

// One inventory read's answer. A read asks for at most its row limit, so
// the rows may be only the first of the items that match it: `capped` says
// so, and `total` holds the whole number of matching items when the server
// gave it (a local answer never does).
struct ManagementInventoryAnswer
{
    QList<QJsonObject> items;
    std::optional<qint64> total;
    // The rows filled the limit and no whole count says they are all.
    bool capped = false;
};

// Named arguments of PharmacyManagementApi::createSale.
struct ManagementSaleOptions
{
    std::optional<QString> notes;
    std::optional<qint64> paidIqd;
    QString paymentMethod = QStringLiteral("cash");
    // Sent as "client_operation_id" when set: a server that knows it answers
    // a repeat with the sale it already recorded.
    std::optional<QString> clientOperationId;
};

// Whether a failed write may have been done: it was sent and its answer
// never came (or could not be read).
bool managementWriteOutcomeUncertain(const std::exception_ptr &failure);

// The server accepted a write, and this device could not store it in its
// local copy (a full disk, a read-only file...). The write is done: its
// record is here; the sentence says so and names the disk's problem, which
// the local copy keeps until it is mended (it shows the server's change
// only after the next refresh, and writes offline fail meanwhile).
class AcceptedWriteNotStoredException final : public std::exception, public UserFacingFailure
{
public:
    AcceptedWriteNotStoredException(QJsonObject record, const std::exception_ptr &storeFailure);

    const QString &message() const noexcept override { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }
    const QJsonObject &record() const { return m_record; }

private:
    QJsonObject m_record;
    QString m_message;
    QByteArray m_utf8;
};

// The record of a write the server accepted though the local copy could
// not store it, else none.
std::optional<QJsonObject> acceptedRecordOf(const std::exception_ptr &failure);

// The fields of an item editor's form that differ from the item as the
// editor opened it: an edit sends only those, so two devices that change
// different fields of one item (offline, say) keep both changes. A number
// is compared as a whole number, a text trimmed, and an empty text is the
// same as none.
QJsonObject changedItemFields(const QJsonObject &item, const QJsonObject &form);

// One form's write id: the same while the same request is sent again (a
// repeat after an answer that never came), a new one once the request
// changed, so the server applies one request at most once.
class ManagementWriteId final
{
public:
    QString forRequest(const QJsonObject &request);

private:
    QString m_id;
    QJsonObject m_request;
};

// Named arguments of PharmacyManagementApi::activateCentralCatalogProduct:
// the pharmacy's own data for a central product. Each text is sent trimmed,
// and only when it is given and not blank.
struct CatalogActivationRequest
{
    qint64 productId = 0;
    qint64 purchasePriceIqd = 0;
    qint64 salePriceIqd = 0;
    qint64 stockQuantity = 0;
    qint64 minimumStockQuantity = 0;
    std::optional<QString> expiryDate;
    std::optional<QString> shelfLocation;
    std::optional<QString> notes;
};

// Named arguments of PharmacyManagementApi::submitCatalogSuggestion. The
// name is required; every other text is sent trimmed, only when not blank.
struct CatalogSuggestionRequest
{
    QString suggestedName;
    std::optional<QString> suggestedBarcode;
    std::optional<QString> scientificName;
    std::optional<QString> dosageForm;
    std::optional<QString> packSize;
    qint64 purchasePriceIqd = 0;
    qint64 salePriceIqd = 0;
    std::optional<QString> notes;
};

// The client of the pharmacy's own operations under "/pharmacy/management":
// sales, inventory, reports, dashboard and profile, and the five writes that
// keep working offline (a sale, a new item, an item edit, a stock adjustment,
// a profile edit).
//
// Reads answer from the active scope's local copy while the server has not
// been checked yet (when the copy holds data for them) and when the server
// cannot be reached, is too slow, answers 408, 429 or 5xx, or answers 2xx
// with something that is not its JSON (a proxy's page); an inventory read
// asked to be prompt also when the server keeps it waiting (see
// ManagementInventoryQuery::prompt). An unfiltered server
// answer is stored in the local copy unless the active pharmacy changed
// meanwhile; an inventory answer that fills its row limit only adds and
// updates rows, so a large pharmacy keeps its whole offline copy.
//
// The writes are sent once; while the server is known to be unreachable
// they are queued in the outbox instead, with the very body that would have
// been sent. A write whose answer did not arrive is never queued or re-sent:
// its error says it may have been done. Once the server has accepted a
// write, it is reported as done even if the local copy cannot be updated
// (that is logged; the next read or synchronisation repairs the copy).
//
// The catalogue, import and stock-receipt operations need the server: none
// is answered from the local copy and none is queued. Their own checks
// refuse bad input before anything is sent (an ApiException without a
// status). Those that name an operation in their failure ("mapped") turn a
// failure that would let a read answer locally into their own sentence
// with status 503, because there is no local answer for them.
//
// Failures are ApiException (KnownServerUnavailableException only inside),
// the runtime's OfflineScopeTransitionException and, for queued writes,
// OfflineSyncException, each with its final Arabic message. A 2xx read
// answer that is not what its reader needs (a list answer without its list
// of records, a report without its sales, a dashboard without its parts) is
// not the server's: the read answers from the local copy as on a proxy's
// page, and stores nothing.
//
// Used on the UI thread; the runtime must outlive the client. A client may
// be destroyed while its requests or background refreshes still run.
class PharmacyManagementApi final
{
public:
    using Limits = PharmacyManagementLimits;
    using DateRange = ManagementDateRange;
    using InventoryQuery = ManagementInventoryQuery;
    using InventoryAnswer = ManagementInventoryAnswer;
    using SaleOptions = ManagementSaleOptions;

    static constexpr int inventoryLimitMin = 10;
    static constexpr int inventoryLimitMax = 200;

    // The process's runtime (OfflineRuntime::instance()) and its secure store.
    PharmacyManagementApi();
    // `runtime` and `secureStore` must outlive the client.
    PharmacyManagementApi(offline::OfflineRuntime &runtime, platform::SecureStore &secureStore,
                          Limits limits = {});
    ~PharmacyManagementApi();
    PharmacyManagementApi(const PharmacyManagementApi &) = delete;
    PharmacyManagementApi &operator=(const PharmacyManagementApi &) = delete;

    // See ApiRequestPipeline::setApiBase.
    bool setApiBase(const QUrl &apiBase);
    // Once `owner` (the page the client serves) is destroyed, the client's
    // requests in flight, background refreshes included, are aborted, so
    // nothing the page started holds the scope any longer.
    void abandonWith(QObject *owner);

    // The stored sign-in token; none when absent or empty.
    std::optional<QString> readToken() const;
    // The runtime whose local copy answers this client's reads and whose
    // synchronisations send what it queued.
    offline::OfflineRuntime &runtime() const;

    // --- reads -----------------------------------------------------------
    // How many of this client's reads so far were answered from the local
    // copy (its stored server answers or figures computed from it) instead
    // of the server. A page tells where its figures came from by the
    // answers of its own reads (ReadAnswer), never by this count, which
    // other reads on the same client move too.
    quint64 localAnswers() const;

    // Each read gives its value with where it came from and, for a list
    // that filled its row limit, its cap. `patience`: when the server has
    // not answered by then and the local copy holds records for the read,
    // those answer it (a page's reads share one such limit); the server's
    // read runs on to its answer or time-out, which decides the
    // reachability, but answers no one.
    using Patience = std::optional<std::chrono::milliseconds>;
    QCoro::Task<ReadAnswer<QList<QJsonObject>>> readSales(DateRange range = {}, Patience patience = {});
    QCoro::Task<ReadAnswer<QList<QJsonObject>>> readInventory(InventoryQuery query = {},
                                                              Patience patience = {});
    QCoro::Task<ReadAnswer<QJsonObject>> readReports(DateRange range = {}, Patience patience = {});
    QCoro::Task<ReadAnswer<QJsonObject>> readDashboard(Patience patience = {});

    // The values of the reads above, for callers that show no figures.
    QCoro::Task<QList<QJsonObject>> sales(DateRange range = {});
    QCoro::Task<QList<QJsonObject>> inventory(InventoryQuery query = {});
    // The same read with what it knows of the items it could not hold.
    QCoro::Task<ManagementInventoryAnswer> inventoryAnswer(InventoryQuery query = {});
    // Every item of the pharmacy, unfiltered: read from the server page after
    // page of inventoryLimitMax rows, each item once, until a page comes
    // short or the server's last page; answered from the whole local copy
    // where an unfiltered read would be. At most wholeInventoryPageLimit
    // pages.
    QCoro::Task<QList<QJsonObject>> wholeInventory();
    static constexpr int wholeInventoryPageLimit = 5000;
    QCoro::Task<QJsonObject> reports(DateRange range = {});
    QCoro::Task<QJsonObject> dashboard();
    QCoro::Task<QJsonObject> profile();

    // --- offline-capable writes -------------------------------------------
    // Each gives the server's record, or, when queued offline, the local
    // record the runtime made ("offline_pending" true; a sale then has the
    // status "pending_sync" and a negative id).
    QCoro::Task<QJsonObject> createSale(QString customerName, QString customerPhone, qint64 discountIqd,
                                        QList<QJsonObject> items, SaleOptions options = {});
    //
    // The four below send `clientOperationId` as "client_operation_id" and
    // queue their operation under it: the caller keeps one id for one write
    // until its outcome is known, so a repeat after an answer that never
    // came (online, or queued once the server is known to be away) is
    // applied by the server at most once. Without one, the call makes its
    // own.
    QCoro::Task<QJsonObject> addInventoryItem(QJsonObject item, QString clientOperationId = {});
    QCoro::Task<QJsonObject> updateInventoryItem(qint64 itemId, QJsonObject changes,
                                                 QString clientOperationId = {});
    // `quantityDelta` is signed; blank notes are not sent.
    QCoro::Task<QJsonObject> adjustStock(qint64 itemId, QString movementType, QString notes,
                                         qint64 quantityDelta, QString clientOperationId = {});
    QCoro::Task<QJsonObject> updateProfile(QJsonObject changes, QString clientOperationId = {});
    // A new id for one write (a UUID).
    static QString newClientOperationId();

    // --- central catalogue (online only) ----------------------------------
    // Up to 40 products; the text and the barcode are sent trimmed, each
    // only when not blank.
    QCoro::Task<QList<QJsonObject>> searchCentralCatalog(QString text, QString barcode = {});
    // The product of the barcode, none when the answer holds no product.
    QCoro::Task<std::optional<QJsonObject>> lookupCentralCatalogBarcode(QString barcode);
    // {"status", "message", "data", "meta"}: "activated" when the server
    // names no status; a non-empty "data" (the new item) is stored in the
    // local copy.
    QCoro::Task<QJsonObject> activateCentralCatalogProduct(CatalogActivationRequest request);

    // --- catalogue suggestions (online only) ------------------------------
    QCoro::Task<QList<QJsonObject>> listCatalogSuggestions();
    // {"status", "message", "data", "meta"}: "pending" when the server names
    // no status.
    QCoro::Task<QJsonObject> submitCatalogSuggestion(CatalogSuggestionRequest request);
    // The central review, for reviewers only: the server refuses everyone
    // else.
    QCoro::Task<QList<QJsonObject>> listCatalogReviewQueue(QString status);
    QCoro::Task<QJsonObject> approveCatalogSuggestion(qint64 suggestionId);
    QCoro::Task<QJsonObject> rejectCatalogSuggestion(qint64 suggestionId, QString reviewNotes);
    QCoro::Task<QJsonObject> linkCatalogSuggestionToProduct(qint64 suggestionId, qint64 productId,
                                                            std::optional<QString> barcode = {});

    // --- catalogue imports (online only) ----------------------------------
    static constexpr int catalogImportPreviewRowLimit = 500;
    static constexpr const char *importApplyPhrasePrefix = "APPLY_IMPORT_JOB_";
    QCoro::Task<QList<QJsonObject>> listCatalogImportJobs();
    // The whole answer: the job under "data", its rows under "rows".
    QCoro::Task<QJsonObject> getCatalogImportJob(qint64 jobId);
    // `mapping` goes from target key to column title; at most 500 rows.
    QCoro::Task<QJsonObject> createCatalogImportPreview(QString sourceName, QString fileName,
                                                        QJsonObject mapping, QList<QJsonObject> rows);
    // `action`: "activate_existing_product" (with a product id),
    // "create_local_and_suggest" or "skip"; an empty payload is not sent.
    QCoro::Task<QJsonObject> setCatalogImportRowDecision(qint64 jobId, qint64 rowId, QString action,
                                                         std::optional<qint64> productId = {},
                                                         std::optional<QJsonObject> decisionPayload = {});
    QCoro::Task<QJsonObject> cancelCatalogImportJob(qint64 jobId);
    // Sent only when the trimmed confirmation is the job's phrase
    // (importApplyPhrasePrefix followed by the id).
    QCoro::Task<QJsonObject> applyCatalogImportJob(qint64 jobId, QString confirmation);
    static QString catalogImportApplyPhrase(qint64 jobId);

    // --- supplier delivery receipts (online only) -------------------------
    // The scanned document code, trimmed and upper-cased: "KPR1-" and 32
    // letters or digits.
    QCoro::Task<QJsonObject> previewStockReceipt(QString barcode);
    // Applies the previewed document once: `clientOperationId` (from the
    // caller, never made up here) lets the server recognise a repeat. Each
    // line gives "line_key", "sale_price_iqd" and "shelf_location" of a
    // product new to the pharmacy.
    QCoro::Task<QJsonObject> applyStockReceipt(qint64 receiptId, QString clientOperationId,
                                               QList<QJsonObject> lines);
    // Approves an item a document brought in new, putting it on sale; the
    // server's item is stored in the local copy.
    QCoro::Task<QJsonObject> completeStockReceiptItemSetup(qint64 itemId, qint64 salePriceIqd,
                                                           QString shelfLocation, qint64 minimumStockQuantity,
                                                           QString notes);

private:
    // What an accepted online write changes in the local copy.
    enum class LocalEffect {
        None,
        // The summaries (dashboard, reports) are stale.
        Summaries,
        // The answer's item ("data" when present, else the answer) is stored
        // and the summaries are stale.
        Item,
        // As Item, but only a non-empty "data" object is stored.
        ItemInData,
    };
    // Online-only requests through the client's read and write paths.
    QCoro::Task<QJsonObject> readOnline(QString path, ApiQuery query);
    QCoro::Task<QJsonObject> writeOnline(QByteArray method, QString path, QJsonObject body,
                                         LocalEffect effect = LocalEffect::None);
    // Raises `failure`, or the operation's own `sentence` with 503 when it
    // is one a read would answer locally for (see canFallback).
    [[noreturn]] static void raiseMapped(const std::exception_ptr &failure, const QString &sentence);

    struct Impl;
    // Shared with the client's running requests and background refreshes,
    // which may outlive the client object.
    std::shared_ptr<Impl> m_impl;
};

} // namespace korvi::services
