#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <utility>

namespace korvi::devserver {

// One request as it arrived, with the target kept both raw and decoded.
struct HttpRequest
{
    QByteArray method;
    QByteArray version;
    // The path as sent (still percent-encoded) and its decoded UTF-8 text.
    QByteArray rawPath;
    QString path;
    // Everything after the first '?', byte for byte; tests compare it with
    // what the client meant to encode.
    QByteArray rawQuery;
    bool hasQuery = false;
    // Header names in lower case, in arrival order; repeated names stay repeated.
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // The connection it came on: 1 for the server's first, counted in the
    // order connections were accepted. Tests read from it whether a client
    // sent two requests over one connection.
    quint64 connection = 0;
    // Filled by the router from the pattern's {name} segments.
    QHash<QString, QString> pathParams;

    // The header's value, repeated headers joined with ", "; empty when absent.
    QByteArray header(const QByteArray &lowerCaseName) const;
    bool hasHeader(const QByteArray &lowerCaseName) const;
    // Media type of the body without parameters, lower case.
    QByteArray mediaType() const;
    bool isJsonBody() const;
    // Decoded query as a form decoder reads it: '+' is a space, the last of
    // repeated keys wins.
    QList<std::pair<QString, QString>> queryItems() const;
};

} // namespace korvi::devserver
