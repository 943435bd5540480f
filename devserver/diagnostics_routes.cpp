/*
 * Lets a test choose what a fixed list of GET paths answers, and keeps a log of the GETs sent to
 * them. A control POST is checked as a whole and then replaces the staged outcomes. staged() logs
 * a probed GET and looks for an outcome named for its path, then for one covering every path, and
 * otherwise returns nothing so that the request goes its usual way. Outcomes are stored as plain
 * ints, with a negative one for a held answer, and become responses in answer() at request time.
 */
#include "devserver/diagnostics_routes.h"

namespace korvi::devserver {

namespace {

// Enough for a few probes of 19 requests; older records are dropped first.
constexpr std::size_t recordCap = 400;

// Apart from 500, which lands in the default branch, each of these has its own case in answer(). A
// status added here without a case there would be answered as 500.
const QList<int> stageableStatuses{200, 204, 401, 403, 404, 422, 500};

// An empty result means that no bearer token was sent; record() relies on that to tell the two
// cases apart.
QByteArray bearerToken(const HttpRequest &request)
{
    const QByteArray value = request.header("authorization").trimmed();
    // The scheme is compared without regard to case: for "BEARER abc" the first 7 bytes lower to
    // "bearer " and mid(7) leaves "abc". A header with the scheme alone is 6 bytes long after the
    // trim above and fails the size check.
    if (value.size() < 7 || value.left(7).toLower() != "bearer ")
        return {};
    return value.mid(7).trimmed();
}

// An outcome from its JSON form: a stageable status or "timeout".
std::optional<int> outcomeFrom(const Json &value, int timeoutOutcome)
{
    // The held outcome comes in as a parameter because the constant is private to the class and
    // this function is not a member.
    if (value.is_string() && value.get<std::string>() == "timeout")
        return timeoutOutcome;
    // A string such as "200" or a fraction such as 200.0 is refused here, since neither is a JSON
    // integer.
    if (!value.is_number_integer())
        return std::nullopt;
    const qint64 status = value.get<qint64>();
    if (!stageableStatuses.contains(int(status)))
        return std::nullopt;
    return int(status);
}

const QString outcomeText =
    QStringLiteral("النتيجة إحدى 200 أو 204 أو 401 أو 403 أو 404 أو 422 أو 500 أو timeout.");

} // namespace

DiagnosticsRoutes::DiagnosticsRoutes(DevStore &store)
    : m_store(store)
{}

const QStringList &DiagnosticsRoutes::probedPaths()
{
    // Built once, on first use. Paths are compared as whole strings, so one with a trailing slash
    // or an id behind it does not count as probed.
    static const QStringList paths{
        QStringLiteral("/api/v1/auth/me"),
        QStringLiteral("/api/v1/auth/profile"),
        QStringLiteral("/api/v1/approval-status"),
        QStringLiteral("/api/v1/notifications"),
        QStringLiteral("/api/v1/catalog/products"),
        QStringLiteral("/api/v1/catalog/warehouse-products"),
        QStringLiteral("/api/v1/pharmacy/warehouses"),
        QStringLiteral("/api/v1/pharmacy/management/dashboard"),
        QStringLiteral("/api/v1/pharmacy/management/profile"),
        QStringLiteral("/api/v1/pharmacy/management/inventory"),
        QStringLiteral("/api/v1/pharmacy/management/sales"),
        QStringLiteral("/api/v1/pharmacy/management/reports"),
        QStringLiteral("/api/v1/pharmacy/replenishment/summary"),
        QStringLiteral("/api/v1/pharmacy/replenishment/policies"),
        QStringLiteral("/api/v1/pharmacy/replenishment/suggestions"),
        QStringLiteral("/api/v1/cart"),
        QStringLiteral("/api/v1/orders"),
        QStringLiteral("/api/v1/returns"),
        QStringLiteral("/api/v1/finance/pharmacy/statement"),
    };
    return paths;
}

void DiagnosticsRoutes::addControlTo(Router &control)
{
    // The handlers hold this object's address, so it has to outlive the router they are added to.
    control.add("POST", QStringLiteral("/__test/diagnostics"),
                [this](const RouteContext &context) { return stage(context); });
    control.add("DELETE", QStringLiteral("/__test/diagnostics"),
                [this](const RouteContext &) { return reset(); });
    control.add("GET", QStringLiteral("/__test/diagnostics"),
                [this](const RouteContext &) { return requests(); });
}

std::optional<HttpResponse> DiagnosticsRoutes::staged(const HttpRequest &request)
{
    if (request.method != "GET" || !probedPaths().contains(request.path))
        return std::nullopt;
    // Logged before the lookup, so that a probed GET shows up in the log even when nothing is
    // staged for it.
    record(request);
    // A named path wins over the general outcome: with status 200 and "/api/v1/cart" set to 404,
    // the cart answers 404 and the orders path 200.
    const auto named = m_byPath.constFind(request.path);
    if (named != m_byPath.constEnd())
        return answer(*named);
    if (m_everyPath)
        return answer(*m_everyPath);
    return std::nullopt;
}

HttpResponse DiagnosticsRoutes::stage(const RouteContext &context)
{
    // The body is read into locals and the members change only after the last check, so a 422
    // leaves the earlier staging as it was. A valid body replaces the outcomes and does not add to
    // them: leaving out "status" or "paths" clears that part, while leaving out "timeout_ms" keeps
    // the present time.
    const Json &body = context.body;
    FieldErrors errors;
    std::optional<int> everyPath;
    if (body.is_object() && body.contains("status")) {
        everyPath = outcomeFrom(body["status"], timeoutOutcome);
        if (!everyPath)
            errors.emplace_back(QStringLiteral("status"), QStringList{outcomeText});
    }
    QHash<QString, int> byPath;
    if (body.is_object() && body.contains("paths")) {
        const Json &paths = body["paths"];
        if (!paths.is_object()) {
            errors.emplace_back(QStringLiteral("paths"), QStringList{QStringLiteral("المسارات كائن.")});
        } else {
            for (const auto &[key, value] : paths.items()) {
                const QString path = fromStd(key);
                const std::optional<int> outcome = outcomeFrom(value, timeoutOutcome);
                // A bad entry is reported and passed over, so one 422 can name several wrong
                // paths. They share the field name "paths", and the path itself stands at the end
                // of the text.
                if (!probedPaths().contains(path) || !outcome) {
                    errors.emplace_back(
                        QStringLiteral("paths"),
                        QStringList{QStringLiteral("مسار غير مفحوص أو نتيجة غير معروفة: ") + path});
                    continue;
                }
                byPath.insert(path, *outcome);
            }
        }
    }
    int timeoutMs = m_timeoutMs;
    if (body.is_object() && body.contains("timeout_ms")) {
        const std::optional<qint64> value = integerMember(body, "timeout_ms");
        if (!value || *value < 0 || *value > 120000)
            errors.emplace_back(QStringLiteral("timeout_ms"),
                                QStringList{QStringLiteral("المهلة يجب أن تكون بين 0 و120000.")});
        else
            timeoutMs = int(*value);
    }
    if (!errors.empty())
        return HttpResponse::error(422, QStringLiteral("تعذر تجهيز نتائج الفحص."), errors);
    m_everyPath = everyPath;
    m_byPath = std::move(byPath);
    m_timeoutMs = timeoutMs;
    return HttpResponse::json(200, Json{{"message", "staged"}});
}

HttpResponse DiagnosticsRoutes::reset()
{
    m_everyPath.reset();
    m_byPath.clear();
    // The same value as the member's initial one in the header; the two must stay equal for a
    // reset to give the state of a new object.
    m_timeoutMs = 35000;
    m_requests = Json::array();
    return HttpResponse::json(200, Json{{"message", "reset"}});
}

HttpResponse DiagnosticsRoutes::requests() const
{
    return HttpResponse::json(200, Json{{"requests", m_requests}});
}

void DiagnosticsRoutes::record(const HttpRequest &request)
{
    Json headers = Json::object();
    for (const auto &[name, value] : request.headers) {
        // Records are keyed by header name, so the last of several headers with the same name is
        // kept. The comparison below expects lower-case names, which is how
        // HttpConnection::parseHead() stores them.
        const std::string key = name.toStdString();
        // The token never goes into a record, only what it stands for.
        headers[key] = name == "authorization" ? std::string("***") : value.toStdString();
    }
    const QByteArray token = bearerToken(request);
    // The store is asked only when a token was sent. In the record, "bearer" true with a null
    // "token_user_id" therefore means a token for which the store found no user.
    const std::optional<qint64> userId = token.isEmpty() ? std::nullopt : m_store.userIdForToken(token);
    Json entry = Json::object();
    entry["path"] = toStd(request.path);
    entry["raw_query"] = toStd(QString::fromUtf8(request.rawQuery));
    entry["headers"] = std::move(headers);
    entry["bearer"] = !token.isEmpty();
    entry["token_user_id"] = userId ? Json(*userId) : Json(nullptr);
    m_requests.push_back(std::move(entry));
    // Each call adds one record, so removing one is enough to hold the cap: the 401st request
    // pushes out the first.
    if (m_requests.size() > recordCap)
        m_requests.erase(m_requests.begin());
}

HttpResponse DiagnosticsRoutes::answer(int outcome) const
{
    switch (outcome) {
    // A held answer is a normal 200 with empty data that goes out m_timeoutMs late, so a client
    // that waits long enough does get a reply.
    case timeoutOutcome: {
        HttpResponse held = HttpResponse::json(200, Json{{"data", Json::array()}});
        held.delivery = HttpResponse::Delivery::Delay;
        held.delayMs = m_timeoutMs;
        return held;
    }
    case 200:
        return HttpResponse::json(200, Json{{"data", Json::array()}, {"message", "ok"}});
    case 204: {
        HttpResponse empty;
        empty.status = 204;
        return empty;
    }
    case 401: {
        HttpResponse response =
            HttpResponse::error(401, QStringLiteral("انتهت الجلسة، يرجى تسجيل الدخول مجدداً"));
        // HTTP asks a 401 to name the scheme the client should use.
        response.setHeader("WWW-Authenticate", "Bearer");
        return response;
    }
    case 403:
        return HttpResponse::error(403, QStringLiteral("لا تملك صلاحية الوصول إلى هذا المسار."));
    case 404:
        return HttpResponse::error(404, QStringLiteral("المسار المطلوب غير موجود."));
    case 422:
        return HttpResponse::error(
            422, QStringLiteral("البيانات المدخلة غير صالحة."),
            {{QStringLiteral("pharmacy_id"), {QStringLiteral("الصيدلية المطلوبة غير محددة.")}}});
    default:
        return HttpResponse::error(500, QStringLiteral("حدث خطأ داخلي في الخادم."));
    }
}

} // namespace korvi::devserver
