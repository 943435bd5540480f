#include "single_instance_lock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace korvi::platform {

QString SingleInstanceLock::alreadyRunningText()
{
    return QStringLiteral("البرنامج مفتوح بالفعل على هذا الحساب. أغلق النسخة المفتوحة أو انتقل إليها، "
                          "فلا يمكن تشغيل نسختين على البيانات نفسها.");
}

#ifdef Q_OS_WIN

SingleInstanceLock::SingleInstanceLock(const QString &folder)
    : m_path(QDir(folder).filePath(QString::fromLatin1(fileName)))
    , m_lock(m_path)
{
    // Held for the life of the process; a lock left by a copy that died is
    // recognised by its process id, whatever its age.
    m_lock.setStaleLockTime(0);
}

SingleInstanceLock::~SingleInstanceLock() = default;

bool SingleInstanceLock::acquire()
{
    m_heldByAnother = false;
    m_systemError = 0;
    if (!QDir().mkpath(QFileInfo(m_path).absolutePath())) {
        m_systemError = EACCES;
        return false;
    }
    if (m_lock.tryLock(0))
        return true;
    switch (m_lock.error()) {
    case QLockFile::LockFailedError:
        m_heldByAnother = true;
        break;
    case QLockFile::PermissionError:
        m_systemError = EACCES;
        break;
    default:
        m_systemError = EIO;
        break;
    }
    return false;
}

#else

SingleInstanceLock::SingleInstanceLock(const QString &folder)
    : m_path(QDir(folder).filePath(QString::fromLatin1(fileName)))
{}

SingleInstanceLock::~SingleInstanceLock()
{
    // The file stays: removing it while held would let a copy starting now
    // lock a file another copy is about to replace.
    if (m_fd >= 0)
        ::close(m_fd);
}

bool SingleInstanceLock::acquire()
{
    if (m_fd >= 0)
        return true;
    m_heldByAnother = false;
    m_systemError = 0;
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!QDir().mkpath(folder)) {
        // Qt keeps no error number: the nearest missing folder is tried
        // once more for it.
        QString missing = folder;
        while (!QFileInfo::exists(QFileInfo(missing).absolutePath()) &&
               QFileInfo(missing).absolutePath() != missing)
            missing = QFileInfo(missing).absolutePath();
        const QByteArray name = QFile::encodeName(missing);
        m_systemError = ::mkdir(name.constData(), 0700) == 0 ? 0 : errno;
        if (m_systemError == 0 || m_systemError == EEXIST)
            m_systemError = EACCES;
        return false;
    }
    const QByteArray path = QFile::encodeName(m_path);
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        m_systemError = errno;
        return false;
    }
    int rc = 0;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // Only a lock another copy holds is "already running".
        if (errno == EWOULDBLOCK)
            m_heldByAnother = true;
        else
            m_systemError = errno;
        ::close(fd);
        return false;
    }
    m_fd = fd;
    // The holder's process id, for whoever looks into the folder; it decides
    // nothing, so it is not synced.
    const QByteArray pid = QByteArray::number(static_cast<qint64>(::getpid())) + '\n';
    if (::ftruncate(fd, 0) == 0) {
        // Without the note the lock still holds.
        const ssize_t written = ::pwrite(fd, pid.constData(), static_cast<size_t>(pid.size()), 0);
        Q_UNUSED(written);
    }
    return true;
}

#endif

} // namespace korvi::platform
