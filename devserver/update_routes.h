#pragma once

#include "devserver/http_response.h"
#include "devserver/json_util.h"
#include "devserver/route_context.h"
#include "devserver/router.h"

#include <optional>

namespace korvi::devserver {

// The two public reads of the program's update check: the version endpoint
// (GET /api/v1/mobile/app-version) and the static manifest
// (GET /downloads/windows/latest.json). Neither offers an update until a
// test stages one: POST /__test/update with the update's description (the
// manifest's keys); DELETE /__test/update withdraws it.
class UpdateRoutes final
{
public:
    UpdateRoutes() = default;
    UpdateRoutes(const UpdateRoutes &) = delete;
    UpdateRoutes &operator=(const UpdateRoutes &) = delete;

    void addTo(Router &api);
    void addControlTo(Router &control);

private:
    HttpResponse versionAnswer(const RouteContext &context) const;
    HttpResponse manifestAnswer() const;

    std::optional<Json> m_staged;
};

} // namespace korvi::devserver
