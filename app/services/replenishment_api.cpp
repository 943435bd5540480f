/*
 * Sends the replenishment requests for summaries, plans and policies through one pipeline and
 * hands on only answers whose outer shape fits. Requests pass through sendForObject, which insists
 * on a JSON object, and from there either to sendForData, which unwraps "data", or to pages(),
 * which also needs the "meta" beside it. Answers that create or change a plan are then compared
 * with the id and status the operation should have led to. A malformed answer raises a 502, and
 * after a change it is also marked as uncertain, because the server may already have acted.
 */
#include "app/services/replenishment_api.h"

#include "app/models/json_readers.h"
#include "app/offline/offline_runtime.h"
#include "app/services/transport/api_exception.h"

#include <QJsonArray>
#include <QUrl>

namespace korvi::services {

using korvi::json::isAbsent;

namespace {

const QString base = QStringLiteral("/pharmacy/replenishment");

ApiClientPolicy replenishmentPolicy()
{
    ApiClientPolicy policy;
    policy.readLimit = std::chrono::seconds(20);
    policy.writeLimit = std::chrono::seconds(20);
    // Reads are refused too: nothing of this client is kept locally, and a
    // read sent to a server known to be gone only waits out its 20 s limit.
    policy.knownUnavailable = ApiClientPolicy::KnownUnavailable::RefuseAll;
    policy.knownUnavailableWriteText =
        QStringLiteral("لا يمكن الوصول إلى الخادم حالياً. لم تُرسل العملية؛ أعد المحاولة بعد عودة الاتصال.");
    // A timeout and a failed connection share one status, so callers can handle both as an
    // unreachable server.
    policy.timeoutStatus = 503;
    policy.connectionFailureStatus = 503;
    policy.timeoutReadText = QStringLiteral("تعذر الاتصال بالخادم. تحقق من الإنترنت ثم أعد المحاولة.");
    policy.connectionReadText = policy.timeoutReadText;
    // A lost answer to a change does not prove that nothing happened, so this text tells the user
    // to refresh before trying again. The known-unavailable text above can say plainly that
    // nothing was sent.
    policy.timeoutWriteText =
        QStringLiteral("تعذر تأكيد نتيجة العملية بسبب انقطاع الاتصال. حدّث الشاشة قبل إعادة المحاولة.");
    policy.connectionWriteText = policy.timeoutWriteText;
    policy.changesMarkOutcomeUncertain = true;
    policy.unreadableBodyText = QStringLiteral("تعذر قراءة استجابة الخادم.");
    policy.nonObjectBodyText = QStringLiteral("استجابة الخادم غير متوقعة.");
    policy.pageLimit = ReplenishmentApi::pageLimit;
    return policy;
}

// Pass true once a change has been sent: the answer is unusable, but the change itself may have
// taken effect.
[[noreturn]] void throwContractError(bool outcomeUncertain = false)
{
    throw ApiException(QStringLiteral("استجابة الخادم غير متوقعة."), 502, outcomeUncertain);
}

bool isIntegerLike(const QJsonValue &value)
{
    // A missing key is ruled out first, so it counts as a broken answer and not as a number.
    return !value.isUndefined() && json::parseInteger(value).has_value();
}

// An empty array passes; a single element that is not an object fails the whole list.
bool isListOfObjects(const QJsonValue &value)
{
    if (!value.isArray())
        return false;
    for (const QJsonValue &element : value.toArray()) {
        if (!element.isObject())
            return false;
    }
    return true;
}

QList<QJsonObject> dataList(const QJsonObject &body)
{
    const QJsonValue data = body.value(QStringLiteral("data"));
    // Stricter than a list that may be left out: missing or null "data" is an error, and only an
    // empty array means no rows. The error is not marked uncertain because the function serves
    // reads alone.
    if (!isListOfObjects(data))
        throwContractError();
    QList<QJsonObject> rows;
    for (const QJsonValue &element : data.toArray())
        rows.append(element.toObject());
    return rows;
}

} // namespace

// Takes both the scope and the secure store from the shared OfflineRuntime; the other constructor
// lets the caller supply them.
ReplenishmentApi::ReplenishmentApi()
    : ReplenishmentApi(offline::OfflineRuntime::instance(), offline::OfflineRuntime::instance().secureStore())
{}

ReplenishmentApi::ReplenishmentApi(offline::ActiveScopeAccess &scope, platform::SecureStore &secureStore)
    : m_pipeline(scope, secureStore, replenishmentPolicy())
{}

bool ReplenishmentApi::setApiBase(const QUrl &apiBase)
{
    return m_pipeline.setApiBase(apiBase);
}

void ReplenishmentApi::abandonWith(QObject *owner)
{
    m_pipeline.abandonWith(owner);
}

QString ReplenishmentApi::suggestionPath(const QString &publicId, const QString &suffix)
{
    // Percent-encoding leaves dots as they are, so "." or ".." would remain a path segment that
    // can resolve to a different address, and an empty id would name no plan. Throwing here
    // happens before a request is built.
    if (publicId.isEmpty() || publicId == u"." || publicId == u"..")
        throwContractError();
    // Encoding keeps the id within one path segment: "a/b" becomes "a%2Fb". The suffix is appended
    // unencoded and must begin with its own slash.
    return base + QStringLiteral("/suggestions/") + QString::fromLatin1(QUrl::toPercentEncoding(publicId)) +
           suffix;
}

void ReplenishmentApi::validateSummary(const QJsonObject &data)
{
    for (const char *key : {"low_stock_count", "unmapped_inventory_count", "excluded_inventory_count"}) {
        if (!isIntegerLike(data.value(QLatin1String(key))))
            throwContractError();
    }
    // The key itself is required, while its value may be null. That separates "there is no plan
    // yet" from an answer that lacks the member.
    if (!data.contains(QStringLiteral("latest_suggestion")))
        throwContractError();
    const QJsonValue latest = data.value(QStringLiteral("latest_suggestion"));
    if (latest.isNull())
        return;
    if (!latest.isObject())
        throwContractError();
    // No id or status is expected of the latest plan, so any non-empty values pass.
    validateSuggestion(latest.toObject(), std::nullopt, std::nullopt, false);
}

// The expected values are compared only when given, but the id and status must be non-empty either
// way. The mutation flag does not alter the checks; it only decides whether a failure is marked
// uncertain.
void ReplenishmentApi::validateSuggestion(const QJsonObject &plan,
                                          const std::optional<QString> &expectedPublicId,
                                          const std::optional<QString> &expectedStatus, bool mutation)
{
    // An absent member reads as empty text, which the checks below then refuse.
    const auto textOf = [&plan](const char *key) {
        const QJsonValue value = plan.value(QLatin1String(key));
        return isAbsent(value) ? QString() : json::text(value);
    };
    const QString publicId = textOf("public_id");
    if (publicId.isEmpty() || (expectedPublicId && publicId != *expectedPublicId))
        throwContractError(mutation);
    const QString status = textOf("status");
    if (status.isEmpty() || (expectedStatus && status != *expectedStatus))
        throwContractError(mutation);
    const QJsonValue items = plan.value(QStringLiteral("items"));
    // A plan may come without its items, so callers must not rely on the list being there.
    if (isAbsent(items))
        return;
    if (!isListOfObjects(items))
        throwContractError(mutation);
    for (const QJsonValue &element : items.toArray()) {
        const QJsonObject item = element.toObject();
        const QJsonValue product = item.value(QStringLiteral("product"));
        // Nested members may be absent, but a present one must have the right type, so readers of
        // a checked plan need to test only for absence.
        if (!isAbsent(product) && !product.isObject())
            throwContractError(mutation);
        const QJsonValue allocations = item.value(QStringLiteral("allocations"));
        if (!isAbsent(allocations) && !isListOfObjects(allocations))
            throwContractError(mutation);
    }
}

QCoro::Task<QJsonObject> ReplenishmentApi::sendForObject(ApiRequest request)
{
    // Copied before the request is moved into the pipeline, since the moved-from object must not
    // be relied on afterwards.
    const bool mutation = request.mutation;
    auto task = m_pipeline.send(std::move(request));
    const ApiResponse response = co_await std::move(task);
    // A 2xx answer that is not a JSON object: a change may have been applied.
    if (!response.bodyIsObject)
        throwContractError(mutation);
    co_return response.object;
}

QCoro::Task<QJsonObject> ReplenishmentApi::sendForData(ApiRequest request)
{
    const bool mutation = request.mutation;
    auto task = sendForObject(std::move(request));
    const QJsonObject body = co_await std::move(task);
    const QJsonValue data = body.value(QStringLiteral("data"));
    // Rejects a list or null under "data" too, so this path suits only answers about a single
    // object.
    if (!data.isObject())
        throwContractError(mutation);
    co_return data.toObject();
}

QCoro::Task<QJsonObject> ReplenishmentApi::summary(bool approvedOnly)
{
    ApiQuery query;
    if (approvedOnly)
        query.set(QStringLiteral("status"), QStringLiteral("approved"));
    auto task = sendForData(ApiRequest::read(base + QStringLiteral("/summary"), std::move(query)));
    const QJsonObject data = co_await std::move(task);
    validateSummary(data);
    co_return data;
}

// With a page given, fetches just that one; without it, walks from page 1 to the reported last
// page and joins the rows in order. Path and query are taken by value because they are used again
// after each suspension.
QCoro::Task<QList<QJsonObject>> ReplenishmentApi::pages(QString path, ApiQuery query, std::optional<int> page)
{
    QList<QJsonObject> rows;
    qint64 current = page.value_or(1);
    for (int fetched = 0;; ++fetched) {
        // A hostile "last_page" must not keep the client asking for ever.
        if (fetched >= pageLimit)
            throw ApiException(
                QStringLiteral("تجاوزت الاستجابة الحد الآمن لعدد الصفحات. ضيّق البحث ثم أعد المحاولة."), 508);
        ApiQuery pageQuery = query;
        pageQuery.set(QStringLiteral("page"), QString::number(current));
        auto task = sendForObject(ApiRequest::read(path, std::move(pageQuery)));
        const QJsonObject body = co_await std::move(task);
        rows.append(dataList(body));
        // A single page returns before "meta" is looked at, so its absence matters only when all
        // pages are wanted.
        if (page)
            break;
        const QJsonValue meta = body.value(QStringLiteral("meta"));
        if (!meta.isObject())
            throwContractError();
        const std::optional<qint64> last =
            json::parseInteger(meta.toObject().value(QStringLiteral("last_page")));
        // "last_page" is read afresh from each answer and may not lie below the page just read. A
        // value of 0 on page 1 is therefore an error, even for an empty list. With 3, the loop
        // reads pages 1, 2 and 3 and stops.
        if (!last || *last < current)
            throwContractError();
        if (current >= *last)
            break;
        ++current;
    }
    co_return rows;
}

QCoro::Task<QList<QJsonObject>> ReplenishmentApi::suggestions(std::optional<int> page,
                                                              std::optional<QString> status)
{
    ApiQuery query;
    // The empty value only reserves the key; pages() sets the actual number under it before each
    // request.
    query.set(QStringLiteral("page"), QString());
    query.set(QStringLiteral("per_page"), QStringLiteral("50"));
    if (status && !status->isEmpty())
        query.set(QStringLiteral("status"), *status);
    auto task = pages(base + QStringLiteral("/suggestions"), std::move(query), page);
    co_return co_await std::move(task);
}

QCoro::Task<QList<QJsonObject>> ReplenishmentApi::policies(std::optional<int> page)
{
    ApiQuery query;
    query.set(QStringLiteral("page"), QString());
    // The page size affects how much pages() can gather, since its limit counts requests and not
    // rows.
    query.set(QStringLiteral("per_page"), QStringLiteral("100"));
    auto task = pages(base + QStringLiteral("/policies"), std::move(query), page);
    co_return co_await std::move(task);
}

QCoro::Task<QJsonObject> ReplenishmentApi::suggestion(QString publicId)
{
    auto task = sendForData(ApiRequest::read(suggestionPath(publicId)));
    co_return co_await std::move(task);
}

QCoro::Task<QJsonObject> ReplenishmentApi::calculate(qint64 lookbackDays, qint64 targetCoverageDays)
{
    auto task = sendForData(
        ApiRequest::change(QByteArrayLiteral("POST"), base + QStringLiteral("/calculate"),
                           QJsonObject{{QStringLiteral("lookback_days"), lookbackDays},
                                       {QStringLiteral("target_coverage_days"), targetCoverageDays}}));
    const QJsonObject plan = co_await std::move(task);
    // The id of a new plan cannot be known beforehand, so only its status is fixed: a calculation
    // must yield a "draft".
    validateSuggestion(plan, std::nullopt, QStringLiteral("draft"), true);
    co_return plan;
}

// Shared by approve and cancel. The action becomes the last path segment unencoded, so it must be
// a plain word: id "P-7" with "approve" posts to "/pharmacy/replenishment/suggestions/P-7/approve"
// and must come back as "P-7" with status "approved". The id is held by value because it is
// compared after the await.
QCoro::Task<QJsonObject> ReplenishmentApi::changePlan(QString publicId, QString action,
                                                      QString expectedStatus)
{
    auto task = sendForData(ApiRequest::change(
        QByteArrayLiteral("POST"), suggestionPath(publicId, QLatin1Char('/') + action), QJsonObject{}));
    const QJsonObject plan = co_await std::move(task);
    validateSuggestion(plan, publicId, expectedStatus, true);
    co_return plan;
}

QCoro::Task<QJsonObject> ReplenishmentApi::approve(QString publicId)
{
    auto task = changePlan(std::move(publicId), QStringLiteral("approve"), QStringLiteral("approved"));
    co_return co_await std::move(task);
}

QCoro::Task<QJsonObject> ReplenishmentApi::cancel(QString publicId)
{
    auto task = changePlan(std::move(publicId), QStringLiteral("cancel"), QStringLiteral("cancelled"));
    co_return co_await std::move(task);
}

QCoro::Task<QJsonObject> ReplenishmentApi::addToCart(QString publicId)
{
    auto task = sendForData(ApiRequest::change(
        QByteArrayLiteral("POST"), suggestionPath(publicId, QStringLiteral("/add-to-cart")), QJsonObject{}));
    const QJsonObject data = co_await std::move(task);
    // Here "data" holds the plan and the cart side by side, so changePlan, which takes "data"
    // itself as the plan, does not fit. Both must be objects, and the whole pair is returned so
    // that the caller also gets the cart.
    const QJsonValue plan = data.value(QStringLiteral("suggestion"));
    if (!plan.isObject() || !data.value(QStringLiteral("cart")).isObject())
        throwContractError(true);
    validateSuggestion(plan.toObject(), publicId, QStringLiteral("cart_created"), true);
    co_return data;
}

QCoro::Task<QJsonObject> ReplenishmentApi::updatePolicy(qint64 inventoryItemId, QJsonObject changes)
{
    // The changes are sent as given, without a check of their keys or values; of the answer, only
    // the presence of a "data" object is verified.
    auto task = sendForData(
        ApiRequest::change(QByteArrayLiteral("PATCH"),
                           base + QStringLiteral("/policies/") + QString::number(inventoryItemId), changes));
    co_return co_await std::move(task);
}

} // namespace korvi::services
