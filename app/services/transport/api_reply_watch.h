#pragma once

#include <QByteArray>
#include <QMutex>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace korvi::services {

class ApiAnswerFile;

// One hop of a request on the wire: what its reply needs to be sent and
// watched, on whichever thread its manager lives.
struct ApiReplyHop
{
    QByteArray verb;
    std::optional<QByteArray> body;
    bool mutation = false;
    bool reuseConnection = false;
    // What is left of the request's total time limit.
    std::chrono::milliseconds limit{0};
    // When set, the limit starts again with this value once the answer begins.
    std::optional<std::chrono::milliseconds> bodyLimit;
    // When set, the limit bounds only the wait for the answer to begin; from
    // then on the reply ends once no byte arrived for this long, however
    // long the whole body takes.
    std::optional<std::chrono::milliseconds> stallLimit;
    qint64 answerLimitBytes = 0;
    // Where a 2xx body goes instead of memory.
    std::shared_ptr<ApiAnswerFile> answerFile;
    // Every body (whatever its status) is counted as it arrives and let go:
    // nothing of it is held, so no size limit applies.
    bool countOnly = false;
};

// What the pipeline learns of a hop's reply once it ended, gathered on the
// reply's own thread; the reply itself never leaves that thread.
struct ApiReplyOutcome
{
    // The HTTP status, 0 when no answer came.
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    bool timedOut = false;
    // Past its size limit (or its file failed while it arrived): aborted.
    bool oversized = false;
    // No byte of the request left the machine (refused, unknown host).
    bool neverReachedServer = false;
    // An HTTP answer arrived whole.
    bool completeHttpAnswer = false;
    std::optional<QUrl> redirectTarget;
    // The 2xx body went to the hop's answer file; `fileComplete` says
    // whether all of it reached the file.
    bool inFile = false;
    bool fileComplete = false;
    // Any other body, read whole.
    QByteArray body;
    // For a hop that only counts: the body's size as UTF-8 text.
    qint64 countedBytes = 0;
};

// A hop's reply as its pipeline sees it from the interface thread, while the
// reply may run on another: abandoning it is safe from any thread.
class ApiReplyControl final
{
public:
    // Only plain reads are cut short by an abandon that spares writes.
    explicit ApiReplyControl(bool plainRead)
        : m_plainRead(plainRead)
    {}
    Q_DISABLE_COPY_MOVE(ApiReplyControl)

    bool isPlainRead() const { return m_plainRead; }
    bool isAbandoned() const { return m_abandoned.load(); }
    // Marks the request abandoned and aborts its reply on the reply's own
    // thread, on a later turn of that thread's event loop.
    void abandon();

    // On the reply's thread: the reply now runs (and is aborted at once if
    // the request was abandoned before it started) / has ended.
    void attach(QNetworkReply *reply);
    void detach();

private:
    const bool m_plainRead;
    std::atomic<bool> m_abandoned{false};
    QMutex m_mutex;
    QPointer<QNetworkReply> m_reply;
};

// Sends one hop with `manager` and watches its reply to the end, on the
// manager's thread: the time limits, the size limits, the answer file. A
// write is sent once (see SingleAttemptUploadDevice).
QCoro::Task<ApiReplyOutcome> watchReply(QNetworkAccessManager &manager, QNetworkRequest request,
                                        ApiReplyHop hop, std::shared_ptr<ApiReplyControl> control);

} // namespace korvi::services
