#pragma once

#include "devserver/dev_store.h"
#include "devserver/http_response.h"
#include "devserver/route_context.h"
#include "devserver/router.h"

namespace korvi::devserver {

// Sign-in, sign-out and the account's own routes: profile, password change
// and the sign-out of the account's other devices. Tokens are random and
// stored only as digests; passwords only as salted PBKDF2 digests.
class AccountRoutes final
{
public:
    explicit AccountRoutes(DevStore &store);
    AccountRoutes(const AccountRoutes &) = delete;
    AccountRoutes &operator=(const AccountRoutes &) = delete;

    void addTo(Router &api);

private:
    HttpResponse login(const RouteContext &context);
    HttpResponse logout(const RouteContext &context);
    HttpResponse logoutOtherDevices(const RouteContext &context);
    HttpResponse profile(const RouteContext &context);
    HttpResponse changePassword(const RouteContext &context);

    DevStore &m_store;
};

} // namespace korvi::devserver
