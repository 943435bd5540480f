#pragma once

#include "devserver/http_request.h"
#include "devserver/http_response.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>

class QTcpSocket;

namespace korvi::devserver {

// One client connection speaking HTTP/1.1: parses requests one at a time
// (pipelined requests wait in the buffer), hands each to the handler and
// delivers the answer the way the answer asks for, which is how faults that
// stall, trickle or drop the connection reach the client.
class HttpConnection final : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<HttpResponse(const HttpRequest &)>;

    // Takes ownership of the socket; deletes itself once the socket closes.
    // `serial` numbers the connection in every request it carries.
    HttpConnection(QTcpSocket *socket, quint64 serial, Handler handler, QObject *parent = nullptr);
    // Tells a held-back answer's watcher that it will never be sent.
    ~HttpConnection() override;

private:
    void readIncoming();
    void processBuffer();
    bool parseHead(const QByteArray &head);
    void handleRequest(const HttpRequest &request);
    void deliver(const HttpRequest &request, const HttpResponse &response);
    void writeAnswer(const HttpRequest &request, const HttpResponse &response, bool close);
    void startTrickle(const HttpRequest &request, const HttpResponse &response, bool close);
    void trickleNext();
    void startStream(const HttpRequest &request, const HttpResponse &response, bool close);
    void scheduleStream();
    void streamNext();
    void finishExchange(bool close);
    void rejectAndClose(int status, const QString &message);

    QTcpSocket *m_socket = nullptr;
    quint64 m_serial = 0;
    Handler m_handler;
    QByteArray m_buffer;
    // A parsed head whose body has not fully arrived yet.
    std::optional<HttpRequest> m_head;
    qsizetype m_bodyLength = 0;
    bool m_busy = false;
    bool m_closing = false;
    QTimer m_trickleTimer;
    QByteArray m_trickleBody;
    qsizetype m_trickleOffset = 0;
    int m_trickleBytes = 1;
    bool m_trickleClose = false;
    // The streamed answer being sent, empty when none.
    std::function<QByteArray()> m_stream;
    bool m_streamClose = false;
    // A call of streamNext is already waiting in the event loop.
    bool m_streamQueued = false;
    // Told whether the held-back answer was sent, once it was or the
    // connection went first.
    std::function<void(bool)> m_delayedAnswerEnded;
};

} // namespace korvi::devserver
