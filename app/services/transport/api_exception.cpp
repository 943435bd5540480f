/*
 * Stores the failure's details and encodes the message up front, so what() only returns a pointer.
 */
#include "app/services/transport/api_exception.h"

namespace korvi::services {

ApiException::ApiException(QString message, std::optional<int> statusCode, bool outcomeUncertain)
    : m_message(std::move(message))
    , m_statusCode(statusCode)
    , m_outcomeUncertain(outcomeUncertain)
    , m_utf8(m_message.toUtf8())
{}

} // namespace korvi::services
