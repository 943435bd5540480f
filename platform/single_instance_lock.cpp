#include "single_instance_lock.h"

#include <QDir>
#include <QFileInfo>

namespace korvi::platform {

QString SingleInstanceLock::alreadyRunningText()
{
    return QStringLiteral("البرنامج مفتوح بالفعل على هذا الحساب. أغلق النسخة المفتوحة أو انتقل إليها، "
                          "فلا يمكن تشغيل نسختين على البيانات نفسها.");
}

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
    if (!QDir().mkpath(QFileInfo(m_path).absolutePath()))
        return false;
    return m_lock.tryLock(0);
}

} // namespace korvi::platform
