/*
 * Answers the account requests of the API against the DevStore, which holds the users, password
 * digests and tokens; nothing is kept here between requests. Each handler reads its input from the
 * RouteContext, collects field errors into a 422 answer, and changes the store only once its
 * checks have passed. The session a request belongs to is known by its bearer token, which decides
 * what a sign-out revokes and what a password change spares. The handlers added to the router
 * capture this object, so it must live as long as the router can call them.
 */
#include "devserver/account_routes.h"

#include "devserver/password_hasher.h"

namespace korvi::devserver {

namespace {

// Counted by QString::size(), so in UTF-16 units. The message in changePassword spells the 8 out
// and has to change with it.
constexpr qsizetype minimumPasswordLength = 8;

const QString invalidInput = QStringLiteral("البيانات المدخلة غير صالحة.");
const QString wrongCredentials = QStringLiteral("رقم الهاتف أو كلمة المرور غير صحيحة.");

// The token of the Authorization header, or an empty array when the header is missing or has
// another scheme. The scheme is matched in any case: "BEARER  abc" gives "abc". Trimming comes
// first, so a lone "Bearer " shrinks to six bytes and fails the size test.
QByteArray bearerToken(const HttpRequest &request)
{
    const QByteArray value = request.header("authorization").trimmed();
    if (value.size() < 7 || value.left(7).toLower() != "bearer ")
        return {};
    return value.mid(7).trimmed();
}

// A required text member: its value, or the field's error appended.
std::optional<QString> requiredText(const Json &body, const char *key, const QString &missingText,
                                    FieldErrors &errors)
{
    const std::optional<QString> value = stringMember(body, key);
    // An empty text counts as missing. Nothing is trimmed here, so a password keeps its outer
    // spaces.
    if (!value || value->isEmpty()) {
        errors.emplace_back(QString::fromLatin1(key), QStringList{missingText});
        return std::nullopt;
    }
    return value;
}

} // namespace

AccountRoutes::AccountRoutes(DevStore &store)
    : m_store(store)
{}

// Login is the one route added without the final true. The handlers of profile, logoutOtherDevices
// and changePassword dereference context.userId unchecked, so they rely on the router having set
// it.
void AccountRoutes::addTo(Router &api)
{
    api.add("POST", QStringLiteral("/api/v1/auth/login"),
            [this](const RouteContext &context) { return login(context); });
    api.add(
        "POST", QStringLiteral("/api/v1/auth/logout"),
        [this](const RouteContext &context) { return logout(context); }, true);
    api.add(
        "POST", QStringLiteral("/api/v1/auth/logout-other-devices"),
        [this](const RouteContext &context) { return logoutOtherDevices(context); }, true);
    api.add(
        "GET", QStringLiteral("/api/v1/auth/profile"),
        [this](const RouteContext &context) { return profile(context); }, true);
    api.add(
        "PUT", QStringLiteral("/api/v1/auth/password"),
        [this](const RouteContext &context) { return changePassword(context); }, true);
}

HttpResponse AccountRoutes::login(const RouteContext &context)
{
    FieldErrors errors;
    // The phone is matched exactly as sent: trimming is the client's job.
    const std::optional<QString> phone =
        requiredText(context.body, "phone", QStringLiteral("رقم الهاتف مطلوب."), errors);
    const std::optional<QString> password =
        requiredText(context.body, "password", QStringLiteral("كلمة المرور مطلوبة."), errors);
    // Tested after both fields were read, so a body without either gets both errors in one answer.
    if (!errors.empty())
        return HttpResponse::error(422, invalidInput, errors);

    const std::optional<qint64> userId = m_store.userIdByPhone(*phone);
    // An unknown phone leaves this empty and ends in the same answer as a wrong password, so the
    // answer doesn't tell which phones are registered. Past the check below, userId is known to
    // have a value.
    const std::optional<PasswordDigest> stored = userId ? m_store.passwordOf(*userId) : std::nullopt;
    if (!stored || !PasswordHasher::verify(*password, *stored))
        return HttpResponse::error(422, wrongCredentials, {{QStringLiteral("phone"), {wrongCredentials}}});

    Json session = m_store.sessionAnswer(*userId);
    // Asked only after the password matched, so a stranger doesn't learn that an account is
    // suspended, and before issueToken, so a suspended account gets no token.
    if (session.at("user").at("status") != "active")
        return HttpResponse::error(403, QStringLiteral("هذا الحساب موقوف. راجع إدارة المنصة."));

    const QString deviceName = stringMember(context.body, "device_name").value_or(QString());
    Json answer = Json::object();
    answer["token"] = m_store.issueToken(*userId, deviceName).toStdString();
    answer["user"] = std::move(session["user"]);
    answer["approval"] = std::move(session["approval"]);
    return HttpResponse::json(200, answer);
}

HttpResponse AccountRoutes::logout(const RouteContext &context)
{
    m_store.revokeToken(bearerToken(context.request));
    return HttpResponse::json(200, Json{{"message", "تم تسجيل الخروج."}});
}

HttpResponse AccountRoutes::logoutOtherDevices(const RouteContext &context)
{
    const qint64 revoked = m_store.revokeOtherTokens(*context.userId, bearerToken(context.request));
    return HttpResponse::json(
        200, Json{{"message", "تم تسجيل الخروج من الأجهزة الأخرى."}, {"revoked_tokens", revoked}});
}

HttpResponse AccountRoutes::profile(const RouteContext &context)
{
    const Json session = m_store.sessionAnswer(*context.userId);
    const Json &user = session.at("user");
    Json profile = Json::object();
    // Copies a fixed choice of members; whatever else the session answer holds, such as its
    // approval, stays out.
    for (const char *key : {"id", "name", "phone", "email", "status", "roles"})
        profile[key] = user.at(key);
    return HttpResponse::json(200, Json{{"user", std::move(profile)}});
}

HttpResponse AccountRoutes::changePassword(const RouteContext &context)
{
    const qint64 userId = *context.userId;
    FieldErrors errors;
    const std::optional<QString> current =
        requiredText(context.body, "current_password", QStringLiteral("كلمة المرور الحالية مطلوبة."), errors);
    const std::optional<PasswordDigest> stored = m_store.passwordOf(userId);
    // A missing current password already has its error, so it isn't also reported as wrong.
    if (current && (!stored || !PasswordHasher::verify(*current, *stored)))
        errors.emplace_back(QStringLiteral("current_password"),
                            QStringList{QStringLiteral("كلمة المرور الحالية غير صحيحة.")});

    const std::optional<QString> password =
        requiredText(context.body, "password", QStringLiteral("كلمة المرور الجديدة مطلوبة."), errors);
    // The problems of the new password are gathered under one field: "abc" confirmed as "abd"
    // yields both the length and the confirmation message.
    if (password) {
        QStringList problems;
        if (password->size() < minimumPasswordLength)
            problems.append(QStringLiteral("يجب أن تتكون كلمة المرور الجديدة من 8 أحرف على الأقل."));
        // Compares two optionals, so a missing confirmation is a mismatch too.
        if (stringMember(context.body, "password_confirmation") != password)
            problems.append(QStringLiteral("تأكيد كلمة المرور غير مطابق."));
        if (current && *current == *password)
            problems.append(QStringLiteral("يجب أن تختلف كلمة المرور الجديدة عن الحالية."));
        if (!problems.isEmpty())
            errors.emplace_back(QStringLiteral("password"), problems);
    }
    // A missing new password has left an error by now, so the dereference below always finds a
    // value.
    if (!errors.empty())
        return HttpResponse::error(422, invalidInput, errors);

    m_store.setPassword(userId, PasswordHasher().hash(*password), false);
    // Whoever knew the old password (a temporary one handed out, or one
    // that leaked) loses every session it opened; this device stays.
    m_store.revokeOtherTokens(userId, bearerToken(context.request));
    return HttpResponse::json(200, Json{{"message", "تم تغيير كلمة المرور بنجاح."}});
}

} // namespace korvi::devserver
