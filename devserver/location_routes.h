#pragma once

#include "devserver/dev_store.h"
#include "devserver/http_response.h"
#include "devserver/route_context.h"
#include "devserver/router.h"

namespace korvi::devserver {

// The organisation location a member reads, and for tests a control route
// that puts a pharmacy's location into one of its three states:
// POST /__test/location {"organization_id": 1, "state": "verified" | "unverified" | "missing"}.
class LocationRoutes final
{
public:
    explicit LocationRoutes(DevStore &store);
    LocationRoutes(const LocationRoutes &) = delete;
    LocationRoutes &operator=(const LocationRoutes &) = delete;

    void addTo(Router &api);
    void addControlTo(Router &control);

private:
    HttpResponse location(const RouteContext &context);
    HttpResponse setState(const RouteContext &context);

    DevStore &m_store;
};

} // namespace korvi::devserver
