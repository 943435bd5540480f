#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <utility>

namespace korvi::test {

// A loopback HTTP/1.1 endpoint that records what reaches it and answers in
// one of a few ways, including the broken ones a real server can show.
class WireStub final
{
public:
    enum class Mode {
        // Answers every request with `answer`.
        Answer,
        // Reads the request and never answers.
        Silent,
        // Reads the request, then closes the connection without answering.
        CloseAfterRequest,
        // Sends the head of an answer, then one body byte every 20 ms, never ending.
        Trickle,
        // Sends `answer` as `pace` says: its head after a delay, then its
        // body a piece at a time.
        Paced,
    };

    // A wait in a pace that never ends: the head or the rest of the body
    // does not come.
    static constexpr int forever = -1;

    struct Pace
    {
        // `forever`: the head never comes.
        int headDelayMs = 0;
        int pieceBytes = 64;
        int pieceIntervalMs = 20;
        // After this many pieces (none when negative), one longer wait;
        // `forever`: the rest never comes; `held`: the rest comes once
        // resumeHeld() is called.
        int pauseAfterPieces = -1;
        int pauseMs = 0;
    };

    // A pause in a pace that lasts until resumeHeld().
    static constexpr int held = -2;

    // Goes on with every body paused as `held`.
    void resumeHeld()
    {
        const QList<std::function<void()>> waiting = std::exchange(m_held, {});
        for (const std::function<void()> &next : waiting)
            next();
    }

    struct Request
    {
        QByteArray head;
        QByteArray body;

        QByteArray requestLine() const { return head.left(head.indexOf("\r\n")); }
        QByteArray header(const QByteArray &name) const
        {
            for (const QByteArray &line : head.split('\n')) {
                const qsizetype colon = line.indexOf(':');
                if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower()) {
                    return line.mid(colon + 1).trimmed();
                }
            }
            return {};
        }
    };

    WireStub()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                accept(socket);
            }
        });
    }

    QUrl origin() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort())); }
    QUrl apiUrl() const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/api/v1").arg(m_server.serverPort()));
    }

    Mode mode = Mode::Answer;
    // Answers given in turn before `answer` is used for the rest.
    QList<QByteArray> nextAnswers;
    QByteArray answer = json(200, R"({"data":{"ok":true}})");
    Pace pace;
    // Paths (without their query) answered 200 with a JSON text of this
    // many bytes whatever the mode, made a piece at a time as the client
    // takes them: the stub never holds such an answer whole.
    QHash<QByteArray, qint64> generatedAnswers;
    QList<Request> requests;

    static QByteArray json(int status, const QByteArray &body, const QByteArray &extraHeaders = {})
    {
        return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: application/json\r\n" +
               extraHeaders + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    }

private:
    void accept(QTcpSocket *socket)
    {
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            while (true) {
                const qsizetype headEnd = buffer->indexOf("\r\n\r\n");
                if (headEnd < 0) {
                    return;
                }
                Request request{buffer->left(headEnd), {}};
                const qsizetype length = request.header("Content-Length").toLongLong();
                if (buffer->size() < headEnd + 4 + length) {
                    return;
                }
                request.body = buffer->mid(headEnd + 4, length);
                buffer->remove(0, headEnd + 4 + length);
                requests.append(request);
                respond(socket, request);
            }
        });
    }

    void respond(QTcpSocket *socket, const Request &request)
    {
        QByteArray path = request.requestLine().split(' ').value(1);
        path = path.left(path.indexOf('?') < 0 ? path.size() : path.indexOf('?'));
        if (const auto generated = generatedAnswers.constFind(path);
            generated != generatedAnswers.constEnd()) {
            generate(socket, *generated);
            return;
        }
        switch (mode) {
        case Mode::Answer:
            socket->write(nextAnswers.isEmpty() ? answer : nextAnswers.takeFirst());
            break;
        case Mode::Silent:
            break;
        case Mode::CloseAfterRequest:
            socket->disconnectFromHost();
            break;
        case Mode::Trickle: {
            socket->write(
                "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n");
            auto *timer = new QTimer(socket);
            QObject::connect(timer, &QTimer::timeout, socket, [socket] { socket->write(" "); });
            timer->start(20);
            break;
        }
        case Mode::Paced: {
            const QByteArray whole = answer;
            const qsizetype headEnd = whole.indexOf("\r\n\r\n") + 4;
            const Pace paced = pace;
            if (paced.headDelayMs == forever)
                break;
            QTimer::singleShot(paced.headDelayMs, socket, [this, socket, whole, headEnd, paced] {
                socket->write(whole.left(headEnd));
                sendPiece(socket, whole, headEnd, paced, 0);
            });
            break;
        }
        }
    }

    // The body's next piece after the pace's wait, then the rest.
    void sendPiece(QTcpSocket *socket, const QByteArray &whole, qsizetype offset, const Pace &pace, int sent)
    {
        if (offset >= whole.size())
            return;
        const int wait = sent == pace.pauseAfterPieces ? pace.pauseMs : pace.pieceIntervalMs;
        if (wait == forever)
            return;
        if (wait == held) {
            Pace resumed = pace;
            resumed.pauseAfterPieces = -1;
            QPointer<QTcpSocket> alive(socket);
            m_held.append([this, alive, whole, offset, resumed, sent] {
                if (alive)
                    sendPiece(alive, whole, offset, resumed, sent);
            });
            return;
        }
        QTimer::singleShot(wait, socket, [this, socket, whole, offset, pace, sent] {
            socket->write(whole.mid(offset, pace.pieceBytes));
            sendPiece(socket, whole, offset + pace.pieceBytes, pace, sent + 1);
        });
    }

    // {"pad":"xxx..."} of `total` bytes, a megabyte at a time whenever the
    // socket has sent what it held.
    static void generate(QTcpSocket *socket, qint64 total)
    {
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                      QByteArray::number(total) + "\r\n\r\n");
        const QByteArray opening = "{\"pad\":\"";
        const QByteArray closing = "\"}";
        constexpr qint64 piece = 1024 * 1024;
        auto left = std::make_shared<qint64>(total);
        auto more = [socket, left, opening, closing, total, piece] {
            while (*left > 0 && socket->bytesToWrite() < piece) {
                QByteArray bytes(std::min(*left, piece), 'x');
                const qint64 offset = total - *left;
                if (offset == 0)
                    bytes.replace(0, opening.size(), opening);
                if (*left <= piece)
                    bytes.replace(bytes.size() - closing.size(), closing.size(), closing);
                *left -= bytes.size();
                socket->write(bytes);
            }
        };
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
        more();
    }

    QTcpServer m_server;
    QList<std::function<void()>> m_held;
};

} // namespace korvi::test
