/*
 * Speaks just enough HTTP on the loopback interface to feed a sync client scripted answers. Bytes
 * from each connection collect in a buffer until a whole request is there; it is then parsed,
 * recorded and passed to the handler, whose reply is written back. Everything runs from socket
 * signals, so the owning thread must keep its event loop turning while a client waits.
 */
#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <memory>

namespace korvi::test {

// A loopback server for the sync engine: every request is recorded and
// answered by `handler`, which sees the request and gives the raw HTTP
// answer, or nothing to close the connection unanswered.
class SyncServerStub final
{
public:
    struct Request
    {
        QByteArray method;
        QString path;
        QUrlQuery query;
        QByteArray head;
        QByteArray body;

        // Names match in any letter case and the first match wins. Trimming also drops the
        // carriage return left by splitting at the newline: "content-length: 12\r" gives "12". An
        // absent header gives an empty value.
        QByteArray header(const QByteArray &name) const
        {
            for (const QByteArray &line : head.split('\n')) {
                const qsizetype colon = line.indexOf(':');
                if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
                    return line.mid(colon + 1).trimmed();
            }
            return {};
        }
        QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
        // The one operation of a push.
        QJsonObject operation() const
        {
            // A body without operations yields an empty object, and so an empty operationId,
            // rather than a failure.
            return json().value(QStringLiteral("operations")).toArray().first().toObject();
        }
        QString operationId() const
        {
            return operation().value(QStringLiteral("client_operation_id")).toString();
        }
        bool isBootstrap() const { return path.endsWith(QStringLiteral("/sync/bootstrap")); }
    };
    using Handler = std::function<QByteArray(const Request &)>;

    SyncServerStub()
    {
        // Port 0 lets the system pick a free port, so tests running side by side do not collide.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                accept(socket);
        });
    }

    QUrl apiUrl() const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/api/v1").arg(m_server.serverPort()));
    }

    static QByteArray answer(int status, const QByteArray &body,
                             const QByteArray &contentType = "application/json")
    {
        // The length counts bytes, not characters, which matters for Arabic text. The result is
        // never empty, so it cannot be mistaken for the empty reply that closes the connection.
        return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: " + contentType +
               "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    }
    static QByteArray json(int status, const QJsonObject &body)
    {
        return answer(status, QJsonDocument(body).toJson(QJsonDocument::Compact));
    }

    Handler handler;
    QList<Request> requests;

    // Every request other than a bootstrap counts as a push, whatever its path or method.
    QList<Request> pushes() const
    {
        QList<Request> found;
        for (const Request &request : requests)
            if (!request.isBootstrap())
                found.append(request);
        return found;
    }
    int bootstraps() const { return int(requests.size() - pushes().size()); }
    // "GET bootstrap", "POST sales" ... in arrival order.
    QStringList trail() const
    {
        QStringList lines;
        for (const Request &request : requests)
            lines.append(QString::fromLatin1(request.method) + QLatin1Char(' ') +
                         request.path.section(QLatin1Char('/'), -1));
        return lines;
    }

private:
    void accept(QTcpSocket *socket)
    {
        // One buffer per connection, kept alive by the callback that holds it, because a request
        // may arrive in several pieces.
        auto buffer = std::make_shared<QByteArray>();
        // Deletion is deferred since the socket can disconnect while its own readyRead callback is
        // still running.
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            // One signal can bring several requests or only part of one, so the loop goes on until
            // the buffer holds no complete request.
            while (true) {
                const qsizetype headEnd = buffer->indexOf("\r\n\r\n");
                if (headEnd < 0)
                    return;
                Request request;
                request.head = buffer->left(headEnd);
                // Without the header the length is 0 and the request ends at the blank line. With
                // headEnd 120 and length 30 it needs 154 bytes, 4 of them for the blank line; at
                // 150 it waits.
                const qsizetype length = request.header("Content-Length").toLongLong();
                if (buffer->size() < headEnd + 4 + length)
                    return;
                request.body = buffer->mid(headEnd + 4, length);
                // Only this request's bytes go; the start of a following one stays for the next
                // round.
                buffer->remove(0, headEnd + 4 + length);
                const QList<QByteArray> line = request.head.left(request.head.indexOf("\r\n")).split(' ');
                request.method = line.value(0);
                const QUrl target(QString::fromLatin1(line.value(1)));
                request.path = target.path();
                request.query = QUrlQuery(target);
                // Recorded before the handler runs, so a handler that counts requests includes the
                // current one, and unanswered requests appear in the trail too.
                requests.append(request);
                const QByteArray reply = handler ? handler(request) : QByteArray();
                if (reply.isEmpty()) {
                    socket->disconnectFromHost();
                    return;
                }
                socket->write(reply);
            }
        });
    }

    // Owns the accepted sockets. Declared last, it is destroyed first, while the handler and
    // request list used by the callbacks still exist.
    QTcpServer m_server;
};

} // namespace korvi::test
