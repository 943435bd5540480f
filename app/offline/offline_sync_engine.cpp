#include "app/offline/offline_sync_engine.h"

#include "app/models/json_readers.h"

#include "app/models/iso_time.h"
#include "app/models/worker_thread_work.h"
#include "app/offline/bootstrap_answer_reader.h"
#include "app/offline/database_json.h"
#include "app/offline/local_caches.h"
#include "app/offline/offline_database.h"
#include "app/offline/offline_database_exception.h"
#include "app/offline/offline_lease_scope_exception.h"
#include "app/offline/offline_lease_store.h"
#include "app/offline/offline_logging.h"
#include "app/offline/offline_scope_key.h"
#include "app/offline/offline_sync_exception.h"
#include "app/offline/outbox_operation.h"
#include "app/offline/outbox_push_body.h"
#include "app/services/transport/api_abandoned_exception.h"
#include "app/services/transport/api_answer_file.h"
#include "app/services/transport/api_client_policy.h"
#include "app/services/transport/api_request.h"
#include "app/services/transport/api_request_pipeline.h"
#include "app/services/transport/api_response.h"
#include "app/services/transport/api_response_reader.h"
#include "app/services/transport/api_transport_exception.h"
#include "platform/clock.h"

#include <QCoro/QCoroFuture>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

namespace korvi::offline {

namespace {

const QString kUnknownCategory = QStringLiteral("نوع العملية المحلية غير معروف.");
const QString kNetworkFailure = QStringLiteral("تعذر الوصول إلى الخادم. ستتم إعادة المحاولة تلقائياً.");
const QString kInterrupted = QStringLiteral("توقفت محاولة الإرسال قبل استلام نتيجة مؤكدة.");
const QString kUnreadable = QStringLiteral("تعذر قراءة استجابة الخادم.");
const QString kSyncFallback = QStringLiteral("تعذر مزامنة البيانات.");
const QString kKeptLocally = QStringLiteral("تعذر إرسال العمل المحلي مع بقائه محفوظاً: ");
const QString kSessionInvalid = QStringLiteral("توقفت المزامنة لأن الجلسة أو الصلاحية لم تعد صالحة: ");
const QString kResultFallback = QStringLiteral("تعذر مزامنة العملية.");
const QString kNoResult = QStringLiteral("لم يُرجع الخادم نتيجة لهذه العملية.");
const QString kIncomplete = QStringLiteral("استجابة المزامنة غير مكتملة. ستتم إعادة المحاولة.");
const QString kNeedsReview = QStringLiteral("اكتملت مزامنة البيانات المتاحة، لكن توجد عمليات تحتاج مراجعة.");
const QString kGenericFailure = QStringLiteral("تعذر المزامنة الآن. راجع مركز المزامنة للمزيد من التفاصيل.");
const QString kCopyRefused =
    QStringLiteral("العمل دون اتصال غير متاح لهذا الحساب لأن صلاحياته لا تشمل نسخة العمل المحلية.");
const QString kScopeChanged = QStringLiteral("تغير نطاق الصيدلية قبل اكتمال العملية.");
// Said for a server's message that is not in Arabic, by what failed.
const QString kSignInRevoked = QStringLiteral("انتهت جلسة الدخول. سجّل الدخول من جديد.");
const QString kPermissionDenied = QStringLiteral("لا يملك حسابك صلاحية المزامنة لهذه الصيدلية.");
const QString kServerFailed =
    QStringLiteral("حدث خطأ في الخادم أثناء المزامنة. العمل المحلي محفوظ وستُعاد المحاولة.");
const QString kRefused = QStringLiteral("رفض الخادم العملية.");

const QString kApplied = QStringLiteral("applied");
const QString kConflict = QStringLiteral("conflict");
const QString kFailed = QStringLiteral("failed");
const QString kPending = QStringLiteral("pending");

const QString kSyncPath = QStringLiteral("/pharmacy/management/sync/");
const QString kBootstrapPath = QStringLiteral("/pharmacy/management/sync/bootstrap");
// Unanswered writes named in one bootstrap: far more than ever wait.
constexpr qsizetype kOperationsAskedAtMost = 100;

bool isKnownCategory(const QString &category)
{
    return category == QLatin1String("sales") || category == QLatin1String("inventory") ||
           category == QLatin1String("profile");
}

// Worth another try later: the server was busy, timed out or failed itself.
bool isRetryableStatus(std::optional<qint64> status)
{
    return status && (*status == 408 || *status == 429 || *status >= 500);
}

QString textOf(const QJsonValue &value)
{
    return json::recordText(value).trimmed();
}

// What the synchronisation says, by what failed, in place of a server's
// message that is not Arabic: every refusal other than the sign-in's and
// the rights' is "refused".
FailureSentences syncSentences(const QString &other)
{
    FailureSentences sentences;
    sentences.signedOut = kSignInRevoked;
    sentences.forbidden = kPermissionDenied;
    sentences.serverFailed = kServerFailed;
    sentences.notFound = kRefused;
    sentences.conflict = kRefused;
    sentences.invalid = kRefused;
    sentences.tooMany = kRefused;
    sentences.refused = kRefused;
    sentences.other = other;
    return sentences;
}

// The error sentence of an answer outside 200-299.
QString answerSentence(const services::ApiResponse &response, const services::ApiClientPolicy &policy)
{
    return services::ApiResponseReader::errorText(response.body, response.status, policy);
}

// A result's message: its own, or that of its "response" object.
QString resultMessage(const QJsonObject &result, std::optional<qint64> httpStatus)
{
    QString message = textOf(result.value(QLatin1String("message")));
    if (message.isEmpty())
        message = textOf(result.value(QLatin1String("response")).toObject().value(QLatin1String("message")));
    if (message.isEmpty())
        return kResultFallback;
    return failureSentence(message, failureKindOfStatus(static_cast<int>(httpStatus.value_or(0))),
                           syncSentences(kResultFallback));
}

// The fields a refusal names: the keys of its "errors" object, in the
// server's order as far as the object keeps it.
QStringList refusedFields(const QJsonObject &answer)
{
    QStringList fields;
    const QJsonObject errors = answer.value(QLatin1String("errors")).toObject();
    for (auto it = errors.begin(); it != errors.end(); ++it)
        fields.append(it.key());
    return fields;
}

// The engine (and the runtime owning it) went while a request ran: nothing
// of either may be touched any more, so the failure only unwinds.
bool isAbandoned(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const services::ApiAbandonedException &) {
        return true;
    } catch (...) {
        return false;
    }
}

// Whether a refusal of the request names the operation that was sent: by
// its own "client_operation_id" (at the top, in "data") or in a result.
bool namesOperation(const QJsonObject &body, const QString &clientOperationId)
{
    const auto names = [&clientOperationId](const QJsonValue &value) {
        return textOf(value.toObject().value(QLatin1String("client_operation_id"))) == clientOperationId;
    };
    if (names(body) || names(body.value(QLatin1String("data"))))
        return true;
    const QJsonArray results = body.value(QLatin1String("results")).toArray();
    return std::any_of(results.begin(), results.end(), names);
}

// A run stopped by a scope switch; the run ends without a verdict.
class SyncStopped final : public std::exception
{
public:
    const char *what() const noexcept override { return "synchronisation stopped for a scope switch"; }
};

// Hands the lists on until the run is stopped; then throws inside the
// refresh's transaction, which rolls the copy back.
class StoppableSink final : public CachedListSink
{
public:
    StoppableSink(CachedListSink &sink, const std::atomic<bool> &stopped)
        : m_sink(sink)
        , m_stopped(stopped)
    {}

    void beginList(CachedTable table) override
    {
        check();
        m_sink.beginList(table);
    }
    void addRecords(CachedTable table, const QJsonArray &records) override
    {
        check();
        m_sink.addRecords(table, records);
    }
    void addRecordTexts(CachedTable table, const QList<RecordText> &records) override
    {
        check();
        m_sink.addRecordTexts(table, records);
    }
    void endList(CachedTable table) override
    {
        check();
        m_sink.endList(table);
    }

private:
    void check() const
    {
        if (m_stopped.load())
            throw SyncStopped();
    }

    CachedListSink &m_sink;
    const std::atomic<bool> &m_stopped;
};

// However the run leaves the bootstrap (an answer refused, a failure, the
// engine destroyed), the reading of its answer stops waiting for more
// bytes.
class ArrivalEnd final
{
public:
    explicit ArrivalEnd(std::shared_ptr<services::ApiAnswerFile> answer)
        : m_answer(std::move(answer))
    {}
    ~ArrivalEnd() { m_answer->end(); }
    ArrivalEnd(const ArrivalEnd &) = delete;
    ArrivalEnd &operator=(const ArrivalEnd &) = delete;

private:
    std::shared_ptr<services::ApiAnswerFile> m_answer;
};

// The engine goes with its runtime, and a job it waited for may end after
// that (the database finishes what was posted to it, a reading thread its
// piece): a coroutine of the engine that resumes then ends as an abandoned
// request does, touching nothing of the engine.
void requireAlive(const std::weak_ptr<const bool> &life)
{
    if (life.expired())
        throw services::ApiAbandonedException();
}

// The lists `lists` hands on, until the run is stopped.
CachedListSource untilStopped(CachedListSource lists, std::shared_ptr<std::atomic<bool>> stopped)
{
    return [lists = std::move(lists), stopped = std::move(stopped)](CachedListSink &sink) {
        StoppableSink stoppable(sink, *stopped);
        lists(stoppable);
    };
}

// Writes a first copy as its answer is read, one job for what was read
// each time the worker takes it; true once all of it is written. Never
// throws: the answer's own refresh meets whatever went wrong and reports
// it. Ends once the reading has, which is no later than the answer's end.
QCoro::Task<bool> writeAsItArrives(OfflineDatabase &database, std::weak_ptr<const bool> life,
                                   std::shared_ptr<OfflineDatabase::ArrivingCopy> copy)
{
    bool whole = false;
    try {
        while (!whole) {
            QFuture<void> more = OfflineDatabase::whenArrived(*copy);
            co_await more;
            if (life.expired())
                break;
            QFuture<bool> written = database.writeArrived(copy);
            whole = co_await written;
            if (life.expired())
                break;
        }
    } catch (...) {
        whole = false;
    }
    QFuture<void> ended = OfflineDatabase::stopReading(*copy);
    co_await ended;
    co_return whole;
}

} // namespace

OfflineSyncEngine::OfflineSyncEngine(OfflineRuntime &runtime, OfflineLeaseStore &leaseStore,
                                     platform::SecureStore &secureStore, const platform::Clock &clock,
                                     QTimeZone localZone)
    : m_runtime(runtime)
    , m_database(runtime.database())
    , m_leaseStore(leaseStore)
    , m_clock(clock)
    , m_localZone(localZone)
    , m_caches(std::make_unique<LocalCaches>(runtime.database(), runtime, clock, localZone))
{
    m_pipeline = std::make_unique<services::ApiRequestPipeline>(runtime, secureStore, policy());
}

OfflineSyncEngine::~OfflineSyncEngine()
{
    // The check of an answer waiting for bytes would hold a thread of the
    // pool, and the answer's file, for as long as they never came.
    if (m_stopArrival)
        m_stopArrival();
}

bool OfflineSyncEngine::setApiBase(const QUrl &apiBase)
{
    return m_pipeline->setApiBase(apiBase);
}

QUrl OfflineSyncEngine::apiBase() const
{
    return m_pipeline->apiBase();
}

void OfflineSyncEngine::setTimeLimits(std::chrono::milliseconds push, std::chrono::milliseconds bootstrap)
{
    m_pushLimit = push;
    m_bootstrapLimit = bootstrap;
}

services::ApiClientPolicy OfflineSyncEngine::policy() const
{
    services::ApiClientPolicy policy;
    // The bootstrap's answer must begin within its limit; its body, the
    // pharmacy's whole copy (about 220 MB at 200,000 items), may take longer
    // as long as it keeps coming.
    policy.readLimit = m_bootstrapLimit;
    policy.readStallLimit = m_bootstrapLimit;
    policy.writeLimit = m_pushLimit;
    // The synchronisation slot pins the scope: a switch waits for the run.
    policy.usesActiveScope = false;
    // The run checked reachability itself before it started.
    policy.knownUnavailable = services::ApiClientPolicy::KnownUnavailable::Send;
    // Told apart here: every transport failure is a network failure.
    policy.translateTransportFailures = false;
    policy.sentences = syncSentences(kSyncFallback);
    policy.unreadableBodyText = kUnreadable;
    policy.nonObjectBodyText = kUnreadable;
    return policy;
}

OfflineSyncEngine::Headers OfflineSyncEngine::offlineSyncHeaders(const QString &token,
                                                                 const std::optional<QString> &leaseToken,
                                                                 bool json)
{
    Headers headers{
        {QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")},
        {QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token.toUtf8()},
    };
    if (leaseToken && !leaseToken->trimmed().isEmpty())
        headers.append({QByteArrayLiteral("X-Korvi-Offline-Lease"), leaseToken->trimmed().toUtf8()});
    if (json)
        headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
    return headers;
}

std::optional<LocalRowRef> OfflineSyncEngine::localRowOf(const QString &category, const QJsonValue &payload)
{
    const QJsonValue key = payload.toObject().value(QLatin1String("_local_key"));
    if (!key.isString() || key.toString().isEmpty())
        return std::nullopt;
    if (category == QLatin1String("sales"))
        return LocalRowRef{CachedTable::Sales, key.toString()};
    if (category == QLatin1String("inventory"))
        return LocalRowRef{CachedTable::Inventory, key.toString()};
    return std::nullopt;
}

bool OfflineSyncEngine::isNetworkFailure(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const services::ApiTransportException &) {
        return true;
    } catch (...) {
        return false;
    }
}

QString OfflineSyncEngine::friendlyText(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const OfflineSyncException &e) {
        return e.message();
    } catch (const OfflineLeaseScopeException &e) {
        return e.message();
    } catch (const OfflineStorageException &e) {
        // The cashier can act on it (free space, call for help), where the
        // general sentence would send them to this very centre.
        return e.message();
    } catch (const services::ApiTransportException &e) {
        // A rejected certificate has a sentence of its own.
        return e.message().isEmpty() ? kNetworkFailure : e.message();
    } catch (...) {
        return kGenericFailure;
    }
}

QString OfflineSyncEngine::offlineCopyRefusedText()
{
    return kCopyRefused;
}

OfflineFailureReason OfflineSyncEngine::failureReason(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const OfflineSyncException &e) {
        return e.reason();
    } catch (const OfflineDatabaseException &) {
        return OfflineFailureReason::LocalStorage;
    } catch (const services::ApiTransportException &) {
        return OfflineFailureReason::Unreachable;
    } catch (...) {
        return OfflineFailureReason::Other;
    }
}

void OfflineSyncEngine::requireScope(const Run &run) const
{
    // The database limits each statement to the scope current when it is
    // called; this makes that scope the run's, or stops the run.
    if (m_runtime.activeScopeKey() != run.scope)
        throw OfflineSyncException(kScopeChanged, 409);
}

void OfflineSyncEngine::publish(const OfflineStatusSnapshot::Changes &changes)
{
    // Every push says the server is online again; only a change is worth
    // the repaint of everything that shows the status.
    OfflineStatusNotifier &status = m_runtime.status();
    OfflineStatusSnapshot next = status.value().copyWith(changes);
    if (next == status.value())
        return;
    status.setValue(std::move(next));
}

// --- one synchronisation ------------------------------------------------------

QCoro::Task<> OfflineSyncEngine::run(OfflineRuntime::SyncRequest request)
{
    Run run{request.scopeKey, OfflineScopeKey::pharmacyId(request.scopeKey).value_or(0), request.token,
            request.forceRetry};
    const auto stopped = std::make_shared<std::atomic<bool>>(false);
    m_stopped = stopped;
    const std::weak_ptr<const bool> life = m_life;
    m_copyChanged = false;
    std::exception_ptr failure;
    try {
        auto task = body(run);
        co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    if (life.expired()) {
        if (failure)
            std::rethrow_exception(failure);
        co_return;
    }
    // Told once a run, also one that stopped part way: the operations it
    // settled changed the copy all the same.
    if (std::exchange(m_copyChanged, false))
        m_runtime.noteFiguresChanged();
    if (!failure)
        co_return;
    if (stopped->load()) {
        // A switch stopped the run: whatever it had not finished stays as it
        // was, and nothing of it is a fault to show.
        qCInfo(lcOffline) << "synchronisation stopped for a scope switch";
        publish({.outcome = m_runtime.status().value().unresolved() == 0 ? OfflineSyncOutcome::Idle
                                                                         : OfflineSyncOutcome::Partial,
                 .clearError = true});
        co_return;
    }
    if (isAbandoned(failure))
        std::rethrow_exception(failure);
    const QString text = friendlyText(failure);
    const OfflineFailureReason reason = failureReason(failure);
    if (isNetworkFailure(failure)) {
        publish(
            {.online = false, .outcome = OfflineSyncOutcome::Offline, .lastError = text, .failure = reason});
    } else {
        publish({.outcome = OfflineSyncOutcome::Error, .lastError = text, .failure = reason});
    }
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        qCWarning(lcOffline) << "synchronisation stopped:" << e.what();
    } catch (...) {
        qCWarning(lcOffline) << "synchronisation stopped";
    }
}

void OfflineSyncEngine::stopReads()
{
    m_stopped->store(true);
    if (m_stopArrival)
        m_stopArrival();
    m_pipeline->abandon();
}

void OfflineSyncEngine::throwIfStopped() const
{
    if (m_stopped->load())
        throw SyncStopped();
}

QCoro::Task<> OfflineSyncEngine::body(Run run)
{
    const std::weak_ptr<const bool> life = m_life;
    const QDateTime now = m_clock.now().toUTC();
    requireScope(run);
    QFuture<void> attemptStored =
        m_database.setMeta(QStringLiteral("last_sync_attempt_at"), korvi::time::formatUtcMillis(now));
    co_await attemptStored;
    requireAlive(life);
    publish({.syncing = true, .outcome = OfflineSyncOutcome::Idle, .lastAttemptAt = now, .clearError = true});

    // Nothing of this process is in flight when a run starts; at the first
    // run a "sending" row can only be left over from a process that ended
    // mid-push. Re-sending it is safe: the server knows its operation id.
    requireScope(run);
    if (!m_recoveredScopes.contains(run.scope)) {
        QFuture<int> recovered = m_database.recoverInterruptedSending(now);
        co_await recovered;
        requireAlive(life);
        m_recoveredScopes.insert(run.scope);
    } else {
        QFuture<int> recovered = m_database.recoverStaleSending(now);
        co_await recovered;
        requireAlive(life);
    }

    std::optional<OfflineLeaseCredential> credential = m_leaseStore.read(run.pharmacyId, run.scope);
    const bool leaseFromStore = credential.has_value();
    if (!credential) {
        auto first = bootstrap(run);
        credential = co_await std::move(first);
        requireAlive(life);
    }

    bool pushed = false;
    // The operation that the last settling already marked as being sent, in
    // the same transaction: one durable commit per pushed operation. Put
    // back in the queue when the run ends before sending it.
    std::optional<QString> begun;
    std::exception_ptr failure;
    try {
        while (!m_runtime.scopeSwitching()) {
            requireScope(run);
            QFuture<QList<OutboxOperation>> due = m_database.pendingAll(run.forceRetry);
            const QList<OutboxOperation> batch = co_await due;
            requireAlive(life);
            const auto sendable = [&batch](qsizetype from) -> std::optional<QString> {
                for (qsizetype index = from; index < batch.size(); ++index) {
                    const OutboxOperation &candidate = batch[index];
                    if (!candidate.clientOperationId.isEmpty() && isKnownCategory(candidate.category))
                        return candidate.clientOperationId;
                }
                return std::nullopt;
            };
            int attempted = 0;
            for (qsizetype index = 0; index < batch.size(); ++index) {
                const OutboxOperation &operation = batch[index];
                if (m_runtime.scopeSwitching())
                    break;
                if (operation.clientOperationId.isEmpty())
                    continue;
                requireScope(run);
                ++attempted;
                if (!isKnownCategory(operation.category)) {
                    QFuture<bool> marked = m_database.markFailed(operation.clientOperationId, std::nullopt,
                                                                 kUnknownCategory, kPending);
                    co_await marked;
                    requireAlive(life);
                    continue;
                }
                if (begun != operation.clientOperationId) {
                    QFuture<void> beginning = m_database.beginAttempt(operation.clientOperationId);
                    co_await beginning;
                    requireAlive(life);
                }
                begun.reset();
                const std::optional<QString> next = sendable(index + 1);
                bool nextBegun = false;
                auto send = push(run, operation, credential, true, next, &nextBegun);
                credential = co_await std::move(send);
                requireAlive(life);
                if (nextBegun)
                    begun = next;
                pushed = true;
            }
            // A batch that made no progress would come back unchanged.
            if (batch.size() < batchSize || attempted == 0)
                break;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // An engine that went meanwhile leaves its operation being sent: the
    // next process's first run takes it back.
    if (begun && !life.expired()) {
        QFuture<bool> released = m_database.releaseAttempt(*begun);
        co_await released;
    }
    if (failure)
        std::rethrow_exception(failure);
    requireAlive(life);

    if (!m_runtime.scopeSwitching() && (leaseFromStore || pushed)) {
        auto last = bootstrap(run);
        co_await std::move(last);
        requireAlive(life);
    }
    auto refresh = m_runtime.refreshStatus();
    co_await std::move(refresh);
    requireAlive(life);
    auto outcome = settleOutcome(run);
    co_await std::move(outcome);
    requireAlive(life);
    // The run's writes are done: a quiet moment to empty the write-ahead
    // log, which a whole refresh of the copy makes as large as the file. It
    // runs beside the database's worker and the run does not wait for it:
    // the copy is committed, and a scan right after it is answered at once.
    m_database.checkpoint();
}

QCoro::Task<> OfflineSyncEngine::settleOutcome(Run run)
{
    const std::weak_ptr<const bool> life = m_life;
    const OfflineStatusSnapshot snapshot = m_runtime.status().value();
    if (m_runtime.scopeSwitching()) {
        publish(
            {.outcome = snapshot.unresolved() == 0 ? OfflineSyncOutcome::Idle : OfflineSyncOutcome::Partial,
             .clearError = true});
        co_return;
    }
    if (snapshot.pending() != 0) {
        publish({.online = true,
                 .outcome = OfflineSyncOutcome::Partial,
                 .lastError = kNeedsReview,
                 .failure = OfflineFailureReason::NeedsReview});
        co_return;
    }
    const QDateTime completedAt = m_clock.now().toUTC();
    const QString stamp = korvi::time::formatUtcMillis(completedAt);
    requireScope(run);
    QFuture<void> successful = m_database.setMeta(QStringLiteral("last_successful_sync_at"), stamp);
    QFuture<void> last = m_database.setMeta(QStringLiteral("last_sync_at"), stamp);
    if (snapshot.failed() != 0 || snapshot.conflicts() != 0) {
        // Everything that could go was sent and the copy was refreshed: the
        // run is over in full, and its time is the last synchronisation's,
        // though operations the server refused still wait for a decision.
        co_await successful;
        co_await last;
        requireAlive(life);
        publish({.online = true,
                 .outcome = OfflineSyncOutcome::Partial,
                 .lastSyncAt = completedAt,
                 .lastError = kNeedsReview,
                 .failure = OfflineFailureReason::NeedsReview});
        co_return;
    }
    QFuture<int> purged = m_database.purgeApplied();
    co_await successful;
    co_await last;
    co_await purged;
    requireAlive(life);
    publish({.online = true,
             .outcome = OfflineSyncOutcome::Complete,
             .lastSyncAt = completedAt,
             .clearError = true});
}

// --- bootstrap --------------------------------------------------------------

struct OfflineSyncEngine::Answer
{
    services::ApiResponse response;
    BootstrapAnswerReader::Check check;
    QString path;
    // The unconfirmed sends the request named, and their notes.
    QJsonObject notes;
    QStringList noted;
    // A first copy written as the answer arrived, and whether all of it was.
    std::shared_ptr<OfflineDatabase::ArrivingCopy> arrivingCopy;
    bool writtenAhead = false;
    // Set once the answer's refresh committed: its items are the copy now,
    // whatever fails after.
    bool adopted = false;
};

QCoro::Task<std::optional<OfflineLeaseCredential>> OfflineSyncEngine::bootstrap(Run run)
{
    // The answer carries the whole local copy of the pharmacy: it goes to a
    // file beside the database as it arrives, never whole into memory, and
    // is read from there as a stream off this thread.
    throwIfStopped();
    const QString folder = QFileInfo(m_database.filePath()).absolutePath();
    if (!m_leftoverAnswersRemoved) {
        // A process that ended while it read an answer left its file; one
        // of an hour ago cannot be another run's.
        services::ApiAnswerFile::removeLeftovers(folder, QDateTime::currentDateTimeUtc().addSecs(-3600));
        m_leftoverAnswersRemoved = true;
    }
    // Online writes whose answer never came (see offline_database_sends.cpp)
    // go with the request: the answer names those its copy already holds,
    // read by the server in the same snapshot as the copy, so a write it
    // accepted a moment before is never laid over a copy that has it.
    const std::weak_ptr<const bool> life = m_life;
    QFuture<QJsonObject> reading = m_database.unconfirmedSends();
    // A scope with no copy yet has its items written as they arrive, not
    // after the answer's last byte: a pharmacy's first copy is hundreds of
    // megabytes. Nothing of a copy is there to lose meanwhile, and what was
    // written goes again if the answer proves unusable. The answer's own
    // refresh (below) then finds the items written and checks them.
    QFuture<bool> noCopyYet = m_database.holdsNoServerItems();
    const QJsonObject notes = co_await reading;
    const bool firstCopy = co_await noCopyYet;
    requireAlive(life);
    throwIfStopped();
    const QStringList noted = notes.keys().mid(0, kOperationsAskedAtMost);
    const auto answer = std::make_shared<services::ApiAnswerFile>(folder, m_bootstrapAnswerLimit);
    if (!answer->isOpen())
        throw OfflineSyncException(kSyncFallback, 0);

    // The answer is checked as it arrives, on a thread of the pool (the
    // database's worker stays free for local reads and offline sales): by
    // the answer's last byte the check is nearly done, and the copy is
    // written from the file once the whole answer proved usable.
    const QString answerPath = answer->path();
    const BootstrapAnswerReader::Arriving arriving = [answer](qint64 size) {
        return answer->waitBeyond(size);
    };
    const ArrivalEnd arrivalEnd(answer);
    m_stopArrival = [answer = std::weak_ptr(answer)] {
        if (const auto arriving = answer.lock())
            arriving->end();
    };
    auto checking =
        onWorkerThread([answerPath, arriving] { return BootstrapAnswerReader::check(answerPath, arriving); });
    std::shared_ptr<OfflineDatabase::ArrivingCopy> arrivingCopy;
    std::optional<QCoro::Task<bool>> writingAhead;
    if (firstCopy && !m_stopped->load()) {
        requireScope(run);
        arrivingCopy = m_database.readArrivingCopy(
            untilStopped(BootstrapAnswerReader::lists(answerPath, true, arriving), m_stopped));
        writingAhead.emplace(writeAsItArrives(m_database, life, arrivingCopy));
    }

    services::ApiQuery query{{QStringLiteral("device_id"), m_runtime.deviceId()}};
    if (!noted.isEmpty())
        query.set(QStringLiteral("client_operation_ids"), noted.join(QLatin1Char(',')));
    services::ApiRequest request = services::ApiRequest::read(kBootstrapPath, query);
    request.pharmacyId = run.pharmacyId;
    request.withToken = false;
    request.headers = offlineSyncHeaders(run.token);
    request.acceptErrorStatus = true;
    request.answerFile = answer;
    request.policy = policy();
    std::optional<services::ApiResponse> answered;
    std::exception_ptr failure;
    try {
        auto send = m_pipeline->send(std::move(request));
        answered = co_await std::move(send);
    } catch (...) {
        failure = std::current_exception();
    }
    answer->end();
    // However the request ended, the check ends with the run (with no more
    // bytes to wait for, at once), so that the answer's file goes with it.
    std::optional<BootstrapAnswerReader::Check> checked;
    try {
        checked = co_await std::move(checking);
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    bool writtenAhead = false;
    if (writingAhead) {
        QCoro::Task<bool> written = std::move(*writingAhead);
        writtenAhead = co_await std::move(written);
    }
    if (!failure && life.expired())
        failure = std::make_exception_ptr(services::ApiAbandonedException());
    const auto adoption =
        std::make_shared<Answer>(Answer{std::move(answered).value_or(services::ApiResponse()),
                                        std::move(checked).value_or(BootstrapAnswerReader::Check()),
                                        answerPath, notes, noted, arrivingCopy, writtenAhead});
    if (!failure) {
        try {
            auto adopt = adoptAnswer(run, adoption);
            const std::optional<OfflineLeaseCredential> credential = co_await std::move(adopt);
            co_return credential;
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // Items written ahead of an answer that was not usable go again: the
    // scope had no copy.
    if (arrivingCopy && !adoption->adopted && !life.expired()) {
        QFuture<int> dropped = m_database.dropArrivedItems(arrivingCopy);
        co_await dropped;
    }
    std::rethrow_exception(failure);
}

QCoro::Task<std::optional<OfflineLeaseCredential>>
OfflineSyncEngine::adoptAnswer(Run run, std::shared_ptr<Answer> answer)
{
    const std::weak_ptr<const bool> life = m_life;
    const services::ApiResponse &response = answer->response;
    const QString &answerPath = answer->path;
    const QJsonObject &notes = answer->notes;
    const QStringList &noted = answer->noted;
    requireAlive(life);
    if (response.status == 403 && !textOf(response.object.value(QLatin1String("code")))
                                       .toUpper()
                                       .startsWith(QLatin1String("OFFLINE_LEASE_"))) {
        // Not a lease the server would renew but the account itself: no
        // later run gets the copy either, so the status says what that means.
        throw OfflineSyncException(kCopyRefused, response.status, OfflineFailureReason::CopyRefused);
    }
    if (response.status < 200 || response.status > 299)
        throw OfflineSyncException(answerSentence(response, policy()), response.status);

    // A bootstrap replaces the whole local copy (inventory, sales, profile,
    // summaries, lease), so the whole answer is checked before anything is
    // replaced: every part present with its type, every record an object
    // with its id.
    // The engine may be destroyed while the check runs (its pipeline goes
    // with it): the run then ends as an abandoned request would (above).
    const BootstrapAnswerReader::Check &check = answer->check;
    throwIfStopped();
    // Nothing of a 2xx that is not an object can replace the local copy.
    if (!check.isObject)
        throw OfflineSyncException(kUnreadable, 502);
    publish({.online = true});
    if (!check.parts)
        throw OfflineSyncException(kUnreadable, 502);
    const BootstrapAnswerReader::Parts &parts = *check.parts;
    requireScope(run);
    const std::optional<OfflineLeaseCredential> credential =
        m_leaseStore.saveBootstrapLease(parts.lease, run.pharmacyId, run.scope);

    requireScope(run);
    const QJsonObject summaries{{QStringLiteral("profile"), parts.profile},
                                {QStringLiteral("dashboard"), parts.dashboard},
                                {QStringLiteral("reports"), parts.reports}};
    const QJsonObject leaseMetadata = OfflineLeaseStore::sanitizedMetadata(parts.lease);
    // An operation the copy holds is not laid over it, now or later.
    QList<MetaWrite> held;
    for (const QString &id : parts.held) {
        if (noted.contains(id))
            held.append(OfflineDatabase::heldByServer(id, notes.value(id).toObject()));
    }
    if (answer->arrivingCopy && !answer->writtenAhead) {
        // Part of the items only: the refresh writes them all as a first
        // copy.
        QFuture<int> dropped = m_database.dropArrivedItems(answer->arrivingCopy);
        co_await dropped;
        requireAlive(life);
        requireScope(run);
    }
    // Items written as they arrived are the answer's, read from where the
    // check found them; the refresh then needs only its sales. Where the
    // request named unconfirmed sends, the operations the copy holds are
    // known only now: the items are read again, and those the queue names
    // written anew.
    std::optional<CachedListSource> arrived;
    if (answer->writtenAhead && parts.inData && noted.isEmpty())
        arrived = OfflineDatabase::arrivedSales(answer->arrivingCopy);
    auto cache = m_caches->cacheBootstrap(
        summaries, leaseMetadata,
        untilStopped(arrived ? std::move(*arrived) : BootstrapAnswerReader::lists(answerPath, parts.inData),
                     m_stopped),
        held);
    co_await std::move(cache);
    answer->adopted = true;
    requireAlive(life);
    // Temporary rows whose operation is gone (settled on another path, or
    // discarded) would otherwise stand beside the server's copy for good.
    requireScope(run);
    QFuture<int> dropped = m_database.dropUnreferencedLocalRows();
    co_await dropped;
    requireAlive(life);
    m_copyChanged = true;
    co_return credential;
}

// --- push of one operation ----------------------------------------------------

QCoro::Task<std::optional<OfflineLeaseCredential>>
OfflineSyncEngine::renewForPush(Run run, const OutboxOperation &operation, std::optional<int> pushStatus)
{
    const std::weak_ptr<const bool> life = m_life;
    std::exception_ptr failure;
    std::optional<OfflineLeaseCredential> credential;
    try {
        auto renew = bootstrap(run);
        credential = co_await std::move(renew);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return credential;
    if (life.expired())
        std::rethrow_exception(failure);
    if (m_stopped->load()) {
        // Not sent: back in the queue as it was, its attempt not counted.
        QFuture<bool> released = m_database.releaseAttempt(operation.clientOperationId);
        co_await released;
        std::rethrow_exception(failure);
    }
    if (isAbandoned(failure))
        std::rethrow_exception(failure);

    std::optional<qint64> status = pushStatus;
    try {
        std::rethrow_exception(failure);
    } catch (const OfflineSyncException &e) {
        status = e.httpStatus();
    } catch (...) {
    }
    // The lease is the problem, not the operation: it goes back to the queue.
    auto back = retryLater(run, operation, kKeptLocally + friendlyText(failure), status);
    co_await std::move(back);
    std::rethrow_exception(failure);
}

QCoro::Task<std::optional<OfflineLeaseCredential>>
OfflineSyncEngine::push(Run run, OutboxOperation operation, std::optional<OfflineLeaseCredential> credential,
                        bool leaseRefreshAllowed, std::optional<QString> next, bool *nextBegun)
{
    const std::weak_ptr<const bool> life = m_life;
    if (credential && !credential->isUsableAt(m_clock.now())) {
        auto renew = renewForPush(run, operation, std::nullopt);
        credential = co_await std::move(renew);
        requireAlive(life);
    }

    services::ApiRequest request =
        services::ApiRequest::change(QByteArrayLiteral("POST"), kSyncPath + operation.category);
    request.jsonBody = outboxPushBody(m_runtime.deviceId(), operation);
    request.pharmacyId = run.pharmacyId;
    request.withToken = false;
    request.headers =
        offlineSyncHeaders(run.token, credential ? std::optional(credential->token()) : std::nullopt, true);
    request.acceptErrorStatus = true;
    request.policy = policy();
    // Pushes go back to back: one connection carries them all. A push the
    // connection failed returns to the queue and goes again under its
    // operation id, which the server applies once.
    request.reuseConnection = true;

    std::optional<services::ApiResponse> answer;
    std::exception_ptr failure;
    try {
        auto send = m_pipeline->send(std::move(request));
        answer = co_await std::move(send);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && isAbandoned(failure))
        std::rethrow_exception(failure);
    requireAlive(life);
    if (failure) {
        auto back = retryLater(run, operation, isNetworkFailure(failure) ? kNetworkFailure : kInterrupted,
                               std::nullopt);
        co_await std::move(back);
        std::rethrow_exception(failure);
    }
    const services::ApiResponse &response = *answer;
    const int status = response.status;

    if (status < 200 || status > 299) {
        const QString message = answerSentence(response, policy());
        const QString code = textOf(response.object.value(QLatin1String("code"))).toUpper();
        const bool leaseRefused = status == 403 && (code == QLatin1String("OFFLINE_LEASE_REQUIRED") ||
                                                    code == QLatin1String("OFFLINE_LEASE_INVALID"));
        if (leaseRefused && leaseRefreshAllowed) {
            auto renew = renewForPush(run, operation, status);
            const std::optional<OfflineLeaseCredential> renewed = co_await std::move(renew);
            requireAlive(life);
            if (renewed) {
                auto again = push(run, operation, renewed, false, next, nextBegun);
                co_return co_await std::move(again);
            }
        }
        if (code.startsWith(QLatin1String("OFFLINE_LEASE_"))) {
            auto back = retryLater(run, operation, kKeptLocally + message, status);
            co_await std::move(back);
        } else if (isRetryableStatus(status)) {
            auto back = retryLater(run, operation, message, status);
            co_await std::move(back);
        } else if (status == 401 || status == 403) {
            // The session or its rights, not the operation: it waits for a
            // valid session instead of becoming an issue to discard.
            auto back = retryLater(run, operation, kSessionInvalid + message, status);
            co_await std::move(back);
        } else if ((status == 400 || status == 409 || status == 422) &&
                   namesOperation(response.object, operation.clientOperationId)) {
            auto mark = settle(run, operation, kFailed, status, message, refusedFields(response.object));
            co_await std::move(mark);
        } else {
            // A redirect, a missing route, a proxy's page: nothing says the
            // operation itself was refused, so it is not discarded; it waits
            // with the answer's reason and is tried again later.
            auto back = retryLater(run, operation, message, status);
            co_await std::move(back);
        }
        // A lease the server would not renew is not the account's rights.
        throw OfflineSyncException(message, status,
                                   code.startsWith(QLatin1String("OFFLINE_LEASE_"))
                                       ? OfflineFailureReason::Refused
                                       : OfflineSyncException::reasonOfStatus(status));
    }

    publish({.online = true});
    // Only a result naming the operation that was sent may settle it.
    std::optional<QJsonObject> result;
    for (const QJsonValue &value : response.object.value(QLatin1String("results")).toArray()) {
        const QJsonObject candidate = value.toObject();
        const QString id = textOf(candidate.value(QLatin1String("client_operation_id")));
        if (id.isEmpty())
            continue;
        if (id != operation.clientOperationId) {
            qCWarning(lcOffline) << "ignored a sync result for an operation that was not sent";
            continue;
        }
        result = candidate;
        break;
    }
    if (!result) {
        auto back = retryLater(run, operation, kNoResult, std::nullopt);
        co_await std::move(back);
        throw OfflineSyncException(kIncomplete, 502);
    }

    const QJsonValue statusValue = result->value(QLatin1String("status"));
    const QString verdict =
        statusValue.isUndefined() || statusValue.isNull() ? kFailed : textOf(statusValue).toLower();
    const std::optional<qint64> httpStatus = json::recordInteger(result->value(QLatin1String("http_status")));
    const QString message = resultMessage(*result, httpStatus);
    if (verdict == kApplied || verdict == QLatin1String("duplicate")) {
        auto mark = settle(run, operation, kApplied, httpStatus, std::nullopt, {}, next);
        *nextBegun = co_await std::move(mark);
    } else if (verdict == kConflict) {
        auto mark = settle(run, operation, kConflict, httpStatus, message, refusedFields(*result), next);
        *nextBegun = co_await std::move(mark);
    } else if (isRetryableStatus(httpStatus)) {
        auto back = retryLater(run, operation, message, httpStatus);
        co_await std::move(back);
        throw OfflineSyncException(message, static_cast<int>(httpStatus.value_or(500)));
    } else {
        auto mark = settle(run, operation, kFailed, httpStatus, message, refusedFields(*result), next);
        *nextBegun = co_await std::move(mark);
    }
    co_return credential;
}

QCoro::Task<bool> OfflineSyncEngine::settle(Run run, const OutboxOperation &operation, QString status,
                                            std::optional<qint64> httpStatus, std::optional<QString> error,
                                            QStringList errorFields, std::optional<QString> next)
{
    const std::weak_ptr<const bool> life = m_life;
    requireScope(run);
    const std::optional<LocalRowRef> localRow = localRowOf(operation.category, operation.payload);
    if (next) {
        auto settled = m_database.settleOperationAndBegin(operation.clientOperationId, status, httpStatus,
                                                          error, localRow, *next, errorFields);
        const OfflineDatabase::SettledAndBegun result = co_await std::move(settled);
        requireAlive(life);
        if (!result.settled)
            qCWarning(lcOffline) << "a sync result found its operation no longer being sent";
        m_copyChanged = m_copyChanged || result.settled;
        co_return result.nextBegun;
    }
    QFuture<bool> settled = m_database.settleOperation(operation.clientOperationId, status, httpStatus, error,
                                                       localRow, errorFields);
    const bool done = co_await settled;
    requireAlive(life);
    if (!done)
        qCWarning(lcOffline) << "a sync result found its operation no longer being sent";
    m_copyChanged = m_copyChanged || done;
    co_return false;
}

QCoro::Task<> OfflineSyncEngine::retryLater(Run run, const OutboxOperation &operation, QString error,
                                            std::optional<qint64> httpStatus)
{
    requireScope(run);
    QFuture<bool> scheduled = m_database.scheduleRetry(operation.clientOperationId, error, httpStatus);
    if (!co_await scheduled)
        qCWarning(lcOffline) << "a retry found its operation no longer being sent";
}

} // namespace korvi::offline
