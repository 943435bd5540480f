#include "app/services/transport/api_format_exception.h"

namespace korvi::services {

// 502: the client itself found the answer unusable.
ApiFormatException::ApiFormatException(QString message, bool outcomeUncertain)
    : ApiException(std::move(message), 502, outcomeUncertain)
{}

} // namespace korvi::services
