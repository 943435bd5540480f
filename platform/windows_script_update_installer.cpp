/*
 * Hands a downloaded package to scripts that run in a process of their own. start() makes the
 * folders, writes a log line and the scripts, puts the request into environment variables and
 * launches, with a second way to launch if the first does not start. The paths all derive from the
 * Setup given at construction, and so does the function that starts processes. Failures that stop
 * the hand-over reach the caller as a std::runtime_error whose text is the code.
 */
#include "platform/windows_script_update_installer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>

#include <stdexcept>

namespace korvi::platform {

namespace {

[[noreturn]] void fail(const char *code)
{
    throw std::runtime_error(code);
}

void writeScript(const QString &path, const QByteArray &text)
{
    // QSaveFile writes to a temporary file and replaces the target at commit(), so a failed or
    // short write leaves an earlier script whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        fail("UPDATE_SCRIPT_WRITE_FAILED");
}

bool startDetached(const QString &program, const QStringList &arguments, const QString &workingDirectory,
                   const QProcessEnvironment &environment)
{
    // An instance is used because the static QProcess::startDetached() takes no environment. True
    // means only that the process started, not that its script succeeded.
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(workingDirectory);
    process.setProcessEnvironment(environment);
    return process.startDetached();
}

} // namespace

WindowsScriptUpdateInstaller::WindowsScriptUpdateInstaller(Setup setup)
    : m_setup(std::move(setup))
{
    // A starter supplied in the setup is kept, so a caller can observe launches without starting
    // anything; filling in the default lets start() call it without a check.
    if (!m_setup.starter)
        m_setup.starter = startDetached;
}

std::shared_ptr<WindowsScriptUpdateInstaller> WindowsScriptUpdateInstaller::createSystem()
{
    Setup setup;
    setup.temporaryDirectory = QDir::tempPath();
    setup.localAppData = qEnvironmentVariable("LOCALAPPDATA");
    // Copied once here; variables changed in this process afterwards do not reach the scripts.
    setup.environment = QProcessEnvironment::systemEnvironment();
#ifdef Q_OS_WIN
    setup.supported = true;
#else
    // Elsewhere an update can only be downloaded and verified (test mode).
    setup.supported = false;
#endif
    return std::make_shared<WindowsScriptUpdateInstaller>(std::move(setup));
}

bool WindowsScriptUpdateInstaller::supported() const
{
    // Only reports the flag; start() does not consult it, so the caller asks first.
    return m_setup.supported;
}

QString WindowsScriptUpdateInstaller::downloadDirectory() const
{
    // cleanPath() collapses a doubled separator, as when the temporary directory already ends in a
    // slash.
    return QDir::cleanPath(m_setup.temporaryDirectory + QLatin1Char('/') + QLatin1String(downloadFolderName));
}

QString WindowsScriptUpdateInstaller::installDirectory() const
{
    // Without a local application data folder the base is the download folder; an empty base would
    // put the result at the root of the drive. backupRoot() follows the same rule, so both stay
    // under one base.
    const QString base = m_setup.localAppData.isEmpty() ? downloadDirectory() : m_setup.localAppData;
    return QDir::cleanPath(base + QLatin1Char('/') + QLatin1String(installFolderName));
}

QString WindowsScriptUpdateInstaller::backupRoot() const
{
    const QString base = m_setup.localAppData.isEmpty() ? downloadDirectory() : m_setup.localAppData;
    return QDir::cleanPath(base + QLatin1Char('/') + QLatin1String(backupFolderName));
}

QString WindowsScriptUpdateInstaller::logPath() const
{
    return installDirectory() + QStringLiteral("/self-update.log");
}

// Replaces each character outside ASCII letters, digits, dot, underscore and hyphen, keeping the
// length: "2.1.0+45 beta" becomes "2.1.0_45_beta". Different texts can give the same result, since
// "1.0+2" and "1.0 2" both become "1.0_2".
QString WindowsScriptUpdateInstaller::folderSafe(const QString &text)
{
    QString safe = text;
    for (QChar &c : safe) {
        const bool kept = (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                          (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                          (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') ||
                          c == QLatin1Char('_') || c == QLatin1Char('-');
        if (!kept)
            c = QLatin1Char('_');
    }
    return safe;
}

void WindowsScriptUpdateInstaller::start(const UpdateInstallRequest &request)
{
    const QString download = downloadDirectory();
    const QString install = installDirectory();
    // mkpath() also succeeds for a folder that exists. Both are needed before the next steps: the
    // log lies in the install folder, the scripts in the download folder.
    if (!QDir().mkpath(download) || !QDir().mkpath(install))
        fail("UPDATE_INSTALL_DIRECTORY_FAILED");

    {
        // The inner block closes the log before a script is started that receives the same path. A
        // log that cannot be opened does not stop the update.
        QFile log(logPath());
        if (log.open(QIODevice::WriteOnly | QIODevice::Append)) {
            const QString line = QLatin1Char('[') + QDateTime::currentDateTime().toString(Qt::ISODate) +
                                 QStringLiteral("] PROGRAM_UPDATER_PREPARED version=") + request.newVersion +
                                 QStringLiteral(" zip=") + QDir::toNativeSeparators(request.packagePath) +
                                 QStringLiteral("\r\n");
            log.write(line.toUtf8());
        }
    }

    const QDir folder(download);
    // Written anew on each start, so the scripts match the running program and not an earlier one.
    writeScript(folder.filePath(QLatin1String(verifyScriptName)), verifyScript());
    writeScript(folder.filePath(QLatin1String(updaterScriptName)), updaterScript());
    writeScript(folder.filePath(QLatin1String(launcherScriptName)), launcherScript());

    // The scripts read every path from here; none is written into them.
    QProcessEnvironment environment = m_setup.environment;
    const auto native = [](const QString &path) { return QDir::toNativeSeparators(path); };
    // insert() replaces a variable of the same name inherited from the parent process.
    environment.insert(QStringLiteral("KORVI_UPDATE_DIR"), native(download));
    environment.insert(QStringLiteral("KORVI_UPDATE_LOG"), native(logPath()));
    environment.insert(QStringLiteral("KORVI_UPDATE_ZIP"), native(request.packagePath));
    environment.insert(QStringLiteral("KORVI_UPDATE_PID"), QString::number(request.processId));
    environment.insert(QStringLiteral("KORVI_UPDATE_INSTALL_DIR"), native(install));
    environment.insert(QStringLiteral("KORVI_UPDATE_BACKUP_ROOT"), native(backupRoot()));
    environment.insert(QStringLiteral("KORVI_UPDATE_THUMBPRINT"), request.expectedThumbprint);
    // The versions go through folderSafe(), unlike the thumbprint, which is handed on exactly as
    // the request holds it.
    environment.insert(QStringLiteral("KORVI_UPDATE_FROM"), folderSafe(request.currentVersion));
    environment.insert(QStringLiteral("KORVI_UPDATE_TO"), folderSafe(request.newVersion));
    environment.insert(QStringLiteral("KORVI_UPDATE_BUILD"), QString::number(request.newBuild));

    // The bare script name is enough because the download folder is the working directory.
    if (m_setup.starter(QStringLiteral("wscript.exe"), {QLatin1String(launcherScriptName)}, download,
                        environment))
        return;
    // A value of nothing but spaces counts as unset after trimming, and the shell is then looked
    // up by name.
    QString shell = environment.value(QStringLiteral("ComSpec")).trimmed();
    if (shell.isEmpty())
        shell = QStringLiteral("cmd.exe");
    // The fallback runs the updater script directly, without the launcher. With /d the shell skips
    // its AutoRun commands, and with /c it ends when the script does. If this fails too, the
    // scripts and the log line stay on disk.
    if (!m_setup.starter(shell,
                         {QStringLiteral("/d"), QStringLiteral("/c"), QLatin1String(updaterScriptName)},
                         download, environment))
        fail("UPDATE_UPDATER_START_FAILED");
}

} // namespace korvi::platform
