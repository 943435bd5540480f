/*
 * Listens for connections and wraps each accepted socket in a connection object parented to the
 * server, which passes it the handler and a running number.
 */
#include "devserver/http_server.h"

#include <QHostAddress>
#include <QTcpSocket>

namespace korvi::devserver {

HttpServer::HttpServer(HttpConnection::Handler handler, QObject *parent)
    : QObject(parent)
    , m_handler(std::move(handler))
{
    connect(&m_server, &QTcpServer::newConnection, this, &HttpServer::acceptPending);
}

bool HttpServer::listen(quint16 port)
{
    // Loopback only: this server holds test accounts with known passwords.
    return m_server.listen(QHostAddress(QHostAddress::LocalHost), port);
}

quint16 HttpServer::port() const
{
    return m_server.serverPort();
}

QString HttpServer::errorString() const
{
    return m_server.errorString();
}

void HttpServer::acceptPending()
{
    // One signal may stand for several waiting sockets, so the queue is drained. Counting before
    // use numbers the first connection 1.
    while (QTcpSocket *socket = m_server.nextPendingConnection())
        new HttpConnection(socket, ++m_accepted, m_handler, this);
}

} // namespace korvi::devserver
