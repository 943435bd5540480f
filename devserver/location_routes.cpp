/*
 * Answers a member's request for a pharmacy's location, and lets a control route force that
 * location into a chosen state. Both handlers work on the store's location row: setState loads it,
 * changes state, coordinates and times together and saves it, while location checks the caller and
 * turns the row into JSON. The row may hold coordinates while its state is missing, so the reading
 * side decides from the state what is shown.
 */
#include "devserver/location_routes.h"

#include <QDateTime>

namespace korvi::devserver {

namespace {

// An invalid QDateTime stands for a time that was not set and becomes JSON null.
Json timeOrNull(const QDateTime &time)
{
    return time.isValid() ? Json(toStd(time.toUTC().toString(Qt::ISODate))) : Json(nullptr);
}

std::optional<qint64> queryInteger(const HttpRequest &request, const QString &key)
{
    for (const auto &[name, value] : request.queryItems()) {
        if (name != key)
            continue;
        bool ok = false;
        const qint64 parsed = value.toLongLong(&ok);
        // The first item with the key decides: if its value is not a number the result is empty,
        // even when a later item of the same name would parse.
        return ok ? std::optional<qint64>(parsed) : std::nullopt;
    }
    return std::nullopt;
}

QString queryText(const HttpRequest &request, const QString &key)
{
    for (const auto &[name, value] : request.queryItems()) {
        if (name == key)
            return value;
    }
    return {};
}

} // namespace

LocationRoutes::LocationRoutes(DevStore &store)
    : m_store(store)
{}

void LocationRoutes::addTo(Router &api)
{
    api.add(
        "GET", QStringLiteral("/api/v1/organization/location"),
        [this](const RouteContext &context) { return location(context); }, true);
}

void LocationRoutes::addControlTo(Router &control)
{
    control.add("POST", QStringLiteral("/__test/location"),
                [this](const RouteContext &context) { return setState(context); });
}

HttpResponse LocationRoutes::location(const RouteContext &context)
{
    const HttpRequest &request = context.request;
    const std::optional<qint64> organizationId = queryInteger(request, QStringLiteral("organization_id"));
    // Both ids must be present and equal: organization_id=7 with pharmacy_id=7 passes, while an
    // absent or unreadable pharmacy_id is an empty optional and so differs from 7.
    if (queryText(request, QStringLiteral("organization_type")) != u"pharmacy" || !organizationId ||
        queryInteger(request, QStringLiteral("pharmacy_id")) != organizationId) {
        return HttpResponse::error(
            422, QStringLiteral("البيانات المدخلة غير صالحة."),
            {{QStringLiteral("organization_id"), {QStringLiteral("المنشأة المطلوبة غير محددة.")}}});
    }
    const std::optional<LocationRow> row = m_store.locationOf(*organizationId);
    if (!row || row->type != u"pharmacy")
        return HttpResponse::error(404, QStringLiteral("المنشأة المطلوبة غير موجودة."));
    if (!m_store.isApprovedMember(*context.userId, *organizationId))
        return HttpResponse::error(403, QStringLiteral("لا تملك صلاحية الوصول إلى هذه المنشأة."));

    // Coordinates are withheld by state and not by value, since setState leaves the numbers in the
    // row when it sets missing.
    const bool located = row->state != u"missing";
    Json organization = Json::object();
    organization["type"] = toStd(row->type);
    organization["id"] = row->organizationId;
    organization["name_ar"] = toStd(row->name);
    organization["location_verified"] = row->state == u"verified";
    organization["latitude"] = located ? Json(row->latitude) : Json(nullptr);
    organization["longitude"] = located ? Json(row->longitude) : Json(nullptr);
    organization["location_accuracy_meters"] = located ? Json(row->accuracyMeters) : Json(nullptr);
    organization["location_captured_at"] = timeOrNull(row->capturedAt);
    organization["location_verified_at"] = timeOrNull(row->verifiedAt);
    return HttpResponse::json(200, Json{{"organization", std::move(organization)}});
}

HttpResponse LocationRoutes::setState(const RouteContext &context)
{
    const std::optional<qint64> organizationId = integerMember(context.body, "organization_id");
    const QString state = stringMember(context.body, "state").value_or(QString());
    const bool known = state == u"verified" || state == u"unverified" || state == u"missing";
    std::optional<LocationRow> row = organizationId ? m_store.locationOf(*organizationId) : std::nullopt;
    if (!row || !known) {
        return HttpResponse::error(
            422, QStringLiteral("تعذر ضبط حالة الموقع."),
            {{QStringLiteral("state"), {QStringLiteral("الحالة إحدى verified أو unverified أو missing.")}}});
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    row->state = state;
    // A pharmacy that never had coordinates gets a fixed point in Baghdad.
    if (row->latitude == 0 && row->longitude == 0) {
        row->latitude = 33.3152;
        row->longitude = 44.3661;
        row->accuracyMeters = 25;
    }
    if (!row->capturedAt.isValid())
        row->capturedAt = now;
    // Verifying again keeps the earlier verification time, while either other state clears it, so
    // a later return to verified gets a new one.
    row->verifiedAt =
        state == u"verified" ? (row->verifiedAt.isValid() ? row->verifiedAt : now) : QDateTime();
    m_store.setLocation(*row);
    return HttpResponse::json(200, Json{{"message", "updated"}});
}

} // namespace korvi::devserver
