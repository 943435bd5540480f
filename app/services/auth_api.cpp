#include "app/services/auth_api.h"

#include "app/models/iso_time.h"
#include "app/models/json_readers.h"
#include "app/services/transport/api_exception.h"
#include "app/services/transport/api_format_exception.h"
#include "app/services/transport/api_response_reader.h"
#include "app/services/transport/api_transport_exception.h"
#include "platform/clock.h"
#include "platform/secure_store.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace korvi::services {

namespace {

using namespace std::chrono_literals;

const QString noManagementAccess =
    QStringLiteral("هذا الحساب لا يملك عضوية نشطة في صيدلية معتمدة لاستخدام تطبيق الإدارة.");
const QString tokenNotStored = QStringLiteral("تعذر حفظ جلسة الدخول على هذا الجهاز. أعد المحاولة.");

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

// Sign-in: refused unsent while the server is known to be unreachable, and
// time-outs handed on untranslated.
ApiClientPolicy signInPolicy(std::chrono::milliseconds limit = AuthApi::signInLimit)
{
    ApiClientPolicy policy;
    policy.readLimit = limit;
    policy.writeLimit = limit;
    policy.usesActiveScope = false;
    policy.knownUnavailable = ApiClientPolicy::KnownUnavailable::RefuseAll;
    policy.knownUnavailableReadText =
        QStringLiteral("الخادم غير متاح حالياً. يتطلب تسجيل دخول جديد اتصالاً بالخادم.");
    policy.knownUnavailableWriteText = policy.knownUnavailableReadText;
    policy.translateTransportFailures = false;
    policy.sentences.other = QStringLiteral("حدث خطأ غير متوقع.");
    return policy;
}

// The session check and sign-out are always sent: the reachability monitor
// may be wrong, and they decide whether the device stays signed in.
ApiClientPolicy sessionPolicy()
{
    ApiClientPolicy policy = signInPolicy();
    policy.readLimit = 4s;
    policy.writeLimit = 4s;
    policy.knownUnavailable = ApiClientPolicy::KnownUnavailable::Send;
    return policy;
}

ApiRequest logoutRequest()
{
    ApiRequest request = ApiRequest::change(QByteArrayLiteral("POST"), QStringLiteral("/auth/logout"));
    request.organization = ApiRequest::Organization::None;
    request.policy = sessionPolicy();
    return request;
}

std::optional<QJsonObject> parseObject(const QString &text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    return document.object();
}

// Holds one token where the pipeline looks for it, so that a token that must
// not be kept on the device can still be signed out on the server.
class SingleTokenStore final : public platform::SecureStore
{
public:
    explicit SingleTokenStore(QString token)
        : m_token(std::move(token))
    {}

    std::optional<QString> read(const QString &name) override
    {
        return name == key(AuthApi::tokenKey) ? std::optional<QString>(m_token) : std::nullopt;
    }
    bool write(const QString &, const QString &) override { return false; }
    bool remove(const QString &) override { return false; }
    QString backendName() const override { return QStringLiteral("memory"); }

private:
    QString m_token;
};

} // namespace

AuthApi::AuthApi(offline::ActiveScopeAccess &scope, platform::SecureStore &secureStore,
                 const platform::Clock &clock, std::chrono::milliseconds signInLimitOverride)
    : m_secureStore(secureStore)
    , m_clock(clock)
    , m_scope(scope)
    , m_pipeline(scope, secureStore, signInPolicy(signInLimitOverride))
{}

bool AuthApi::setApiBase(const QUrl &apiBase)
{
    return m_pipeline.setApiBase(apiBase);
}

QCoro::Task<AuthSession> AuthApi::login(QString phone, QString password)
{
    ApiRequest request = ApiRequest::change(QByteArrayLiteral("POST"), QStringLiteral("/auth/login"),
                                            QJsonObject{
                                                {QStringLiteral("phone"), phone.trimmed()},
                                                {QStringLiteral("password"), password},
                                                {QStringLiteral("device_name"), key(deviceName)},
                                            });
    request.organization = ApiRequest::Organization::None;
    request.withToken = false;
    auto task = m_pipeline.send(std::move(request));
    const ApiResponse response = co_await std::move(task);
    // Only 200 is a sign-in; another success status is told like an error.
    if (response.status != 200) {
        throw ApiException(ApiResponseReader::errorText(response.body, response.status, m_pipeline.policy()),
                           response.status);
    }

    const AuthSession session = AuthSession::fromJson(response.object);
    if (!session.canUsePharmacyManagement()) {
        auto signOut = signOutToken(session.token());
        co_await std::move(signOut);
        throw ApiException(noManagementAccess, 403);
    }
    // Every other client reads the token from the store: a session whose
    // token could not be kept would fail on its first request.
    if (!m_secureStore.write(key(tokenKey), session.token())) {
        m_secureStore.remove(key(tokenKey));
        auto signOut = signOutToken(session.token());
        co_await std::move(signOut);
        throw ApiException(tokenNotStored, std::nullopt);
    }
    cacheSession(session);
    co_return session;
}

QCoro::Task<std::optional<AuthSession>> AuthApi::validateSession()
{
    const std::optional<QString> token = readToken();
    if (!token) {
        co_return std::nullopt;
    }
    ApiRequest request = ApiRequest::read(QStringLiteral("/auth/me"));
    request.organization = ApiRequest::Organization::None;
    request.policy = sessionPolicy();

    std::optional<ApiResponse> response;
    bool refused = false;
    try {
        auto task = m_pipeline.send(std::move(request));
        response = co_await std::move(task);
    } catch (const ApiException &error) {
        const std::optional<int> status = error.statusCode();
        if (status != 401 && status != 403) {
            throw;
        }
        refused = true;
    }
    if (refused) {
        auto signOut = logout(true);
        co_await std::move(signOut);
        co_return std::nullopt;
    }

    // A success whose body is not a JSON object (a proxy's page), or one
    // that describes no user, says nothing about the session; it must not
    // sign the device out. Only a refusal, or a user the server describes
    // without access, does.
    QJsonObject body = ApiResponseReader::requireObject(*response, sessionPolicy(), false);
    const QJsonValue user = body.value(QStringLiteral("user"));
    if (!user.isObject() || !json::recordInteger(user.toObject().value(QStringLiteral("id"))))
        throw ApiFormatException(sessionPolicy().unreadableBodyText);
    body.insert(QStringLiteral("token"), *token);
    std::optional<AuthSession> described;
    try {
        described = AuthSession::fromJson(body);
    } catch (const json::FormatError &) {
        throw ApiFormatException(sessionPolicy().unreadableBodyText);
    }
    const AuthSession session = std::move(*described);
    if (!session.canUsePharmacyManagement()) {
        auto signOut = logout(true);
        co_await std::move(signOut);
        co_return std::nullopt;
    }
    cacheSession(session);
    co_return session;
}

QCoro::Task<std::optional<AuthSession>> AuthApi::restoreSession()
{
    m_restoredFromCache = false;
    const std::optional<QString> token = readToken();
    if (!token) {
        co_return std::nullopt;
    }
    if (std::optional<AuthSession> cached = restoreCachedSession(*token)) {
        m_restoredFromCache = true;
        co_return cached;
    }
    // An unreachable or failing server keeps the saved sign-in for the next
    // start; only a refusal by the server (inside validateSession) removes it.
    std::optional<AuthSession> confirmed;
    try {
        auto task = validateSession();
        confirmed = co_await std::move(task);
    } catch (const ApiTransportException &) {
    } catch (const ApiException &) {
    }
    co_return confirmed;
}

QCoro::Task<> AuthApi::logout(bool localOnly)
{
    if (!localOnly && readToken()) {
        try {
            auto task = m_pipeline.send(logoutRequest());
            co_await std::move(task);
        } catch (...) {
            // Signing out on this device never depends on the server.
        }
    }
    for (const char *name : {tokenKey, cachedSessionKey, cachedSessionVerifiedAtKey, activePharmacyKey}) {
        m_secureStore.remove(key(name));
    }
}

std::optional<QString> AuthApi::readToken() const
{
    std::optional<QString> token = m_secureStore.read(key(tokenKey));
    if (!token || token->isEmpty()) {
        return std::nullopt;
    }
    return token;
}

void AuthApi::cacheSession(const AuthSession &session)
{
    // A failed write leaves an older entry that is either still trusted (it
    // describes the same sign-in) or expires; the next check replaces it.
    m_secureStore.write(
        key(cachedSessionKey),
        QString::fromUtf8(QJsonDocument(session.toCacheJson()).toJson(QJsonDocument::Compact)));
    m_secureStore.write(key(cachedSessionVerifiedAtKey), m_clock.now().toUTC().toString(Qt::ISODateWithMs));
}

std::optional<AuthSession> AuthApi::restoreCachedSession(const QString &token) const
{
    const std::optional<QString> cached = m_secureStore.read(key(cachedSessionKey));
    const std::optional<QString> verifiedAtText = m_secureStore.read(key(cachedSessionVerifiedAtKey));
    if (!cached || !verifiedAtText) {
        return std::nullopt;
    }
    const std::optional<QDateTime> parsed = korvi::time::parseIso8601(*verifiedAtText);
    if (!parsed) {
        return std::nullopt;
    }
    const QDateTime verifiedAt = *parsed;
    // Both ends inclusive: confirmed exactly 7 days ago, or exactly 300 s
    // ahead of this clock, is still trusted.
    const qint64 ageMs = verifiedAt.msecsTo(m_clock.now());
    if (ageMs > trustWindowSeconds * 1000 || ageMs < -clockSkewSeconds * 1000) {
        return std::nullopt;
    }
    std::optional<QJsonObject> object = parseObject(*cached);
    if (!object) {
        return std::nullopt;
    }
    object->insert(QStringLiteral("token"), token);
    try {
        AuthSession session = AuthSession::fromJson(*object);
        if (!session.canUsePharmacyManagement()) {
            return std::nullopt;
        }
        return session;
    } catch (const std::exception &) {
        // A broken entry stays until the next confirmation replaces it.
        return std::nullopt;
    }
}

void AuthApi::clearCachedPasswordChangeDemand(platform::SecureStore &secureStore)
{
    const std::optional<QString> token = secureStore.read(key(tokenKey));
    const std::optional<QString> cached = secureStore.read(key(cachedSessionKey));
    if (!token || token->isEmpty() || !cached) {
        return;
    }
    std::optional<QJsonObject> object = parseObject(*cached);
    if (!object || object->value(QStringLiteral("token")) != QJsonValue(*token)) {
        return;
    }
    QJsonObject user = object->value(QStringLiteral("user")).toObject();
    if (user.value(QStringLiteral("must_change_password")) != QJsonValue(true)) {
        return;
    }
    user.insert(QStringLiteral("must_change_password"), false);
    object->insert(QStringLiteral("user"), user);
    secureStore.write(key(cachedSessionKey),
                      QString::fromUtf8(QJsonDocument(*object).toJson(QJsonDocument::Compact)));
}

QCoro::Task<> AuthApi::signOutToken(QString token)
{
    if (token.isEmpty()) {
        co_return;
    }
    SingleTokenStore store(std::move(token));
    ApiRequestPipeline pipeline(m_scope, store, sessionPolicy());
    pipeline.setApiBase(m_pipeline.apiBase());
    try {
        auto task = pipeline.send(logoutRequest());
        co_await std::move(task);
    } catch (...) {
        // The token is dropped on this side whatever the server says.
    }
}

} // namespace korvi::services
