#pragma once

#include "app/services/transport/api_exception.h"

namespace korvi::services {

// A request that failed before any of it reached the server (the connection
// was refused, the host is unknown): a change it carried was certainly not
// made. Its message is the client's connection text.
class ApiNotSentException final : public ApiException
{
public:
    using ApiException::ApiException;
};

} // namespace korvi::services
