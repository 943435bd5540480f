#pragma once

#include "app/models/failure_text.h"

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>

namespace korvi::services {

// The one error of the backend clients. `message` is the final Arabic
// sentence for the user; it may come from the server, so screens show it as
// plain text. It defines no text form of its own beyond `what()`, which is
// the message in UTF-8 for logs of failures that escaped their screen.
class ApiException : public std::exception, public UserFacingFailure
{
public:
    ApiException(QString message, std::optional<int> statusCode, bool outcomeUncertain = false);

    const QString &message() const noexcept override { return m_message; }
    // The HTTP status, or 401/403/502/503/504/508 for what the client detected itself.
    std::optional<int> statusCode() const noexcept { return m_statusCode; }
    // A state-changing request may have been applied although no answer arrived.
    bool outcomeUncertain() const noexcept { return m_outcomeUncertain; }

    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    std::optional<int> m_statusCode;
    bool m_outcomeUncertain = false;
    QByteArray m_utf8;
};

} // namespace korvi::services
