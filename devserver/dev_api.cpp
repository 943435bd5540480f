/*
 * Answers each HTTP request of the development server and journals the API traffic. Control paths
 * go straight to their own router and exist only with test control on; other requests may first
 * meet a staged answer or an armed fault, and otherwise pass through dispatch, which matches the
 * route, checks the token, reads the body and calls the handler. The journal row is written once
 * the outcome is known, and its sequence number lets a delayed answer report later whether it was
 * sent. Faults that need a real answer are applied after that row is written.
 */
#include "devserver/dev_api.h"

#include "devserver/multipart_parser.h"

#include <QDateTime>

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

namespace korvi::devserver {

namespace {

// Limits the raw text that echo returns; the parsed body is not cut.
constexpr qsizetype echoTextCap = 64 * 1024;
// Limits a body stored as it arrived. The row's body size still records the full length.
constexpr qsizetype journalBodyCap = 1024 * 1024;

const QString sessionExpired = QStringLiteral("انتهت الجلسة، يرجى تسجيل الدخول مجدداً");
const QString accountDisabled = QStringLiteral("هذا الحساب موقوف. راجع إدارة المنصة.");
const QString passwordChangeRequired = QStringLiteral("يجب تغيير كلمة المرور قبل المتابعة.");

// Compares method and path exactly, so HEAD has to be listed beside GET. dispatch asks this only
// on routes that need a token; public routes stay open to these accounts without being named here.
bool allowedBeforePasswordChange(const HttpRequest &request)
{
    const auto is = [&](const char *method, const char *path) {
        return request.method == method && request.path == QLatin1String(path);
    };
    // The account security page, shown to exactly these accounts, names
    // who is signed in and can end the sessions of other devices.
    return is("PUT", "/api/v1/auth/password") || is("POST", "/api/v1/auth/logout") ||
           is("GET", "/api/v1/auth/me") || is("HEAD", "/api/v1/auth/me") ||
           is("GET", "/api/v1/auth/profile") || is("POST", "/api/v1/auth/logout-other-devices");
}

HttpResponse notFound()
{
    return HttpResponse::error(404, QStringLiteral("المسار المطلوب غير موجود."));
}

// The slash matters: "/__test" and "/__test/journal" are control paths, while "/__testing" is an
// ordinary one.
bool isControlPath(const QString &path)
{
    return path == u"/__test" || path.startsWith(u"/__test/");
}

// Returns the token after the scheme, or an empty array when the header is missing, uses another
// scheme or carries no token. The scheme is matched in any letter case, and the seven characters
// compared include the space, so "Bearerabc" is refused.
QByteArray bearerToken(const HttpRequest &request)
{
    const QByteArray value = request.header("authorization").trimmed();
    if (value.size() < 7 || value.left(7).toLower() != "bearer ")
        return {};
    return value.mid(7).trimmed();
}

// Deeper bodies are kept as "***": writing one back out recurses once per
// level, and a body of a hundred thousand brackets would end the server.
constexpr int journalDepthCap = 64;

// What maskPasswords found: whether it replaced anything, and the deepest level it reached,
// counting the root as 1.
struct Masking
{
    bool masked = false;
    int depth = 0;
};

// Replaces every member whose key names a password, at any depth. It walks
// the document with its own list rather than by recursion, so a body of
// any depth costs memory in proportion to its size and never the stack.
Masking maskPasswords(Json &root)
{
    Masking result;
    // The raw pointers stay valid because the walk only assigns to existing members and never adds
    // or removes any. A masked member is not queued, so nothing in the list points into a value
    // that was replaced.
    std::vector<std::pair<Json *, int>> pending{{&root, 1}};
    while (!pending.empty()) {
        const auto [value, depth] = pending.back();
        pending.pop_back();
        result.depth = std::max(result.depth, depth);
        if (value->is_object()) {
            for (auto &[key, member] : value->items()) {
                // Matches part of the name in any letter case, so "new_password" and
                // "passwordConfirmation" are caught, and so is a harmless flag such as
                // "must_change_password".
                if (QString::fromStdString(key).contains(u"password", Qt::CaseInsensitive)) {
                    // The whole value goes, whether text, object or array, and what lay beneath it
                    // no longer counts towards the depth.
                    member = "***";
                    result.masked = true;
                } else if (member.is_structured()) {
                    pending.emplace_back(&member, depth + 1);
                }
            }
        } else if (value->is_array()) {
            for (Json &element : *value) {
                if (element.is_structured())
                    pending.emplace_back(&element, depth + 1);
            }
        }
    }
    return result;
}

// The body as the journal keeps it: bytes as they arrived unless they hold
// a password, which never reaches the journal.
QByteArray journalBody(const HttpRequest &request)
{
    // Gives an empty array that is not null, which a default QByteArray would be.
    if (request.body.isEmpty())
        return QByteArray("");
    if (std::optional<Json> parsed = parseJson(request.body)) {
        const Masking masking = maskPasswords(*parsed);
        // Must come before dumpJson, which recurses once per level. A document of 64 levels is
        // still written out; one of 65 is replaced even when it held no password.
        if (masking.depth > journalDepthCap)
            return QByteArray("***");
        if (masking.masked)
            return dumpJson(*parsed);
    } else if (request.path.startsWith(u"/api/v1/auth/")) {
        // Unreadable body on a sign-in or password route: it may hold a password anywhere.
        return QByteArray("***");
    }
    // Reached by JSON without a password member and by bodies that are not JSON, uploads among
    // them.
    return request.body.left(journalBodyCap);
}

Json statusBody(const char *message)
{
    return Json{{"message", message}};
}

} // namespace

// Fills the routers once. With test control off, the control router stays empty and the test
// routes under the API do not exist. The handlers registered here capture this object, so it must
// stay at the same address for as long as requests are served.
DevApi::DevApi(DevStore &store, bool testControl, int leaseTtlSeconds)
    : m_store(store)
    , m_testControl(testControl)
    , m_accountRoutes(store)
    , m_locationRoutes(store)
    , m_managementRoutes(store)
    , m_syncRoutes(store, leaseTtlSeconds)
    , m_diagnosticsRoutes(store)
    , m_orderingRoutes(store)
    , m_teamRoutes(store)
    , m_replenishmentRoutes(store)
    , m_stockReceiptRoutes(store)
    , m_catalogRoutes(store)
{
    addApiRoutes();
    if (m_testControl) {
        addTestApiRoutes();
        addControlRoutes();
    }
}

// Registers what the API offers in either mode. The diagnostics routes are absent because they
// contribute only control routes and staged answers.
void DevApi::addApiRoutes()
{
    // The reachability probe: cheap, public, and never touches the database.
    m_api.add("GET", QStringLiteral("/api/v1"), [](const RouteContext &) {
        return HttpResponse::json(200, Json{{"status", "ok"}});
    });
    // The final argument makes the route require a token. The handler dereferences the user id
    // without checking it, so that argument must stay true.
    m_api.add(
        "GET", QStringLiteral("/api/v1/auth/me"),
        [this](const RouteContext &context) {
            return HttpResponse::json(200, m_store.sessionAnswer(*context.userId));
        },
        true);
    m_accountRoutes.addTo(m_api);
    m_locationRoutes.addTo(m_api);
    m_managementRoutes.addTo(m_api);
    m_syncRoutes.addTo(m_api);
    m_orderingRoutes.addTo(m_api);
    m_teamRoutes.addTo(m_api);
    m_replenishmentRoutes.addTo(m_api);
    m_stockReceiptRoutes.addTo(m_api);
    m_catalogRoutes.addTo(m_api);
    m_updateRoutes.addTo(m_api);
}

// These go into the API router rather than the control router, so they meet the same token checks,
// faults and journaling as real routes. That lets a test examine the client's handling of them.
void DevApi::addTestApiRoutes()
{
    // Each method gets two echoes, one behind a token and one public, so both kinds of request can
    // be inspected.
    for (const QByteArray method : {"GET", "POST", "PUT", "PATCH", "DELETE"}) {
        m_api.add(
            method, QStringLiteral("/api/v1/test/echo"),
            [this](const RouteContext &context) { return echo(context); }, true);
        m_api.add(method, QStringLiteral("/api/v1/test/public-echo"),
                  [this](const RouteContext &context) { return echo(context); });
    }
    m_api.add("POST", QStringLiteral("/api/v1/test/validation"), [](const RouteContext &) {
        return HttpResponse::error(422, QStringLiteral("البيانات المدخلة غير صالحة."),
                                   {{QStringLiteral("phone"), {QStringLiteral("رقم الهاتف مطلوب")}},
                                    {QStringLiteral("name"), {QStringLiteral("الاسم مطلوب")}}});
    });
    m_api.add("GET", QStringLiteral("/api/v1/test/pages"),
              [this](const RouteContext &context) { return m_paging.answer(context.request); });
    m_api.add(
        "POST", QStringLiteral("/api/v1/test/upload"),
        [this](const RouteContext &context) { return upload(context); }, true);
}

// The routes added directly here need no token. They are served outside the fault and journal
// steps of handle.
void DevApi::addControlRoutes()
{
    m_control.add("POST", QStringLiteral("/__test/tokens"),
                  [this](const RouteContext &context) { return mintToken(context); });
    m_control.add("PATCH", QStringLiteral("/__test/users/{id}"),
                  [this](const RouteContext &context) { return updateUser(context); });
    m_control.add("GET", QStringLiteral("/__test/journal"), [this](const RouteContext &) {
        return HttpResponse::json(200, Json{{"data", m_store.journal()}});
    });
    m_control.add("DELETE", QStringLiteral("/__test/journal"), [this](const RouteContext &) {
        m_store.clearJournal();
        return HttpResponse::json(200, statusBody("cleared"));
    });
    m_control.add("POST", QStringLiteral("/__test/faults"), [this](const RouteContext &context) {
        // arm reports problems as field errors; an empty list means the fault is in place.
        const FieldErrors errors = m_faults.arm(context.body);
        if (!errors.empty())
            return HttpResponse::error(422, QStringLiteral("تعذر تجهيز العطل المطلوب."), errors);
        return HttpResponse::json(201, statusBody("armed"));
    });
    m_control.add("DELETE", QStringLiteral("/__test/faults"), [this](const RouteContext &) {
        m_faults.clear();
        return HttpResponse::json(200, statusBody("cleared"));
    });
    m_locationRoutes.addControlTo(m_control);
    m_managementRoutes.addControlTo(m_control);
    m_syncRoutes.addControlTo(m_control);
    m_diagnosticsRoutes.addControlTo(m_control);
    m_orderingRoutes.addControlTo(m_control);
    m_stockReceiptRoutes.addControlTo(m_control);
    m_catalogRoutes.addControlTo(m_control);
    m_updateRoutes.addControlTo(m_control);
    m_control.add("POST", QStringLiteral("/__test/paging"), [this](const RouteContext &context) {
        const FieldErrors errors = m_paging.configure(context.body);
        if (!errors.empty())
            return HttpResponse::error(422, QStringLiteral("تعذر ضبط الصفحات المطلوبة."), errors);
        return HttpResponse::json(200, statusBody("configured"));
    });
    m_control.add("DELETE", QStringLiteral("/__test/paging"), [this](const RouteContext &) {
        m_paging.reset();
        return HttpResponse::json(200, statusBody("reset"));
    });
}

// The order of the steps decides what a test sees: control paths first, then staged answers, then
// faults, then the real handler.
HttpResponse DevApi::handle(const HttpRequest &request)
{
    // Answered before faults and journaling, so a test that reads the journal or arms a fault
    // neither uses up a fault nor adds rows of its own. With test control off, the path looks like
    // any unknown one.
    if (isControlPath(request.path)) {
        if (!m_testControl)
            return notFound();
        return dispatch(m_control, request);
    }

    if (m_testControl) {
        // Checked before a fault is taken, so a request with a staged answer leaves the armed
        // faults untouched. No API handler runs for it.
        if (std::optional<HttpResponse> staged = m_diagnosticsRoutes.staged(request)) {
            // The status is read for the journal before the answer is moved on the next line.
            const qint64 seq = journal(request, staged->status, true, QStringLiteral("diagnostics"));
            return journalingHeldAnswer(std::move(*staged), seq);
        }
    }

    const std::optional<FaultInjector::Fault> fault =
        m_testControl ? m_faults.take(request.method, request.path) : std::nullopt;
    if (fault) {
        switch (fault->kind) {
        case FaultInjector::Kind::CloseBefore: {
            // The handler never runs, so nothing is applied; the row has no status and is marked
            // as not handled.
            journal(request, std::nullopt, false, fault->name);
            HttpResponse dropped;
            dropped.delivery = HttpResponse::Delivery::CloseWithoutAnswer;
            return dropped;
        }
        case FaultInjector::Kind::Status:
        case FaultInjector::Kind::NonJson: {
            journal(request, fault->status, false, fault->name);
            HttpResponse answer = HttpResponse::raw(fault->status, fault->contentType, fault->body);
            // Only a fault that names a location gets the header, as a redirect needs.
            if (!fault->location.isEmpty())
                answer.setHeader("Location", fault->location);
            return answer;
        }
        // These three act on the real answer, so the request goes on to dispatch and they are
        // applied afterwards.
        case FaultInjector::Kind::Delay:
        case FaultInjector::Kind::Trickle:
        case FaultInjector::Kind::ApplyThenClose:
            break;
        }
    }

    HttpResponse response;
    // An exception from a handler becomes a 500 answer, which is then journaled and can carry a
    // fault like any other.
    try {
        response = dispatch(m_api, request);
    } catch (const std::exception &) {
        response = HttpResponse::error(500, QStringLiteral("حدث خطأ داخلي في الخادم."));
    }
    // Written after dispatch so that it holds the actual status. Refusals such as 401 or 404 count
    // as handled too, because the router answered them.
    const qint64 seq = journal(request, response.status, true, fault ? fault->name : QString());
    if (fault) {
        switch (fault->kind) {
        case FaultInjector::Kind::Delay:
            response.delivery = HttpResponse::Delivery::Delay;
            response.delayMs = fault->delayMs;
            // Marks the row as still waiting; the callback below closes it and records whether the
            // answer was sent. The callback uses this object, which must therefore outlive the
            // delay.
            m_store.markJournalAnswerHeld(seq);
            response.delayedAnswerEnded = [this, seq](bool sent) {
                m_store.markJournalAnswerEnded(seq, sent);
            };
            break;
        case FaultInjector::Kind::Trickle:
            response.delivery = HttpResponse::Delivery::Trickle;
            response.intervalMs = fault->intervalMs;
            response.trickleBytes = fault->trickleBytes;
            break;
        // The handler has already done its work and the journal shows its status, but the client
        // receives nothing. This is how a test checks that a client can repeat a request whose
        // result it never learned.
        case FaultInjector::Kind::ApplyThenClose:
            response.delivery = HttpResponse::Delivery::CloseWithoutAnswer;
            break;
        case FaultInjector::Kind::CloseBefore:
        case FaultInjector::Kind::Status:
        case FaultInjector::Kind::NonJson:
            break;
        }
    }
    return journalingHeldAnswer(std::move(response), seq);
}

// The last step for staged and real answers alike. A delay fault has already set its callback by
// then, so its row is not marked a second time; answers that are not delayed pass through
// unchanged.
HttpResponse DevApi::journalingHeldAnswer(HttpResponse response, qint64 seq)
{
    // An answer held back without a fault (a staged time-out) is journaled
    // as one a fault holds, so a test can tell when it has gone.
    if (response.delivery == HttpResponse::Delivery::Delay && !response.delayedAnswerEnded) {
        m_store.markJournalAnswerHeld(seq);
        response.delayedAnswerEnded = [this, seq](bool sent) { m_store.markJournalAnswerEnded(seq, sent); };
    }
    return response;
}

// Checks run in a fixed order: route, token, pending password change, then body. An unknown path
// is therefore 404 even without a token, and a malformed body sent with an expired session gets
// 401 rather than 400.
HttpResponse DevApi::dispatch(const Router &router, const HttpRequest &request)
{
    const Router::Match match = router.match(request.method, request.path);
    if (match.status == 404)
        return notFound();
    if (match.status == 405) {
        HttpResponse response =
            HttpResponse::error(405, QStringLiteral("طريقة الطلب غير مسموحة لهذا المسار."));
        response.setHeader("Allow", match.allowed.join(", "));
        return response;
    }

    // The request is const, so the path parameters are put into a copy. The checks below read only
    // what both have in common.
    HttpRequest routed = request;
    routed.pathParams = match.params;

    std::optional<qint64> userId;
    // On a public route any token sent is ignored and the handler receives no user id, so such a
    // handler must not dereference it.
    if (match.route->requiresToken) {
        const DevStore::TokenCheck check = m_store.checkToken(bearerToken(request));
        if (check.outcome != DevStore::TokenCheck::Outcome::Valid) {
            // Only a disabled account gets its own message; the remaining failures share the one
            // asking the user to sign in again.
            HttpResponse response = HttpResponse::error(
                401,
                check.outcome == DevStore::TokenCheck::Outcome::Disabled ? accountDisabled : sessionExpired);
            response.setHeader("WWW-Authenticate", "Bearer");
            return response;
        }
        // Until the password is changed, the account may only change it,
        // sign out (here or elsewhere), or read its own session (which tells
        // the client so) and profile.
        if (check.mustChangePassword && !allowedBeforePasswordChange(request))
            return HttpResponse::error(403, passwordChangeRequired);
        userId = check.userId;
    }

    // Remains null without a readable JSON body; hasJsonBody is the flag that tells a handler
    // whether it may rely on it.
    Json body;
    bool hasJsonBody = false;
    if (!request.body.isEmpty()) {
        // Parsing is tried whatever the content type says. Failure is an error only when the
        // request declares JSON; otherwise, as with a multipart upload, the handler works from the
        // raw bytes.
        std::optional<Json> parsed = parseJson(request.body);
        if (parsed) {
            body = std::move(*parsed);
            hasJsonBody = true;
        } else if (request.isJsonBody()) {
            return HttpResponse::error(400, QStringLiteral("تعذر قراءة بيانات الطلب: صيغة JSON غير صالحة."));
        }
    }
    return match.route->handler(RouteContext{routed, userId, body, hasJsonBody});
}

// Stores one row per API request and returns its sequence number, which the delay callbacks need.
// An empty status means that no answer was given. Rows are written with test control off as well,
// but without the body.
qint64 DevApi::journal(const HttpRequest &request, std::optional<int> status, bool handled,
                       const QString &fault)
{
    JournalRow row;
    row.at = QDateTime::currentDateTimeUtc();
    row.method = request.method;
    row.path = request.path;
    row.rawQuery = request.rawQuery;
    // Only the presence of the header is recorded, so tokens do not enter the journal.
    row.authorizationPresent = request.hasHeader("authorization");
    row.contentType = request.header("content-type");
    row.bodySize = request.body.size();
    row.status = status;
    row.handled = handled;
    row.fault = fault;
    row.connection = request.connection;
    if (m_testControl)
        row.body = journalBody(request);
    return m_store.appendJournal(row);
}

// Returns the request as the server understood it, in both raw and parsed forms, for a test to
// compare with what the client meant to send.
HttpResponse DevApi::echo(const RouteContext &context) const
{
    const HttpRequest &request = context.request;
    Json query = Json::object();
    // A repeated key keeps its last value here; raw_query still shows all of them.
    for (const auto &[key, value] : request.queryItems())
        query[toStd(key)] = toStd(value);
    Json headers = Json::object();
    for (const auto &entry : request.headers) {
        // A header that occurs several times is listed once, under its first occurrence.
        const std::string name = entry.first.toStdString();
        if (headers.contains(name))
            continue;
        // The token itself is not echoed, only that one was sent.
        headers[name] = entry.first == "authorization" ? std::string("present")
                                                       : request.header(entry.first).toStdString();
    }
    Json data = Json::object();
    data["method"] = request.method.toStdString();
    data["path"] = toStd(request.path);
    data["raw_query"] = toStd(QString::fromUtf8(request.rawQuery));
    data["query"] = std::move(query);
    data["headers"] = std::move(headers);
    data["body"] = context.hasJsonBody ? context.body : Json(nullptr);
    // The cut is made in bytes, so it can split a character at the end; fromUtf8 then puts a
    // replacement character there.
    data["body_text"] = toStd(QString::fromUtf8(request.body.left(echoTextCap)));
    return HttpResponse::json(200, Json{{"data", std::move(data)}});
}

// Describes each part of a multipart form without storing anything. A form that cannot be parsed
// gets 400.
HttpResponse DevApi::upload(const RouteContext &context) const
{
    const std::optional<QList<MultipartParser::Part>> parts =
        MultipartParser::parse(context.request.header("content-type"), context.request.body);
    if (!parts)
        return HttpResponse::error(400, QStringLiteral("تعذر قراءة النموذج المرفوع."));
    Json list = Json::array();
    for (const MultipartParser::Part &part : *parts) {
        Json entry = Json::object();
        entry["name"] = toStd(part.name);
        // Null marks a plain form field, which differs from a file whose name is empty. Fields
        // without a file name also have their value echoed, up to 4096 bytes.
        entry["filename"] = part.filename ? Json(toStd(*part.filename)) : Json(nullptr);
        entry["content_type"] =
            part.contentType.isEmpty() ? Json(nullptr) : Json(part.contentType.toStdString());
        entry["size"] = part.data.size();
        // Small text fields are echoed so tests can check their values.
        if (!part.filename && part.data.size() <= 4096)
            entry["value"] = toStd(QString::fromUtf8(part.data));
        list.push_back(std::move(entry));
    }
    return HttpResponse::json(200, Json{{"data", Json{{"parts", std::move(list)}}}});
}

// Signs a test in by phone number alone, with no password. A missing or blank number is 422 and an
// unknown one 404. Spaces around the number are ignored in both checks.
HttpResponse DevApi::mintToken(const RouteContext &context)
{
    const std::optional<QString> phone = stringMember(context.body, "phone");
    if (!phone || phone->trimmed().isEmpty())
        return HttpResponse::error(422, QStringLiteral("رقم الهاتف مطلوب"),
                                   {{QStringLiteral("phone"), {QStringLiteral("رقم الهاتف مطلوب")}}});
    const std::optional<qint64> userId = m_store.userIdByPhone(phone->trimmed());
    if (!userId)
        return HttpResponse::error(404, QStringLiteral("لا يوجد مستخدم بهذا الرقم."));
    // "age_seconds" dates the token back, so that a test can hold one
    // past its lifetime.
    const std::optional<qint64> age = integerMember(context.body, "age_seconds");
    // Without a whole-number age the token is dated now.
    const QByteArray token = m_store.issueToken(*userId, QStringLiteral("test-control"), age.value_or(0));
    return HttpResponse::json(200, Json{{"token", token.toStdString()}});
}

} // namespace korvi::devserver

namespace korvi::devserver {

// Changes an account from a test, for example to see how a client reacts to being disabled in
// mid-session. Each field is optional and applied by itself; one that is absent or of the wrong
// type is skipped, and the answer is still 200.
HttpResponse DevApi::updateUser(const RouteContext &context)
{
    bool ok = false;
    const qint64 userId = context.request.pathParams.value(QStringLiteral("id")).toLongLong(&ok);
    // The id arrives as text from the path, so anything that is not a whole number is refused
    // here, as is a body that is not an object.
    if (!ok || !context.body.is_object())
        return HttpResponse::error(422, QStringLiteral("البيانات المدخلة غير صالحة."));
    const Json &body = context.body;
    if (const std::optional<QString> status = stringMember(body, "status"))
        m_store.setUserStatus(userId, *status);
    if (body.contains("must_change_password") && body["must_change_password"].is_boolean())
        m_store.setMustChangePassword(userId, body["must_change_password"].get<bool>());
    // An empty array counts as given and passes on an empty list, whereas leaving the field out
    // changes nothing.
    if (body.contains("permissions") && body["permissions"].is_array()) {
        QStringList permissions;
        // Entries that are not strings are dropped: ["orders.create", 5] passes on only
        // orders.create.
        for (const Json &permission : body["permissions"]) {
            if (permission.is_string())
                permissions.append(QString::fromStdString(permission.get<std::string>()));
        }
        m_store.setMembershipPermissions(userId, permissions);
    }
    return HttpResponse::json(200, Json{{"message", "updated"}});
}

} // namespace korvi::devserver
