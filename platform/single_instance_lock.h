#pragma once

#include <QLockFile>
#include <QString>

namespace korvi::platform {

// One copy of the program per user data folder. Two copies would share the
// offline database and the file secure store, which rewrites its whole file
// and could erase the keys the other copy just wrote. The lock is a
// QLockFile in the folder: a copy that died leaves a stale lock, which the
// next start takes over.
class SingleInstanceLock final
{
public:
    static constexpr const char *fileName = "korvi_pharma_management.lock";
    // Shown when another copy holds the folder.
    static QString alreadyRunningText();

    explicit SingleInstanceLock(const QString &folder);
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock &) = delete;
    SingleInstanceLock &operator=(const SingleInstanceLock &) = delete;

    // Takes the folder without waiting; false when another running copy
    // holds it (or the folder cannot hold the lock).
    bool acquire();
    QString filePath() const { return m_path; }

private:
    QString m_path;
    QLockFile m_lock;
};

} // namespace korvi::platform
