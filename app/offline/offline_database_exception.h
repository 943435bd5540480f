#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace korvi::offline {

// A failure of the offline database: a failed statement or open (with
// SQLite's own message and result code), a stored value that does not
// decode, or an outbox row that is not in the state an operation needs.
class OfflineDatabaseException final : public std::exception
{
public:
    // `sqliteCode` is SQLite's result code, 0 when the failure is not SQLite's.
    explicit OfflineDatabaseException(QString message, int sqliteCode = 0);

    const QString &message() const noexcept { return m_message; }
    int sqliteCode() const noexcept { return m_sqliteCode; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
    int m_sqliteCode;
};

} // namespace korvi::offline
