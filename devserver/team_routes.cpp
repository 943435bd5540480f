/*
 * Serves a pharmacy's team administration: listing members, creating staff accounts, suspending or
 * reactivating them and setting temporary passwords. Each route goes through add, which first
 * resolves the caller's right to manage staff into a pharmacy id and then runs the handler inside
 * a database transaction. A member is spread over three tables: users for the account, memberships
 * for role and permissions, and team_memberships for job title, status and ownership. Listing and
 * targeting first call ensureTeamRows, so that members who have only a membership get the team row
 * whose id the client uses to address them.
 */
#include "devserver/team_routes.h"

#include "devserver/password_hasher.h"
#include "devserver/pharmacy_rights.h"

#include <QDateTime>
#include <QRegularExpression>

namespace korvi::devserver {

namespace {

const QString invalidInput = QStringLiteral("البيانات المدخلة غير صالحة.");

// Answers 422 with the text filed under the field's name, as a list of one, so that a client can
// show it beside the input it concerns.
HttpResponse invalid(const QString &field, const QString &text)
{
    return HttpResponse::error(422, invalidInput, {{field, {text}}});
}

QString nowText()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

// A role without a label is shown by its own key rather than left blank.
std::string roleLabel(const QString &role)
{
    if (role == u"pharmacy_admin")
        return "مدير الصيدلية";
    if (role == u"pharmacy_staff")
        return "موظف صيدلية";
    return toStd(role);
}

std::string permissionLabel(const QString &key)
{
    static const QHash<QString, const char *> labels{
        {QStringLiteral("catalog.view"), "تصفح كتالوج المذاخر"},
        {QStringLiteral("orders.create"), "إنشاء الطلبات"},
        {QStringLiteral("orders.view_own"), "عرض طلبات الصيدلية"},
        {QStringLiteral("staff.manage_organization"), "إدارة فريق العمل"},
        {QStringLiteral("pharmacy.manage"), "إدارة الصيدلية"},
        {QStringLiteral("pharmacy.inventory"), "المخزون"},
        {QStringLiteral("pharmacy.sales"), "المبيعات"},
        {QStringLiteral("pharmacy.reports"), "التقارير"},
        {QStringLiteral("pharmacy.replenishment.view"), "عرض خطط الشراء"},
        {QStringLiteral("pharmacy.replenishment.manage"), "احتساب خطط الشراء"},
        {QStringLiteral("pharmacy.replenishment.approve"), "اعتماد خطط الشراء"},
        {QStringLiteral("pharmacy.replenishment.execute"), "تحويل الخطط إلى السلة"},
        {QStringLiteral("reports.export"), "تصدير التقارير"},
        {QStringLiteral("documents.print"), "الطباعة"},
    };
    // value() gives a null pointer for a key that is not in the table, and the key itself then
    // serves as the label. A new permission therefore still shows up in the list before it gets a
    // text here.
    const char *label = labels.value(key);
    return label ? std::string(label) : toStd(key);
}

// A temporary password typed for a member: at least 8 characters and the
// same confirmation. The field and text of the first fault.
std::optional<std::pair<QString, QString>> passwordFault(const Json &body)
{
    const std::optional<QString> password = stringMember(body, "password");
    const std::optional<QString> confirmation = stringMember(body, "password_confirmation");
    if (!password || password->size() < 8)
        return std::pair{QStringLiteral("password"),
                         QStringLiteral("كلمة المرور يجب أن تكون 8 أحرف على الأقل.")};
    // Both sides are optionals, and an empty one never equals a filled one, so a missing
    // confirmation is refused just like a different one. Neither text is trimmed, so spaces count
    // towards the 8 characters and must match too.
    if (confirmation != password)
        return std::pair{QStringLiteral("password_confirmation"),
                         QStringLiteral("كلمتا المرور غير متطابقتين.")};
    return std::nullopt;
}

HttpResponse notManageable()
{
    return HttpResponse::error(403,
                               QStringLiteral("لا يمكن تعديل حساب مالك الصيدلية أو حسابك الخاص من هنا."));
}

} // namespace

TeamRoutes::TeamRoutes(DevStore &store)
    : m_store(store)
{}

// create stores this list in the new membership. It leaves out "staff.manage_organization", the
// right that add asks for on these routes, as well as "pharmacy.replenishment.manage" and
// "pharmacy.replenishment.approve".
QStringList TeamRoutes::newMemberPermissions()
{
    // The staff role's bundle, the very list the add-staff form shows.
    return {QStringLiteral("catalog.view"),
            QStringLiteral("documents.print"),
            QStringLiteral("orders.create"),
            QStringLiteral("orders.view_own"),
            QStringLiteral("pharmacy.inventory"),
            QStringLiteral("pharmacy.manage"),
            QStringLiteral("pharmacy.replenishment.execute"),
            QStringLiteral("pharmacy.replenishment.view"),
            QStringLiteral("pharmacy.reports"),
            QStringLiteral("pharmacy.sales")};
}

// Wraps a handler so that none of them has to check rights or open a transaction itself. The
// lambda copies the member pointer but keeps `this`, so this object must outlive the router's use
// of the route.
void TeamRoutes::add(Router &api, const QByteArray &method, const QString &path, Handler handler)
{
    api.add(
        method, QStringLiteral("/api/v1") + path,
        [this, handler](const RouteContext &context) {
            // resolve yields either the pharmacy to act on or a finished refusal. The refusal is
            // returned before the transaction starts, so a caller without the right causes no team
            // rows to be written.
            const std::variant<qint64, HttpResponse> resolved =
                PharmacyRights::resolve(m_store, context, QStringLiteral("staff.manage_organization"));
            if (const HttpResponse *refusal = std::get_if<HttpResponse>(&resolved))
                return *refusal;
            HttpResponse response;
            // A handler reports bad input by returning a response, not by throwing, so the
            // transaction sees an ordinary end in that case. Handlers must therefore finish their
            // checks before they write anything that should not stay.
            m_store.database().transaction(
                [&] { response = (this->*handler)(context, std::get<qint64>(resolved)); });
            return response;
        },
        true);
}

void TeamRoutes::addTo(Router &api)
{
    add(api, "GET", QStringLiteral("/team"), &TeamRoutes::list);
    add(api, "POST", QStringLiteral("/team"), &TeamRoutes::create);
    // The name in braces must stay "id", because target reads the path parameter under that name.
    add(api, "PATCH", QStringLiteral("/team/pharmacy/{id}/status"), &TeamRoutes::setStatus);
    add(api, "POST", QStringLiteral("/team/pharmacy/{id}/reset-password"), &TeamRoutes::resetPassword);
}

// Fills in a team row for each membership of the pharmacy that lacks one. OR IGNORE depends on the
// table allowing one row per user and pharmacy: existing rows are skipped, which keeps their ids,
// job titles and statuses across repeated calls. The role comparison yields 1 or 0, so a
// pharmacy_admin becomes an owner, but only when the row is first made; a later change of role
// does not alter it.
void TeamRoutes::ensureTeamRows(qint64 organizationId)
{
    auto statement = m_store.database().prepare(
        "INSERT OR IGNORE INTO team_memberships (user_id, organization_id, is_owner, created_at) "
        "SELECT user_id, organization_id, role = 'pharmacy_admin', ?2 FROM memberships WHERE organization_id "
        "= ?1");
    statement.bindInt(1, organizationId).bindText(2, nowText()).run();
}

HttpResponse TeamRoutes::list(const RouteContext &context, qint64 organizationId)
{
    ensureTeamRows(organizationId);
    // The columns are read by position below, so a change to this list must shift the indexes with
    // it. The inner joins drop a team row whose membership or user is gone. The newest token time
    // falls back to a token's creation when it was never used, and is NULL for a user without
    // tokens. Owners come first, then members in order of their team row ids.
    auto statement = m_store.database().prepare(
        "SELECT t.id, u.id, u.name, u.phone, u.email, t.job_title, t.status, m.status, m.role, "
        "m.permissions, "
        "u.must_change_password, t.is_owner, (SELECT MAX(COALESCE(k.last_used_at, k.created_at)) FROM tokens "
        "k "
        "WHERE k.user_id = u.id) FROM team_memberships t JOIN memberships m ON m.user_id = t.user_id AND "
        "m.organization_id = t.organization_id JOIN users u ON u.id = t.user_id WHERE t.organization_id = ?1 "
        "ORDER BY t.is_owner DESC, t.id");
    statement.bindInt(1, organizationId);
    Json members = Json::array();
    while (statement.step()) {
        const QString role = statement.columnText(8);
        Json permissions = Json::array();
        // Permissions are stored as JSON text. Text that does not parse counts as an empty list,
        // and entries that are not strings are skipped, so one bad row does not spoil the whole
        // answer: ["orders.create", 5] gives a single permission.
        const Json keys = parseJson(statement.columnText(9).toUtf8()).value_or(Json::array());
        for (const Json &key : keys) {
            if (key.is_string())
                permissions.push_back(
                    Json{{"name", key}, {"label_ar", permissionLabel(fromStd(key.get<std::string>()))}});
        }
        const bool owner = statement.columnInt(11) != 0;
        const bool self = statement.columnInt(1) == *context.userId;
        // A pending membership outranks the team status, so a member whose team row says "active"
        // is still listed as "pending" until the membership itself changes.
        const QString status =
            statement.columnText(7) == u"pending" ? QStringLiteral("pending") : statement.columnText(6);
        // Keeps NULL apart from empty text: a missing email, job title or login time goes out as
        // JSON null.
        const auto text = [&statement](int column) {
            return statement.isNull(column) ? Json(nullptr) : Json(toStd(statement.columnText(column)));
        };
        // "membership_id" is the id of the team row, the one the status and password routes expect
        // in their path. "manageable" repeats the test those routes make, neither an owner nor the
        // caller, and has to change together with them.
        members.push_back(Json{{"membership_id", statement.columnInt(0)},
                               {"user_id", statement.columnInt(1)},
                               {"name", toStd(statement.columnText(2))},
                               {"phone", toStd(statement.columnText(3))},
                               {"email", text(4)},
                               {"job_title", text(5)},
                               {"status", toStd(status)},
                               {"roles", Json::array({toStd(role)})},
                               {"role_labels", Json::array({roleLabel(role)})},
                               {"permissions", std::move(permissions)},
                               {"last_login_at", text(12)},
                               {"must_change_password", statement.columnInt(10) != 0},
                               {"is_owner", owner},
                               {"manageable", !owner && !self}});
    }
    return HttpResponse::json(200, Json{{"members", std::move(members)}});
}

// Checks the fields one after another and answers only the first fault; nothing is written until
// all have passed. The writes then follow their dependencies: the user, the membership that refers
// to it, and last the team row.
HttpResponse TeamRoutes::create(const RouteContext &context, qint64 organizationId)
{
    const QString name = stringMember(context.body, "name").value_or(QString()).trimmed();
    if (name.isEmpty() || name.size() > 120)
        return invalid(QStringLiteral("name"), QStringLiteral("اسم الموظف مطلوب."));
    const QString phone = stringMember(context.body, "phone").value_or(QString()).trimmed();
    // An optional plus sign and 7 to 15 digits: "+1234567" passes, while "123456" is too short and
    // "123-4567" fails on the dash. The pattern is static so that it is compiled once.
    static const QRegularExpression phonePattern(QStringLiteral("^\\+?[0-9]{7,15}$"));
    if (!phonePattern.match(phone).hasMatch())
        return invalid(QStringLiteral("phone"), QStringLiteral("رقم الهاتف غير صالح."));
    // The number must be unused, because the new user's id is found by phone further down. With a
    // number already taken, that lookup could land on someone else's account and enrol it in this
    // pharmacy.
    if (m_store.userIdByPhone(phone))
        return invalid(QStringLiteral("phone"), QStringLiteral("رقم الهاتف مستخدم مسبقاً."));
    const QString email = stringMember(context.body, "email").value_or(QString()).trimmed();
    // Email is optional and only has to contain an @ sign; an empty one is accepted and never
    // written.
    if (!email.isEmpty() && !email.contains(QLatin1Char('@')))
        return invalid(QStringLiteral("email"), QStringLiteral("البريد الإلكتروني غير صالح."));
    if (const auto fault = passwordFault(context.body))
        return invalid(fault->first, fault->second);

    UserRow user;
    user.name = name;
    user.phone = phone;
    // The dereference relies on passwordFault having passed, which proves that the password is
    // present.
    user.password = PasswordHasher().hash(*stringMember(context.body, "password"));
    user.mustChangePassword = true;
    user.roles = QStringList{QStringLiteral("pharmacy_staff")};
    m_store.insertUserIfMissing(user);
    const qint64 userId = *m_store.userIdByPhone(phone);
    if (!email.isEmpty()) {
        auto setEmail = m_store.database().prepare("UPDATE users SET email = ?2 WHERE id = ?1");
        setEmail.bindInt(1, userId).bindText(2, email).run();
    }
    m_store.upsertMembership(MembershipRow{userId, organizationId, QStringLiteral("approved"),
                                           QStringLiteral("pharmacy_staff"), newMemberPermissions()});
    // A plain insert works because the user is new and has no team row yet. Calling ensureTeamRows
    // after the membership is written and before this point would create that row first, without
    // the job title.
    auto team =
        m_store.database().prepare("INSERT INTO team_memberships (user_id, organization_id, job_title, "
                                   "created_at) VALUES (?1, ?2, ?3, ?4)");
    team.bindInt(1, userId).bindInt(2, organizationId);
    const QString jobTitle = stringMember(context.body, "job_title").value_or(QString()).trimmed();
    if (jobTitle.isEmpty())
        team.bindNull(3);
    else
        team.bindText(3, jobTitle);
    team.bindText(4, nowText()).run();
    // lastInsertRowId must still refer to the team row here, so no other insert may come between
    // that statement and this answer.
    return HttpResponse::json(
        201, Json{{"message", "تم إنشاء حساب الموظف."},
                  {"data", {{"membership_id", m_store.database().lastInsertRowId()}, {"user_id", userId}}}});
}

// Turns the id in the path into a user of this pharmacy's team. The result is empty for an id that
// is not a number, is unknown or belongs to another pharmacy; the callers answer all three with
// the same 404, which does not reveal that the id exists elsewhere.
std::optional<TeamRoutes::Target> TeamRoutes::target(const RouteContext &context, qint64 organizationId)
{
    ensureTeamRows(organizationId);
    bool ok = false;
    const qint64 membershipId = context.request.pathParams.value(QStringLiteral("id")).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    auto statement = m_store.database().prepare(
        "SELECT user_id, is_owner FROM team_memberships WHERE id = ?1 AND organization_id = ?2");
    statement.bindInt(1, membershipId).bindInt(2, organizationId);
    if (!statement.step())
        return std::nullopt;
    return Target{statement.columnInt(0), statement.columnInt(1) != 0};
}

// Changes the team row only, not the membership's own status. A missing or non-text "status"
// becomes an empty string and is refused with 422 like any other unknown value.
HttpResponse TeamRoutes::setStatus(const RouteContext &context, qint64 organizationId)
{
    const std::optional<Target> member = target(context, organizationId);
    if (!member)
        return HttpResponse::error(404, QStringLiteral("العضو غير موجود في فريق هذه الصيدلية."));
    // Owners are out of reach here, and so is the caller's own account, so nobody can suspend
    // themselves through this route.
    if (member->isOwner || member->userId == *context.userId)
        return notManageable();
    const QString status = stringMember(context.body, "status").value_or(QString());
    if (status != u"active" && status != u"suspended")
        return invalid(QStringLiteral("status"), QStringLiteral("الحالة يجب أن تكون نشطاً أو موقوفاً."));
    auto statement = m_store.database().prepare(
        "UPDATE team_memberships SET status = ?3 WHERE user_id = ?1 AND organization_id = ?2");
    statement.bindInt(1, member->userId).bindInt(2, organizationId).bindText(3, status).run();
    // Suspending also revokes the member's tokens, with no token named to be kept, so that
    // sessions already open do not outlast the suspension. Activating does not bring any back.
    if (status == u"suspended")
        m_store.revokeOtherTokens(member->userId, QByteArray());
    return HttpResponse::json(
        200, Json{{"message", status == u"suspended" ? "تم إيقاف الحساب." : "تم تفعيل الحساب."}});
}

HttpResponse TeamRoutes::resetPassword(const RouteContext &context, qint64 organizationId)
{
    const std::optional<Target> member = target(context, organizationId);
    if (!member)
        return HttpResponse::error(404, QStringLiteral("العضو غير موجود في فريق هذه الصيدلية."));
    if (member->isOwner || member->userId == *context.userId)
        return notManageable();
    // The target is judged before the password, so a wrong or protected member is answered with
    // 404 or 403 even when the password is faulty too.
    if (const auto fault = passwordFault(context.body))
        return invalid(fault->first, fault->second);
    m_store.setPassword(member->userId, PasswordHasher().hash(*stringMember(context.body, "password")), true);
    // Sessions opened with the old password are revoked in the same transaction as the change.
    m_store.revokeOtherTokens(member->userId, QByteArray());
    return HttpResponse::json(200,
                              Json{{"message", "تم تعيين كلمة مرور مؤقتة؛ على الموظف تغييرها عند الدخول."}});
}

} // namespace korvi::devserver
