#pragma once

#include "devserver/http_connection.h"

#include <QObject>
#include <QString>
#include <QTcpServer>

namespace korvi::devserver {

// Accepts connections on the loopback interface only and gives each one to
// an HttpConnection with the shared request handler.
class HttpServer final : public QObject
{
    Q_OBJECT

public:
    explicit HttpServer(HttpConnection::Handler handler, QObject *parent = nullptr);

    // Port 0 picks any free port. False with errorString() when it fails.
    bool listen(quint16 port);
    quint16 port() const;
    QString errorString() const;

private:
    void acceptPending();

    QTcpServer m_server;
    HttpConnection::Handler m_handler;
    quint64 m_accepted = 0;
};

} // namespace korvi::devserver
