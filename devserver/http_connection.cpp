/*
 * Serves HTTP/1.0 and 1.1 on one TCP socket. Bytes gather in m_buffer, processBuffer() cuts out
 * one request at a time, the handler answers it, and deliver() sends the answer at once, late, in
 * drips, as a chunked stream, or not at all. An exchange ends in finishExchange(), which closes
 * the connection or frees it for the next request; a stream that fails aborts the socket instead.
 * m_busy is set while an answer is under way, so requests sent ahead wait in the buffer and are
 * answered in order. The object owns its socket and is deleted after the disconnect.
 */
#include "devserver/http_connection.h"

#include <QTcpSocket>

#include <exception>
#include <optional>
#include <utility>

namespace korvi::devserver {

namespace {

constexpr qsizetype maxHeadBytes = 64 * 1024;
constexpr qsizetype maxBodyBytes = 32 * 1024 * 1024;
// A streamed answer's next piece is made once the socket holds less than
// this unsent: enough to keep loopback busy, little held in memory.
constexpr qint64 streamBacklogBytes = 2 * 1024 * 1024;

bool wantsClose(const HttpRequest &request)
{
    const QByteArray connection = request.header("connection").toLower();
    // The default differs by version: 1.0 closes unless asked to keep the connection, 1.1 keeps it
    // unless asked to close.
    if (request.version == "HTTP/1.0")
        return !connection.contains("keep-alive");
    return connection.contains("close");
}

bool bodyAllowed(const HttpRequest &request, int status)
{
    // HTTP gives no body to an answer to HEAD or to a 1xx, 204 or 304 status. A client would take
    // such bytes for the start of the next answer.
    return request.method != "HEAD" && status != 204 && status != 304 && status >= 200;
}

// Without a length, the body follows in the chunked transfer coding.
QByteArray headBytes(const HttpResponse &response, std::optional<qsizetype> contentLength, bool close)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                      HttpResponse::reasonPhrase(response.status) + "\r\n";
    for (const auto &[name, value] : response.headers) {
        // Framing headers set on the response are dropped and written below from what is really
        // sent, so that the head cannot contradict the body.
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0 ||
            name.compare("Connection", Qt::CaseInsensitive) == 0 ||
            name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0)
            continue;
        head += name + ": " + value + "\r\n";
    }
    if (contentLength)
        head += "Content-Length: " + QByteArray::number(*contentLength) + "\r\n";
    else
        head += "Transfer-Encoding: chunked\r\n";
    head += close ? QByteArray("Connection: close\r\n") : QByteArray("Connection: keep-alive\r\n");
    head += "\r\n";
    return head;
}

} // namespace

HttpConnection::HttpConnection(QTcpSocket *socket, quint64 serial, Handler handler, QObject *parent)
    : QObject(parent)
    , m_socket(socket)
    , m_serial(serial)
    , m_handler(std::move(handler))
{
    m_socket->setParent(this);
    connect(m_socket, &QTcpSocket::readyRead, this, &HttpConnection::readIncoming);
    // Deleted later and not at once, because the signal can arrive while one of this object's own
    // methods is still on the stack.
    connect(m_socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    // A streamed answer's next piece, once the socket took most of the last.
    connect(m_socket, &QTcpSocket::bytesWritten, this, &HttpConnection::scheduleStream);
    // Qt's default coarse timer may be off by some 5 percent, which would blur the spacing of the
    // pieces.
    m_trickleTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_trickleTimer, &QTimer::timeout, this, &HttpConnection::trickleNext);
    // Bytes that came in before the connects above may raise no further readyRead, so the first
    // read is asked for here. It is queued so that it runs after the constructor is done.
    if (m_socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &HttpConnection::readIncoming, Qt::QueuedConnection);
}

HttpConnection::~HttpConnection()
{
    // The connection went away while an answer was still held, so its callback hears false. The
    // exchange empties the member before the call, so it cannot run twice.
    if (m_delayedAnswerEnded)
        std::exchange(m_delayedAnswerEnded, nullptr)(false);
}

void HttpConnection::readIncoming()
{
    // Bytes are taken in during an answer too; processBuffer() then returns without touching them.
    m_buffer += m_socket->readAll();
    processBuffer();
}

void HttpConnection::processBuffer()
{
    // Each round handles one complete request, and the loop leaves when bytes are missing. A
    // parsed head stays in m_head meanwhile: with a length of 10 and 4 body bytes here, the next
    // call skips the head and waits for the other 6.
    while (!m_busy && !m_closing) {
        if (!m_head) {
            // Stray line breaks between requests are allowed and skipped.
            qsizetype skip = 0;
            while (m_buffer.mid(skip, 2) == "\r\n")
                skip += 2;
            if (skip > 0)
                m_buffer.remove(0, skip);
            const qsizetype end = m_buffer.indexOf("\r\n\r\n");
            if (end < 0) {
                // The end of the head is not here yet, so the whole buffer counts as head. Without
                // this limit a head with no end would keep the buffer growing.
                if (m_buffer.size() > maxHeadBytes)
                    rejectAndClose(431, QStringLiteral("ترويسات الطلب أكبر من المسموح."));
                return;
            }
            // The same limit for a head that arrived complete, where the check above was not
            // reached.
            if (end > maxHeadBytes) {
                rejectAndClose(431, QStringLiteral("ترويسات الطلب أكبر من المسموح."));
                return;
            }
            const QByteArray head = m_buffer.left(end);
            m_buffer.remove(0, end + 4);
            if (!parseHead(head))
                return;
        }
        if (m_buffer.size() < m_bodyLength)
            return;
        // Head, body and length are all taken out of the members before the handler runs, because
        // a quick answer frees the connection at once and the next round starts from them.
        HttpRequest request = std::move(*m_head);
        m_head.reset();
        request.body = m_buffer.left(m_bodyLength);
        m_buffer.remove(0, m_bodyLength);
        m_bodyLength = 0;
        handleRequest(request);
    }
}

// Fills m_head and m_bodyLength and returns true, or sends an error, begins to close and returns
// false. The caller has to stop on false, since nothing has been stored.
bool HttpConnection::parseHead(const QByteArray &head)
{
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    // Splitting keeps empty parts, so a doubled space between method and target gives 4 parts and
    // is refused.
    if (requestLine.size() != 3 || requestLine[0].isEmpty()) {
        rejectAndClose(400, QStringLiteral("سطر الطلب غير صالح."));
        return false;
    }
    HttpRequest request;
    request.method = requestLine[0];
    request.version = requestLine[2];
    request.connection = m_serial;
    if (request.version != "HTTP/1.1" && request.version != "HTTP/1.0") {
        rejectAndClose(505, QStringLiteral("إصدار HTTP غير مدعوم."));
        return false;
    }

    QByteArray target = requestLine[1];
    // A target in absolute form is cut down to its path. The search for the slash starts behind
    // the "//", so scheme and host fall away, and a target without a path becomes "/".
    if (target.startsWith("http://") || target.startsWith("https://")) {
        const qsizetype slash = target.indexOf('/', target.indexOf("//") + 2);
        target = slash < 0 ? QByteArray("/") : target.mid(slash);
    }
    if (!target.startsWith('/')) {
        rejectAndClose(400, QStringLiteral("مسار الطلب غير صالح."));
        return false;
    }
    // The split comes before percent decoding, so an encoded question mark stays in the path:
    // "/a%3Fb?c=1" gives the path "/a?b" and the raw query "c=1". hasQuery tells "/a?" from "/a",
    // whose raw queries are both empty.
    const qsizetype question = target.indexOf('?');
    request.rawPath = question < 0 ? target : target.left(question);
    request.hasQuery = question >= 0;
    request.rawQuery = question < 0 ? QByteArray() : target.mid(question + 1);
    request.path = QString::fromUtf8(QByteArray::fromPercentEncoding(request.rawPath));

    std::optional<qsizetype> contentLength;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(':');
        // A line that begins with a blank would continue the header above it, an old form that is
        // refused here. A colon at position 0 means a header without a name.
        if (colon <= 0 || line.startsWith(' ') || line.startsWith('\t')) {
            rejectAndClose(400, QStringLiteral("ترويسة غير صالحة في الطلب."));
            return false;
        }
        // Names are stored in lower case, which the lookups here and in the diagnostics log count
        // on.
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            bool ok = false;
            const qlonglong length = value.toLongLong(&ok);
            // A repeated length is accepted if it is the same. Two different ones would leave open
            // where the body ends and the next request begins.
            if (!ok || length < 0 || (contentLength && *contentLength != length)) {
                rejectAndClose(400, QStringLiteral("طول محتوى الطلب غير صالح."));
                return false;
            }
            // Judged by the announced length, before waiting for the body.
            if (length > maxBodyBytes) {
                rejectAndClose(413, QStringLiteral("حجم الطلب أكبر من المسموح."));
                return false;
            }
            contentLength = qsizetype(length);
        }
        request.headers.append({name, value});
    }
    // A chunked body comes without a length, so it would count as empty below and its bytes would
    // be read as the next request.
    if (request.hasHeader("transfer-encoding")) {
        // The clients under test always know their body size up front.
        rejectAndClose(501, QStringLiteral("الترميز المجزأ للطلب غير مدعوم؛ أرسل طول المحتوى."));
        return false;
    }
    m_bodyLength = contentLength.value_or(0);
    m_head = std::move(request);
    return true;
}

void HttpConnection::handleRequest(const HttpRequest &request)
{
    // Set before the handler runs, so that bytes arriving while it works stay in the buffer and do
    // not start a second request.
    m_busy = true;
    HttpResponse response;
    // Qt does not support exceptions leaving a slot, so whatever the handler throws ends here as a
    // 500.
    try {
        response = m_handler(request);
    } catch (const std::exception &) {
        response = HttpResponse::error(500, QStringLiteral("حدث خطأ داخلي في الخادم."));
    } catch (...) {
        response = HttpResponse::error(500, QStringLiteral("حدث خطأ داخلي في الخادم."));
    }
    deliver(request, response);
}

void HttpConnection::deliver(const HttpRequest &request, const HttpResponse &given)
{
    // A Connection header on the answer closes the connection whatever its value; headBytes() then
    // writes the header that goes out.
    const bool close = wantsClose(request) || !given.header("Connection").isEmpty();
    if (given.stream && given.delivery == HttpResponse::Delivery::Normal) {
        startStream(request, given, close);
        return;
    }
    HttpResponse response = given;
    // The delivery is not Normal from here on. This also runs ahead of CloseWithoutAnswer, so the
    // pieces are made even though none is sent.
    if (response.stream) {
        // A fault delivers the streamed body as a whole one: made here first.
        response.body.clear();
        while (true) {
            const QByteArray piece = response.stream();
            if (piece.isEmpty())
                break;
            response.body += piece;
        }
        response.stream = nullptr;
    }
    switch (response.delivery) {
    case HttpResponse::Delivery::Normal:
        writeAnswer(request, response, close);
        finishExchange(close);
        break;
    case HttpResponse::Delivery::Delay:
        // One request at a time: no other answer is held meanwhile.
        m_delayedAnswerEnded = std::move(response.delayedAnswerEnded);
        // The response is copied into the timer's function below, and a moved-from callback may
        // still hold something, so it is emptied.
        response.delayedAnswerEnded = nullptr;
        // Precise, so a test can rely on the answer never coming early.
        QTimer::singleShot(qMax(0, response.delayMs), Qt::PreciseTimer, this,
                           [this, request, response, close] {
                               // The callback hears true after the answer was handed to the
                               // socket. The timer is bound to this object and does not fire once
                               // it is gone; the destructor reports false in that case.
                               writeAnswer(request, response, close);
                               if (m_delayedAnswerEnded)
                                   std::exchange(m_delayedAnswerEnded, nullptr)(true);
                               finishExchange(close);
                           });
        break;
    case HttpResponse::Delivery::Trickle:
        startTrickle(request, response, close);
        break;
    case HttpResponse::Delivery::CloseWithoutAnswer:
        // Not a byte was written, so the client sees the connection end without a status line.
        finishExchange(true);
        break;
    }
}

void HttpConnection::writeAnswer(const HttpRequest &request, const HttpResponse &response, bool close)
{
    const bool withBody = bodyAllowed(request, response.status);
    // HEAD announces the size the body would have had: for a 120-byte body the head says 120 and
    // nothing follows.
    const qsizetype length = response.status == 204 || response.status == 304 ? 0 : response.body.size();
    QByteArray bytes = headBytes(response, length, close);
    if (withBody)
        bytes += response.body;
    m_socket->write(bytes);
}

void HttpConnection::startTrickle(const HttpRequest &request, const HttpResponse &response, bool close)
{
    // The head goes out whole; only the body is sent in drips, the first one after one interval.
    m_socket->write(headBytes(response, response.body.size(), close));
    m_trickleBody = bodyAllowed(request, response.status) ? response.body : QByteArray();
    m_trickleOffset = 0;
    // At least 1, because a step of 0 would never move the offset and the timer would run on
    // without end.
    m_trickleBytes = qMax(1, response.trickleBytes);
    m_trickleClose = close;
    if (m_trickleBody.isEmpty()) {
        finishExchange(close);
        return;
    }
    m_trickleTimer.start(qMax(1, response.intervalMs));
}

void HttpConnection::trickleNext()
{
    // mid() gives what is left when less than a step remains: 10 bytes in steps of 4 go out as 4,
    // 4 and 2, and the offset ends at 12.
    m_socket->write(m_trickleBody.mid(m_trickleOffset, m_trickleBytes));
    // Pushes the piece out now, so that it does not wait and join the next one.
    m_socket->flush();
    m_trickleOffset += m_trickleBytes;
    if (m_trickleOffset < m_trickleBody.size())
        return;
    m_trickleTimer.stop();
    m_trickleBody.clear();
    finishExchange(m_trickleClose);
}

void HttpConnection::startStream(const HttpRequest &request, const HttpResponse &response, bool close)
{
    m_socket->write(headBytes(response, std::nullopt, close));
    if (!bodyAllowed(request, response.status)) {
        finishExchange(close);
        return;
    }
    m_stream = response.stream;
    m_streamClose = close;
    scheduleStream();
}

void HttpConnection::scheduleStream()
{
    // bytesWritten calls this after ordinary answers too, when there is no stream and nothing to
    // do. The flag keeps one call pending however many signals arrive.
    if (!m_stream || m_streamQueued)
        return;
    m_streamQueued = true;
    QMetaObject::invokeMethod(this, &HttpConnection::streamNext, Qt::QueuedConnection);
}

void HttpConnection::streamNext()
{
    // One piece per turn of the event loop, never more: loopback takes the
    // bytes as fast as they are made, and making several in one turn would
    // hold every other connection (the client's own other requests among
    // them) until the last piece. A socket that still holds much unsent
    // asks again once it has written it.
    m_streamQueued = false;
    // The flag has to be down before this return, or the next bytesWritten could not queue a call
    // and the stream would stand still.
    if (!m_stream || m_socket->bytesToWrite() >= streamBacklogBytes)
        return;
    QByteArray piece;
    try {
        piece = m_stream();
    } catch (const std::exception &) {
        // The status is on the wire already: an answer cut short is the
        // only way left to say that it failed.
        m_stream = nullptr;
        // The closing zero chunk is not sent, which tells the client that the body is incomplete.
        // The disconnect then leads to this object's deletion.
        m_socket->abort();
        return;
    }
    // An empty piece means the end, so a producer cannot use it to say "nothing yet". A chunk of
    // size 0 is also the end mark in the chunked coding.
    if (piece.isEmpty()) {
        m_stream = nullptr;
        m_socket->write("0\r\n\r\n");
        finishExchange(m_streamClose);
        return;
    }
    // Chunk sizes are written in hexadecimal: a piece of 300 bytes is announced as "12c".
    m_socket->write(QByteArray::number(piece.size(), 16) + "\r\n");
    m_socket->write(piece);
    m_socket->write("\r\n");
    // On its way before the next piece is made, however long that takes.
    m_socket->flush();
    scheduleStream();
}

void HttpConnection::finishExchange(bool close)
{
    if (close) {
        // m_busy stays set and m_closing stops processBuffer(), so requests still in the buffer go
        // unanswered. disconnectFromHost() first sends what is waiting to be written.
        m_closing = true;
        m_socket->disconnectFromHost();
        return;
    }
    m_busy = false;
    // Requests that arrived during the answer raise no new readyRead, so the buffer is looked at
    // from here. The call is queued because this may already be running inside processBuffer().
    if (!m_buffer.isEmpty())
        QMetaObject::invokeMethod(this, &HttpConnection::processBuffer, Qt::QueuedConnection);
}

void HttpConnection::rejectAndClose(int status, const QString &message)
{
    // Answered outside the router: the framing is broken, so nothing after
    // this on the connection can be trusted.
    HttpRequest request;
    // writeAnswer() looks at the request for its method alone, and with GET the error text is sent
    // along.
    request.method = "GET";
    writeAnswer(request, HttpResponse::error(status, message), true);
    m_busy = true;
    finishExchange(true);
}

} // namespace korvi::devserver
