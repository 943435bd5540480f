/*
 * Confirms the current user by asking for the account password and checking it with PAM.
 * authenticate() starts the caller's prompt and returns a future at once; a watcher picks up the
 * typed password and hands it to a worker thread, where checkPassword runs the PAM transaction and
 * converse feeds it the password. The PAM code then becomes true, false or a
 * DeviceAuthenticationError in that future. One shared promise travels through all these steps,
 * and each path must finish it exactly once. The thread that calls authenticate() needs a running
 * event loop for the watcher.
 */
#include "pam_device_authentication_service.h"

#include "device_authentication_error.h"
#include "on_demand_library.h"

#include <QFutureWatcher>
#include <QPromise>
#include <QThread>

#include <security/pam_appl.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace korvi::platform {

namespace {

using Kind = DeviceAuthenticationError::Kind;

// The future shares the promise's state, so it stays valid after the local promise is gone. The
// promise must be finished first, as destroying an unfinished one cancels the future.
QFuture<bool> ready(bool value)
{
    QPromise<bool> promise;
    promise.start();
    promise.addResult(value);
    promise.finish();
    return promise.future();
}

QFuture<bool> failed(Kind kind, const QString &description)
{
    QPromise<bool> promise;
    promise.start();
    promise.setException(std::make_exception_ptr(DeviceAuthenticationError(kind, description)));
    promise.finish();
    return promise.future();
}

// libpam loads when a password is first checked, not with the program.
struct Pam
{
    decltype(&::pam_start) start = nullptr;
    decltype(&::pam_authenticate) authenticate = nullptr;
    decltype(&::pam_acct_mgmt) acctMgmt = nullptr;
    decltype(&::pam_strerror) errorText = nullptr;
    decltype(&::pam_end) end = nullptr;
    bool ready = false;
};

// Null when libpam cannot be loaded: then no password can be checked.
const Pam *pam()
{
    // Bound once for the process; if any function is missing, pam() returns null from then on.
    static const Pam api = [] {
        static OnDemandLibrary library(QStringLiteral(KORVI_PAM_LIBRARY_NAME));
        Pam a;
        library.bind("pam_start", a.start);
        library.bind("pam_authenticate", a.authenticate);
        library.bind("pam_acct_mgmt", a.acctMgmt);
        library.bind("pam_strerror", a.errorText);
        library.bind("pam_end", a.end);
        a.ready = library.complete();
        return a;
    }();
    return api.ready ? &api : nullptr;
}

// Answers PAM's hidden prompts with the password; a module that asks for
// anything else (a one-time code) cannot be served from this dialog.
struct Conversation
{
    QByteArray password;
};

// PAM takes over the answer array and its strings and releases them with free(), hence calloc and
// strdup. On an error nothing is handed over, so everything allocated so far is freed here.
int converse(int count, const pam_message **messages, pam_response **responses, void *data)
{
    if (count <= 0 || count > PAM_MAX_NUM_MSG)
        return PAM_CONV_ERR;
    auto *conversation = static_cast<Conversation *>(data);
    // Zeroed, so a message that needs no answer keeps a null resp, and freeing such an entry is
    // harmless.
    auto *answers = static_cast<pam_response *>(std::calloc(size_t(count), sizeof(pam_response)));
    if (answers == nullptr)
        return PAM_BUF_ERR;
    for (int i = 0; i < count; ++i) {
        switch (messages[i]->msg_style) {
        case PAM_PROMPT_ECHO_OFF:
            answers[i].resp = strdup(conversation->password.constData());
            if (answers[i].resp == nullptr) {
                // Entries before i may hold copies of the password: a failure at i = 2 frees
                // answers 0 and 1.
                for (int j = 0; j < i; ++j)
                    std::free(answers[j].resp);
                std::free(answers);
                return PAM_BUF_ERR;
            }
            break;
        // Messages for display are dropped; they need no reply.
        case PAM_ERROR_MSG:
        case PAM_TEXT_INFO:
            break;
        // Visible prompts (PAM_PROMPT_ECHO_ON) end up here, so the password is never given as the
        // answer to one.
        default:
            for (int j = 0; j < i; ++j)
                std::free(answers[j].resp);
            std::free(answers);
            return PAM_CONV_ERR;
        }
    }
    *responses = answers;
    return PAM_SUCCESS;
}

struct Verdict
{
    int code = PAM_SYSTEM_ERR;
    QString description;
};

// Runs on a worker thread: PAM modules may sleep on failure.
Verdict checkPassword(const QByteArray &service, const QByteArray &user, QByteArray password)
{
    // Must outlive the PAM handle, which keeps a pointer to it for converse.
    Conversation conversation{std::move(password)};
    Verdict verdict;
    const Pam *api = pam();
    if (api == nullptr) {
        conversation.password.fill('\0');
        // Reported as a PAM code so that authenticate() maps it to NotAvailable like any other
        // unreachable source.
        verdict.code = PAM_AUTHINFO_UNAVAIL;
        verdict.description = QStringLiteral("PAM is not available");
        return verdict;
    }
    const pam_conv callbacks{&converse, &conversation};
    pam_handle_t *handle = nullptr;
    verdict.code = api->start(service.constData(), user.constData(), &callbacks, &handle);
    if (verdict.code == PAM_SUCCESS) {
        verdict.code = api->authenticate(handle, PAM_SILENT);
        // An expired or locked account is no confirmation of its owner.
        if (verdict.code == PAM_SUCCESS)
            verdict.code = api->acctMgmt(handle, PAM_SILENT);
    }
    // Comes before end(), since the handle is passed in here. A failed start has its text read
    // here as well.
    verdict.description = QString::fromLocal8Bit(api->errorText(handle, verdict.code));
    // The last code goes along because modules may look at it when they clean up.
    if (handle != nullptr)
        api->end(handle, verdict.code);
    // Overwritten only after the handle is closed, as converse may need the password until then.
    conversation.password.fill('\0');
    return verdict;
}

} // namespace

PamDeviceAuthenticationService::PamDeviceAuthenticationService(PasswordPrompt prompt, QString serviceName)
    : m_prompt(std::move(prompt))
    , m_serviceName(std::move(serviceName))
{}

std::optional<QString> PamDeviceAuthenticationService::currentUserName()
{
    // The entry sits in static storage that the next look-up may overwrite, so the name is copied
    // out before returning. The effective user counts, not the real one.
    const passwd *entry = getpwuid(geteuid());
    if (entry == nullptr || entry->pw_name == nullptr || entry->pw_name[0] == '\0')
        return std::nullopt;
    return QString::fromLocal8Bit(entry->pw_name);
}

QFuture<bool> PamDeviceAuthenticationService::isDeviceSupported()
{
    const std::optional<QString> user = currentUserName();
    const Pam *api = pam();
    if (!m_prompt || !user || api == nullptr)
        return ready(false);
    // Only start and end run here, so the user is not asked and no password is checked.
    Conversation nothing;
    const pam_conv callbacks{&converse, &nothing};
    pam_handle_t *handle = nullptr;
    const QByteArray service = m_serviceName.toLocal8Bit();
    const QByteArray name = user->toLocal8Bit();
    const int code = api->start(service.constData(), name.constData(), &callbacks, &handle);
    if (handle != nullptr)
        api->end(handle, code);
    return ready(code == PAM_SUCCESS);
}

// None of the options has an effect here: the password prompt is the only method, even with
// biometricOnly set.
QFuture<bool> PamDeviceAuthenticationService::authenticate(const QString &reason,
                                                           const DeviceAuthenticationOptions &)
{
    const std::optional<QString> user = currentUserName();
    if (!m_prompt || !user)
        return failed(Kind::NotAvailable, QStringLiteral("no account to authenticate"));

    // Shared because the watcher's handler and the worker's function each keep a copy; the promise
    // lives until the last of them is gone.
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QFuture<bool> result = promise->future();

    QFuture<std::optional<QString>> asked = m_prompt(reason);
    auto *watcher = new QFutureWatcher<std::optional<QString>>();
    const QByteArray service = m_serviceName.toLocal8Bit();
    const QByteArray name = user->toLocal8Bit();
    // Connected before setFuture below, so a prompt that has already answered is not missed. With
    // the watcher as context, the handler runs in the watcher's thread.
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, promise, service, name] {
        watcher->deleteLater();
        const QFuture<std::optional<QString>> answered = watcher->future();
        // A cancelled or failed prompt leaves no result, while a closed one may give an empty
        // optional; both become UserCanceled. The count is checked first because result() needs a
        // result to return. An empty password is still an answer and goes to PAM.
        if (answered.resultCount() == 0 || !answered.result().has_value()) {
            promise->setException(std::make_exception_ptr(DeviceAuthenticationError(
                Kind::UserCanceled, QStringLiteral("the password prompt was closed"))));
            promise->finish();
            return;
        }
        QByteArray password = answered.result()->toLocal8Bit();
        // Mutable, so the worker can move its captured password into checkPassword.
        QThread *worker = QThread::create([promise, service, name, password]() mutable {
            const Verdict verdict = checkPassword(service, name, std::move(password));
            switch (verdict.code) {
            case PAM_SUCCESS:
                promise->addResult(true);
                break;
            // A wrong password is an ordinary answer, false, and not an exception.
            case PAM_AUTH_ERR:
                promise->addResult(false);
                break;
            case PAM_USER_UNKNOWN:
            case PAM_AUTHINFO_UNAVAIL:
            case PAM_CRED_INSUFFICIENT:
                promise->setException(std::make_exception_ptr(
                    DeviceAuthenticationError(Kind::NotAvailable, verdict.description)));
                break;
            // A correct password can end here too: checkPassword replaces a successful code with
            // that of the account check, so an expired account gives PAM_ACCT_EXPIRED and thus
            // LockedOut.
            case PAM_MAXTRIES:
            case PAM_ACCT_EXPIRED:
            case PAM_NEW_AUTHTOK_REQD:
            case PAM_PERM_DENIED:
                promise->setException(
                    std::make_exception_ptr(DeviceAuthenticationError(Kind::LockedOut, verdict.description)));
                break;
            default:
                promise->setException(
                    std::make_exception_ptr(DeviceAuthenticationError(Kind::Unknown, verdict.description)));
                break;
            }
            // Reached from every case, on the worker thread; direct continuations of the future
            // may therefore run there.
            promise->finish();
        });
        password.fill('\0');
        // The thread object must not be deleted while it runs, so it is released only once it has
        // finished.
        QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
        worker->start();
    });
    watcher->setFuture(asked);
    return result;
}

} // namespace korvi::platform
