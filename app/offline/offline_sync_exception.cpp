#include "app/offline/offline_sync_exception.h"

namespace korvi::offline {

OfflineSyncException::OfflineSyncException(QString message, int httpStatus)
    : m_message(std::move(message))
    , m_httpStatus(httpStatus)
    , m_utf8(m_message.toUtf8())
{}

} // namespace korvi::offline
