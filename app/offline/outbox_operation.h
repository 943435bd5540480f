#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

namespace korvi::offline {

// One row of the outbox as the database hands it out. Times are kept as the
// stored UTC texts; they order correctly as text.
struct OutboxOperation
{
    QString clientOperationId;
    QString scopeKey;
    QString category;
    QString operationType;
    QByteArray payloadJson;
    // payloadJson decoded; not necessarily an object.
    QJsonValue payload;
    QString status;
    qint64 attemptCount = 0;
    std::optional<QString> lastError;
    // The fields the server named when it refused the operation ("errors"
    // keys), in its order; empty when it named none.
    QStringList lastErrorFields;
    std::optional<QString> nextRetryAt;
    std::optional<qint64> lastHttpStatus;
    std::optional<QString> sendingStartedAt;
    std::optional<QString> resolutionNote;
    QString createdAt;
    QString updatedAt;

    // Every column under its column name (nulls as JSON null), plus "payload".
    QJsonObject toJson() const;
};

} // namespace korvi::offline
