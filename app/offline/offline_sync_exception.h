#pragma once

#include "app/models/failure_text.h"
#include "app/offline/offline_status_snapshot.h"

#include <QByteArray>
#include <QString>

#include <exception>

namespace korvi::offline {

// A local check or a synchronisation that failed; `message` is the final
// Arabic sentence for the user (it may come from the server, so it is shown
// as plain text), `httpStatus` the status it stands for and `reason` what
// failed, by default the kind of that status.
class OfflineSyncException final : public std::exception, public UserFacingFailure
{
public:
    OfflineSyncException(QString message, int httpStatus);
    OfflineSyncException(QString message, int httpStatus, OfflineFailureReason reason);

    // 401 the sign-in, 403 the rights, 5xx the server, another 4xx a refusal.
    static OfflineFailureReason reasonOfStatus(int httpStatus);

    const QString &message() const noexcept override { return m_message; }
    int httpStatus() const noexcept { return m_httpStatus; }
    OfflineFailureReason reason() const noexcept { return m_reason; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    int m_httpStatus;
    OfflineFailureReason m_reason;
    QByteArray m_utf8;
};

} // namespace korvi::offline
