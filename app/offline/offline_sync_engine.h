#pragma once

#include "app/offline/offline_database_types.h"
#include "app/offline/offline_lease_credential.h"
#include "app/offline/offline_runtime.h"
#include "app/offline/offline_status_snapshot.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace korvi::platform {
class Clock;
class SecureStore;
} // namespace korvi::platform

namespace korvi::services {
class ApiRequestPipeline;
struct ApiClientPolicy;
} // namespace korvi::services

namespace korvi::offline {

class LocalCaches;
class OfflineDatabase;
class OfflineLeaseStore;
struct OutboxOperation;

// Pushes the outbox of the active scope to the server, one operation per
// request and strictly in queue order, under the offline lease; records
// each operation's outcome; and refreshes the local copy from the
// bootstrap. The runtime runs `run` while it holds the one synchronisation
// slot, so no scope change can happen while it runs; every database call
// still checks that the scope is the one the run started in.
//
// Every operation ends a push in one named state: applied, conflict,
// failed, or back to pending with its reason (and a retry time). A failure
// that says nothing about the operation itself (no answer, the session or
// the lease refused) never marks it failed: discarding a queued sale must
// not become the only way out of a problem the next run can solve.
class OfflineSyncEngine final
{
public:
    using Headers = QList<std::pair<QByteArray, QByteArray>>;

    static constexpr std::chrono::milliseconds pushLimit{30000};
    // The bootstrap's answer must begin within this; its body may then take
    // any time, but no gap between its bytes may be longer.
    static constexpr std::chrono::milliseconds bootstrapLimit{20000};
    static constexpr int batchSize = 500;
    // The largest bootstrap answer taken. It goes to a file in the data
    // folder as it arrives and is read from there as a stream, so only the
    // disk bounds it: a pharmacy of 200,000 items answers with about 220 MB.
    static constexpr qint64 bootstrapAnswerLimit = qint64(1024) * 1024 * 1024;

    OfflineSyncEngine(OfflineRuntime &runtime, OfflineLeaseStore &leaseStore,
                      platform::SecureStore &secureStore, const platform::Clock &clock,
                      QTimeZone localZone = QTimeZone::systemTimeZone());
    ~OfflineSyncEngine();
    OfflineSyncEngine(const OfflineSyncEngine &) = delete;
    OfflineSyncEngine &operator=(const OfflineSyncEngine &) = delete;

    // Another API base (the local development server); false when refused.
    bool setApiBase(const QUrl &apiBase);
    QUrl apiBase() const;
    // Shorter time limits, for tests that make the server sit on a request.
    void setTimeLimits(std::chrono::milliseconds push, std::chrono::milliseconds bootstrap);
    // A smaller bootstrap answer limit, for tests of an answer past it.
    void setBootstrapAnswerLimit(qint64 bytes) { m_bootstrapAnswerLimit = bytes; }

    // One synchronisation of `request.scopeKey`. Its failures end up in the
    // status and are not passed on.
    QCoro::Task<> run(OfflineRuntime::SyncRequest request);
    // Stops the running synchronisation's reads for a scope switch: the
    // bootstrap's download is abandoned and a refresh of the copy that is
    // being written is rolled back, so the copy stays as it was. Pushes
    // already sent run to their answer. The run then ends quietly.
    void stopReads();

    // "Accept", "Authorization" and, when given and not blank, the lease
    // header; "Content-Type" with `json`.
    static Headers offlineSyncHeaders(const QString &token, const std::optional<QString> &leaseToken = {},
                                      bool json = false);
    // The temporary cached row a queued operation stands for: its payload's
    // "_local_key" in the sales or inventory cache; none for profile edits
    // and operations without one.
    static std::optional<LocalRowRef> localRowOf(const QString &category, const QJsonValue &payload);
    // The sentence shown for a failed synchronisation, and whether the
    // failure was the network's.
    static QString friendlyText(const std::exception_ptr &failure);
    static bool isNetworkFailure(const std::exception_ptr &failure);
    // The sentence of the status when the server refuses this account the
    // offline copy (its rights allow neither selling nor managing the
    // pharmacy); screens tell that case by the status's failure reason.
    static QString offlineCopyRefusedText();
    // What failed, for the status beside the sentence.
    static OfflineFailureReason failureReason(const std::exception_ptr &failure);

private:
    struct Run
    {
        QString scope;
        qint64 pharmacyId = 0;
        QString token;
        bool forceRetry = false;
    };

    QCoro::Task<> body(Run run);
    QCoro::Task<std::optional<OfflineLeaseCredential>> bootstrap(Run run);
    // A bootstrap's answer once it has arrived and been checked.
    struct Answer;
    // The answer, if usable, made the local copy.
    QCoro::Task<std::optional<OfflineLeaseCredential>> adoptAnswer(Run run, std::shared_ptr<Answer> answer);
    // Sends one operation and settles it; where it settles, `next` (an
    // operation of the same batch) is marked as being sent in the same
    // transaction and *nextBegun tells whether it was.
    QCoro::Task<std::optional<OfflineLeaseCredential>> push(Run run, OutboxOperation operation,
                                                            std::optional<OfflineLeaseCredential> credential,
                                                            bool leaseRefreshAllowed,
                                                            std::optional<QString> next, bool *nextBegun);
    QCoro::Task<std::optional<OfflineLeaseCredential>> renewForPush(Run run, const OutboxOperation &operation,
                                                                    std::optional<int> pushStatus);
    // Whether `next` was marked as being sent with the settling.
    QCoro::Task<bool> settle(Run run, const OutboxOperation &operation, QString status,
                             std::optional<qint64> httpStatus, std::optional<QString> error,
                             QStringList errorFields = {}, std::optional<QString> next = std::nullopt);
    QCoro::Task<> retryLater(Run run, const OutboxOperation &operation, QString error,
                             std::optional<qint64> httpStatus);
    QCoro::Task<> settleOutcome(Run run);

    void requireScope(const Run &run) const;
    void throwIfStopped() const;
    void publish(const OfflineStatusSnapshot::Changes &changes);
    services::ApiClientPolicy policy() const;

    OfflineRuntime &m_runtime;
    OfflineDatabase &m_database;
    OfflineLeaseStore &m_leaseStore;
    const platform::Clock &m_clock;
    QTimeZone m_localZone;
    std::unique_ptr<services::ApiRequestPipeline> m_pipeline;
    std::unique_ptr<LocalCaches> m_caches;
    std::chrono::milliseconds m_pushLimit = pushLimit;
    std::chrono::milliseconds m_bootstrapLimit = bootstrapLimit;
    qint64 m_bootstrapAnswerLimit = bootstrapAnswerLimit;
    bool m_leftoverAnswersRemoved = false;
    // The running run settled an operation or refreshed the copy: the pages
    // that show figures are told when it ends (OfflineRuntime::figuresChanged).
    bool m_copyChanged = false;
    // Expires with the engine: a run resumed after work off this thread
    // (the bootstrap's check) learns whether the engine is still there.
    std::shared_ptr<const bool> m_life = std::make_shared<const bool>(true);
    // Set by stopReads(); a new one for each run, shared with work off this
    // thread that outlives the run.
    std::shared_ptr<std::atomic<bool>> m_stopped = std::make_shared<std::atomic<bool>>(false);
    // Stops the check of a bootstrap's answer from waiting for its bytes
    // (see bootstrap); called by stopReads() and at the engine's end.
    std::function<void()> m_stopArrival;
    // Scopes whose interrupted sends this process has already taken back.
    QSet<QString> m_recoveredScopes;
};

} // namespace korvi::offline
