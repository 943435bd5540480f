#pragma once

#include <QString>

#ifdef Q_OS_WIN
#include <QLockFile>
#endif

namespace korvi::platform {

// One copy of the program per user data folder. Two copies would share the
// offline database and the file secure store, which rewrites its whole file
// and could erase the keys the other copy just wrote.
//
// On Linux the lock is the system's lock on an open file in the folder
// (`flock`), held for the life of the process: the system lets go of it when
// the process ends, however it ends, so a copy that died leaves nothing to
// take over, and taking it writes nothing that must reach the disk (a lock
// file synced at every start kept the sign-in page waiting on the disk). On
// Windows it is a QLockFile; a lock left by a copy that died is recognised
// by its process id.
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
    // holds it, or when the folder cannot hold the lock (heldByAnother()
    // tells which).
    bool acquire();
    // After a failed acquire(): true only when another copy holds the lock;
    // false when the folder or its file could not be made or opened (no
    // permission, a read-only disk, no space), which systemError() names.
    bool heldByAnother() const { return m_heldByAnother; }
    // The system's error number of such a failure (errno), 0 when none.
    int systemError() const { return m_systemError; }
    QString filePath() const { return m_path; }

private:
    QString m_path;
    bool m_heldByAnother = false;
    int m_systemError = 0;
#ifdef Q_OS_WIN
    QLockFile m_lock;
#else
    int m_fd = -1;
#endif
};

} // namespace korvi::platform
