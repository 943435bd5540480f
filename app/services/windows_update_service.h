#pragma once

#include "app/services/windows_update_info.h"

#include <QCoro/QCoroTask>
#include <QSslConfiguration>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace korvi::platform {
class UpdateInstaller;
} // namespace korvi::platform

namespace korvi::services {

// Asks the backend whether a newer Windows build exists (the version
// endpoint first, the static manifest when that gives no usable answer) and
// downloads, verifies and hands over an accepted one.
//
// It sends no sign-in token and runs outside any pharmacy scope. Every caller
// creates its own service; destroying it (or `dispose`) aborts what runs,
// which then fails. Its reads follow redirects only within the origin they
// were sent to, so no other host can answer the check.
class WindowsUpdateService final
{
public:
    // Each read of the check, counted by an own timer.
    static constexpr std::chrono::milliseconds defaultRequestLimit{8000};
    // The download ends when nothing arrives for this long (headers or body).
    static constexpr std::chrono::milliseconds defaultStallLimit{20000};
    static constexpr const char *versionPath = "/api/v1/mobile/app-version";
    static constexpr const char *manifestPath = "/downloads/windows/latest.json";
    static constexpr const char *cancelledCode = "UPDATE_CANCELLED";
    static constexpr const char *fallbackPackageName = "KorviPharmaManagement-Update.zip";
    // The largest package accepted: the program's folder packed is a small
    // part of this, and a larger announcement could fill the disk.
    static constexpr qint64 maxPackageBytes = 1024LL * 1024 * 1024;
    // Free space kept beyond the package itself, for unpacking it.
    static constexpr qint64 spareDiskBytes = 64LL * 1024 * 1024;
    // The largest answer the check reads, the request pipeline's own limit.
    static const qint64 maxAnswerBytes;

    using Progress = std::function<void(qint64 received, qint64 total)>;

    // Talks to the build's backend origin; installs through the system's
    // installer.
    WindowsUpdateService();
    ~WindowsUpdateService();
    Q_DISABLE_COPY_MOVE(WindowsUpdateService)

    // Another origin (the local development server, a test server). Refused
    // (false, origin unchanged) unless https, or http to a loopback host.
    bool setOrigin(const QUrl &origin);
    const QUrl &origin() const;
    // Certificates this service alone trusts, for a test server.
    void setTlsConfiguration(const QSslConfiguration &configuration);
    void setRequestLimit(std::chrono::milliseconds limit);
    void setStallLimit(std::chrono::milliseconds limit);
    void setIdentity(WindowsClientIdentity identity);
    // The build's publisher thumbprint (empty: none).
    void setCompiledThumbprint(const QString &thumbprint);
    void setInstaller(std::shared_ptr<platform::UpdateInstaller> installer);
    // Ends the program after the installer started; by default the
    // application quits in order with code 0.
    void setQuit(std::function<void()> quit);
    // How many bytes may still be written in a folder; by default what the
    // file system says (for tests: a full disk).
    void setFreeSpaceProbe(std::function<qint64(const QString &directory)> probe);

    QUrl versionEndpointUrl() const;
    QUrl manifestUrl() const;

    QCoro::Task<WindowsUpdateCheckResult> checkStatus();
    // checkStatus reduced to the update on offer.
    QCoro::Task<std::optional<WindowsUpdateInfo>> check();

    // Downloads and verifies the package. In test mode returns it; otherwise
    // starts the installer, quits the program and returns a result whose
    // testMode is false. A package whose digest is not the announced one is
    // removed.
    QCoro::Task<WindowsUpdateInstallResult> downloadAndInstall(WindowsUpdateInfo info, Progress onProgress);
    // Streams the package to its file through the request pipeline,
    // hashing each piece as it is written; returns the file's path and its
    // SHA-256 in lower-case hexadecimal digits. A package larger than
    // maxPackageBytes, or than the free space of its folder, is refused
    // before anything is asked for; redirects are followed only within the
    // package address's origin. Progress is reported a few times a second.
    struct Download
    {
        QString path;
        QString sha256;
    };
    QCoro::Task<Download> downloadPackage(WindowsUpdateInfo info, Progress onProgress);

    // Whether an update outside test mode can be installed here.
    bool installSupported();

    // Aborts what runs and sends nothing more; a download in progress fails
    // with cancelledCode and its partial file is removed.
    void dispose();

    // Negative, zero or positive as a is below, equal to or above b. Only
    // digits and dots count ("2.0-beta3" reads as 2.3); a missing piece is 0.
    static int _compareVersions(const QString &a, const QString &b);
    static bool _requiresMandatoryUpdate(const WindowsUpdateInfo &info,
                                         const WindowsClientIdentity &identity);
    // 40 upper-case hexadecimal digits, or empty for an empty value; throws
    // a format error with `code` otherwise.
    static QString _normalizePublisherThumbprint(const QString &value, const QString &code);
    static QString _resolveExpectedPublisherThumbprint(const WindowsUpdateInfo &info,
                                                       const QString &compiledThumbprint);
    static QString _safeDownloadFileName(const QUrl &url);

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
};

} // namespace korvi::services
