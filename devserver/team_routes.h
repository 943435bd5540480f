#pragma once

#include "devserver/dev_store.h"
#include "devserver/http_response.h"
#include "devserver/route_context.h"
#include "devserver/router.h"

#include <QString>

namespace korvi::devserver {

// The pharmacy's staff under /team, for holders of
// "staff.manage_organization": the member list, a new member with a first
// password, suspension and re-activation, and a password reset. The owner
// and the caller's own membership are shown as not manageable and changes to
// them are refused. Suspending a member or resetting the password ends all
// of that member's sessions; a reset or a new account must change the
// password at the next sign-in.
class TeamRoutes final
{
public:
    explicit TeamRoutes(DevStore &store);
    TeamRoutes(const TeamRoutes &) = delete;
    TeamRoutes &operator=(const TeamRoutes &) = delete;

    void addTo(Router &api);

    // Permission keys a member added through the team page is given.
    static QStringList newMemberPermissions();

private:
    using Handler = HttpResponse (TeamRoutes::*)(const RouteContext &, qint64);
    void add(Router &api, const QByteArray &method, const QString &path, Handler handler);

    HttpResponse list(const RouteContext &context, qint64 organizationId);
    HttpResponse create(const RouteContext &context, qint64 organizationId);
    HttpResponse setStatus(const RouteContext &context, qint64 organizationId);
    HttpResponse resetPassword(const RouteContext &context, qint64 organizationId);

    // Team rows for every membership of the pharmacy that has none yet.
    void ensureTeamRows(qint64 organizationId);
    struct Target
    {
        qint64 userId = 0;
        bool isOwner = false;
    };
    // The membership named by the path, when it is this pharmacy's.
    std::optional<Target> target(const RouteContext &context, qint64 organizationId);

    DevStore &m_store;
};

} // namespace korvi::devserver
