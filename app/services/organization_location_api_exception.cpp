/*
 * Makes the UTF-8 text once, from the stored message, so what() can return a lasting pointer.
 */
#include "app/services/organization_location_api_exception.h"

namespace korvi::services {

OrganizationLocationApiException::OrganizationLocationApiException(QString message, int statusCode)
    : m_message(std::move(message))
    , m_statusCode(statusCode)
    , m_utf8(m_message.toUtf8())
{}

} // namespace korvi::services
