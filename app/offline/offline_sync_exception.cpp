/*
 * Turns a sentence and an HTTP status into the failure that offline code throws, deriving the
 * reason from the status when none is given.
 */
#include "app/offline/offline_sync_exception.h"

namespace korvi::offline {

OfflineSyncException::OfflineSyncException(QString message, int httpStatus)
    : OfflineSyncException(std::move(message), httpStatus, reasonOfStatus(httpStatus))
{}

OfflineSyncException::OfflineSyncException(QString message, int httpStatus, OfflineFailureReason reason)
    : m_message(std::move(message))
    , m_httpStatus(httpStatus)
    , m_reason(reason)
    , m_utf8(m_message.toUtf8())
{}

OfflineFailureReason OfflineSyncException::reasonOfStatus(int httpStatus)
{
    // The exact codes are tested before the ranges, since 403 would otherwise fall under 400 and
    // above; 409 gives Refused, 503 ServerError.
    if (httpStatus == 401)
        return OfflineFailureReason::SignInRevoked;
    if (httpStatus == 403)
        return OfflineFailureReason::PermissionDenied;
    if (httpStatus >= 500)
        return OfflineFailureReason::ServerError;
    if (httpStatus >= 400)
        return OfflineFailureReason::Refused;
    return OfflineFailureReason::Other;
}

} // namespace korvi::offline
