#pragma once

#include "app/models/failure_text.h"

#include <QByteArray>
#include <QString>

#include <exception>

namespace korvi::platform {
class SingleInstanceLock;
}

namespace korvi::offline {

// A failure of the offline database: a failed statement or open (with
// SQLite's own message and result code), a stored value that does not
// decode, or an outbox row that is not in the state an operation needs.
class OfflineDatabaseException : public std::exception
{
public:
    // `sqliteCode` is SQLite's result code, 0 when the failure is not SQLite's.
    explicit OfflineDatabaseException(QString message, int sqliteCode = 0);

    const QString &message() const noexcept { return m_message; }
    int sqliteCode() const noexcept { return m_sqliteCode; }
    const char *what() const noexcept override { return m_utf8.constData(); }

protected:
    // A message for the user, and another text for the log.
    OfflineDatabaseException(QString message, const QString &logText, int sqliteCode);

private:
    QString m_message;
    QByteArray m_utf8;
    int m_sqliteCode;
};

// The disk or the file under the database failed, not a statement: the disk
// is full, the file cannot be written, read or opened. Its message names the
// problem in a sentence for the user (the cashier can free space or call
// for help; SQLite's English text helps nobody at the counter); what()
// keeps SQLite's text for the log.
class OfflineStorageException final : public OfflineDatabaseException, public UserFacingFailure
{
public:
    OfflineStorageException(QString sentence, const QString &sqliteText, int sqliteCode);

    const QString &message() const noexcept override { return OfflineDatabaseException::message(); }

    static const QString &diskFullText();
    static const QString &readOnlyText();
    static const QString &diskFailureText();
    static const QString &cannotOpenText();
    // The sentence for a system error number (errno) met while making or
    // opening a file of the program's data folder.
    static const QString &textForSystemError(int error);
};

// What the start says when it could not take the data folder's lock: that
// another copy is open only when one holds the lock, else the storage
// sentence for what kept the folder from holding it.
QString instanceLockRefusalText(const platform::SingleInstanceLock &lock);

// The failure for SQLite's result code: an OfflineStorageException for a
// storage problem, otherwise an OfflineDatabaseException with SQLite's text.
[[noreturn]] void throwSqliteFailure(const QString &sqliteText, int sqliteCode);

} // namespace korvi::offline
