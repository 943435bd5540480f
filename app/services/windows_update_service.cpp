/*
 * Finds out whether a newer build exists, downloads its package and hands it to the platform's
 * updater. A check asks the version endpoint first and falls back to a manifest under the same
 * origin. An installation settles what could refuse it, streams the package to disk, compares size
 * and digest, starts the updater and then asks the program to quit. The coroutines hold the state
 * they share by shared pointer, so they outlive the service object. Disposal marks that state and
 * abandons the requests, and the coroutines test the mark after waiting on the network.
 */
#include "app/services/windows_update_service.h"
#include "app/models/timer_wait.h"

#include "app/services/korvi_commercial_read_api.h"
#include "app/services/transport/api_abandoned_exception.h"
#include "app/services/transport/api_answer_file.h"
#include "app/services/transport/api_client_policy.h"
#include "app/services/transport/api_format_exception.h"
#include "app/services/transport/api_origin.h"
#include "app/services/transport/api_request_pipeline.h"
#include "app/services/transport/api_standalone_policy.h"
#include "app/services/transport/api_transport_exception.h"
#include "app/ui/formats/left_to_right_run.h"
#include "platform/update_installer.h"
#include "platform/version_info.h"
#include "platform/windows_script_update_installer.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QStorageInfo>

namespace korvi::services {

namespace {

Q_LOGGING_CATEGORY(lcUpdate, "korvi.update")

using Kind = WindowsUpdateException::Kind;

[[noreturn]] void fail(Kind kind, const QString &code)
{
    throw WindowsUpdateException(kind, code);
}

[[noreturn]] void failCancelled()
{
    // Cancellation uses one code for the check and the download alike, without the prefix of the
    // request that was running.
    fail(Kind::Transport, QString::fromLatin1(WindowsUpdateService::cancelledCode));
}

QString megabytes(qint64 bytes)
{
    return korvi::ui::leftToRightRun(QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1) +
                                     QStringLiteral(" MB"));
}

QString sizeMismatchCode(qint64 expected, qint64 actual)
{
    // The numbers follow the code after a space, so sentenceFor() still matches its beginning.
    return QStringLiteral("UPDATE_DOWNLOAD_SIZE_MISMATCH expected=") + QString::number(expected) +
           QStringLiteral(" actual=") + QString::number(actual);
}

// A waiting pause; the timer lives in the coroutine's frame.
QCoro::Task<> pause(std::chrono::milliseconds delay)
{
    return korvi::sleepFor(delay);
}

QString digitsOnly(const QString &version)
{
    // "v2.10.0" becomes "2.10.0". Letters and signs vanish without leaving a separator behind.
    QString kept;
    for (const QChar c : version) {
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.'))
            kept.append(c);
    }
    return kept;
}

// Two pieces of digits compared as whole numbers of any length, so a piece
// too long for 64 bits still counts for what it is.
int compareDigits(QString a, QString b)
{
    auto strip = [](QString &digits) {
        // "007" becomes "7", and a piece of zeros becomes empty, so "0" and "00" compare as equal.
        qsizetype zeros = 0;
        while (zeros < digits.size() && digits.at(zeros) == QLatin1Char('0'))
            ++zeros;
        digits.remove(0, zeros);
    };
    strip(a);
    strip(b);
    // Without leading zeros the longer number is the larger one: "10" beats "9", which a plain
    // text comparison would get wrong.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    // With equal lengths the order of the characters is the order of the numbers. Callers may use
    // the sign of the result but not its size.
    return a.compare(b);
}

} // namespace

// The state behind the service. Each coroutine keeps its own shared pointer to it, so a task that
// resumes after the service is gone still finds its limits, its pipeline and the disposed mark.
struct WindowsUpdateService::Shared
{
    QUrl origin = KorviCommercialReadApi::defaultOrigin();
    std::chrono::milliseconds requestLimit = defaultRequestLimit;
    std::chrono::milliseconds stallLimit = defaultStallLimit;
    // Unset means that the running program's own version information is used.
    std::optional<WindowsClientIdentity> identity;
    QString compiledThumbprint = QString::fromUtf8(platform::VersionInfo::updatePublisherThumbprint);
    // Stays null until first needed; updateInstaller() then creates the system's one.
    std::shared_ptr<platform::UpdateInstaller> installer;
    std::function<void()> quit;
    std::function<qint64(const QString &)> freeSpace = [](const QString &directory) {
        return QStorageInfo(directory).bytesAvailable();
    };
    // The check's reads go through the request pipeline like every other
    // read: its time limit, its answer limit, its redirect rule, its parse
    // off the window's thread. No token, no pharmacy scope. So does the
    // package download, to the address the server named.
    ApiRequestPipeline pipeline{ApiClientPolicy{}};
    // Set once by dispose() and not cleared again, so a disposed service refuses further checks
    // and downloads.
    bool disposed = false;

    // Each failure becomes a code of the check's own.
    ApiClientPolicy checkPolicy() const { return standaloneReadPolicy(requestLimit); }
    // Silence on the wire, before or after the headers, ends the download:
    // a stalled body would otherwise hold a forced dialog for ever. A body
    // still arriving takes as long as it needs.
    ApiClientPolicy downloadPolicy() const
    {
        ApiClientPolicy policy = standaloneReadPolicy(stallLimit);
        // The same limit serves as the read limit and as the longest silence allowed while the
        // body arrives.
        policy.readStallLimit = stallLimit;
        return policy;
    }

    WindowsClientIdentity clientIdentity() const
    {
        return identity ? *identity : WindowsClientIdentity::running();
    }

    platform::UpdateInstaller &updateInstaller()
    {
        // Created on first use, so an installer set before that is taken instead.
        if (!installer)
            installer = platform::WindowsScriptUpdateInstaller::createSystem();
        return *installer;
    }

    void throwIfDisposed() const
    {
        // Reports disposal as a cancellation, the same failure an abandoned request ends in.
        if (disposed)
            failCancelled();
    }
};

namespace {

using Shared = WindowsUpdateService::Shared;

// One read of the check: a JSON object, or a failure whose code begins
// with `prefix` ("UPDATE_API", "UPDATE_MANIFEST"). `path` lies under the
// origin. A redirect within the origin is followed; one to another origin
// fails with prefix + "_REDIRECT_REFUSED".
QCoro::Task<QJsonObject> fetchObject(std::shared_ptr<Shared> shared, QString path, ApiQuery query,
                                     QString prefix)
{
    shared->throwIfDisposed();
    ApiRequest request = ApiRequest::read(std::move(path), std::move(query));
    request.organization = ApiRequest::Organization::None;
    request.withToken = false;
    // Lets an error status come back as an ordinary answer, so that it can be turned into a code
    // with the prefix below.
    request.acceptErrorStatus = true;
    request.headers = {{QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-cache")}};
    request.policy = shared->checkPolicy();
    std::optional<ApiResponse> answered;
    try {
        auto sending = shared->pipeline.send(std::move(request));
        answered = co_await std::move(sending);
    } catch (const ApiAbandonedException &) {
        // An abandoned request means disposal, so it must not look like a connection failure.
        failCancelled();
    } catch (const ApiTransportException &error) {
        if (error.kind() == ApiTransportException::Kind::TimedOut)
            fail(Kind::Transport, prefix + QStringLiteral("_TIMEOUT"));
        // The network layer's name is added after a space, for example
        // "UPDATE_API_CONNECTION_FAILED ConnectionRefusedError".
        fail(Kind::Transport, prefix + QStringLiteral("_CONNECTION_FAILED ") + error.failureName());
    } catch (const ApiFormatException &) {
        // Cut off while it arrived: past the pipeline's answer limit.
        fail(Kind::Format, prefix + QStringLiteral("_TOO_LARGE"));
    }
    // The service may have been disposed while this coroutine was suspended, even if the answer
    // still arrived.
    shared->throwIfDisposed();
    const ApiResponse &response = *answered;
    // A redirect reaches this far only when the pipeline would not follow it.
    if (response.status >= 300 && response.status <= 399)
        fail(Kind::State, prefix + QStringLiteral("_REDIRECT_REFUSED"));
    // Other success codes fail too: a 204 gives prefix + "_HTTP_204".
    if (response.status != 200)
        fail(Kind::State, prefix + QStringLiteral("_HTTP_") + QString::number(response.status));
    if (!response.bodyIsObject)
        fail(Kind::Format, prefix + QStringLiteral("_NOT_OBJECT"));
    co_return response.object;
}

ApiQuery withTime(ApiQuery query)
{
    // The current time makes the address differ from request to request, so a cache that goes by
    // the address does not answer with an old description.
    query.set(QStringLiteral("t"), QString::number(QDateTime::currentMSecsSinceEpoch()));
    return query;
}

// An empty result means that the endpoint is not configured, and the caller then asks the
// manifest. Every other problem is thrown.
QCoro::Task<std::optional<WindowsUpdateCheckResult>> askVersionEndpoint(std::shared_ptr<Shared> shared,
                                                                        WindowsClientIdentity identity)
{
    const ApiQuery query{{QStringLiteral("app_key"), QStringLiteral("pharmacy_management")},
                         {QStringLiteral("platform"), QStringLiteral("windows")},
                         {QStringLiteral("current_version"), identity.currentVersion},
                         {QStringLiteral("current_build"), QString::number(identity.currentBuild)}};
    auto fetching = fetchObject(shared, QString::fromLatin1(WindowsUpdateService::versionPath),
                                withTime(query), QStringLiteral("UPDATE_API"));
    QJsonObject map = co_await std::move(fetching);
    // Anything but the JSON value true, a missing key included, counts as not configured.
    if (!update_json::flag(map.value(QLatin1String("configured"))))
        co_return std::nullopt;
    // Overwrites whatever the server sent, so that the record carries the build of this client.
    map.insert(QStringLiteral("current_build"), identity.currentBuild);
    WindowsUpdateInfo info = WindowsUpdateInfo::fromJson(map, identity.currentVersion);
    if (info.latestVersion.isEmpty())
        fail(Kind::Format, QStringLiteral("UPDATE_API_REQUIRED_FIELDS_MISSING"));
    // The server's own verdict is enough, but a forced update or an unmet minimum offers the build
    // even when the server says there is none.
    const bool available = update_json::flag(map.value(QLatin1String("update_available"))) ||
                           WindowsUpdateService::_requiresMandatoryUpdate(info, identity);
    if (!available)
        co_return WindowsUpdateCheckResult::upToDate();
    // The download's details are demanded only once there is something to offer; an answer without
    // an update may leave them out. Failing here makes checkStatus() try the manifest.
    if (!info.hasValidDownload() || info.sha256.isEmpty() || info.sizeBytes < 1)
        fail(Kind::Format, QStringLiteral("UPDATE_API_ARTIFACT_METADATA_INVALID"));
    co_return WindowsUpdateCheckResult::available(std::move(info));
}

// The manifest gives no verdict for this client, so the comparison with the running version is
// made here.
QCoro::Task<WindowsUpdateCheckResult> askManifest(std::shared_ptr<Shared> shared,
                                                  WindowsClientIdentity identity)
{
    auto fetching = fetchObject(shared, QString::fromLatin1(WindowsUpdateService::manifestPath),
                                withTime(ApiQuery()), QStringLiteral("UPDATE_MANIFEST"));
    QJsonObject map = co_await std::move(fetching);
    map.insert(QStringLiteral("current_build"), identity.currentBuild);
    WindowsUpdateInfo info = WindowsUpdateInfo::fromJson(map, identity.currentVersion);
    // The digest and the size are not looked at here; downloadAndInstall() refuses a record
    // without them.
    if (info.latestVersion.isEmpty() || info.downloadUrl.isEmpty())
        fail(Kind::Format, QStringLiteral("UPDATE_MANIFEST_REQUIRED_FIELDS_MISSING"));
    const int order = WindowsUpdateService::_compareVersions(info.latestVersion, identity.currentVersion);
    // The build counts only between equal versions: 2.1.0 build 45 is offered to 2.1.0 build 44,
    // but 2.0.9 build 45 is not, unless it is mandatory. A latest build of 0 means none was
    // stated.
    const bool available = order > 0 || WindowsUpdateService::_requiresMandatoryUpdate(info, identity) ||
                           (order == 0 && info.latestBuild >= 1 && info.latestBuild > identity.currentBuild);
    co_return available ? WindowsUpdateCheckResult::available(std::move(info))
                        : WindowsUpdateCheckResult::upToDate();
}

} // namespace

// Taken from a default policy, whose answer limit the check's policy leaves as it is.
const qint64 WindowsUpdateService::maxAnswerBytes = ApiClientPolicy{}.answerLimitBytes;

WindowsUpdateService::WindowsUpdateService()
    : m_shared(std::make_shared<Shared>())
{
    // The default asks the event loop to end; it does not stop the process on the spot, so the
    // installing coroutine can still return its result.
    m_shared->quit = [] { QCoreApplication::exit(0); };
    m_shared->pipeline.setApiBase(m_shared->origin);
}

WindowsUpdateService::~WindowsUpdateService()
{
    // Running tasks are not waited for. They hold the shared state themselves and end as
    // cancelled.
    dispose();
}

bool WindowsUpdateService::setOrigin(const QUrl &origin)
{
    // A refused address leaves the earlier origin in force.
    if (!ApiOrigin::isAcceptable(origin))
        return false;
    m_shared->origin = ApiOrigin::asBase(origin);
    // The pipeline has to learn the same base, since the check's requests carry just a path below
    // it.
    return m_shared->pipeline.setApiBase(m_shared->origin);
}

const QUrl &WindowsUpdateService::origin() const
{
    return m_shared->origin;
}

void WindowsUpdateService::setTlsConfiguration(const QSslConfiguration &configuration)
{
    m_shared->pipeline.setTlsConfiguration(configuration);
}

void WindowsUpdateService::setRequestLimit(std::chrono::milliseconds limit)
{
    // Read when a request's policy is built, so a request already under way keeps its old limit.
    // The stall limit works the same way.
    m_shared->requestLimit = limit;
}

void WindowsUpdateService::setStallLimit(std::chrono::milliseconds limit)
{
    m_shared->stallLimit = limit;
}

void WindowsUpdateService::setIdentity(WindowsClientIdentity identity)
{
    // Trimmed here as of() does, so that a blank version is caught by the emptiness test in
    // checkStatus().
    identity.currentVersion = identity.currentVersion.trimmed();
    m_shared->identity = std::move(identity);
}

void WindowsUpdateService::setCompiledThumbprint(const QString &thumbprint)
{
    m_shared->compiledThumbprint = thumbprint;
}

void WindowsUpdateService::setInstaller(std::shared_ptr<platform::UpdateInstaller> installer)
{
    // A null pointer brings back the system's installer at the next use.
    m_shared->installer = std::move(installer);
}

void WindowsUpdateService::setQuit(std::function<void()> quit)
{
    // May be empty: the program is then not asked to quit after the updater has started.
    m_shared->quit = std::move(quit);
}

void WindowsUpdateService::setFreeSpaceProbe(std::function<qint64(const QString &directory)> probe)
{
    // May be empty: the free space then counts as unknown and does not hold up the download.
    m_shared->freeSpace = std::move(probe);
}

QUrl WindowsUpdateService::versionEndpointUrl() const
{
    QUrl url = m_shared->origin;
    // The base's path is taken in encoded form and read tolerantly, so that its percent escapes
    // are not encoded a second time. The query that the check adds is not part of this address.
    url.setPath(url.path(QUrl::FullyEncoded) + QLatin1String(versionPath), QUrl::TolerantMode);
    return url;
}

QUrl WindowsUpdateService::manifestUrl() const
{
    QUrl url = m_shared->origin;
    url.setPath(url.path(QUrl::FullyEncoded) + QLatin1String(manifestPath), QUrl::TolerantMode);
    return url;
}

QCoro::Task<WindowsUpdateCheckResult> WindowsUpdateService::checkStatus()
{
    // Keeps the state alive across the waits below, where the service itself may be destroyed.
    const std::shared_ptr<Shared> shared = m_shared;
    // Taken once, so that the endpoint and the manifest are asked about the same version and
    // build.
    const WindowsClientIdentity identity = shared->clientIdentity();
    if (identity.currentVersion.isEmpty())
        fail(Kind::Format, QStringLiteral("WINDOWS_CLIENT_VERSION_MISSING"));

    std::optional<WindowsUpdateCheckResult> fromEndpoint;
    try {
        auto asking = askVersionEndpoint(shared, identity);
        fromEndpoint = co_await std::move(asking);
    } catch (const std::exception &error) {
        // Any failure of the endpoint leaves the decision to the manifest.
        qCInfo(lcUpdate, "Version endpoint gave no answer: %s", error.what());
    }
    // The catch above also swallows a cancellation. Without this test a disposed service would go
    // on to the manifest.
    shared->throwIfDisposed();
    if (fromEndpoint)
        co_return *fromEndpoint;
    // Failures of the manifest are not caught, so they are the ones the caller gets to see.
    auto asking = askManifest(shared, identity);
    co_return co_await std::move(asking);
}

QCoro::Task<std::optional<WindowsUpdateInfo>> WindowsUpdateService::check()
{
    auto checking = checkStatus();
    WindowsUpdateCheckResult result = co_await std::move(checking);
    // Up to date reads as no value here; a failed check still throws.
    co_return result.updateAvailable ? result.info : std::nullopt;
}

QCoro::Task<WindowsUpdateInstallResult> WindowsUpdateService::downloadAndInstall(WindowsUpdateInfo info,
                                                                                 Progress onProgress)
{
    const std::shared_ptr<Shared> shared = m_shared;
    // The record comes from the caller and may stem from a manifest, where digest and size were
    // not checked, so each field is tested before it is used.
    if (!info.hasValidDownload())
        fail(Kind::Format, QStringLiteral("UPDATE_DOWNLOAD_URL_INVALID"));
    if (info.sha256.trimmed().isEmpty())
        fail(Kind::Format, QStringLiteral("UPDATE_SHA256_REQUIRED"));
    if (info.sizeBytes < 1)
        fail(Kind::Format, QStringLiteral("UPDATE_SIZE_REQUIRED"));
    if (info.sizeBytes > maxPackageBytes)
        fail(Kind::Format, QStringLiteral("UPDATE_SIZE_TOO_LARGE size=") + QString::number(info.sizeBytes));

    // Everything that could refuse the installation is settled before a
    // single byte is downloaded.
    QString thumbprint;
    // Test mode skips the platform and the publisher tests because it stops after the digest and
    // starts no updater.
    if (!info.testMode) {
        if (!shared->updateInstaller().supported())
            fail(Kind::State, QStringLiteral("UPDATE_PLATFORM_UNSUPPORTED"));
        thumbprint = _resolveExpectedPublisherThumbprint(info, shared->compiledThumbprint);
    }

    auto downloading = downloadPackage(info, std::move(onProgress));
    const Download download = co_await std::move(downloading);
    // The computed digest is lower-case hex, so the announced one is trimmed and lower-cased
    // before the two are compared.
    const QString expected = info.sha256.trimmed().toLower();
    if (download.sha256 != expected) {
        // The file stays where it is and the next attempt replaces it; it is
        // never handed to the updater.
        fail(Kind::State, QStringLiteral("UPDATE_SHA256_MISMATCH expected=") + expected +
                              QStringLiteral(" actual=") + download.sha256);
    }
    // The earliest point at which a test run may end: size and digest have been checked by now.
    if (info.testMode)
        co_return WindowsUpdateInstallResult{download.path, true};

    platform::UpdateInstallRequest request;
    request.packagePath = download.path;
    request.currentVersion = info.currentVersion;
    request.newVersion = info.latestVersion;
    request.newBuild = info.latestBuild;
    // The value resolved before the download, which is the one compiled into this build.
    request.expectedThumbprint = thumbprint;
    request.processId = QCoreApplication::applicationPid();
    // If this throws, the steps below are skipped and the program keeps running.
    shared->updateInstaller().start(request);
    qCInfo(lcUpdate, "Updater started for version %s; the program ends now", qPrintable(info.latestVersion));
    // The updater waits for this process; a short pause lets it come up
    // before the program quits in order.
    auto pausing = pause(std::chrono::milliseconds(900));
    co_await std::move(pausing);
    if (shared->quit)
        shared->quit();
    co_return WindowsUpdateInstallResult{download.path, false};
}

// Leaves the package at a path and returns that path with the digest of the bytes written.
// Comparing the digest with the announced one is left to the caller.
QCoro::Task<WindowsUpdateService::Download> WindowsUpdateService::downloadPackage(WindowsUpdateInfo info,
                                                                                  Progress onProgress)
{
    const std::shared_ptr<Shared> shared = m_shared;
    shared->throwIfDisposed();
    if (info.sizeBytes > maxPackageBytes)
        fail(Kind::Format, QStringLiteral("UPDATE_SIZE_TOO_LARGE size=") + QString::number(info.sizeBytes));
    const QString directory = shared->updateInstaller().downloadDirectory();
    if (!QDir().mkpath(directory))
        fail(Kind::FileSystem, QStringLiteral("UPDATE_DOWNLOAD_DIRECTORY_FAILED"));
    // The package and room to unpack it; a folder whose free space is not
    // known (a negative answer) is not held up.
    const qint64 needed = std::max<qint64>(info.sizeBytes, 0) + spareDiskBytes;
    const qint64 free = shared->freeSpace ? shared->freeSpace(directory) : -1;
    // This failure carries a finished sentence instead of a code, since the amounts belong in it;
    // sentenceFor() passes it through unchanged.
    if (free >= 0 && free < needed)
        fail(Kind::FileSystem, QStringLiteral("لا توجد مساحة كافية على القرص لتنزيل التحديث: يلزم ") +
                                   megabytes(needed) + QStringLiteral(" والمتاح ") + megabytes(free) +
                                   QStringLiteral(". أفرغ مساحة على القرص ثم أعد المحاولة."));
    const QString path = QDir(directory).filePath(_safeDownloadFileName(QUrl(info.downloadUrl)));
    // A package left by an earlier attempt is removed first. If that fails, something probably
    // still holds it, and the download does not start.
    if (QFile::exists(path) && !QFile::remove(path))
        fail(Kind::FileSystem, QStringLiteral("UPDATE_DOWNLOAD_FILE_BUSY"));

    // The package streams into its file on the pipeline's download thread,
    // digested piece by piece as it is written, never held whole in memory
    // and never read again for its digest. No more than announced is taken:
    // an endless body would fill the disk.
    auto file = std::make_shared<ApiAnswerFile>(ApiAnswerFile::KeptAt{path}, info.sizeBytes);
    if (!file->isOpen())
        fail(Kind::FileSystem, QStringLiteral("UPDATE_DOWNLOAD_FILE_OPEN_FAILED"));
    // Set before the request is sent, because the digest is built from the pieces as they arrive.
    file->hashWith(QCryptographicHash::Sha256);

    // A redirect within the package address's origin is followed; the
    // digest is checked whichever address gave the bytes.
    ApiRequest request = ApiRequest::readFrom(QUrl(info.downloadUrl));
    // An error status has to come back as an answer, so that the tests below can give it its own
    // code.
    request.acceptErrorStatus = true;
    request.headers = {
        {QByteArrayLiteral("Accept"), QByteArrayLiteral("application/zip,application/octet-stream,*/*")},
        {QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-cache")}};
    request.policy = shared->downloadPolicy();
    // The file is shared with the request, because its size, its digest and its failure marks are
    // read here after the request has been moved away.
    request.answerFile = file;
    if (onProgress) {
        request.onAnswerProgress = [onProgress = std::move(onProgress),
                                    sizeBytes = info.sizeBytes](qint64 received, qint64 announced) {
            try {
                // Without an announced length the size from the update's description serves as the
                // total, so a listener can still work out a share.
                onProgress(received, announced >= 1 ? announced : sizeBytes);
            } catch (const std::exception &error) {
                // A failing listener is logged and not let through into the transfer, which goes
                // on.
                qCWarning(lcUpdate, "Progress report failed: %s", error.what());
            }
        };
    }
    std::optional<ApiResponse> answered;
    // The failure is kept and sorted later, so that a cancellation is looked at first, whatever
    // error it caused on the way.
    std::exception_ptr failure;
    bool abandoned = false;
    try {
        auto sending = shared->pipeline.send(std::move(request));
        answered = co_await std::move(sending);
    } catch (const ApiAbandonedException &) {
        abandoned = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (abandoned || shared->disposed) {
        // Cancelled, however the request ended meanwhile: a part of a
        // package is of no use to anyone.
        file.reset();
        if (QFile::exists(path) && !QFile::remove(path))
            qCWarning(lcUpdate, "A cancelled package could not be removed: %s", qPrintable(path));
        failCancelled();
    }
    if (failure) {
        try {
            // Thrown again to sort it by type. A type that neither handler names passes on to the
            // caller unchanged.
            std::rethrow_exception(failure);
        } catch (const ApiTransportException &error) {
            if (error.kind() == ApiTransportException::Kind::TimedOut)
                fail(Kind::Transport, QStringLiteral("UPDATE_DOWNLOAD_TIMEOUT"));
            fail(Kind::Transport, QStringLiteral("UPDATE_DOWNLOAD_CONNECTION_FAILED ") + error.failureName());
        } catch (const ApiFormatException &) {
            // Refused while it arrived: longer than announced, the disk took
            // no more, or an error page too large to read.
            if (file->pastLimit())
                fail(Kind::FileSystem, sizeMismatchCode(info.sizeBytes, file->offeredBytes()));
            // Asked after the size limit, so that a body that is too long is reported as a
            // mismatch and not as a disk problem.
            if (file->writeFailed())
                fail(Kind::FileSystem, QStringLiteral("UPDATE_DOWNLOAD_WRITE_FAILED"));
            fail(Kind::State, QStringLiteral("UPDATE_DOWNLOAD_HTTP_UNREADABLE"));
        }
    }
    // A value is certain here: the paths on which the request threw have all left the function
    // above.
    const int status = answered->status;
    // A redirect reaches this far only when the pipeline would not follow it.
    if (status >= 300 && status <= 399)
        fail(Kind::State, QStringLiteral("UPDATE_DOWNLOAD_REDIRECT_REFUSED"));
    if (status != 200)
        fail(Kind::State, QStringLiteral("UPDATE_DOWNLOAD_HTTP_") + QString::number(status));
    const qint64 received = file->size();
    // Tested before the size, so that an empty body gets a code of its own.
    if (received == 0)
        fail(Kind::FileSystem, QStringLiteral("UPDATE_DOWNLOAD_EMPTY_FILE"));
    // Catches a body that ended early: 900 bytes of an announced 1000 fail here, while more than
    // 1000 have already been refused during the transfer.
    if (info.sizeBytes >= 1 && received != info.sizeBytes)
        fail(Kind::FileSystem, sizeMismatchCode(info.sizeBytes, received));
    co_return Download{path, QString::fromLatin1(file->digest().toHex())};
}

bool WindowsUpdateService::installSupported()
{
    // May create the system's installer as a side effect, if none has been set.
    return m_shared->updateInstaller().supported();
}

void WindowsUpdateService::dispose()
{
    // A second call does nothing, which the destructor relies on after an explicit dispose().
    if (m_shared->disposed)
        return;
    // Set before the requests are abandoned, so that a coroutine that resumes finds the mark in
    // place.
    m_shared->disposed = true;
    // The check's reads and the download end from the event loop: the
    // coroutine awaiting them resumes outside this call.
    m_shared->pipeline.abandon();
}

// Gives -1, 0 or 1 by comparing the dotted pieces as numbers from left to right; the first
// difference decides.
int WindowsUpdateService::_compareVersions(const QString &a, const QString &b)
{
    // Empty pieces are dropped, so "1..2" reads as 1.2. A version without digits has no pieces and
    // compares like 0.
    const QStringList left = digitsOnly(a).split(QLatin1Char('.'), Qt::SkipEmptyParts);
    const QStringList right = digitsOnly(b).split(QLatin1Char('.'), Qt::SkipEmptyParts);
    const qsizetype count = std::max(left.size(), right.size());
    for (qsizetype i = 0; i < count; ++i) {
        // The shorter version is filled up with zeros: 1.2 equals 1.2.0, and 1.2 is below 1.2.1.
        const QString x = i < left.size() ? left.at(i) : QStringLiteral("0");
        const QString y = i < right.size() ? right.at(i) : QStringLiteral("0");
        const int order = compareDigits(x, y);
        if (order != 0)
            return order < 0 ? -1 : 1;
    }
    return 0;
}

bool WindowsUpdateService::_requiresMandatoryUpdate(const WindowsUpdateInfo &info,
                                                    const WindowsClientIdentity &identity)
{
    if (info.forceUpdate)
        return true;
    if (!info.minimumVersion.isEmpty()) {
        const int order = _compareVersions(identity.currentVersion, info.minimumVersion);
        // A version that differs from the minimum settles it without the build: 2.1 against a
        // minimum of 2.0 is not forced, even if its build is below the minimum build. Equal
        // versions go on to the build.
        if (order != 0)
            return order < 0;
    }
    // A minimum below 1 means none was stated. A running build that could not be read counts as 0
    // and so falls below every stated minimum.
    return info.minimumBuild >= 1 && identity.currentBuild < info.minimumBuild;
}

// Brings a thumbprint to 40 upper-case hex digits without separators, so that two spellings can be
// compared as text. A wrong value fails with the code given by the caller, which tells where it
// came from.
QString WindowsUpdateService::_normalizePublisherThumbprint(const QString &value, const QString &code)
{
    const QString trimmed = value.trimmed();
    // Blank is not an error here; the caller decides whether a thumbprint is required.
    if (trimmed.isEmpty())
        return {};
    static const QRegularExpression allowed(QStringLiteral("^[0-9A-Fa-f\\s:\\-]+$"));
    if (!allowed.match(trimmed).hasMatch())
        fail(Kind::Format, code);
    QString digits;
    for (const QChar c : trimmed) {
        // "ab:cd ef" becomes "ABCDEF".
        if (!c.isSpace() && c != QLatin1Char(':') && c != QLatin1Char('-'))
            digits.append(c.toUpper());
    }
    // Counted after the separators are gone, so a value made of separators alone, which the
    // pattern lets through, fails here.
    if (digits.size() != 40)
        fail(Kind::Format, code);
    return digits;
}

QString WindowsUpdateService::_resolveExpectedPublisherThumbprint(const WindowsUpdateInfo &info,
                                                                  const QString &compiledThumbprint)
{
    // Both values are normalised before any decision, so a malformed announced thumbprint stops
    // the update too.
    const QString compiled = _normalizePublisherThumbprint(
        compiledThumbprint, QStringLiteral("UPDATE_COMPILED_PUBLISHER_THUMBPRINT_INVALID"));
    const QString announced = _normalizePublisherThumbprint(
        info.publisherThumbprint, QStringLiteral("UPDATE_MANIFEST_PUBLISHER_THUMBPRINT_INVALID"));
    // The build decides whose signature counts: a thumbprint that arrives
    // with the package cannot vouch for that same package.
    if (compiled.isEmpty())
        fail(Kind::State, QStringLiteral("UPDATE_PUBLISHER_THUMBPRINT_REQUIRED"));
    // An announced thumbprint is optional and can only confirm the compiled one; a different one
    // stops the update.
    if (!announced.isEmpty() && announced != compiled)
        fail(Kind::State, QStringLiteral("UPDATE_PUBLISHER_THUMBPRINT_MISMATCH"));
    return compiled;
}

QString WindowsUpdateService::_safeDownloadFileName(const QUrl &url)
{
    const QString fallback = QString::fromLatin1(fallbackPackageName);
    // Decoded before it is cut, so an escaped slash separates segments like a plain one and cannot
    // end up in the name.
    const QString path = url.path(QUrl::FullyDecoded);
    if (path.isEmpty())
        return fallback;
    // The last segment, empty after a trailing "/".
    QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    for (QChar &c : name) {
        const bool kept = (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                          (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                          (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') ||
                          c == QLatin1Char('_') || c == QLatin1Char('-');
        // Each other character becomes one underscore: "Setup%20v2.zip" is decoded to "Setup
        // v2.zip" and ends as "Setup_v2.zip".
        if (!kept)
            c = QLatin1Char('_');
    }
    // A path such as "/get" names no zip file, so the package gets the fixed name instead.
    if (name.trimmed().isEmpty() || !name.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive))
        return fallback;
    return name;
}

} // namespace korvi::services
