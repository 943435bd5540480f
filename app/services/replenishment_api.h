#pragma once

#include "app/services/transport/api_request_pipeline.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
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

// The replenishment client: the pharmacy's stock summary, the server's
// purchase plans ("suggestions") with their life cycle, and the per-item
// replenishment policies.
//
// Every request has 20 s. Reads are sent whatever the reachability; changes
// are refused unsent while the server is known to be unreachable. Answers
// are checked against the shape the screens rely on; a change that failed in
// transport or whose 2xx answer breaks that shape raises ApiException with
// outcomeUncertain set, so the screen re-reads the plan instead of guessing.
// Nothing is retried.
class ReplenishmentApi final
{
public:
    // Whole-list reads stop with 508 beyond this many pages.
    static constexpr int pageLimit = 100;

    // The process's runtime (OfflineRuntime::instance()) and its secure store.
    ReplenishmentApi();
    // `scope` and `secureStore` must outlive the client.
    ReplenishmentApi(offline::ActiveScopeAccess &scope, platform::SecureStore &secureStore);
    Q_DISABLE_COPY_MOVE(ReplenishmentApi)

    // See ApiRequestPipeline::setApiBase.
    bool setApiBase(const QUrl &apiBase);
    // Reads still in flight when `owner` is destroyed are aborted (see
    // ApiRequestPipeline::abandonWith); writes run to their end.
    void abandonWith(QObject *owner);

    QCoro::Task<QJsonObject> summary(bool approvedOnly = false);
    // Every page, or only `page` when given.
    QCoro::Task<QList<QJsonObject>> suggestions(std::optional<int> page = std::nullopt,
                                                std::optional<QString> status = std::nullopt);
    QCoro::Task<QList<QJsonObject>> policies(std::optional<int> page = std::nullopt);
    QCoro::Task<QJsonObject> suggestion(QString publicId);
    // A new plan; its status must be "draft".
    QCoro::Task<QJsonObject> calculate(qint64 lookbackDays, qint64 targetCoverageDays);
    QCoro::Task<QJsonObject> approve(QString publicId);
    QCoro::Task<QJsonObject> cancel(QString publicId);
    // {"suggestion": the plan, now "cart_created", "cart": the cart}.
    QCoro::Task<QJsonObject> addToCart(QString publicId);
    QCoro::Task<QJsonObject> updatePolicy(qint64 inventoryItemId, QJsonObject changes);

    // "/pharmacy/replenishment/suggestions/" + the id as one percent-encoded
    // path segment + `suffix`. Throws the contract error (502, nothing sent)
    // for an empty id, "." or "..": a text from the server must not move a
    // change to another target.
    static QString suggestionPath(const QString &publicId, const QString &suffix = {});

    // The answer checks, as the client applies them; each throws the
    // contract error with `outcomeUncertain` = `mutation`.
    static void validateSummary(const QJsonObject &data);
    static void validateSuggestion(const QJsonObject &plan, const std::optional<QString> &expectedPublicId,
                                   const std::optional<QString> &expectedStatus, bool mutation);

private:
    QCoro::Task<QJsonObject> sendForObject(ApiRequest request);
    QCoro::Task<QJsonObject> sendForData(ApiRequest request);
    QCoro::Task<QJsonObject> changePlan(QString publicId, QString action, QString expectedStatus);
    QCoro::Task<QList<QJsonObject>> pages(QString path, ApiQuery query, std::optional<int> page);

    ApiRequestPipeline m_pipeline;
};

} // namespace korvi::services
