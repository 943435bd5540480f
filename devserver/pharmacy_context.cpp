/*
 * Decides which pharmacy a request may act on, or which refusal answers it. The two-argument
 * resolve checks the query, then the pharmacy's existence, then the user's membership; the
 * three-argument one runs it first and then looks for a permission. Both read context.userId
 * directly, so a signed-in user has to be established before either is called.
 */
#include "devserver/pharmacy_context.h"

#include <QHash>

namespace korvi::devserver {

namespace {

// What each pharmacy right lets its holder do, as the right is named to users.
QString rightLabel(const QString &right)
{
    static const QHash<QString, QString> labels{
        {QStringLiteral("pharmacy.manage"), QStringLiteral("الدخول إلى نظام إدارة الصيدلية")},
        {QStringLiteral("pharmacy.inventory"), QStringLiteral("إدارة مخزون الصيدلية وكتالوجها")},
        {QStringLiteral("pharmacy.sales"), QStringLiteral("إدارة مبيعات الصيدلية وفواتيرها")},
        {QStringLiteral("pharmacy.reports"), QStringLiteral("عرض تقارير الصيدلية ولوحة المؤشرات")},
    };
    // A right with no label is shown under its own key.
    return labels.value(right, right);
}

} // namespace

std::optional<QString> PharmacyContext::queryValue(const HttpRequest &request, const QString &key)
{
    std::optional<QString> found;
    // The last of repeated keys wins, as the query decoder reads them.
    for (const auto &[name, value] : request.queryItems()) {
        if (name == key)
            found = value;
    }
    return found;
}

std::variant<qint64, HttpResponse> PharmacyContext::resolve(DevStore &store, const RouteContext &context)
{
    const HttpRequest &request = context.request;
    bool ok = false;
    // A missing key becomes an empty text, whose conversion fails and clears `ok`, so absence and
    // garbage end in the same 422.
    const qint64 organizationId =
        queryValue(request, QStringLiteral("organization_id")).value_or(QString()).toLongLong(&ok);
    // An unreadable pharmacy_id converts to 0, which can only equal an organization id of 0, and
    // that is refused below by the check for ids under 1.
    const bool sameId =
        ok &&
        queryValue(request, QStringLiteral("pharmacy_id")).value_or(QString()).toLongLong() == organizationId;
    if (queryValue(request, QStringLiteral("organization_type")) != QStringLiteral("pharmacy") || !sameId ||
        organizationId < 1) {
        return HttpResponse::error(
            422, QStringLiteral("البيانات المدخلة غير صالحة."),
            {{QStringLiteral("organization_id"), {QStringLiteral("الصيدلية المطلوبة غير محددة.")}}});
    }
    const std::optional<LocationRow> organization = store.locationOf(organizationId);
    // An organization of another type gets the same 404 as an unknown id.
    if (!organization || organization->type != u"pharmacy")
        return HttpResponse::error(404, QStringLiteral("الصيدلية المطلوبة غير موجودة."));
    if (!store.isApprovedMember(*context.userId, organizationId))
        return HttpResponse::error(403, QStringLiteral("لا تملك صلاحية الوصول إلى هذه الصيدلية."));
    return organizationId;
}

} // namespace korvi::devserver

namespace korvi::devserver {

HttpResponse PharmacyContext::missingRight(const QString &right)
{
    return HttpResponse::error(403,
                               QStringLiteral("لا تملك صلاحية «%1» في هذه الصيدلية.").arg(rightLabel(right)));
}

std::variant<qint64, HttpResponse> PharmacyContext::resolve(DevStore &store, const RouteContext &context,
                                                            const QStringList &rights)
{
    std::variant<qint64, HttpResponse> resolved = resolve(store, context);
    // An empty list of rights asks for membership alone.
    if (std::holds_alternative<HttpResponse>(resolved) || rights.isEmpty())
        return resolved;
    const qint64 organizationId = std::get<qint64>(resolved);
    // One held right is enough, whatever its place in the list.
    for (const QString &right : rights) {
        if (store.hasPermission(*context.userId, organizationId, right))
            return resolved;
    }
    return missingRight(rights.first());
}

} // namespace korvi::devserver
