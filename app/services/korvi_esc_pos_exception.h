#pragma once

#include "app/models/failure_text.h"

#include <QByteArray>
#include <QString>

#include <exception>

// A failure of direct thermal printing (printer off, not linked, direct
// printing switched off, the screen closed) with its Arabic sentence for the
// user, which the print dispatcher passes on unchanged.
class KorviEscPosException : public std::exception, public korvi::UserFacingFailure
{
public:
    explicit KorviEscPosException(QString message);

    const QString &message() const noexcept override { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};
