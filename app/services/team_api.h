#pragma once

#include "app/models/team_member.h"
#include "app/services/transport/api_request_pipeline.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace korvi::offline {
class ActiveScopeAccess;
}
namespace korvi::platform {
class SecureStore;
}

namespace korvi::services {

// Named arguments of TeamApi::create.
struct NewTeamMember
{
    qint64 organizationId = 0;
    QString name;
    QString phone;
    std::optional<QString> email;
    std::optional<QString> jobTitle;
    QString password;
    QString passwordConfirmation;
};

// The staff client: lists the pharmacy's members and adds, suspends,
// re-activates and resets the password of a member. Roles and permissions
// are set on the server. Each request carries exactly the organisation
// query (of the given pharmacy, else the active scope's); the pipeline rules
// are those of PharmacyApi.
class TeamApi final
{
public:
    // The process's runtime (OfflineRuntime::instance()) and its secure store.
    TeamApi();
    // `scope` and `secureStore` must outlive the client.
    TeamApi(offline::ActiveScopeAccess &scope, platform::SecureStore &secureStore);
    Q_DISABLE_COPY_MOVE(TeamApi)

    // See ApiRequestPipeline::setApiBase.
    bool setApiBase(const QUrl &apiBase);
    // Reads still in flight when `owner` is destroyed are aborted (see
    // ApiRequestPipeline::abandonWith); writes run to their end.
    void abandonWith(QObject *owner);

    QCoro::Task<QList<models::TeamMember>> list(std::optional<qint64> organizationId = std::nullopt);
    // Texts trimmed except the passwords; "email" and "job_title" are sent as
    // null when not given; no role is sent.
    QCoro::Task<> create(NewTeamMember member);
    // `status`: "active" or "suspended".
    QCoro::Task<> setStatus(qint64 membershipId, QString status);
    QCoro::Task<> resetPassword(qint64 membershipId, QString password, QString confirmation);

    // The body `create` sends, keys in their order.
    static QByteArray createBody(const NewTeamMember &member);

private:
    ApiRequestPipeline m_pipeline;
};

} // namespace korvi::services
