/*
 * Sorts failures of the local data into a few fixed sentences for the user. An SQLite result code
 * and a system errno take separate switches but share the same four sentences, so a full disk
 * reads alike from either. The exception type matters as much as the text: asJob catches
 * OfflineStorageException to close the connection before rethrowing, while a plain
 * OfflineDatabaseException passes it by.
 */
#include "offline_database_exception.h"

#include "platform/single_instance_lock.h"

#include <sqlite3.h>

#include <cerrno>

namespace korvi::offline {

// The bytes come from m_message, not from the moved-from parameter, which relies on m_message
// being declared before m_utf8.
OfflineDatabaseException::OfflineDatabaseException(QString message, int sqliteCode)
    : m_message(std::move(message))
    , m_utf8(m_message.toUtf8())
    , m_sqliteCode(sqliteCode)
{}

OfflineDatabaseException::OfflineDatabaseException(QString message, const QString &logText, int sqliteCode)
    : m_message(std::move(message))
    , m_utf8(logText.toUtf8())
    , m_sqliteCode(sqliteCode)
{}

OfflineStorageException::OfflineStorageException(QString sentence, const QString &sqliteText, int sqliteCode)
    : OfflineDatabaseException(std::move(sentence), sqliteText, sqliteCode)
{}

const QString &OfflineStorageException::diskFullText()
{
    // A function-local static outlives the call, so the returned reference stays valid.
    static const QString text = QStringLiteral(
        "لا توجد مساحة كافية على القرص لحفظ البيانات المحلية. أفرغ مساحة على القرص ثم أعد المحاولة.");
    return text;
}

const QString &OfflineStorageException::readOnlyText()
{
    static const QString text = QStringLiteral("ملف البيانات المحلية للقراءة فقط ولا يمكن الحفظ فيه. تحقق من "
                                               "صلاحيات مجلد البرنامج أو من القرص ثم أعد المحاولة.");
    return text;
}

const QString &OfflineStorageException::diskFailureText()
{
    static const QString text = QStringLiteral(
        "تعذرت القراءة من القرص أو الكتابة عليه أثناء حفظ البيانات المحلية. تحقق من القرص ثم أعد المحاولة.");
    return text;
}

const QString &OfflineStorageException::cannotOpenText()
{
    static const QString text = QStringLiteral(
        "تعذر فتح ملف البيانات المحلية. تحقق من وجود مجلد البرنامج وصلاحياته ومن القرص ثم أعد المحاولة.");
    return text;
}

const QString &OfflineStorageException::textForSystemError(int error)
{
    // Any number not listed, 0 included, falls to the sentence about opening the file.
    switch (error) {
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
        return diskFullText();
    case EROFS:
    case EACCES:
    case EPERM:
        return readOnlyText();
    case EIO:
        return diskFailureText();
    default:
        return cannotOpenText();
    }
}

QString instanceLockRefusalText(const platform::SingleInstanceLock &lock)
{
    // The errno is consulted only when no other copy holds the lock.
    return lock.heldByAnother() ? platform::SingleInstanceLock::alreadyRunningText()
                                : OfflineStorageException::textForSystemError(lock.systemError());
}

void throwSqliteFailure(const QString &sqliteText, int sqliteCode)
{
    // The low byte is the primary code: SQLITE_IOERR_FSYNC, 1034, masks to 10, SQLITE_IOERR. The
    // exception still carries the full 1034.
    switch (sqliteCode & 0xff) {
    case SQLITE_FULL:
        throw OfflineStorageException(OfflineStorageException::diskFullText(), sqliteText, sqliteCode);
    case SQLITE_READONLY:
        throw OfflineStorageException(OfflineStorageException::readOnlyText(), sqliteText, sqliteCode);
    case SQLITE_IOERR:
        throw OfflineStorageException(OfflineStorageException::diskFailureText(), sqliteText, sqliteCode);
    case SQLITE_CANTOPEN:
        throw OfflineStorageException(OfflineStorageException::cannotOpenText(), sqliteText, sqliteCode);
    default:
        throw OfflineDatabaseException(sqliteText, sqliteCode);
    }
}

} // namespace korvi::offline
