#pragma once

#include "app/models/failure_text.h"

#include <QByteArray>
#include <QString>

#include <exception>

namespace korvi::offline {

// Work refused or a switch aborted because of the active scope; `message`
// is the final Arabic sentence for the user.
class OfflineScopeTransitionException final : public std::exception, public UserFacingFailure
{
public:
    explicit OfflineScopeTransitionException(QString message);

    const QString &message() const noexcept override { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

} // namespace korvi::offline
