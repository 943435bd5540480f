/*
 * Builds the JSON form of an outbox row, passing optional texts through a helper so that an unset
 * one still keeps its key.
 */
#include "outbox_operation.h"

#include <QJsonArray>

namespace korvi::offline {

namespace {

// Keeps unset apart from empty: no value becomes JSON null, while a set but empty text stays "".
QJsonValue orNull(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue();
}

} // namespace

QJsonObject OutboxOperation::toJson() const
{
    // The payload goes in twice, as the stored text in a JSON string and as the decoded value. An
    // empty field list gives [], not null.
    return QJsonObject{
        {QStringLiteral("client_operation_id"), clientOperationId},
        {QStringLiteral("scope_key"), scopeKey},
        {QStringLiteral("category"), category},
        {QStringLiteral("operation_type"), operationType},
        {QStringLiteral("payload_json"), QString::fromUtf8(payloadJson)},
        {QStringLiteral("payload"), payload},
        {QStringLiteral("status"), status},
        {QStringLiteral("attempt_count"), attemptCount},
        {QStringLiteral("last_error"), orNull(lastError)},
        {QStringLiteral("last_error_fields"), QJsonArray::fromStringList(lastErrorFields)},
        {QStringLiteral("next_retry_at"), orNull(nextRetryAt)},
        {QStringLiteral("last_http_status"), lastHttpStatus ? QJsonValue(*lastHttpStatus) : QJsonValue()},
        {QStringLiteral("sending_started_at"), orNull(sendingStartedAt)},
        {QStringLiteral("resolution_note"), orNull(resolutionNote)},
        {QStringLiteral("created_at"), createdAt},
        {QStringLiteral("updated_at"), updatedAt},
    };
}

} // namespace korvi::offline
