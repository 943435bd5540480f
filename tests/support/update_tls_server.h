#pragma once

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace korvi::test {

// An HTTPS server on 127.0.0.1 for the self-update's tests. Its certificate
// is made by openssl when the server starts; only a client given
// `clientTls()` trusts it.
class UpdateTlsServer final : public QObject
{
public:
    struct Answer
    {
        int status = 200;
        QByteArray body;
        // Send a Content-Length header (else the end of the body is the end
        // of the connection).
        bool sendLength = true;
        // A Content-Length other than the body's size.
        std::optional<qint64> declaredLength;
        // Send only this many bytes of the body, then go silent.
        std::optional<qint64> stallAfter;
        // A Location header (for a redirect).
        QByteArray location;
        // Instead of `body`: this many bytes of a JSON text that never ends
        // ('{"pad":"xxx...'), sent `pacedChunk` bytes every `pacedEveryMs`,
        // without a length. The server never holds it whole; sentFor()
        // tells how much went out.
        qint64 pacedTotal = 0;
        qint64 pacedChunk = 64 * 1024;
        int pacedEveryMs = 1;
    };

    struct Request
    {
        QByteArray method;
        QUrl url;
        QHash<QByteArray, QByteArray> headers;
    };

    UpdateTlsServer()
    {
        QProcess openssl;
        openssl.setProgram(QStringLiteral("openssl"));
        openssl.setArguments(
            {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
             QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
             QStringLiteral("-nodes"), QStringLiteral("-keyout"), m_dir.filePath(QStringLiteral("key.pem")),
             QStringLiteral("-out"), m_dir.filePath(QStringLiteral("cert.pem")), QStringLiteral("-days"),
             QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
             QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1")});
        openssl.start();
        if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0) {
            m_error =
                QStringLiteral("openssl failed: ") + QString::fromLocal8Bit(openssl.readAllStandardError());
            return;
        }
        QFile certFile(m_dir.filePath(QStringLiteral("cert.pem")));
        QFile keyFile(m_dir.filePath(QStringLiteral("key.pem")));
        if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) {
            m_error = QStringLiteral("certificate files missing");
            return;
        }
        m_certificate = QSslCertificate(certFile.readAll(), QSsl::Pem);
        const QSslKey key(keyFile.readAll(), QSsl::Ec, QSsl::Pem);
        QSslConfiguration server = QSslConfiguration::defaultConfiguration();
        server.setLocalCertificate(m_certificate);
        server.setPrivateKey(key);
        server.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_server.setSslConfiguration(server);
        QObject::connect(&m_server, &QSslServer::pendingConnectionAvailable, this, [this] { accept(); });
        if (!m_server.listen(QHostAddress::LocalHost))
            m_error = QStringLiteral("listen failed: ") + m_server.errorString();
    }

    ~UpdateTlsServer() override
    {
        for (const QPointer<QSslSocket> &socket : std::as_const(m_sockets))
            delete socket.data();
    }

    // Empty when the server runs.
    QString error() const { return m_error; }

    QUrl origin() const { return QUrl(QStringLiteral("https://127.0.0.1:%1").arg(m_server.serverPort())); }
    QString url(const QString &path) const { return origin().toString() + path; }

    // The client side: the system's configuration plus this certificate.
    QSslConfiguration clientTls() const
    {
        QSslConfiguration client = QSslConfiguration::defaultConfiguration();
        client.setCaCertificates({m_certificate});
        return client;
    }

    // Answers every request for this path (without its query).
    void answer(const QString &path, Answer answer) { m_answers.insert(path, std::move(answer)); }

    const QList<Request> &requests() const { return m_requests; }
    // Bytes of a paced body written for a path so far.
    qint64 sentFor(const QString &path) const { return m_sent.value(path); }

    int requestsFor(const QString &path) const
    {
        int count = 0;
        for (const Request &request : m_requests)
            count += request.url.path() == path ? 1 : 0;
        return count;
    }

private:
    void accept()
    {
        while (QTcpSocket *next = m_server.nextPendingConnection()) {
            auto *socket = qobject_cast<QSslSocket *>(next);
            if (socket == nullptr)
                continue;
            m_sockets.append(socket);
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QSslSocket::readyRead, this, [this, socket, buffer] {
                buffer->append(socket->readAll());
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                const QList<QByteArray> lines = buffer->left(end).split('\n');
                buffer->clear();
                respond(socket, lines);
            });
            QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
            if (socket->bytesAvailable() > 0)
                Q_EMIT socket->readyRead();
        }
    }

    void respond(QSslSocket *socket, const QList<QByteArray> &lines)
    {
        Request request;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.url = QUrl(QString::fromLatin1(first.value(1)));
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        m_requests.append(request);

        const auto found = m_answers.constFind(request.url.path());
        const Answer answer = found != m_answers.constEnd() ? *found : Answer{404, QByteArrayLiteral("{}")};
        QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + " Answer\r\n";
        head += "Content-Type: application/octet-stream\r\nConnection: close\r\n";
        if (!answer.location.isEmpty())
            head += "Location: " + answer.location + "\r\n";
        if (answer.sendLength)
            head +=
                "Content-Length: " + QByteArray::number(answer.declaredLength.value_or(answer.body.size())) +
                "\r\n";
        head += "\r\n";
        socket->write(head);
        if (answer.pacedTotal > 0) {
            pace(socket, request.url.path(), answer.pacedTotal, answer.pacedChunk, answer.pacedEveryMs);
            return;
        }
        if (answer.stallAfter) {
            // Nothing more ever comes; the socket stays open.
            socket->write(answer.body.left(*answer.stallAfter));
            return;
        }
        socket->write(answer.body);
        socket->disconnectFromHost();
    }

    void pace(QSslSocket *socket, const QString &path, qint64 total, qint64 chunk, int everyMs)
    {
        m_sent[path] = 0;
        // A piece at each tick, while the socket keeps only a little queued,
        // so what went out is about what the client took.
        auto *timer = new QTimer(socket);
        timer->setTimerType(Qt::PreciseTimer);
        timer->setInterval(everyMs);
        QObject::connect(timer, &QTimer::timeout, socket, [this, socket, timer, path, total, chunk] {
            const qint64 sent = m_sent.value(path);
            if (socket->state() != QAbstractSocket::ConnectedState) {
                timer->stop();
                return;
            }
            if (sent >= total) {
                timer->stop();
                socket->disconnectFromHost();
                return;
            }
            if (socket->encryptedBytesToWrite() + socket->bytesToWrite() >= 4 * chunk)
                return;
            QByteArray piece(std::min(chunk, total - sent), 'x');
            if (sent == 0)
                piece.replace(0, 8, "{\"pad\":\"");
            socket->write(piece);
            m_sent[path] = sent + piece.size();
        });
        timer->start();
    }

    QTemporaryDir m_dir;
    QString m_error;
    QHash<QString, qint64> m_sent;
    QSslCertificate m_certificate;
    QSslServer m_server;
    QHash<QString, Answer> m_answers;
    QList<Request> m_requests;
    QList<QPointer<QSslSocket>> m_sockets;
};

} // namespace korvi::test
