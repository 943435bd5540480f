#pragma once

#include "app/services/transport/api_client_policy.h"

#include <chrono>

namespace korvi::services {

// Reads outside any pharmacy scope, sent whatever the reachability says,
// whose transport failures reach the caller untranslated: for callers that
// sort every outcome themselves (the update check, the diagnostics probe).
inline ApiClientPolicy standaloneReadPolicy(std::chrono::milliseconds readLimit)
{
    ApiClientPolicy policy;
    policy.readLimit = readLimit;
    policy.usesActiveScope = false;
    policy.knownUnavailable = ApiClientPolicy::KnownUnavailable::Send;
    policy.translateTransportFailures = false;
    return policy;
}

} // namespace korvi::services
