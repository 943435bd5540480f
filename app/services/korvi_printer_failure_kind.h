#pragma once

// What went wrong with a printer, as the system that failed said it with
// its code (errno, a CUPS status, a Windows error, a Bluetooth error),
// never with its words. What the user is told is chosen by the kind alone.
// Free of Qt: the Windows spooler's calls, built on their own, use it too.
enum class KorviPrinterFailureKind {
    other,       // a failure the code says nothing more about
    notFound,    // the printer or queue is not, or no longer, there
    unavailable, // the printer or the print system is off, stopped or missing
    connection,  // the link to the printer (USB, Bluetooth) failed or went
    permission,  // the system refused this program access
    timeout,     // no answer in time
    outOfPaper,  // the printer has no paper
    busy,        // another program or job holds the printer
    refused,     // the printer or its queue would not take the job
};
