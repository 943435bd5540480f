/*
 * Admits a request to one pharmacy and runs its work there. The checks go in a fixed order: the
 * pharmacy context is resolved first, then the permissions are looked up in the user's membership,
 * and last the body is compared with the resolved pharmacy. The first check that fails supplies
 * the answer. run() opens its transaction after these checks, so a refused request does not reach
 * it.
 */
#include "devserver/pharmacy_rights.h"

#include "devserver/pharmacy_context.h"

#include <algorithm>

namespace korvi::devserver {

namespace {

// A body member naming a pharmacy other than `organizationId`.
bool namesOtherPharmacy(const Json &body, const char *key, qint64 organizationId)
{
    if (!body.is_object() || !body.contains(key) || body.at(key).is_null())
        return false;
    // A value that cannot be read as an integer counts as another pharmacy, so it is refused like
    // a wrong id; an absent or null member passes.
    const std::optional<qint64> named = integerMember(body, key);
    return !named || *named != organizationId;
}

} // namespace

bool PharmacyRights::holds(DevStore &store, qint64 userId, qint64 organizationId, const QString &permission)
{
    // json_each turns the permissions array into one row per entry. No membership and a membership
    // without this permission both give no row, hence false.
    auto statement =
        store.database().prepare("SELECT 1 FROM memberships, json_each(memberships.permissions) "
                                 "WHERE user_id = ?1 AND organization_id = ?2 AND json_each.value = ?3");
    statement.bindInt(1, userId).bindInt(2, organizationId).bindText(3, permission);
    return statement.step();
}

std::variant<qint64, HttpResponse> PharmacyRights::resolve(DevStore &store, const RouteContext &context,
                                                           const QString &permission)
{
    return resolve(store, context, QStringList{permission});
}

std::variant<qint64, HttpResponse> PharmacyRights::resolve(DevStore &store, const RouteContext &context,
                                                           const QStringList &permissions)
{
    std::variant<qint64, HttpResponse> resolved = PharmacyContext::resolve(store, context);
    if (std::holds_alternative<HttpResponse>(resolved))
        return resolved;
    const qint64 organizationId = std::get<qint64>(resolved);
    // One held permission is enough, and an empty list admits nobody. context.userId is read
    // unchecked, so a guarded route needs a signed-in user.
    const bool allowed = std::any_of(permissions.begin(), permissions.end(), [&](const QString &permission) {
        return holds(store, *context.userId, organizationId, permission);
    });
    if (!allowed)
        return HttpResponse::error(403, QStringLiteral("لا تملك صلاحية تنفيذ هذه العملية في هذه الصيدلية."));
    if (std::optional<HttpResponse> mismatch = bodyMismatch(context, organizationId))
        return *mismatch;
    return organizationId;
}

std::optional<HttpResponse> PharmacyRights::bodyMismatch(const RouteContext &context, qint64 organizationId)
{
    for (const char *key : {"pharmacy_id", "organization_id"}) {
        if (namesOtherPharmacy(context.body, key, organizationId))
            return HttpResponse::error(422, QStringLiteral("البيانات المدخلة غير صالحة."),
                                       {{QString::fromLatin1(key),
                                         {QStringLiteral("الصيدلية في الطلب لا تطابق الصيدلية المحددة.")}}});
    }
    return std::nullopt;
}

HttpResponse PharmacyRights::run(DevStore &store, const RouteContext &context, const QString &permission,
                                 const std::function<HttpResponse(qint64)> &work)
{
    return run(store, context, QStringList{permission}, work);
}

HttpResponse PharmacyRights::run(DevStore &store, const RouteContext &context, const QStringList &permissions,
                                 const std::function<HttpResponse(qint64)> &work)
{
    const std::variant<qint64, HttpResponse> resolved = resolve(store, context, permissions);
    if (const HttpResponse *refusal = std::get_if<HttpResponse>(&resolved))
        return *refusal;
    HttpResponse response;
    // The transaction is not told what work() answered: an error response is no signal to undo
    // writes, so work() has to refuse before it writes.
    store.database().transaction([&] { response = work(std::get<qint64>(resolved)); });
    return response;
}

} // namespace korvi::devserver
