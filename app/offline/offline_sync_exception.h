#pragma once

#include "app/models/failure_text.h"

#include <QByteArray>
#include <QString>

#include <exception>

namespace korvi::offline {

// A local check or a synchronisation that failed; `message` is the final
// Arabic sentence for the user (it may come from the server, so it is shown
// as plain text) and `httpStatus` the status it stands for.
class OfflineSyncException final : public std::exception, public UserFacingFailure
{
public:
    OfflineSyncException(QString message, int httpStatus);

    const QString &message() const noexcept override { return m_message; }
    int httpStatus() const noexcept { return m_httpStatus; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    int m_httpStatus;
    QByteArray m_utf8;
};

} // namespace korvi::offline
