#include "offline_database_exception.h"

namespace korvi::offline {

OfflineDatabaseException::OfflineDatabaseException(QString message, int sqliteCode)
    : m_message(std::move(message))
    , m_utf8(m_message.toUtf8())
    , m_sqliteCode(sqliteCode)
{}

} // namespace korvi::offline
