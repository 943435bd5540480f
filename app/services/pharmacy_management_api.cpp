#include "app/services/pharmacy_management_api.h"

#include "app/models/iso_time.h"
#include "app/models/json_readers.h"
#include "app/offline/local_caches.h"
#include "app/offline/offline_database.h"
#include "app/offline/offline_runtime.h"
#include "app/offline/offline_writes.h"
#include "app/offline/started_task.h"
#include "app/services/transport/api_logging.h"
#include "app/services/transport/api_not_sent_exception.h"
#include "app/services/transport/api_query.h"
#include "app/services/transport/api_request.h"
#include "app/services/transport/api_request_pipeline.h"
#include "app/services/transport/api_response.h"
#include "app/services/transport/api_transport_exception.h"
#include "platform/clock.h"
#include "platform/secure_store.h"

#include <QCoro/QCoroFuture>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>
#include <QUuid>

#include <exception>
#include <functional>
#include <utility>

namespace korvi::services {

namespace {

using offline::OfflineScopeLeaseContext;
using PinnedWork = offline::ActiveScopeAccess::PinnedWork;

const QString kBase = QStringLiteral("/pharmacy/management");
const QString kSalesPath = kBase + QStringLiteral("/sales");
const QString kInventoryPath = kBase + QStringLiteral("/inventory");
const QString kReportsPath = kBase + QStringLiteral("/reports");
const QString kDashboardPath = kBase + QStringLiteral("/dashboard");
const QString kProfilePath = kBase + QStringLiteral("/profile");

// Meta values of the local copy's summaries (shared with the local caches).
const QString kReportsMeta = QStringLiteral("reports");
const QString kDashboardMeta = QStringLiteral("dashboard");
const QString kProfileMeta = QStringLiteral("profile");

const QString kKnownUnavailableWrite =
    QStringLiteral("الخادم غير متاح حالياً. سيتم حفظ العملية محلياً إن كانت مدعومة.");
const QString kUnreadableAnswer = QStringLiteral("تعذر قراءة استجابة الخادم.");
const QString kNoLocalProfile = QStringLiteral("لا توجد نسخة محلية لبيانات الصيدلية.");
const QString kWriteTimedOut =
    QStringLiteral("لم يصل تأكيد الخادم. قد تكون العملية نُفذت؛ لم تُضف إلى قائمة المزامنة ولن يعيد التطبيق "
                   "إرسالها تلقائياً. حدّث البيانات وتحقق قبل إعادة المحاولة.");
const QString kWriteConnectionLost = QStringLiteral(
    "انقطع الاتصال قبل استلام نتيجة مؤكدة. قد تكون العملية نُفذت؛ لم تُضف إلى قائمة المزامنة ولن "
    "يعيد التطبيق إرسالها تلقائياً. حدّث البيانات وتحقق قبل إعادة المحاولة.");

ApiClientPolicy clientPolicy(const PharmacyManagementLimits &limits)
{
    ApiClientPolicy policy;
    policy.readLimit = limits.read;
    policy.writeLimit = limits.write;
    // The client pins its requests itself, so that a request made inside
    // one of its scoped operations runs as part of it.
    policy.usesActiveScope = false;
    policy.knownUnavailable = ApiClientPolicy::KnownUnavailable::RefuseAll;
    policy.knownUnavailableReadText = QStringLiteral("الخادم غير متاح حالياً. يتم استخدام البيانات المحلية.");
    policy.knownUnavailableWriteText = kKnownUnavailableWrite;
    policy.translateTransportFailures = true;
    policy.timeoutStatus = 504;
    policy.connectionFailureStatus = 503;
    policy.timeoutReadText =
        QStringLiteral("تعذر الوصول إلى الخادم ضمن المهلة. يتم استخدام البيانات المحلية إن كانت متاحة.");
    policy.connectionReadText =
        QStringLiteral("تعذر الوصول إلى الخادم. يتم استخدام البيانات المحلية إن كانت متاحة.");
    policy.timeoutWriteText = kWriteTimedOut;
    policy.connectionWriteText = kWriteConnectionLost;
    // A write sent without an answer is marked as possibly done, so the
    // screen that sent it keeps its id for a repeat from the same place.
    policy.changesMarkOutcomeUncertain = true;
    policy.sentences.other = QStringLiteral("تعذر إتمام العملية.");
    policy.unreadableBodyText = kUnreadableAnswer;
    policy.nonObjectBodyText = QStringLiteral("استجابة الخادم غير متوقعة.");
    return policy;
}

// Whether a failed read answers from the local copy: the server was not
// reached, was too slow, or is failing; not when it refused the request.
// An answer that is not the server's (a proxy's own JSON, a body of
// another service), told like a proxy's page.
class UnreadableAnswer final : public ApiException
{
public:
    UnreadableAnswer()
        : ApiException(kUnreadableAnswer, 502)
    {}
};

bool isUnreadableAnswer(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const UnreadableAnswer &) {
        return true;
    } catch (...) {
        return false;
    }
}

bool canFallback(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException &e) {
        // A redirect that was not followed (to another origin: a portal's
        // sign-in page) is no answer of the server's either.
        const std::optional<int> status = e.statusCode();
        return status &&
               ((*status >= 300 && *status <= 399) || *status == 408 || *status == 429 || *status >= 500);
    } catch (const ApiTransportException &) {
        return true;
    } catch (...) {
        return false;
    }
}

// The records of a list answer. An answer without its list, or with a
// record that is not one (not an object, no id), is not the server's answer
// (a proxy's own JSON, a body of another service): it must not replace the
// local copy with less than the server holds, and it is told like a proxy's
// page (502), so the read answers from the local copy and says so.
QList<QJsonObject> listOf(const QJsonObject &body)
{
    const QJsonValue data = body.value(QLatin1String("data"));
    if (!data.isArray())
        throw UnreadableAnswer();
    const QJsonArray array = data.toArray();
    QList<QJsonObject> list;
    list.reserve(array.size());
    for (const QJsonValue &element : array) {
        if (!element.isObject() ||
            json::recordInteger(element.toObject().value(QLatin1String("id"))).value_or(0) <= 0)
            throw UnreadableAnswer();
        list.append(element.toObject());
    }
    return list;
}

// The server's whole count of the items an inventory read matches, when
// its answer names one ("meta": {"total": …}).
std::optional<qint64> wholeCountOf(const QJsonObject &body)
{
    const std::optional<qint64> total =
        json::recordInteger(body.value(QLatin1String("meta")).toObject().value(QLatin1String("total")));
    return total && *total >= 0 ? total : std::nullopt;
}

QJsonArray arrayOf(const QList<QJsonObject> &list)
{
    QJsonArray array;
    for (const QJsonObject &record : list)
        array.append(record);
    return array;
}

// A summary (dashboard, report) replaces the stored one whole; an empty
// answer is a broken one, not a pharmacy without figures.
QJsonObject summaryOf(const QJsonObject &summary)
{
    if (summary.isEmpty())
        throw json::FormatError("the summary is empty");
    const QJsonValue data = summary.value(QLatin1String("data"));
    if (!data.isUndefined() && !data.isObject())
        throw json::FormatError("the summary's \"data\" is not an object");
    return summary;
}

// The report of a reports answer ("data" when it is an object). One
// without its sales part (an empty object, a proxy's own JSON) is not the
// server's: it falls back like a proxy's page and is neither stored nor
// shown as figures of zero.
QJsonObject reportOf(const QJsonObject &body)
{
    const QJsonValue data = body.value(QLatin1String("data"));
    const QJsonObject report = data.isObject() ? data.toObject() : body;
    if (!report.value(QLatin1String("sales")).isObject())
        throw UnreadableAnswer();
    return report;
}

// A stored server summary handed out in the server's place carries
// "offline_cache" as the summaries tallied on the device do.
QJsonObject markedLocal(QJsonObject summary)
{
    summary.insert(QStringLiteral("offline_cache"), true);
    return summary;
}

// A dashboard answer without the dashboard's parts is not the server's.
QJsonObject dashboardOf(const QJsonObject &body)
{
    if (!body.value(QLatin1String("inventory")).isObject() ||
        !body.value(QLatin1String("sales_today")).isObject())
        throw UnreadableAnswer();
    return body;
}

QJsonObject profileOf(const QJsonObject &body)
{
    const QJsonValue data = body.value(QLatin1String("data"));
    if (data.isUndefined())
        return summaryOf(body);
    if (!data.isObject())
        throw json::FormatError("the profile's \"data\" is not an object");
    return data.toObject();
}

// The record of a write's answer: its "data", else the whole body. An
// answer without a readable record naming what was stored (an empty
// object, a record without its id) is no confirmation: the change may or
// may not have been made.
QJsonObject recordOf(const QJsonObject &body)
{
    const QJsonValue data = body.value(QLatin1String("data"));
    const QJsonValue record = data.isUndefined() ? QJsonValue(body) : data;
    if (!record.isObject() ||
        json::recordInteger(record.toObject().value(QLatin1String("id"))).value_or(0) <= 0)
        throw ApiException(kWriteTimedOut, 502);
    return record.toObject();
}

std::optional<QDate> boundaryDay(const std::optional<QString> &text, const QTimeZone &zone)
{
    if (!text)
        return std::nullopt;
    const std::optional<QDateTime> parsed = korvi::time::parseIso8601(text->trimmed(), zone);
    if (!parsed)
        return std::nullopt;
    // A bound keeps the calendar day it names: a time with a zone is read
    // in UTC, a date or a time without one in local time.
    static const QRegularExpression zoned(QStringLiteral(R"([Tt ]\d{2}:\d{2}.*([Zz]|[+-]\d{2}(:?\d{2})?)$)"));
    if (zoned.match(text->trimmed()).hasMatch())
        return parsed->toUTC().date();
    return parsed->toTimeZone(zone).date();
}

void addOrganization(ApiRequest &request, std::optional<qint64> pharmacyId)
{
    if (pharmacyId) {
        request.pharmacyId = pharmacyId;
        request.organization = ApiRequest::Organization::Added;
    } else {
        request.organization = ApiRequest::Organization::None;
    }
}

void logIgnored(const char *what, const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        qCWarning(lcApi) << what << e.what();
    } catch (...) {
        qCWarning(lcApi) << what;
    }
}

} // namespace

KnownServerUnavailableException::KnownServerUnavailableException()
    : ApiException(kKnownUnavailableWrite, 503)
{}

QList<QJsonObject> filterManagementSalesByDate(const QList<QJsonObject> &sales,
                                               const std::optional<QString> &dateFrom,
                                               const std::optional<QString> &dateTo,
                                               const QTimeZone &localZone)
{
    const std::optional<QDate> from = boundaryDay(dateFrom, localZone);
    const std::optional<QDate> to = boundaryDay(dateTo, localZone);
    if (!from && !to)
        return sales;
    QList<QJsonObject> kept;
    for (const QJsonObject &sale : sales) {
        const QJsonValue soldAt = sale.value(QLatin1String("sold_at"));
        if (soldAt.isUndefined() || soldAt.isNull())
            continue;
        const std::optional<QDateTime> time = korvi::time::parseIso8601(json::recordText(soldAt), localZone);
        if (!time)
            continue;
        const QDate day = time->toTimeZone(localZone).date();
        if ((from && day < *from) || (to && day > *to))
            continue;
        kept.append(sale);
    }
    return kept;
}

QJsonObject normalizeManagementReportPayload(const QJsonObject &payload)
{
    const QJsonValue data = payload.value(QLatin1String("data"));
    return data.isObject() ? data.toObject() : payload;
}

// Everything a request needs lives here, shared by the client object and
// its running requests, so a page may drop its client while a background
// refresh still runs.
struct PharmacyManagementApi::Impl
{
    using Store = std::function<QCoro::Task<>(QJsonObject body)>;

    Impl(offline::OfflineRuntime &runtime, platform::SecureStore &secureStore,
         PharmacyManagementLimits limits)
        : runtime(runtime)
        , secureStore(secureStore)
        , limits(limits)
        , policy(clientPolicy(limits))
        , pipeline(runtime, secureStore, policy)
    {}

    offline::OfflineRuntime &runtime;
    platform::SecureStore &secureStore;
    PharmacyManagementLimits limits;
    // Reads answered from the local copy; UI thread only.
    quint64 localAnswers = 0;

    ApiClientPolicy policy;
    ApiRequestPipeline pipeline;

    offline::OfflineDatabase &database() { return runtime.database(); }
    offline::LocalCaches &caches() { return runtime.caches(); }
    QString scopeKey() { return database().scopeKey(); }
    std::optional<qint64> pharmacyId() { return offline::OfflineRuntime::pharmacyIdFromScopeKey(scopeKey()); }
    // A server answer is stored only for the scope the read began in.
    bool scopeIsActive(const QString &readScope) { return scopeKey() == readScope; }

    // Runs `work` pinned to the active scope while the scope names a
    // pharmacy (as part of `pin`'s task when that is active), else directly.
    static QCoro::Task<> inScope(std::shared_ptr<Impl> self, OfflineScopeLeaseContext pin, PinnedWork work)
    {
        if (!self->pharmacyId()) {
            auto direct = work(pin);
            co_await std::move(direct);
            co_return;
        }
        auto pinned = self->runtime.runInActiveScope(std::move(pin), std::move(work));
        co_await std::move(pinned);
    }

    // The outer scoping of the reads: they may wait for a running switch.
    static QCoro::Task<> readScoped(std::shared_ptr<Impl> self, PinnedWork work)
    {
        if (!self->pharmacyId() && self->runtime.transitionDepth() == 0) {
            auto direct = work(OfflineScopeLeaseContext());
            co_await std::move(direct);
            co_return;
        }
        auto pinned = self->runtime.runInActiveScopeWhenReady(OfflineScopeLeaseContext(), std::move(work));
        co_await std::move(pinned);
    }

    static QCoro::Task<QJsonObject> get(std::shared_ptr<Impl> self, OfflineScopeLeaseContext pin,
                                        QString path, ApiQuery query)
    {
        std::optional<QJsonObject> body;
        PinnedWork work = [self, &body, path, query](const OfflineScopeLeaseContext &) -> QCoro::Task<> {
            ApiRequest request = ApiRequest::read(path, query);
            addOrganization(request, self->pharmacyId());
            ApiClientPolicy policy = self->policy;
            // Chosen when the request goes out: the first check may end meanwhile.
            policy.readLimit =
                self->runtime.reachabilityKnown() ? self->limits.read : self->limits.readBeforeReachability;
            request.policy = policy;
            auto send = self->pipeline.send(std::move(request));
            const ApiResponse response = co_await std::move(send);
            // A proxy's or portal's page is not the server's answer: the
            // read falls back to the local copy and stores nothing.
            if (!response.bodyIsObject)
                throw ApiException(response.object.value(QLatin1String("message")).toString(), 502);
            body = response.object;
        };
        auto task = inScope(self, std::move(pin), std::move(work));
        co_await std::move(task);
        co_return std::move(*body);
    }

    static QCoro::Task<QJsonObject> write(std::shared_ptr<Impl> self, OfflineScopeLeaseContext pin,
                                          QByteArray method, QString path, QJsonObject body)
    {
        std::optional<QJsonObject> answer;
        PinnedWork work = [self, &answer, method, path,
                           body](const OfflineScopeLeaseContext &) -> QCoro::Task<> {
            if (self->runtime.serverKnownUnavailable())
                throw KnownServerUnavailableException();
            ApiRequest request = ApiRequest::change(
                method == "POST" ? QByteArrayLiteral("POST") : QByteArrayLiteral("PATCH"), path, body);
            addOrganization(request, self->pharmacyId());
            request.policy = self->policy;
            auto send = self->pipeline.send(std::move(request));
            const ApiResponse response = co_await std::move(send);
            // A 2xx page that is not the server's JSON confirms nothing;
            // the write may or may not have reached the server.
            if (!response.bodyIsObject)
                throw ApiException(kWriteTimedOut, 502);
            answer = response.object;
        };
        auto task = inScope(self, std::move(pin), std::move(work));
        co_await std::move(task);
        co_return std::move(*answer);
    }

    // Sends the read again without anyone waiting and stores the answer
    // under the read's rule, unless the scope changed; every error is dropped.
    static QCoro::Task<> refresh(std::shared_ptr<Impl> self, QString readScope, QString path, ApiQuery query,
                                 Store store)
    {
        try {
            auto read = get(self, OfflineScopeLeaseContext(), path, query);
            const QJsonObject body = co_await std::move(read);
            if (store && self->scopeIsActive(readScope)) {
                auto stored = store(body);
                co_await std::move(stored);
            }
        } catch (...) {
            qCDebug(lcApi) << "background refresh of" << path << "ended without storing";
        }
    }

    // One write that may be queued: sent once; queued exactly when the
    // server is known to be unreachable; the server's record stored locally.
    using Queue = std::function<QCoro::Task<QJsonObject>(const OfflineScopeLeaseContext &pin)>;
    // Reads from the server and stores the answer while the scope is still
    // the reader's. Absent when the failure lets the local copy answer
    // instead; any other failure is raised.
    // `unreadable`, when given, is set when the server answered with
    // something that is not its answer (see listOf).
    static QCoro::Task<std::optional<QJsonObject>> serverRead(std::shared_ptr<Impl> self,
                                                              OfflineScopeLeaseContext pin, QString readScope,
                                                              QString path, ApiQuery query, Store store,
                                                              std::shared_ptr<bool> unreadable = nullptr)
    {
        std::exception_ptr failure;
        try {
            auto read = get(self, pin, path, query);
            QJsonObject body = co_await std::move(read);
            if (self->scopeIsActive(readScope)) {
                auto stored = store(body);
                co_await std::move(stored);
            }
            co_return body;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!canFallback(failure))
            std::rethrow_exception(failure);
        if (unreadable)
            *unreadable = isUnreadableAnswer(failure);
        co_return std::nullopt;
    }

    using StoreRecord = std::function<QFuture<void>(const QJsonObject &record)>;

    // The local effect of a write the server accepted: `stored` (when
    // given) and the summaries made stale. The server has the change, so a
    // failing local store must not make the user do it again: it is logged,
    // and the next read or synchronisation brings the server's copy in.
    static QCoro::Task<> storeAccepted(std::shared_ptr<Impl> self, std::function<QFuture<void>()> store,
                                       QJsonObject record)
    {
        std::exception_ptr storeFailure;
        try {
            if (store) {
                QFuture<void> stored = store();
                co_await stored;
            }
            const QList<offline::MetaWrite> stale{{kDashboardMeta, QJsonValue()},
                                                  {kReportsMeta, QJsonValue()}};
            QFuture<void> invalidated = self->database().replaceCachedCopy(stale, std::nullopt, std::nullopt);
            co_await invalidated;
        } catch (...) {
            storeFailure = std::current_exception();
        }
        if (!storeFailure)
            co_return;
        logIgnored("the local copy of an accepted write could not be stored:", storeFailure);
        // The user is told, with the write's record: the write is done.
        throw AcceptedWriteNotStoredException(std::move(record), storeFailure);
    }

    // An online write's note (see OfflineDatabase::noteSending): made before
    // a write that may be sent, dropped once its outcome is known. Failing
    // to keep it only loses that knowledge: logged.
    // Whether the note was made: a write that is queued at once (the server
    // known to be away) needs none.
    static QCoro::Task<bool> noteSending(std::shared_ptr<Impl> self, QString operationId)
    {
        if (operationId.isEmpty() || self->runtime.serverKnownUnavailable())
            co_return false;
        try {
            QFuture<void> noted = self->database().noteSending(operationId);
            co_await noted;
            co_return true;
        } catch (...) {
            logIgnored("an online write could not be noted before its send:", std::current_exception());
        }
        co_return false;
    }

    static QCoro::Task<> forgetSending(std::shared_ptr<Impl> self, QString operationId)
    {
        if (operationId.isEmpty())
            co_return;
        try {
            QFuture<void> forgotten = self->database().forgetSending(operationId);
            co_await forgotten;
        } catch (...) {
            logIgnored("the note of an online write could not be dropped:", std::current_exception());
        }
    }

    static QCoro::Task<QJsonObject> offlineCapable(std::shared_ptr<Impl> self, QByteArray method,
                                                   QString path, QJsonObject body, Queue queue,
                                                   StoreRecord storeRecord, bool synchronizeAfter)
    {
        std::optional<QJsonObject> result;
        PinnedWork work = [&](const OfflineScopeLeaseContext &pin) -> QCoro::Task<> {
            std::optional<QJsonObject> answer;
            std::exception_ptr failure;
            const QString operationId = body.value(QLatin1String("client_operation_id")).toString().trimmed();
            auto noting = noteSending(self, operationId);
            const bool noted = co_await std::move(noting);
            // Known to be away: queued at once, as the send would refuse it
            // at its first step (after a nested pin, with a throw).
            bool queued = self->runtime.serverKnownUnavailable();
            try {
                if (!queued) {
                    auto send = write(self, pin, method, path, body);
                    QJsonObject sent = co_await std::move(send);
                    answer = std::move(sent);
                }
            } catch (const KnownServerUnavailableException &) {
                queued = true;
            } catch (const ApiNotSentException &) {
                // Nothing reached the server: the change is queued as it
                // would have been had the server been known to be away.
                queued = true;
            } catch (...) {
                failure = std::current_exception();
            }
            // Only a write whose answer never came keeps its note.
            if (noted && !managementWriteOutcomeUncertain(failure)) {
                auto forgetting = forgetSending(self, operationId);
                co_await std::move(forgetting);
            }
            if (failure)
                std::rethrow_exception(failure);
            if (queued) {
                auto local = queue(pin);
                result = co_await std::move(local);
                self->runtime.noteFiguresChanged();
                co_return;
            }
            const QJsonObject record = recordOf(*answer);
            result = record;
            auto stored = storeAccepted(
                self, [&] { return storeRecord(record); }, record);
            co_await std::move(stored);
            self->runtime.noteFiguresChanged();
            if (synchronizeAfter)
                self->runtime.synchronizeInBackground();
        };
        auto task = self->runtime.runInActiveScope(OfflineScopeLeaseContext(), std::move(work));
        co_await std::move(task);
        co_return std::move(*result);
    }

    // --- the five reads ---------------------------------------------------

    // When the local copy is asked to answer a read.
    enum class LocalUse {
        // The server has not been checked yet: the copy answers when it
        // holds data of the kind read (a filtered read that finds nothing
        // in a copy that holds items is the copy's answer all the same).
        Unchecked,
        // The server is slow: the copy answers when it holds records for
        // this very read, else the server is waited for.
        Patience,
        // The server failed: the copy's answer, empty or not.
        Fallback,
    };

    // How one read answers: the server's answer turned into the read's
    // answer, and the local copy's answer (none when the copy holds nothing
    // for the read under `LocalUse`: the server is then waited for).
    template<typename T> struct Plan
    {
        QString path;
        ApiQuery query;
        // Checks the server's answer and stores it (see serverRead); raises
        // a 502 for an answer that is not the server's, so the read falls
        // back on the local copy.
        Store store;
        std::function<ReadAnswer<T>(const QJsonObject &body)> fromServer;
        std::function<QCoro::Task<std::optional<ReadAnswer<T>>>(LocalUse use)> local;
        // Told of the server's answer when it comes after `patience` let the
        // local copy answer the caller (see tellingLate); empty: nobody is.
        std::function<void(const QJsonObject &body)> late;
    };

    // The one way every read answers: the local copy first while the server
    // has not been checked yet (then the server's answer refreshes the copy
    // in the background); else the server, with the local copy when the
    // server failed in a way that lets it answer, or when `patience` passed
    // first and the copy holds records for the read. The server's read then
    // runs on to its end, which decides the reachability as for any read.
    template<typename T>
    static QCoro::Task<ReadAnswer<T>> answer(std::shared_ptr<Impl> self, OfflineScopeLeaseContext pin,
                                             Plan<T> plan, std::optional<std::chrono::milliseconds> patience)
    {
        const QString readScope = self->scopeKey();
        if (!self->runtime.reachabilityKnown()) {
            auto localRead = plan.local(LocalUse::Unchecked);
            std::optional<ReadAnswer<T>> local = co_await std::move(localRead);
            if (local) {
                refresh(self, readScope, plan.path, plan.query, plan.store);
                ++self->localAnswers;
                co_return std::move(*local);
            }
        }
        const auto answeredLocally = std::make_shared<bool>(false);
        const auto unreadable = std::make_shared<bool>(false);
        auto server = serverRead(self, pin, readScope, plan.path, plan.query, plan.store, unreadable);
        offline::StartedTask<std::optional<QJsonObject>> reading(
            plan.late && patience ? tellingLate(std::move(server), answeredLocally, plan.late)
                                  : std::move(server));
        if (patience) {
            auto waited = reading.waitFor(*patience, self->runtime.scheduler());
            if (!co_await std::move(waited)) {
                auto localRead = plan.local(LocalUse::Patience);
                std::optional<ReadAnswer<T>> local = co_await std::move(localRead);
                // An answer that came meanwhile is the better one.
                if (local && !reading.finished()) {
                    *answeredLocally = true;
                    ++self->localAnswers;
                    co_return std::move(*local);
                }
            }
        }
        auto answered = reading.waitFor(std::nullopt, self->runtime.scheduler());
        co_await std::move(answered);
        const std::optional<QJsonObject> body = reading.take();
        if (body)
            co_return plan.fromServer(*body);
        if (*unreadable) {
            // An answer that is not the server's is told as one unless the
            // local copy holds records for the read: an empty copy would
            // otherwise stand for "nothing" where nothing is known.
            auto recordsRead = plan.local(LocalUse::Patience);
            std::optional<ReadAnswer<T>> records = co_await std::move(recordsRead);
            if (!records)
                throw UnreadableAnswer();
            ++self->localAnswers;
            co_return std::move(*records);
        }
        auto localRead = plan.local(LocalUse::Fallback);
        std::optional<ReadAnswer<T>> local = co_await std::move(localRead);
        ++self->localAnswers;
        co_return std::move(*local);
    }

    // Runs `plan` scoped as the reads are.
    template<typename T>
    static QCoro::Task<ReadAnswer<T>> scopedAnswer(std::shared_ptr<Impl> self, Plan<T> plan,
                                                   std::optional<std::chrono::milliseconds> patience)
    {
        std::optional<ReadAnswer<T>> result;
        PinnedWork work = [self, plan, patience,
                           &result](const OfflineScopeLeaseContext &pin) -> QCoro::Task<> {
            auto task = answer<T>(self, pin, plan, patience);
            ReadAnswer<T> got = co_await std::move(task);
            result.emplace(std::move(got));
        };
        auto task = readScoped(self, std::move(work));
        co_await std::move(task);
        co_return std::move(*result);
    }

    static ApiQuery datedQuery(const ManagementDateRange &range)
    {
        ApiQuery query;
        if (range.dateFrom)
            query.set(QStringLiteral("date_from"), *range.dateFrom);
        if (range.dateTo)
            query.set(QStringLiteral("date_to"), *range.dateTo);
        return query;
    }

    static QCoro::Task<ReadAnswer<QList<QJsonObject>>>
    sales(std::shared_ptr<Impl> self, ManagementDateRange range,
          std::optional<std::chrono::milliseconds> patience)
    {
        using Answer = ReadAnswer<QList<QJsonObject>>;
        const bool cacheable = !range.dateFrom && !range.dateTo;
        Plan<QList<QJsonObject>> plan;
        plan.path = kSalesPath;
        plan.query = datedQuery(range);
        plan.store = [self, cacheable](QJsonObject body) -> QCoro::Task<> {
            const QList<QJsonObject> list = listOf(body);
            if (cacheable) {
                QFuture<void> stored = self->database().replaceSales(arrayOf(list));
                co_await stored;
            }
        };
        plan.fromServer = [](const QJsonObject &body) {
            return Answer{listOf(body), FigureSource::Server, {}};
        };
        plan.local = [self, range](LocalUse use) -> QCoro::Task<std::optional<Answer>> {
            QFuture<QList<QJsonObject>> cachedRead = self->database().sales();
            const QList<QJsonObject> cached = co_await cachedRead;
            if (cached.isEmpty() && use != LocalUse::Fallback)
                co_return std::nullopt;
            QList<QJsonObject> inPeriod =
                filterManagementSalesByDate(cached, range.dateFrom, range.dateTo, self->runtime.localZone());
            co_return Answer{std::move(inPeriod), FigureSource::LocalCopy, {}};
        };
        auto task = scopedAnswer<QList<QJsonObject>>(self, std::move(plan), patience);
        co_return co_await std::move(task);
    }

    static QCoro::Task<ReadAnswer<QList<QJsonObject>>>
    inventory(std::shared_ptr<Impl> self, ManagementInventoryQuery given,
              std::optional<std::chrono::milliseconds> patience)
    {
        using Answer = ReadAnswer<QList<QJsonObject>>;
        const QString text = given.query.trimmed();
        const QString barcode = given.barcode.trimmed();
        const int limit = qBound(inventoryLimitMin, given.limit, inventoryLimitMax);
        Plan<QList<QJsonObject>> plan;
        plan.path = kInventoryPath;
        if (!text.isEmpty())
            plan.query.set(QStringLiteral("q"), text);
        if (!barcode.isEmpty())
            plan.query.set(QStringLiteral("barcode"), barcode);
        if (given.lowStock)
            plan.query.set(QStringLiteral("low_stock"), QStringLiteral("1"));
        if (given.expiringDays)
            plan.query.set(QStringLiteral("expiring_days"), QString::number(*given.expiringDays));
        plan.query.set(QStringLiteral("limit"), QString::number(limit));

        offline::InventoryFilter filter;
        filter.query = given.query;
        filter.barcode = given.barcode;
        filter.lowStock = given.lowStock;
        filter.expiringDays = given.expiringDays;
        // The local copy answers a page as the server does.
        filter.limit = limit;
        const bool unfiltered = text.isEmpty() && barcode.isEmpty() && !given.lowStock && !given.expiringDays;
        const bool cacheable = unfiltered && given.limit >= inventoryLimitMax;

        plan.store = [self, cacheable, limit](QJsonObject body) -> QCoro::Task<> {
            const QList<QJsonObject> list = listOf(body);
            if (!cacheable)
                co_return;
            // An answer that reached the row limit may be only the first
            // part of the list: it updates the rows it holds and deletes
            // none, so the offline copy of a large pharmacy stays whole.
            QFuture<void> stored = list.size() < limit ? self->database().replaceInventory(arrayOf(list))
                                                       : self->database().mergeInventory(arrayOf(list));
            co_await stored;
        };
        plan.fromServer = [limit](const QJsonObject &body) {
            QList<QJsonObject> list = listOf(body);
            std::optional<qint64> total = wholeCountOf(body);
            // A count below the rows in hand is not the whole count.
            if (total && *total < list.size())
                total.reset();
            // Rows the server's count says are all are whole.
            const std::optional<int> cap =
                total && *total == list.size() ? std::nullopt : capOf(list.size(), limit);
            return Answer{std::move(list), FigureSource::Server, cap, total};
        };
        if (given.lateAnswer) {
            plan.late = [late = given.lateAnswer](const QJsonObject &body) { late(listOf(body)); };
        }
        plan.local = [self, filter, unfiltered, limit](LocalUse use) -> QCoro::Task<std::optional<Answer>> {
            QFuture<QList<QJsonObject>> filteredRead = self->database().inventory(filter);
            QList<QJsonObject> local = co_await filteredRead;
            if (use != LocalUse::Fallback && local.isEmpty()) {
                if (unfiltered || use == LocalUse::Patience)
                    co_return std::nullopt;
                offline::InventoryFilter any;
                any.limit = 1;
                QFuture<QList<QJsonObject>> allRead = self->database().inventory(any);
                const QList<QJsonObject> anyItem = co_await allRead;
                if (anyItem.isEmpty())
                    co_return std::nullopt;
            }
            const std::optional<int> cap = capOf(local.size(), limit);
            co_return Answer{std::move(local), FigureSource::LocalCopy, cap};
        };
        if (given.prompt)
            patience = patience ? std::min(*patience, self->limits.promptAnswer) : self->limits.promptAnswer;
        auto task = scopedAnswer<QList<QJsonObject>>(self, std::move(plan), patience);
        co_return co_await std::move(task);
    }

    // The server's read of a prompt inventory read; once it has an answer
    // and the caller was answered from the local copy meanwhile, `tell`
    // hears of the server's rows.
    static QCoro::Task<std::optional<QJsonObject>> tellingLate(QCoro::Task<std::optional<QJsonObject>> read,
                                                               std::shared_ptr<bool> answeredLocally,
                                                               std::function<void(const QJsonObject &)> tell)
    {
        std::optional<QJsonObject> body = co_await std::move(read);
        if (body && *answeredLocally) {
            try {
                tell(*body);
            } catch (...) {
                logIgnored("a late inventory answer could not be handed on:", std::current_exception());
            }
        }
        co_return body;
    }

    static QCoro::Task<QList<QJsonObject>> wholeInventory(std::shared_ptr<Impl> self)
    {
        std::optional<QList<QJsonObject>> result;
        PinnedWork work = [self, &result](const OfflineScopeLeaseContext &pin) -> QCoro::Task<> {
            const QString readScope = self->scopeKey();
            const int limit = inventoryLimitMax;
            // The whole local copy: an unfiltered read without a limit.
            const auto local = [self]() -> QCoro::Task<QList<QJsonObject>> {
                QFuture<QList<QJsonObject>> read = self->database().inventory(offline::InventoryFilter());
                QList<QJsonObject> rows = co_await read;
                ++self->localAnswers;
                co_return rows;
            };
            if (!self->runtime.reachabilityKnown()) {
                auto reading = local();
                QList<QJsonObject> rows = co_await std::move(reading);
                if (!rows.isEmpty()) {
                    result = std::move(rows);
                    co_return;
                }
            }
            // Each page only adds and updates rows of the local copy.
            const Store store = [self](QJsonObject body) -> QCoro::Task<> {
                QFuture<void> stored = self->database().mergeInventory(arrayOf(listOf(body)));
                co_await stored;
            };
            QList<QJsonObject> rows;
            QSet<qint64> seen;
            for (int page = 1; page <= wholeInventoryPageLimit; ++page) {
                ApiQuery query;
                query.set(QStringLiteral("limit"), QString::number(limit));
                query.set(QStringLiteral("page"), QString::number(page));
                auto reading = serverRead(self, pin, readScope, kInventoryPath, query, store);
                const std::optional<QJsonObject> body = co_await std::move(reading);
                if (!body) {
                    auto fallback = local();
                    result = co_await std::move(fallback);
                    co_return;
                }
                const QList<QJsonObject> list = listOf(*body);
                bool added = false;
                for (const QJsonObject &row : list) {
                    const qint64 id = json::asInt(row.value(QLatin1String("id")));
                    // A row without an id of its own is kept as it came.
                    if (id > 0 && seen.contains(id))
                        continue;
                    if (id > 0)
                        seen.insert(id);
                    rows.append(row);
                    added = true;
                }
                const QJsonObject meta = body->value(QLatin1String("meta")).toObject();
                const std::optional<qint64> lastPage =
                    json::recordInteger(meta.value(QLatin1String("last_page")));
                // A short page ends the list, and so does the server's last
                // page; a page of nothing new (a server that does not page
                // and answers the first again) ends the reading too.
                if (list.size() < limit || !added || (lastPage && page >= *lastPage))
                    break;
            }
            result = std::move(rows);
        };
        auto task = readScoped(self, std::move(work));
        co_await std::move(task);
        co_return std::move(*result);
    }

    // A summary the server answers: the dashboard and the reports, each
    // either the server's answer, its stored earlier answer (only for the
    // undated summary the copy keeps) or the figures tallied on the copy.
    static QCoro::Task<ReadAnswer<QJsonObject>> reports(std::shared_ptr<Impl> self, ManagementDateRange range,
                                                        std::optional<std::chrono::milliseconds> patience)
    {
        using Answer = ReadAnswer<QJsonObject>;
        const bool undated = !range.dateFrom && !range.dateTo;
        const QString from = range.dateFrom.value_or(QString());
        const QString to = range.dateTo.value_or(QString());
        Plan<QJsonObject> plan;
        plan.path = kReportsPath;
        plan.query = datedQuery(range);
        plan.store = [self, undated](QJsonObject body) -> QCoro::Task<> {
            const QJsonObject report = reportOf(body);
            if (undated) {
                QFuture<void> stored = self->database().setMeta(kReportsMeta, report);
                co_await stored;
            }
        };
        plan.fromServer = [](const QJsonObject &body) {
            return Answer{reportOf(body), FigureSource::Server, {}};
        };
        plan.local = [self, undated, from, to](LocalUse use) -> QCoro::Task<std::optional<Answer>> {
            if (undated) {
                auto cachedRead = self->caches().cachedReports();
                const std::optional<QJsonObject> cached = co_await std::move(cachedRead);
                if (cached)
                    co_return Answer{markedLocal(*cached), FigureSource::KeptServerAnswer, {}};
            }
            if (use != LocalUse::Fallback) {
                QFuture<QList<QJsonObject>> salesRead = self->database().sales();
                const QList<QJsonObject> cachedSales = co_await salesRead;
                if (cachedSales.isEmpty())
                    co_return std::nullopt;
            }
            auto localRead = self->caches().localReports(from, to);
            QJsonObject tallied = co_await std::move(localRead);
            co_return Answer{std::move(tallied), FigureSource::LocalCopy, {}};
        };
        auto task = scopedAnswer<QJsonObject>(self, std::move(plan), patience);
        co_return co_await std::move(task);
    }

    static QCoro::Task<ReadAnswer<QJsonObject>> dashboard(std::shared_ptr<Impl> self,
                                                          std::optional<std::chrono::milliseconds> patience)
    {
        using Answer = ReadAnswer<QJsonObject>;
        Plan<QJsonObject> plan;
        plan.path = kDashboardPath;
        plan.store = [self](QJsonObject body) -> QCoro::Task<> {
            QFuture<void> stored = self->database().setMeta(kDashboardMeta, dashboardOf(body));
            co_await stored;
        };
        plan.fromServer = [](const QJsonObject &body) {
            return Answer{dashboardOf(body), FigureSource::Server, {}};
        };
        plan.local = [self](LocalUse use) -> QCoro::Task<std::optional<Answer>> {
            auto cachedRead = self->caches().cachedDashboard();
            const std::optional<QJsonObject> cached = co_await std::move(cachedRead);
            if (cached)
                co_return Answer{markedLocal(*cached), FigureSource::KeptServerAnswer, {}};
            if (use != LocalUse::Fallback)
                co_return std::nullopt;
            auto localRead = self->caches().localDashboard();
            QJsonObject tallied = co_await std::move(localRead);
            co_return Answer{std::move(tallied), FigureSource::LocalCopy, {}};
        };
        auto task = scopedAnswer<QJsonObject>(self, std::move(plan), patience);
        co_return co_await std::move(task);
    }
    static QCoro::Task<QJsonObject> profile(std::shared_ptr<Impl> self)
    {
        std::optional<QJsonObject> result;
        PinnedWork work = [self, &result](const OfflineScopeLeaseContext &pin) -> QCoro::Task<> {
            const QString readScope = self->scopeKey();
            const Store store = [self](QJsonObject body) -> QCoro::Task<> {
                QFuture<void> stored = self->database().setMeta(kProfileMeta, profileOf(body));
                co_await stored;
            };

            if (!self->runtime.reachabilityKnown()) {
                auto cachedRead = self->caches().cachedProfile();
                const std::optional<QJsonObject> cached = co_await std::move(cachedRead);
                if (cached) {
                    refresh(self, readScope, kProfilePath, ApiQuery(), store);
                    ++self->localAnswers;
                    result = *cached;
                    co_return;
                }
            }

            auto reading = serverRead(self, pin, readScope, kProfilePath, ApiQuery(), store);
            const std::optional<QJsonObject> body = co_await std::move(reading);
            if (body) {
                result = profileOf(*body);
                co_return;
            }
            auto cachedRead = self->caches().cachedProfile();
            const std::optional<QJsonObject> cached = co_await std::move(cachedRead);
            if (!cached)
                throw ApiException(kNoLocalProfile, std::nullopt);
            ++self->localAnswers;
            result = *cached;
        };
        auto task = readScoped(self, std::move(work));
        co_await std::move(task);
        co_return std::move(*result);
    }
};

QCoro::Task<QJsonObject> PharmacyManagementApi::readOnline(QString path, ApiQuery query)
{
    const std::shared_ptr<Impl> self = m_impl;
    std::optional<QJsonObject> result;
    PinnedWork work = [self, path, query, &result](const OfflineScopeLeaseContext &pin) -> QCoro::Task<> {
        auto read = Impl::get(self, pin, path, query);
        result = co_await std::move(read);
    };
    auto task = Impl::readScoped(self, std::move(work));
    co_await std::move(task);
    co_return std::move(*result);
}

QCoro::Task<QJsonObject> PharmacyManagementApi::writeOnline(QByteArray method, QString path, QJsonObject body,
                                                            LocalEffect effect)
{
    const std::shared_ptr<Impl> self = m_impl;
    std::optional<QJsonObject> result;
    PinnedWork work = [self, method, path, body, effect,
                       &result](const OfflineScopeLeaseContext &pin) -> QCoro::Task<> {
        auto send = Impl::write(self, pin, method, path, body);
        const QJsonObject answer = co_await std::move(send);
        result = answer;
        if (effect == LocalEffect::None)
            co_return;
        const QJsonValue data = answer.value(QLatin1String("data"));
        std::optional<QJsonObject> item;
        if (effect == LocalEffect::Item)
            item = data.isObject() ? data.toObject() : answer;
        else if (effect == LocalEffect::ItemInData && data.isObject() && !data.toObject().isEmpty())
            item = data.toObject();
        std::function<QFuture<void>()> store;
        if (item)
            store = [self, record = *item] { return self->database().upsertInventory(record); };
        auto accepted = Impl::storeAccepted(self, std::move(store), answer);
        co_await std::move(accepted);
        self->runtime.noteFiguresChanged();
    };
    auto task = Impl::inScope(self, OfflineScopeLeaseContext(), std::move(work));
    co_await std::move(task);
    co_return std::move(*result);
}

void PharmacyManagementApi::raiseMapped(const std::exception_ptr &failure, const QString &sentence)
{
    if (canFallback(failure))
        throw ApiException(sentence, 503);
    std::rethrow_exception(failure);
}

PharmacyManagementApi::PharmacyManagementApi()
    : PharmacyManagementApi(offline::OfflineRuntime::instance(),
                            offline::OfflineRuntime::instance().secureStore())
{}

PharmacyManagementApi::PharmacyManagementApi(offline::OfflineRuntime &runtime,
                                             platform::SecureStore &secureStore, Limits limits)
    : m_impl(std::make_shared<Impl>(runtime, secureStore, limits))
{
    // Every new client installs its reader; the store outlives the runtime.
    platform::SecureStore *store = &secureStore;
    runtime.setTokenReader([store]() -> std::optional<QString> {
        const std::optional<QString> token = store->read(QString::fromLatin1(ApiRequestPipeline::tokenKey));
        if (!token || token->isEmpty())
            return std::nullopt;
        return token;
    });
}

PharmacyManagementApi::~PharmacyManagementApi() = default;

offline::OfflineRuntime &PharmacyManagementApi::runtime() const
{
    return m_impl->runtime;
}

quint64 PharmacyManagementApi::localAnswers() const
{
    return m_impl->localAnswers;
}

bool PharmacyManagementApi::setApiBase(const QUrl &apiBase)
{
    return m_impl->pipeline.setApiBase(apiBase);
}

void PharmacyManagementApi::abandonWith(QObject *owner)
{
    m_impl->pipeline.abandonWith(owner);
}

std::optional<QString> PharmacyManagementApi::readToken() const
{
    const std::optional<QString> token =
        m_impl->secureStore.read(QString::fromLatin1(ApiRequestPipeline::tokenKey));
    if (!token || token->isEmpty())
        return std::nullopt;
    return token;
}

QCoro::Task<ReadAnswer<QList<QJsonObject>>> PharmacyManagementApi::readSales(DateRange range,
                                                                             Patience patience)
{
    return Impl::sales(m_impl, std::move(range), patience);
}

QCoro::Task<ReadAnswer<QList<QJsonObject>>> PharmacyManagementApi::readInventory(InventoryQuery query,
                                                                                 Patience patience)
{
    return Impl::inventory(m_impl, std::move(query), patience);
}

QCoro::Task<ReadAnswer<QJsonObject>> PharmacyManagementApi::readReports(DateRange range, Patience patience)
{
    return Impl::reports(m_impl, std::move(range), patience);
}

QCoro::Task<ReadAnswer<QJsonObject>> PharmacyManagementApi::readDashboard(Patience patience)
{
    return Impl::dashboard(m_impl, patience);
}

QCoro::Task<QList<QJsonObject>> PharmacyManagementApi::sales(DateRange range)
{
    auto read = Impl::sales(m_impl, std::move(range), std::nullopt);
    co_return (co_await std::move(read)).value;
}

QCoro::Task<QList<QJsonObject>> PharmacyManagementApi::inventory(InventoryQuery query)
{
    auto reading = Impl::inventory(m_impl, std::move(query), std::nullopt);
    ReadAnswer<QList<QJsonObject>> read = co_await std::move(reading);
    co_return std::move(read.value);
}

QCoro::Task<ManagementInventoryAnswer> PharmacyManagementApi::inventoryAnswer(InventoryQuery query)
{
    auto reading = Impl::inventory(m_impl, std::move(query), std::nullopt);
    ReadAnswer<QList<QJsonObject>> read = co_await std::move(reading);
    ManagementInventoryAnswer answer;
    answer.capped = !read.whole();
    answer.total = read.total;
    answer.items = std::move(read.value);
    co_return answer;
}

QCoro::Task<QList<QJsonObject>> PharmacyManagementApi::wholeInventory()
{
    return Impl::wholeInventory(m_impl);
}

QCoro::Task<QJsonObject> PharmacyManagementApi::reports(DateRange range)
{
    auto read = Impl::reports(m_impl, std::move(range), std::nullopt);
    co_return (co_await std::move(read)).value;
}

QCoro::Task<QJsonObject> PharmacyManagementApi::dashboard()
{
    auto read = Impl::dashboard(m_impl, std::nullopt);
    co_return (co_await std::move(read)).value;
}

QCoro::Task<QJsonObject> PharmacyManagementApi::profile()
{
    return Impl::profile(m_impl);
}

QCoro::Task<QJsonObject> PharmacyManagementApi::createSale(QString customerName, QString customerPhone,
                                                           qint64 discountIqd, QList<QJsonObject> items,
                                                           SaleOptions options)
{
    const std::shared_ptr<Impl> self = m_impl;
    // Built once: the body queued offline is the body that would have been
    // sent, its sale time included.
    QJsonArray lines;
    for (const QJsonObject &line : items)
        lines.append(line);
    QJsonObject body{
        {QStringLiteral("items"), lines},
        {QStringLiteral("payment_method"), options.paymentMethod},
        {QStringLiteral("discount_iqd"), discountIqd},
        {QStringLiteral("sold_at"), korvi::time::formatUtcMillis(self->runtime.clock().now())},
    };
    if (options.paidIqd)
        body.insert(QStringLiteral("paid_iqd"), *options.paidIqd);
    if (const QString name = customerName.trimmed(); !name.isEmpty())
        body.insert(QStringLiteral("customer_name"), name);
    if (const QString phone = customerPhone.trimmed(); !phone.isEmpty())
        body.insert(QStringLiteral("customer_phone"), phone);
    if (options.notes) {
        if (const QString notes = options.notes->trimmed(); !notes.isEmpty())
            body.insert(QStringLiteral("notes"), notes);
    }
    // An extra key after the sale's own; the queue keeps it as the
    // operation's id.
    if (options.clientOperationId && !options.clientOperationId->trimmed().isEmpty())
        body.insert(QStringLiteral("client_operation_id"), options.clientOperationId->trimmed());

    Impl::Queue queue = [self, body](const OfflineScopeLeaseContext &pin) {
        return self->runtime.writes().queueSale(body, pin);
    };
    Impl::StoreRecord store = [self](const QJsonObject &record) {
        return self->database().upsertSale(record);
    };
    auto task = Impl::offlineCapable(self, QByteArrayLiteral("POST"), kSalesPath, body, std::move(queue),
                                     std::move(store), true);
    co_return co_await std::move(task);
}

QString PharmacyManagementApi::newClientOperationId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

bool managementWriteOutcomeUncertain(const std::exception_ptr &failure)
{
    if (!failure)
        return false;
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException &error) {
        return error.outcomeUncertain();
    } catch (...) {
        return false;
    }
}

AcceptedWriteNotStoredException::AcceptedWriteNotStoredException(QJsonObject record,
                                                                 const std::exception_ptr &storeFailure)
    : m_record(std::move(record))
    , m_message(QStringLiteral("سُجلت العملية على الخادم، لكن تعذر حفظها في البيانات المحلية لهذا الجهاز: ") +
                userMessageOf(storeFailure).value_or(QStringLiteral("تعذر الحفظ المحلي.")))
    , m_utf8(m_message.toUtf8())
{}

std::optional<QJsonObject> acceptedRecordOf(const std::exception_ptr &failure)
{
    if (!failure)
        return std::nullopt;
    try {
        std::rethrow_exception(failure);
    } catch (const AcceptedWriteNotStoredException &accepted) {
        return accepted.record();
    } catch (...) {
        return std::nullopt;
    }
}

QJsonObject changedItemFields(const QJsonObject &item, const QJsonObject &form)
{
    const auto textOf = [](const QJsonValue &value) {
        if (value.isDouble())
            return QString::number(value.toInteger());
        return value.isString() ? value.toString().trimmed() : QString();
    };
    QJsonObject changed;
    for (auto it = form.constBegin(); it != form.constEnd(); ++it) {
        const QJsonValue was = item.value(it.key());
        const bool same = it.value().isDouble() ? json::recordInteger(was) == json::recordInteger(it.value())
                                                : textOf(was) == textOf(it.value());
        if (!same)
            changed.insert(it.key(), it.value());
    }
    return changed;
}

QString ManagementWriteId::forRequest(const QJsonObject &request)
{
    if (m_id.isEmpty() || request != m_request) {
        m_id = PharmacyManagementApi::newClientOperationId();
        m_request = request;
    }
    return m_id;
}

namespace {

// The body with the write's id, the caller's or a new one; the queue takes
// it out again and keeps it as the operation's id.
QJsonObject withOperationId(QJsonObject body, const QString &clientOperationId)
{
    const QString given = clientOperationId.trimmed();
    body.insert(QStringLiteral("client_operation_id"),
                given.isEmpty() ? PharmacyManagementApi::newClientOperationId() : given);
    return body;
}

} // namespace

QCoro::Task<QJsonObject> PharmacyManagementApi::addInventoryItem(QJsonObject item, QString clientOperationId)
{
    const std::shared_ptr<Impl> self = m_impl;
    const QJsonObject body = withOperationId(std::move(item), clientOperationId);
    Impl::Queue queue = [self, body](const OfflineScopeLeaseContext &pin) {
        return self->runtime.writes().queueInventoryCreate(body, pin);
    };
    Impl::StoreRecord store = [self](const QJsonObject &record) {
        return self->database().upsertInventory(record);
    };
    auto task = Impl::offlineCapable(self, QByteArrayLiteral("POST"), kInventoryPath, body, std::move(queue),
                                     std::move(store), false);
    co_return co_await std::move(task);
}

QCoro::Task<QJsonObject> PharmacyManagementApi::updateInventoryItem(qint64 itemId, QJsonObject changes,
                                                                    QString clientOperationId)
{
    const std::shared_ptr<Impl> self = m_impl;
    const QJsonObject body = withOperationId(std::move(changes), clientOperationId);
    Impl::Queue queue = [self, itemId, body](const OfflineScopeLeaseContext &pin) {
        return self->runtime.writes().queueInventoryUpdate(itemId, body, pin);
    };
    Impl::StoreRecord store = [self](const QJsonObject &record) {
        return self->database().upsertInventory(record);
    };
    auto task = Impl::offlineCapable(self, QByteArrayLiteral("PATCH"),
                                     kInventoryPath + QLatin1Char('/') + QString::number(itemId), body,
                                     std::move(queue), std::move(store), false);
    co_return co_await std::move(task);
}

QCoro::Task<QJsonObject> PharmacyManagementApi::adjustStock(qint64 itemId, QString movementType,
                                                            QString notes, qint64 quantityDelta,
                                                            QString clientOperationId)
{
    const std::shared_ptr<Impl> self = m_impl;
    QJsonObject body{
        {QStringLiteral("quantity_delta"), quantityDelta},
        {QStringLiteral("movement_type"), movementType},
    };
    if (const QString trimmed = notes.trimmed(); !trimmed.isEmpty())
        body.insert(QStringLiteral("notes"), trimmed);
    body = withOperationId(std::move(body), clientOperationId);
    Impl::Queue queue = [self, itemId, body](const OfflineScopeLeaseContext &pin) {
        return self->runtime.writes().queueStockAdjustment(itemId, body, pin);
    };
    Impl::StoreRecord store = [self](const QJsonObject &record) {
        return self->database().upsertInventory(record);
    };
    auto task = Impl::offlineCapable(self, QByteArrayLiteral("POST"),
                                     kInventoryPath + QLatin1Char('/') + QString::number(itemId) +
                                         QStringLiteral("/adjust-stock"),
                                     body, std::move(queue), std::move(store), false);
    co_return co_await std::move(task);
}

QCoro::Task<QJsonObject> PharmacyManagementApi::updateProfile(QJsonObject changes, QString clientOperationId)
{
    const std::shared_ptr<Impl> self = m_impl;
    const QJsonObject body = withOperationId(std::move(changes), clientOperationId);
    Impl::Queue queue = [self, body](const OfflineScopeLeaseContext &pin) {
        return self->runtime.writes().queueProfile(body, pin);
    };
    Impl::StoreRecord store = [self](const QJsonObject &record) {
        return self->database().setMeta(kProfileMeta, record);
    };
    auto task = Impl::offlineCapable(self, QByteArrayLiteral("PATCH"), kProfilePath, body, std::move(queue),
                                     std::move(store), false);
    co_return co_await std::move(task);
}

} // namespace korvi::services
