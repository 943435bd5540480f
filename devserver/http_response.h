#pragma once

#include "devserver/json_util.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

namespace korvi::devserver {

// Field name and its messages, in the order they go on the wire.
using FieldErrors = std::vector<std::pair<QString, QStringList>>;

// One answer, and how the connection delivers it; the delivery modes exist
// for fault injection.
struct HttpResponse
{
    enum class Delivery {
        Normal,
        // Wait delayMs, then answer normally.
        Delay,
        // Send the head at once, then the body trickleBytes every intervalMs.
        Trickle,
        // Close the connection without writing anything.
        CloseWithoutAnswer,
    };

    int status = 200;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // A body too large to make whole before its first byte goes out: each
    // call gives its next piece, an empty one ends it. It is sent with the
    // chunked transfer coding, a piece each time the connection has taken
    // most of the last, so the answer begins at once and other connections
    // are served between the pieces. Set instead of `body`.
    std::function<QByteArray()> stream;
    Delivery delivery = Delivery::Normal;
    int delayMs = 0;
    // Runs once a delayed answer has been written out (true) or its
    // connection went first (false), so that a test can wait for the late
    // answer itself rather than for a time.
    std::function<void(bool sent)> delayedAnswerEnded;
    int intervalMs = 0;
    int trickleBytes = 1;

    void setHeader(const QByteArray &name, const QByteArray &value);
    QByteArray header(const QByteArray &name) const;

    static HttpResponse json(int status, const Json &body);
    // {"message": ..., "errors": {...}}, "errors" only when there are field errors.
    static HttpResponse error(int status, const QString &message, const FieldErrors &errors = {});
    static HttpResponse raw(int status, const QByteArray &contentType, const QByteArray &body);
    static QByteArray reasonPhrase(int status);
};

} // namespace korvi::devserver
