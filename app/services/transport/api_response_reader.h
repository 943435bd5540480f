#pragma once

#include "app/services/transport/api_client_policy.h"
#include "app/services/transport/api_response.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace korvi::services {

// Decoding of answers and the choice of the error text shown for a status
// outside 200-299.
class ApiResponseReader final
{
public:
    ApiResponseReader() = delete;

    // Never fails: a body that is not a JSON object reads as {"message": text}.
    static ApiResponse decode(int status, QByteArray body, const ApiClientPolicy &policy);

    // The sentence shown for an answer with this status: the first
    // validation text in the server's order, else "message", else the
    // policy's fallback. A server text that is not Arabic is replaced by
    // the policy's sentence for the status's kind (for a validation text,
    // by the refused field's sentence). Qt's JSON object sorts its keys, so
    // the body is read again with an order-keeping parser to find the first
    // error.
    static QString errorText(const QByteArray &body, int status, const ApiClientPolicy &policy);

    // Throws ApiException for a status outside 200-299.
    static void ensureOk(const ApiResponse &response, const ApiClientPolicy &policy);

    // The body of a successful answer as an object; ApiFormatException with
    // the unreadable-answer text when it is not one.
    static QJsonObject requireObject(const ApiResponse &response, const ApiClientPolicy &policy,
                                     bool mutation);

    // Passes the body of a successful answer that states at least one of
    // `keys` (present and not null); ApiFormatException with the unreadable-answer
    // text otherwise, so that a "{}" is never read as a record of defaults.
    static void requireMembers(const QJsonObject &body, const QList<const char *> &keys,
                               const ApiClientPolicy &policy);
};

} // namespace korvi::services
