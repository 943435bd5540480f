#pragma once

#include "app/services/korvi_printer_failure.h"

// The direct route gave up waiting for the printer. A type of its own, so
// the dispatcher answers with its time-out sentence without guessing from
// an error's words.
class KorviPrinterTimeoutException : public KorviPrinterFailure
{
public:
    KorviPrinterTimeoutException()
        : KorviPrinterFailure(KorviPrinterFailureKind::timeout,
                              QStringLiteral("the thermal printer did not answer in time"))
    {}
};
