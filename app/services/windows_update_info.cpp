/*
 * Turns the server's loosely typed description of a build into a plain record, and failure codes
 * into the sentences shown to the user. The JSON readers absorb missing or odd values instead of
 * failing, so whoever uses the record has to check the fields it depends on. Codes are matched
 * mostly by their beginning, which lets a code carry details after it, and the order of those
 * matches decides which sentence wins.
 */
#include "app/services/windows_update_info.h"

#include "app/models/json_readers.h"
#include "platform/version_info.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace korvi::services {

WindowsUpdateException::WindowsUpdateException(Kind kind, const QString &code)
    : std::runtime_error(code.toStdString())
    , m_kind(kind)
    , m_message(sentenceFor(code))
{}

QString WindowsUpdateException::sentenceFor(const QString &code)
{
    // A code that is already a sentence for the user (the full disk).
    if (!code.startsWith(QLatin1String("UPDATE_")) && !code.startsWith(QLatin1String("WINDOWS_")))
        return code;
    // Matching by prefix lets details follow the code, as in "UPDATE_SIZE_TOO_LARGE size=5". Where
    // prefixes overlap, the narrower test has to stand first.
    const auto is = [&code](const char *prefix) { return code.startsWith(QLatin1String(prefix)); };
    const QString tellAdmin = QStringLiteral(" أبلغ مسؤول النظام.");
    const QString tryAgain = QStringLiteral(" تحقق من الاتصال ثم أعد المحاولة.");
    if (is("UPDATE_CANCELLED"))
        return QStringLiteral("أُلغي تنزيل التحديث، ولم يُحفظ منه شيء.");
    if (is("UPDATE_PLATFORM_UNSUPPORTED"))
        return QStringLiteral("لا يمكن تثبيت التحديث من داخل البرنامج على هذا الجهاز. ثبّت النسخة الجديدة "
                              "يدوياً من ملف التثبيت.");
    if (is("UPDATE_DOWNLOAD_URL_INVALID"))
        return QStringLiteral("رابط تنزيل التحديث غير آمن أو غير صالح، فلا يمكن تنزيله من داخل البرنامج.") +
               tellAdmin;
    // Has to come before the general "UPDATE_SHA256_" test, which would report a missing digest as
    // a mismatch.
    if (is("UPDATE_SHA256_REQUIRED") || is("UPDATE_SIZE_REQUIRED"))
        return QStringLiteral("وصف التحديث على الخادم ناقص.") + tellAdmin;
    if (is("UPDATE_SIZE_TOO_LARGE"))
        return QStringLiteral("حجم التحديث المعلن أكبر من المسموح، فلم يُنزَّل.") + tellAdmin;
    // Stands before the "UPDATE_MANIFEST" test, so that
    // UPDATE_MANIFEST_PUBLISHER_THUMBPRINT_INVALID reads as a publisher problem and not as a
    // failed check.
    if (code.contains(QLatin1String("THUMBPRINT")))
        return QStringLiteral("تعذر التحقق من ناشر التحديث، فلم يُثبَّت.") + tellAdmin;
    // The check's own reads: the shell tells these with its own sentence,
    // but a sentence there is for any caller.
    if (is("UPDATE_API") || is("UPDATE_MANIFEST") || is("WINDOWS_CLIENT"))
        return QStringLiteral("تعذر فحص التحديثات الآن.") + tryAgain;
    // The 404 sentence has to precede the one for the other HTTP codes.
    if (is("UPDATE_DOWNLOAD_HTTP_404"))
        return QStringLiteral("ملف التحديث غير موجود على الخادم.") + tellAdmin;
    if (is("UPDATE_DOWNLOAD_HTTP_"))
        return QStringLiteral("رفض الخادم تنزيل ملف التحديث. أعد المحاولة لاحقاً، وإن تكرر ذلك") + tellAdmin;
    if (is("UPDATE_DOWNLOAD_REDIRECT_REFUSED"))
        return QStringLiteral("أحال الخادم تنزيل التحديث إلى عنوان آخر غير موثوق، فلم يُنزَّل.") + tellAdmin;
    if (is("UPDATE_DOWNLOAD_EMPTY_FILE") || is("UPDATE_DOWNLOAD_SIZE_MISMATCH"))
        return QStringLiteral("وصل ملف التحديث ناقصاً أو بغير الحجم المعلن، فلم يُثبَّت. أعد المحاولة.");
    if (is("UPDATE_SHA256_"))
        return QStringLiteral("ملف التحديث الذي وصل لا يطابق بصمته المعلنة، فلم يُثبَّت. أعد المحاولة، وإن "
                              "تكرر ذلك") +
               tellAdmin;
    if (is("UPDATE_DOWNLOAD_TIMEOUT") || code.endsWith(QLatin1String("_TIMEOUT")))
        return QStringLiteral("توقف وصول التحديث من الخادم.") + tryAgain;
    // Searched for anywhere, since a prefix stands before it and the network layer's failure name
    // may follow it. It has to precede the general "UPDATE_DOWNLOAD_" test, which blames the local
    // disk.
    if (code.contains(QLatin1String("_CONNECTION_FAILED")))
        return QStringLiteral("انقطع الاتصال بالخادم أثناء التحديث.") + tryAgain;
    // What is left here are the codes for the folder, the busy file, the opening and the writing.
    if (is("UPDATE_DOWNLOAD_"))
        return QStringLiteral("تعذر حفظ ملف التحديث على هذا الجهاز. تحقق من المساحة والصلاحيات ثم أعد "
                              "المحاولة.");
    return QStringLiteral("تعذر إتمام التحديث. أعد المحاولة لاحقاً، وإن تكرر ذلك") + tellAdmin;
}

WindowsClientIdentity WindowsClientIdentity::running()
{
    return of(QString::fromUtf8(platform::VersionInfo::version),
              QString::fromUtf8(platform::VersionInfo::buildNumber));
}

WindowsClientIdentity WindowsClientIdentity::of(const QString &version, const QString &build)
{
    bool ok = false;
    const qint64 number = build.trimmed().toLongLong(&ok, 10);
    // A build such as "45b" does not parse as a whole and gives 0, while " 45 " gives 45.
    return WindowsClientIdentity{version.trimmed(), ok ? number : 0};
}

namespace update_json {

QString text(const QJsonValue &value)
{
    return json::recordText(value).trimmed();
}

QString firstText(const QJsonObject &map, const char *first, const char *second)
{
    const QString primary = text(map.value(QLatin1String(first)));
    // A first key that is present but blank also yields to the second, which is how the older or
    // alternative key names are read.
    return primary.isEmpty() ? text(map.value(QLatin1String(second))) : primary;
}

qint64 integer(const QJsonValue &value)
{
    if (value.isDouble()) {
        // The limit lies just below 2^63, about 9.223e18, so the rounding gets a value that fits.
        // 12.5 gives 13.
        const double number = value.toDouble();
        // Beyond the 64-bit range nothing sensible remains of the number.
        if (!std::isfinite(number) || std::fabs(number) >= 9.2e18)
            return 0;
        return std::llround(number);
    }
    if (value.isUndefined() || value.isNull())
        return 0;
    bool ok = false;
    // Text is parsed strictly: "120" gives 120, but "12.5" gives 0, unlike the number 12.5.
    const qint64 number = json::text(value).trimmed().toLongLong(&ok, 10);
    return ok ? number : 0;
}

bool flag(const QJsonValue &value)
{
    // The text "true" and the number 1 both read as false.
    return value.isBool() && value.toBool();
}

QStringList noteList(const QJsonValue &value)
{
    QStringList notes;
    if (value.isArray()) {
        for (const QJsonValue &element : value.toArray()) {
            const QString note = text(element);
            if (!note.isEmpty())
                notes.append(note);
        }
        return notes;
    }
    const QString all = json::recordText(value);
    if (all.trimmed().isEmpty())
        return notes;
    // Static, so the pattern is built once. "A\r\n\r\nB" gives the two notes A and B.
    static const QRegularExpression lineBreak(QStringLiteral("\r?\n"));
    for (const QString &line : all.split(lineBreak)) {
        const QString note = line.trimmed();
        if (!note.isEmpty())
            notes.append(note);
    }
    return notes;
}

} // namespace update_json

WindowsUpdateInfo WindowsUpdateInfo::fromJson(const QJsonObject &map, const QString &currentVersion)
{
    using namespace update_json;
    WindowsUpdateInfo info;
    info.latestVersion = text(map.value(QLatin1String("latest_version")));
    info.currentVersion = currentVersion;
    info.downloadUrl = firstText(map, "update_url", "download_url");
    info.sha256 = text(map.value(QLatin1String("sha256")));
    info.sizeBytes = integer(map.value(QLatin1String("size_bytes")));
    info.forceUpdate = flag(map.value(QLatin1String("force_update")));
    info.publishedAt = firstText(map, "published_at", "release_date");
    // The presence of the key decides, not its content: an empty release_notes list still hides
    // notes_ar.
    info.releaseNotes = map.contains(QLatin1String("release_notes"))
                            ? noteList(map.value(QLatin1String("release_notes")))
                            : noteList(map.value(QLatin1String("notes_ar")));
    info.testMode = flag(map.value(QLatin1String("test_mode")));
    // The update check overwrites this key with the running program's build before it calls here.
    info.currentBuild = integer(map.value(QLatin1String("current_build")));
    info.latestBuild = integer(map.value(QLatin1String("latest_build")));
    info.minimumVersion = firstText(map, "minimum_version", "min_supported_version");
    info.minimumBuild = integer(map.value(QLatin1String("minimum_build")));
    info.publisherThumbprint = firstText(map, "publisher_thumbprint", "authenticode_thumbprint");
    return info;
}

bool WindowsUpdateInfo::hasValidDownload() const
{
    const QUrl url(downloadUrl, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

QString WindowsUpdateInfo::sizeLabel() const
{
    if (sizeBytes <= 0)
        return QStringLiteral("حجم غير معروف");
    // One MB is 1024 * 1024 bytes here: 1572864 gives "1.5 MB". A size of zero or less has been
    // answered above.
    return QString::number(double(sizeBytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
}

WindowsUpdateCheckResult WindowsUpdateCheckResult::available(WindowsUpdateInfo info)
{
    return WindowsUpdateCheckResult{true, std::move(info), availableMessage()};
}

WindowsUpdateCheckResult WindowsUpdateCheckResult::upToDate()
{
    return WindowsUpdateCheckResult{false, std::nullopt, upToDateMessage()};
}

QString WindowsUpdateCheckResult::availableMessage()
{
    return QStringLiteral("يوجد تحديث جديد");
}

QString WindowsUpdateCheckResult::upToDateMessage()
{
    return QStringLiteral("أنت تستخدم آخر نسخة متوفرة حالياً");
}

} // namespace korvi::services
