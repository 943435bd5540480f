#include "app/services/transport/api_transport_exception.h"

namespace korvi::services {

const char *ApiTransportException::what() const noexcept
{
    return m_kind == Kind::TimedOut ? "request timed out" : "connection failed";
}

} // namespace korvi::services
