#include "app/offline/outbox_push_body.h"

#include "app/offline/database_json.h"

#include <QJsonValue>

namespace korvi::offline {

namespace {

// A JSON string of `text`. Printable ASCII without quote or backslash is
// written as it stands, as the JSON writer would; anything else goes
// through the writer itself, so escapes never differ from its own.
void appendString(QByteArray &out, const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u > 0x7e || u == u'"' || u == u'\\') {
            out += encodeDatabaseJson(QJsonValue(text));
            return;
        }
    }
    out += '"';
    out += text.toLatin1();
    out += '"';
}

} // namespace

QByteArray outboxPushBody(const QString &deviceId, const OutboxOperation &operation)
{
    // The stored text decoded into `payload` when the row was read; a row
    // without it (built in memory) is written from the decoded value.
    const QByteArray payload = operation.payloadJson.isEmpty() ? encodeDatabaseJson(operation.payload)
                                                               : operation.payloadJson.trimmed();
    QByteArray out;
    out.reserve(160 + deviceId.size() + operation.clientOperationId.size() + operation.operationType.size() +
                operation.createdAt.size() + payload.size());
    out += "{\"device_id\":";
    appendString(out, deviceId);
    out += ",\"operations\":[{\"client_created_at\":";
    appendString(out, operation.createdAt);
    out += ",\"client_operation_id\":";
    appendString(out, operation.clientOperationId);
    out += ",\"operation_type\":";
    appendString(out, operation.operationType);
    out += ",\"payload\":";
    out += payload;
    out += "}]}";
    return out;
}

} // namespace korvi::offline
