#pragma once

#include "app/services/transport/api_exception.h"

namespace korvi::services {

// A successful answer whose body is not the JSON its reader expects (not
// JSON at all, not an object, a list where a page needs one). It is an
// ApiException so that screens show its text, and a type of its own so that
// callers can tell a broken answer from a refused request.
class ApiFormatException final : public ApiException
{
public:
    ApiFormatException(QString message, bool outcomeUncertain = false);
};

} // namespace korvi::services
