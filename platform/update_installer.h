#pragma once

#include <QString>

namespace korvi::platform {

// What the program hands to the installer once a package is downloaded and
// its digest verified.
struct UpdateInstallRequest
{
    // The verified package (a ZIP file).
    QString packagePath;
    // The running version and the new one, as the server wrote them.
    QString currentVersion;
    QString newVersion;
    qint64 newBuild = 0;
    // The publisher thumbprint every new code file must be signed with:
    // 40 upper-case hexadecimal digits.
    QString expectedThumbprint;
    // The process the installer waits for before it touches any file.
    qint64 processId = 0;
};

// Installs a downloaded update after the program has ended. The program
// starts it and then quits; what happens afterwards is the installer's.
class UpdateInstaller
{
public:
    virtual ~UpdateInstaller() = default;

    // Whether this system can install an update at all. Without it, an
    // update may still be downloaded and verified in test mode.
    virtual bool supported() const = 0;
    // The folder the package is downloaded into; created when missing.
    virtual QString downloadDirectory() const = 0;
    // Prepares and starts the installer, detached from this process.
    // Throws std::runtime_error with an "UPDATE_" code when it cannot.
    virtual void start(const UpdateInstallRequest &request) = 0;
};

} // namespace korvi::platform
