#pragma once

#include "platform/update_installer.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QStringList>

#include <functional>
#include <memory>

namespace korvi::platform {

// Installs an update on Windows through three small scripts that the
// program writes beside the package: a hidden launcher (VBScript) that
// starts the updater (cmd) without a window, and a PowerShell check of the
// publisher's signature on every code file of the new program.
//
// The scripts are plain ASCII and the same on every machine: every path
// reaches them through environment variables of the started process
// ("KORVI_UPDATE_*"), read with delayed expansion and always quoted, so a
// path holding "%", "!", "&" or Arabic letters is never parsed as a command
// and never passes through cmd's code page. The scripts name each other
// relative to the download folder, which is the started process's working
// folder.
class WindowsScriptUpdateInstaller final : public UpdateInstaller
{
public:
    static constexpr const char *updaterScriptName = "korvi_pharma_hidden_xcopy_update.cmd";
    static constexpr const char *launcherScriptName = "korvi_pharma_hidden_xcopy_update.vbs";
    static constexpr const char *verifyScriptName = "korvi_pharma_verify_authenticode.ps1";
    static constexpr const char *downloadFolderName = "korvi_pharma_updates";
    static constexpr const char *installFolderName = "KorviPharmaManagement";
    static constexpr const char *backupFolderName = "KorviPharmaManagementBackups";

    // Starts a program detached, in a working folder, with an environment;
    // false when it could not be started.
    using ProcessStarter =
        std::function<bool(const QString &program, const QStringList &arguments,
                           const QString &workingDirectory, const QProcessEnvironment &environment)>;

    struct Setup
    {
        // The per-user temporary folder; the download folder goes inside.
        QString temporaryDirectory;
        // The per-user local application data folder (LOCALAPPDATA); empty:
        // the download folder.
        QString localAppData;
        // The environment the started process inherits, before the
        // update's variables are added.
        QProcessEnvironment environment;
        ProcessStarter starter;
        bool supported = false;
    };

    explicit WindowsScriptUpdateInstaller(Setup setup);

    // This system's folders, environment and process start; supported on
    // Windows only.
    static std::shared_ptr<WindowsScriptUpdateInstaller> createSystem();

    bool supported() const override;
    QString downloadDirectory() const override;
    void start(const UpdateInstallRequest &request) override;

    QString installDirectory() const;
    QString backupRoot() const;
    QString logPath() const;

    // The scripts' texts: ASCII with CRLF line ends, independent of any path.
    static QByteArray updaterScript();
    static QByteArray launcherScript();
    static QByteArray verifyScript();

    // A version as it may stand in a folder name: every character but
    // A-Z, a-z, 0-9, ".", "_" and "-" replaced by "_".
    static QString folderSafe(const QString &text);

private:
    Setup m_setup;
};

} // namespace korvi::platform
