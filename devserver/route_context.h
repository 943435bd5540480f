#pragma once

#include "devserver/http_request.h"
#include "devserver/json_util.h"

#include <optional>

namespace korvi::devserver {

// What a route handler gets: the request with its path parameters, the
// signed-in user for protected routes, and the body when it parsed as JSON.
struct RouteContext
{
    const HttpRequest &request;
    std::optional<qint64> userId;
    // Null when the body is empty or not JSON.
    const Json &body;
    bool hasJsonBody = false;
};

} // namespace korvi::devserver
