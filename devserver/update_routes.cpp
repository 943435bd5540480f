/*
 * Answers the update check from one optional staged description: the control routes set or clear
 * it, and both public reads consult it on each request, so a change shows in the very next answer.
 * The registered handlers capture this object, so it must outlive their use by the routers.
 */
#include "devserver/update_routes.h"

namespace korvi::devserver {

namespace {

// What the manifest says while nothing is staged: a version below any real one.
Json idleManifest()
{
    return Json{
        {"latest_version", "0.0.0"},
        {"latest_build", 0},
        {"download_url", "https://downloads.korvi-pharma.iq/windows/KorviPharmaManagement-Update.zip"},
        {"release_notes", Json::array()}};
}

} // namespace

void UpdateRoutes::addTo(Router &api)
{
    api.add("GET", QStringLiteral("/api/v1/mobile/app-version"),
            [this](const RouteContext &context) { return versionAnswer(context); });
    api.add("GET", QStringLiteral("/downloads/windows/latest.json"),
            [this](const RouteContext &) { return manifestAnswer(); });
}

void UpdateRoutes::addControlTo(Router &control)
{
    control.add("POST", QStringLiteral("/__test/update"), [this](const RouteContext &context) {
        // Only the presence of latest_version is checked. A refused body leaves an update staged
        // earlier in place.
        if (!context.hasJsonBody || !context.body.is_object() || !context.body.contains("latest_version"))
            return HttpResponse::error(422, QStringLiteral("وصف التحديث غير صالح."));
        m_staged = context.body;
        return HttpResponse::json(201, Json{{"message", "staged"}});
    });
    control.add("DELETE", QStringLiteral("/__test/update"), [this](const RouteContext &) {
        m_staged.reset();
        return HttpResponse::json(200, Json{{"message", "cleared"}});
    });
}

HttpResponse UpdateRoutes::versionAnswer(const RouteContext &context) const
{
    QString current;
    // The loop does not stop at a match, so the last of several current_version items wins.
    for (const auto &[name, value] : context.request.queryItems()) {
        if (name == u"current_version")
            current = value.trimmed();
    }
    if (m_staged) {
        // Works on a copy: the two flags override staged keys of the same name here, while the
        // manifest keeps giving out the staged body as it was posted.
        Json answer = *m_staged;
        answer["configured"] = true;
        answer["update_available"] = true;
        return HttpResponse::json(200, answer);
    }
    // A release is configured and the client already runs it.
    return HttpResponse::json(
        200, Json{{"configured", true},
                  {"update_available", false},
                  {"latest_version", toStd(current.isEmpty() ? QStringLiteral("0.0.0") : current)}});
}

HttpResponse UpdateRoutes::manifestAnswer() const
{
    return HttpResponse::json(200, m_staged ? *m_staged : idleManifest());
}

} // namespace korvi::devserver
