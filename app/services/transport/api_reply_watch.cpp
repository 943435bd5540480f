#include "app/services/transport/api_reply_watch.h"

#include "app/models/delete_later.h"
#include "app/services/transport/api_answer_counter.h"
#include "app/services/transport/api_answer_file.h"
#include "app/services/transport/single_attempt_upload_device.h"

#include <QCoro/QCoroNetworkReply>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QTimer>

namespace korvi::services {

namespace {

// How long a write connection kept for the next write may stay idle; far
// below the idle limits servers keep (5 s and more).
constexpr int kReusedWriteConnectionIdleSeconds = 2;

// An HTTP answer arrived whole; everything else (refused, reset, closed
// mid-body, TLS failure, a resend refused) is a transport failure.
bool isCompleteHttpAnswer(const QNetworkReply &reply)
{
    if (!reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
        return false;
    }
    const QNetworkReply::NetworkError error = reply.error();
    if (error == QNetworkReply::NoError) {
        return true;
    }
    // A 307/308 to a write: Qt gives up rewinding the body it would follow
    // with, but the server did answer, and its status is what counts.
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (error == QNetworkReply::ContentReSendError && status >= 300 && status <= 399) {
        return true;
    }
    const bool transport =
        (error >= QNetworkReply::ConnectionRefusedError && error <= QNetworkReply::UnknownProxyError) ||
        error == QNetworkReply::ContentReSendError || error == QNetworkReply::ProtocolUnknownError ||
        error == QNetworkReply::ProtocolFailure;
    return !transport;
}

// The connection was never made, so no byte of the request was sent.
bool neverReachedTheServer(const QNetworkReply &reply)
{
    const QNetworkReply::NetworkError error = reply.error();
    return !reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() &&
           (error == QNetworkReply::ConnectionRefusedError || error == QNetworkReply::HostNotFoundError);
}

QNetworkReply *sendHop(QNetworkAccessManager &manager, QNetworkRequest &request, const ApiReplyHop &hop)
{
    if (!hop.mutation) {
        return hop.verb == "GET" ? manager.get(request) : manager.sendCustomRequest(request, hop.verb);
    }
    // A write is sent once: over HTTP/1.1, with a body that cannot be
    // rewound, so Qt cannot resend it after the connection drops.
    const QByteArray body = hop.body.value_or(QByteArray());
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    if (hop.reuseConnection) {
        // Kept open only between writes sent back to back: an idle
        // connection is let go long before a server would close it as
        // idle, so the next write rarely meets a closing one; a write that
        // does fails like any dropped write, unrepeated.
        request.setAttribute(QNetworkRequest::ConnectionCacheExpiryTimeoutSecondsAttribute,
                             kReusedWriteConnectionIdleSeconds);
    } else {
        // A connection of its own, closed after it: a user's write never
        // starts on a connection left idle, which the server may be closing
        // at that moment.
        request.setRawHeader(QByteArrayLiteral("Connection"), QByteArrayLiteral("close"));
    }
    auto *device = new SingleAttemptUploadDevice(body);
    QNetworkReply *reply = manager.sendCustomRequest(request, hop.verb, device);
    device->setParent(reply);
    return reply;
}

// Moves what the reply holds now into the counter, through one buffer of a
// fixed size.
void countAvailable(QNetworkReply &reply, ApiAnswerCounter &counter, QByteArray &buffer)
{
    for (;;) {
        const qint64 read = reply.read(buffer.data(), buffer.size());
        if (read <= 0)
            return;
        counter.add(QByteArrayView(buffer.constData(), read));
    }
}

} // namespace

void ApiReplyControl::abandon()
{
    m_abandoned.store(true);
    const QMutexLocker lock(&m_mutex);
    if (!m_reply)
        return;
    // Queued, so the request ends on a later turn of the reply's event loop
    // and not inside the destructor of whatever owns its pipeline. The
    // reply is alive here: it is detached under this lock before it goes.
    QPointer<QNetworkReply> reply = m_reply;
    QMetaObject::invokeMethod(
        reply.data(),
        [reply] {
            if (reply)
                reply->abort();
        },
        Qt::QueuedConnection);
}

void ApiReplyControl::attach(QNetworkReply *reply)
{
    {
        const QMutexLocker lock(&m_mutex);
        m_reply = reply;
    }
    // Abandoned before it was attached: abandon() found no reply to abort.
    if (m_abandoned.load())
        QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
}

void ApiReplyControl::detach()
{
    const QMutexLocker lock(&m_mutex);
    m_reply.clear();
}

QCoro::Task<ApiReplyOutcome> watchReply(QNetworkAccessManager &manager, QNetworkRequest request,
                                        ApiReplyHop hop, std::shared_ptr<ApiReplyControl> control)
{
    QNetworkReply *rawReply = sendHop(manager, request, hop);
    const std::unique_ptr<QNetworkReply, DeleteLater> reply(rawReply);
    control->attach(rawReply);

    // A total limit over every hop: Qt's transfer time-out only measures
    // inactivity, and a server that trickles its answer would never reach it.
    // A hop with a stall limit is bounded that way only until its answer
    // begins: a large body (the sync's whole copy) may take longer than any
    // total limit, and is then given up only once its bytes stop coming.
    bool timedOut = false;
    auto *timer = new QTimer(rawReply);
    // A coarse timer may end a limit up to 5% early.
    timer->setTimerType(Qt::PreciseTimer);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, rawReply, [rawReply, &timedOut] {
        timedOut = true;
        rawReply->abort();
    });
    if (hop.stallLimit) {
        const auto stallLimit = *hop.stallLimit;
        QObject::connect(
            rawReply, &QNetworkReply::metaDataChanged, timer,
            [rawReply, timer, stallLimit] {
                timer->start(stallLimit);
                QObject::connect(rawReply, &QNetworkReply::downloadProgress, timer,
                                 [timer, stallLimit] { timer->start(stallLimit); });
            },
            Qt::SingleShotConnection);
    } else if (hop.bodyLimit) {
        const auto bodyLimit = *hop.bodyLimit;
        QObject::connect(
            rawReply, &QNetworkReply::metaDataChanged, timer, [timer, bodyLimit] { timer->start(bodyLimit); },
            Qt::SingleShotConnection);
    }
    timer->start(std::max<qint64>(0, qint64(hop.limit.count())));

    // An answer past its size limit is aborted as soon as that is known:
    // from its announced length, else while it arrives.
    bool oversized = false;
    const qint64 answerLimit = hop.answerLimitBytes;
    ApiAnswerFile *const answerFile = hop.answerFile.get();
    // A counted body is taken as it arrives, so the reply's own buffer stays
    // one network read large however long the answer is.
    ApiAnswerCounter counter;
    QByteArray countBuffer;
    if (hop.countOnly) {
        countBuffer.resize(64 * 1024);
        rawReply->setReadBufferSize(ApiAnswerFile::readBufferBytes);
        QObject::connect(rawReply, &QIODevice::readyRead, rawReply, [rawReply, &counter, &countBuffer] {
            countAvailable(*rawReply, counter, countBuffer);
        });
    }
    QObject::connect(rawReply, &QNetworkReply::metaDataChanged, rawReply,
                     [rawReply, answerLimit, answerFile, countOnly = hop.countOnly, &oversized] {
                         if (countOnly)
                             return;
                         const bool toFile = answerFile && ApiAnswerFile::takes(*rawReply);
                         const qint64 limit = toFile ? answerFile->limitBytes() : answerLimit;
                         // Only a body the file takes is drained as it
                         // arrives; any other is read whole at the end and
                         // must not wait for a reader.
                         if (toFile)
                             rawReply->setReadBufferSize(ApiAnswerFile::readBufferBytes);
                         const QVariant length = rawReply->header(QNetworkRequest::ContentLengthHeader);
                         if (toFile)
                             answerFile->announce(length.isValid() ? length.toLongLong() : 0);
                         if (length.isValid() && length.toLongLong() > limit) {
                             oversized = true;
                             rawReply->abort();
                         }
                     });
    QObject::connect(rawReply, &QIODevice::readyRead, rawReply,
                     [rawReply, answerLimit, answerFile, countOnly = hop.countOnly, &oversized] {
                         if (countOnly)
                             return;
                         if (answerFile && ApiAnswerFile::takes(*rawReply)) {
                             if (!answerFile->drain(*rawReply)) {
                                 oversized = true;
                                 rawReply->abort();
                             }
                             return;
                         }
                         if (rawReply->bytesAvailable() > answerLimit) {
                             oversized = true;
                             rawReply->abort();
                         }
                     });

    co_await rawReply;
    timer->stop();
    QObject::disconnect(timer, nullptr, nullptr, nullptr);
    QObject::disconnect(rawReply, nullptr, nullptr, nullptr);
    control->detach();

    ApiReplyOutcome outcome;
    outcome.status = rawReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    outcome.error = rawReply->error();
    outcome.timedOut = timedOut;
    outcome.oversized = oversized;
    outcome.neverReachedServer = neverReachedTheServer(*rawReply);
    outcome.completeHttpAnswer = isCompleteHttpAnswer(*rawReply);
    const QVariant location = rawReply->attribute(QNetworkRequest::RedirectionTargetAttribute);
    if (location.isValid())
        outcome.redirectTarget = location.toUrl();
    if (oversized || timedOut || !outcome.completeHttpAnswer || control->isAbandoned())
        co_return outcome;
    if (hop.countOnly) {
        countAvailable(*rawReply, counter, countBuffer);
        outcome.countedBytes = counter.finish();
    } else if (answerFile && ApiAnswerFile::takes(*rawReply)) {
        // The rest of the body reaches the file here, on the reply's thread.
        outcome.inFile = true;
        outcome.fileComplete = answerFile->drain(*rawReply) && answerFile->finish();
    } else {
        outcome.body = rawReply->readAll();
    }
    co_return outcome;
}

} // namespace korvi::services
