#pragma once

#include "app/models/failure_text.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <stdexcept>

namespace korvi::services {

// A failure of the self-update. Its what() is an upper-case code beginning
// "UPDATE_" (or "WINDOWS_CLIENT_VERSION_MISSING"), written to the log and
// shown under the sentence as a detail; its message() is the Arabic
// sentence the user reads. A failure whose code is already a sentence (the
// full disk) carries it as both.
class WindowsUpdateException final : public std::runtime_error, public korvi::UserFacingFailure
{
public:
    enum class Kind {
        // The server's description or a setting of the build is not usable.
        Format,
        // The server answered, but not with what the update needs.
        State,
        // The downloaded file is not what was announced.
        FileSystem,
        // The connection failed or went silent.
        Transport,
    };

    WindowsUpdateException(Kind kind, const QString &code);

    Kind kind() const { return m_kind; }
    QString code() const { return QString::fromUtf8(what()); }
    const QString &message() const noexcept override { return m_message; }

    // The sentence for a code: what happened and what to do.
    static QString sentenceFor(const QString &code);

private:
    Kind m_kind;
    QString m_message;
};

// The running program as the update check sees it.
struct WindowsClientIdentity
{
    // Trimmed.
    QString currentVersion;
    // 0 when the build's number is not a number.
    qint64 currentBuild = 0;

    // From the build's version information.
    static WindowsClientIdentity running();
    static WindowsClientIdentity of(const QString &version, const QString &build);
};

// One available build as the server describes it.
struct WindowsUpdateInfo
{
    QString latestVersion;
    QString currentVersion;
    QString downloadUrl;
    QString sha256;
    qint64 sizeBytes = 0;
    bool forceUpdate = false;
    QString publishedAt;
    QStringList releaseNotes;
    bool testMode = false;
    qint64 currentBuild = 0;
    qint64 latestBuild = 0;
    QString minimumVersion;
    qint64 minimumBuild = 0;
    QString publisherThumbprint;

    // Never fails: a missing or odd value reads as empty, 0 or false.
    static WindowsUpdateInfo fromJson(const QJsonObject &map, const QString &currentVersion);

    // An https address with a host.
    bool hasValidDownload() const;
    // "12.3 MB", or "حجم غير معروف" without a size.
    QString sizeLabel() const;
};

struct WindowsUpdateCheckResult
{
    bool updateAvailable = false;
    // Present exactly when an update is available.
    std::optional<WindowsUpdateInfo> info;
    QString message;

    static WindowsUpdateCheckResult available(WindowsUpdateInfo info);
    static WindowsUpdateCheckResult upToDate();
    static QString availableMessage();
    static QString upToDateMessage();
};

// What a download in test mode leaves: the verified package, not installed.
struct WindowsUpdateInstallResult
{
    QString path;
    bool testMode = true;
};

// The readers of the update's JSON keys.
namespace update_json {
// The value's text, trimmed; empty for absent and null.
QString text(const QJsonValue &value);
// The first key's text unless empty, else the second's.
QString firstText(const QJsonObject &map, const char *first, const char *second);
// An integer as it is, another number rounded, a text read as a decimal
// integer; 0 otherwise.
qint64 integer(const QJsonValue &value);
// Only the JSON value true.
bool flag(const QJsonValue &value);
// A list element by element, or a text split at its line breaks; blank
// entries dropped.
QStringList noteList(const QJsonValue &value);
} // namespace update_json

} // namespace korvi::services
