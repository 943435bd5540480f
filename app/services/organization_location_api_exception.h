#pragma once

#include "app/models/failure_text.h"

#include <QByteArray>
#include <QString>

#include <exception>

namespace korvi::services {

// The location client's failure: the final Arabic sentence for the user and
// the status (the server's, or 401, 409 or 503 for what the client detected).
class OrganizationLocationApiException final : public std::exception, public UserFacingFailure
{
public:
    OrganizationLocationApiException(QString message, int statusCode);

    const QString &message() const noexcept override { return m_message; }
    int statusCode() const noexcept { return m_statusCode; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    int m_statusCode = 0;
    QByteArray m_utf8;
};

} // namespace korvi::services
