#pragma once

#include "app/services/korvi_printer_failure_kind.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>

#include <exception>

// Where a printer's failure is told: the two print routes and the printers
// page each say it in their own sentence.
enum class KorviPrintFailurePlace {
    directPrint, // a print on the thermal printer
    dialogPrint, // a print through the system's print dialog
    printerSetup // the printers page (scan, link, tests)
};

// A failure of a printer or of the system's way to it, with its kind set
// where the failure was born from the code the system gave. `detail` is
// the system's own text, for the log only: it decides nothing and is never
// shown.
class KorviPrinterFailure : public std::exception
{
public:
    KorviPrinterFailure(KorviPrinterFailureKind kind, QString detail);

    KorviPrinterFailureKind kind() const noexcept { return m_kind; }
    const QString &detail() const noexcept { return m_detail; }
    const char *what() const noexcept override { return m_utf8.constData(); }

    // The kind of an errno value from a device call (open, write, close).
    static KorviPrinterFailureKind kindOfErrno(int code);

private:
    KorviPrinterFailureKind m_kind;
    QString m_detail;
    QByteArray m_utf8;
};

// The kind a failure carries: a printer's failure's own (a time-out's
// too), a print exception's; `other` for anything else.
KorviPrinterFailureKind printerFailureKindOf(const std::exception_ptr &failure);

// The Arabic sentence that tells a failure of `kind` at `place`.
QString printerFailureText(KorviPrinterFailureKind kind, KorviPrintFailurePlace place);

Q_DECLARE_METATYPE(KorviPrinterFailureKind)
