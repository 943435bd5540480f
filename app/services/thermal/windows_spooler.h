#pragma once

// Raw jobs through the Windows print spooler, free of Qt so that they can be
// cross-compiled into a small driver and run under Wine on their own. Names
// are UTF-8 here and UTF-16 towards Windows. Elsewhere every call answers
// that the spooler is not available.

#include "app/services/korvi_printer_failure_kind.h"

#include <string>
#include <vector>

namespace korvi::thermal {

// The document name every raw job carries in the spooler's queue.
inline constexpr const char *kSpoolerJobTitle = "ESC/POS Print Job";

// What a spooler call came to: done, or the Win32 error code (0 where the
// spooler does not exist or the failure is not Windows') and its text.
struct SpoolerOutcome
{
    bool ok = false;
    unsigned long errorCode = 0;
    std::string message;
};

// The kind of a failed spooler call's outcome, by its Win32 error code (0:
// no spooler here). Known on every system, so that it can be checked
// anywhere.
KorviPrinterFailureKind spoolerFailureKind(unsigned long errorCode);

// Whether this system has a print spooler to talk to.
bool spoolerAvailable();

// The names of the printers installed here: local ones and connections to
// shared ones, each once.
SpoolerOutcome listSpoolerPrinters(std::vector<std::string> &names);

// Hands the bytes to the printer, unchanged, as one raw job: every byte is
// written or the job is abandoned, and the printer is closed on every path.
SpoolerOutcome sendRawSpoolerJob(const std::string &printerName, const std::vector<unsigned char> &bytes);

} // namespace korvi::thermal
