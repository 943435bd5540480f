/*
 * Builds the staff requests, sends them through one shared pipeline and turns the answer to the
 * list request into members. Each request passes through organizationOnly before it is sent, so
 * none leaves without its organisation setting. Only the list reads its response body; the writes
 * just await the pipeline, and a failure it throws reaches whoever awaits the task.
 */
#include "app/services/team_api.h"

#include "app/services/transport/api_response_reader.h"

#include "app/models/json_readers.h"
#include "app/offline/offline_runtime.h"

#include <QJsonArray>

#include <nlohmann/json.hpp>

namespace korvi::services {

namespace {

QString memberPath(qint64 membershipId, const QString &suffix)
{
    return QStringLiteral("/team/pharmacy/") + QString::number(membershipId) + suffix;
}

// With no id given, pharmacyId stays unset and the request falls back to the active scope's
// pharmacy.
ApiRequest organizationOnly(ApiRequest request, std::optional<qint64> organizationId = std::nullopt)
{
    request.organization = ApiRequest::Organization::Only;
    request.pharmacyId = organizationId;
    return request;
}

// Keeps "not given" apart from "given but blank": nullopt becomes JSON null, while "  " is trimmed
// to an empty string.
nlohmann::ordered_json optionalText(const std::optional<QString> &text)
{
    if (!text)
        return nullptr;
    return text->trimmed().toStdString();
}

} // namespace

TeamApi::TeamApi()
    : TeamApi(offline::OfflineRuntime::instance(), offline::OfflineRuntime::instance().secureStore())
{}

TeamApi::TeamApi(offline::ActiveScopeAccess &scope, platform::SecureStore &secureStore)
    : m_pipeline(scope, secureStore)
{}

bool TeamApi::setApiBase(const QUrl &apiBase)
{
    return m_pipeline.setApiBase(apiBase);
}

void TeamApi::abandonWith(QObject *owner)
{
    m_pipeline.abandonWith(owner);
}

QCoro::Task<QList<models::TeamMember>> TeamApi::list(std::optional<qint64> organizationId)
{
    auto task = m_pipeline.send(organizationOnly(ApiRequest::read(QStringLiteral("/team")), organizationId));
    const ApiResponse response = co_await std::move(task);
    // A "{}" or a page that is no JSON is no team of nobody.
    const QJsonObject body = ApiResponseReader::requireObject(response, m_pipeline.policy(), false);
    ApiResponseReader::requireMembers(body, {"members"}, m_pipeline.policy());
    const QJsonValue members = body.value(QStringLiteral("members"));
    QList<models::TeamMember> list;
    // Where the checks above let an absent or null "members" through, it reads as an empty team;
    // any other value that is no array throws.
    if (members.isUndefined() || members.isNull())
        co_return list;
    if (!members.isArray())
        throw json::FormatError("\"members\" is not a list");
    for (const QJsonValue &member : members.toArray()) {
        // One malformed entry fails the whole list, so a caller gets either every member or an
        // exception, not a shortened team.
        if (!member.isObject())
            throw json::FormatError("a member is not an object");
        list.append(models::TeamMember::fromJson(member.toObject()));
    }
    co_return list;
}

QByteArray TeamApi::createBody(const NewTeamMember &member)
{
    // ordered_json writes keys in the order they are assigned here; a QJsonObject would sort them
    // by name.
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["organization_type"] = "pharmacy";
    body["organization_id"] = member.organizationId;
    body["name"] = member.name.trimmed().toStdString();
    body["phone"] = member.phone.trimmed().toStdString();
    body["email"] = optionalText(member.email);
    body["job_title"] = optionalText(member.jobTitle);
    body["password"] = member.password.toStdString();
    body["password_confirmation"] = member.passwordConfirmation.toStdString();
    // An indent of -1 gives compact, single-line JSON. The replace handler substitutes invalid
    // UTF-8, where the default handler would throw.
    return QByteArray::fromStdString(
        body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

QCoro::Task<> TeamApi::create(NewTeamMember member)
{
    ApiRequest request = organizationOnly(
        ApiRequest::change(QByteArrayLiteral("POST"), QStringLiteral("/team")), member.organizationId);
    // The organisation id travels twice, in the request's organisation setting and in this body,
    // both taken from the same member.
    request.jsonBody = createBody(member);
    auto task = m_pipeline.send(std::move(request));
    co_await std::move(task);
}

QCoro::Task<> TeamApi::setStatus(qint64 membershipId, QString status)
{
    auto task = m_pipeline.send(organizationOnly(
        ApiRequest::change(QByteArrayLiteral("PATCH"), memberPath(membershipId, QStringLiteral("/status")),
                           QJsonObject{{QStringLiteral("status"), status}})));
    co_await std::move(task);
}

// Both texts go out exactly as typed; spaces count as part of a password.
QCoro::Task<> TeamApi::resetPassword(qint64 membershipId, QString password, QString confirmation)
{
    auto task = m_pipeline.send(organizationOnly(ApiRequest::change(
        QByteArrayLiteral("POST"), memberPath(membershipId, QStringLiteral("/reset-password")),
        QJsonObject{{QStringLiteral("password"), password},
                    {QStringLiteral("password_confirmation"), confirmation}})));
    co_await std::move(task);
}

} // namespace korvi::services
