/*
 * Gives each transport failure kind a fixed English text for what(), while the user's sentence
 * travels separately in message().
 */
#include "app/services/transport/api_transport_exception.h"

namespace korvi::services {

const char *ApiTransportException::what() const noexcept
{
    switch (m_kind) {
    case Kind::TimedOut:
        return "request timed out";
    case Kind::CertificateRejected:
        return "server certificate rejected";
    case Kind::ConnectionFailed:
        break;
    }
    return "connection failed";
}

} // namespace korvi::services
