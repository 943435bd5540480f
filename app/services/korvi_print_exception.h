#pragma once

#include "app/models/failure_text.h"
#include "app/services/korvi_printer_failure_kind.h"

#include <QByteArray>
#include <QString>

#include <exception>

// The one error of printing. `message` is the final Arabic sentence for the
// user and is shown unchanged; what() is the same text in UTF-8 for logs.
// `kind` says what failed when a printer's failure caused it (`other` when
// the print failed for a reason of its own).
class KorviPrintException : public std::exception, public korvi::UserFacingFailure
{
public:
    explicit KorviPrintException(QString message,
                                 KorviPrinterFailureKind kind = KorviPrinterFailureKind::other);

    const QString &message() const noexcept override { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }
    KorviPrinterFailureKind kind() const noexcept { return m_kind; }

private:
    QString m_message;
    QByteArray m_utf8;
    KorviPrinterFailureKind m_kind;
};
