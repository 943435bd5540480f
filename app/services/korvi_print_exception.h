#pragma once

#include "app/models/failure_text.h"

#include <QByteArray>
#include <QString>

#include <exception>

// The one error of printing. `message` is the final Arabic sentence for the
// user and is shown unchanged; what() is the same text in UTF-8 for logs.
class KorviPrintException : public std::exception, public korvi::UserFacingFailure
{
public:
    explicit KorviPrintException(QString message);

    const QString &message() const noexcept override { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};
