#pragma once

#include "app/services/api_exception.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTimeZone>
#include <QUrl>

#include <chrono>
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

// The client of the pharmacy's own operations under "/pharmacy/management":
// sales, inventory, reports, dashboard and profile, and the five writes that
// keep working offline (a sale, a new item, an item edit, a stock adjustment,
// a profile edit).
//
// Reads answer from the active scope's local copy while the server has not
// been checked yet (when the copy holds data for them) and when the server
// cannot be reached, is too slow, answers 408, 429 or 5xx, or answers 2xx
// with something that is not its JSON (a proxy's page). An unfiltered server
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
// Failures are ApiException (KnownServerUnavailableException only inside),
// the runtime's OfflineScopeTransitionException and, for queued writes,
// OfflineSyncException, each with its final Arabic message. A read answer
// that is not what its reader needs raises korvi::json::FormatError.
//
// Used on the UI thread; the runtime must outlive the client. A client may
// be destroyed while its requests or background refreshes still run.
class PharmacyManagementApi final
{
public:
    using Limits = PharmacyManagementLimits;
    using DateRange = ManagementDateRange;
    using InventoryQuery = ManagementInventoryQuery;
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

    // --- reads -----------------------------------------------------------
    QCoro::Task<QList<QJsonObject>> sales(DateRange range = {});
    QCoro::Task<QList<QJsonObject>> inventory(InventoryQuery query = {});
    QCoro::Task<QJsonObject> reports(DateRange range = {});
    QCoro::Task<QJsonObject> dashboard();
    QCoro::Task<QJsonObject> profile();

    // --- offline-capable writes -------------------------------------------
    // Each gives the server's record, or, when queued offline, the local
    // record the runtime made ("offline_pending" true; a sale then has the
    // status "pending_sync" and a negative id).
    QCoro::Task<QJsonObject> createSale(QString customerName, QString customerPhone, qint64 discountIqd,
                                        QList<QJsonObject> items, SaleOptions options = {});
    QCoro::Task<QJsonObject> addInventoryItem(QJsonObject item);
    QCoro::Task<QJsonObject> updateInventoryItem(qint64 itemId, QJsonObject changes);
    // `quantityDelta` is signed; blank notes are not sent.
    QCoro::Task<QJsonObject> adjustStock(qint64 itemId, QString movementType, QString notes,
                                         qint64 quantityDelta);
    QCoro::Task<QJsonObject> updateProfile(QJsonObject changes);

private:
    struct Impl;
    // Shared with the client's running requests and background refreshes,
    // which may outlive the client object.
    std::shared_ptr<Impl> m_impl;
};

} // namespace korvi::services
