#pragma once

#include "devserver/json_util.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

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
        // Send the head at once, then the body one byte every intervalMs.
        Trickle,
        // Close the connection without writing anything.
        CloseWithoutAnswer,
    };

    int status = 200;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    Delivery delivery = Delivery::Normal;
    int delayMs = 0;
    int intervalMs = 0;

    void setHeader(const QByteArray &name, const QByteArray &value);
    QByteArray header(const QByteArray &name) const;

    static HttpResponse json(int status, const Json &body);
    // {"message": ..., "errors": {...}}, "errors" only when there are field errors.
    static HttpResponse error(int status, const QString &message, const FieldErrors &errors = {});
    static HttpResponse raw(int status, const QByteArray &contentType, const QByteArray &body);
    static QByteArray reasonPhrase(int status);
};

} // namespace korvi::devserver
