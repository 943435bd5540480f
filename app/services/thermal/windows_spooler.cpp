/*
 * Lists Windows printers and sends raw jobs through the spooler, reporting each result as a
 * SpoolerOutcome instead of throwing. A send runs in a fixed order: open the printer, start the
 * document, start the page, write in pieces, end the page, end the document. A failure between
 * starting the document and ending the page aborts the job, while PrinterHandle closes the printer
 * on return. The mapping from error code to failure kind is compiled on every system; elsewhere
 * than Windows the calls themselves answer with code 0.
 */
#include "app/services/thermal/windows_spooler.h"

#ifdef _WIN32
#include "host/win32_host.h"

#include <winspool.h>

#include <algorithm>
#include <optional>
#include <set>
#endif

namespace korvi::thermal {

namespace {

// The Win32 error codes a spooler call reports (winerror.h), by number so
// that the kinds can be checked away from Windows too.
enum SpoolerError : unsigned long {
    // Also the errorCode a SpoolerOutcome starts with, so an outcome without a Windows code maps
    // to unavailable.
    noSpooler = 0,
    fileNotFound = 2,
    accessDenied = 5,
    notReady = 21,
    outOfPaper = 28,
    writeFault = 29,
    generalFailure = 31,
    sharingViolation = 32,
    notSupported = 50,
    deviceMissing = 55,
    printQueueFull = 61,
    noSpoolSpace = 62,
    printCancelled = 63,
    networkNameDeleted = 64,
    semaphoreTimeout = 121,
    busy = 170,
    waitTimeout = 258,
    deviceNotConnected = 1167,
    timeout = 1460,
    rpcServerUnavailable = 1722,
    invalidPrinterName = 1801,
    invalidDataType = 1804,
    printerDeleted = 1905,
    invalidPrinterState = 1906,
    printerNotFound = 3012,
};

} // namespace

// Several codes share one kind: 1801 and 1905 both give notFound, 61 and 170 both give busy. A
// code not listed here gives other.
KorviPrinterFailureKind spoolerFailureKind(unsigned long errorCode)
{
    switch (errorCode) {
    case accessDenied:
        return KorviPrinterFailureKind::permission;
    case fileNotFound:
    case invalidPrinterName:
    case printerDeleted:
    case printerNotFound:
        return KorviPrinterFailureKind::notFound;
    case noSpooler:
    case notReady:
    case invalidPrinterState:
    case rpcServerUnavailable: // the spooler service is not running
        return KorviPrinterFailureKind::unavailable;
    case writeFault:
    case generalFailure:
    case deviceMissing:
    case networkNameDeleted:
    case deviceNotConnected:
        return KorviPrinterFailureKind::connection;
    case outOfPaper:
        return KorviPrinterFailureKind::outOfPaper;
    case sharingViolation:
    case printQueueFull:
    case noSpoolSpace:
    case busy:
        return KorviPrinterFailureKind::busy;
    case notSupported:
    case printCancelled:
    case invalidDataType:
        return KorviPrinterFailureKind::refused;
    case semaphoreTimeout:
    case waitTimeout:
    case timeout:
        return KorviPrinterFailureKind::timeout;
    default:
        return KorviPrinterFailureKind::other;
    }
}

#ifdef _WIN32

// Holds the numbers typed above against the Windows headers when building there. Only the names
// listed here are checked, so a new enumerator needs its own term.
static_assert(accessDenied == ERROR_ACCESS_DENIED && outOfPaper == ERROR_OUT_OF_PAPER &&
              printQueueFull == ERROR_PRINTQ_FULL && invalidPrinterName == ERROR_INVALID_PRINTER_NAME &&
              printerDeleted == ERROR_PRINTER_DELETED && invalidPrinterState == ERROR_INVALID_PRINTER_STATE &&
              printerNotFound == ERROR_PRINTER_NOT_FOUND &&
              rpcServerUnavailable == RPC_S_SERVER_UNAVAILABLE &&
              deviceNotConnected == ERROR_DEVICE_NOT_CONNECTED && writeFault == ERROR_WRITE_FAULT);

namespace {

// The code and Windows' own sentence for it; the code alone when Windows
// has no sentence.
SpoolerOutcome failure(DWORD code, const char *what)
{
    // ok stays false from its default. The finished message reads like "the printer could not be
    // opened (Windows error 5: Access is denied.)".
    SpoolerOutcome outcome;
    outcome.errorCode = code;
    outcome.message = what;
    wchar_t *text = nullptr;
    // With ALLOCATE_BUFFER Windows allocates the text and stores its address in `text`, hence the
    // cast and the LocalFree below. IGNORE_INSERTS leaves placeholders such as %1 alone, since no
    // arguments are passed.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    std::string sentence = length > 0 ? korvi::host::wideToUtf8(text) : std::string();
    if (text != nullptr)
        LocalFree(text);
    // System sentences end in a line break, which would otherwise split the message before its
    // closing bracket.
    while (!sentence.empty() &&
           (sentence.back() == '\n' || sentence.back() == '\r' || sentence.back() == ' '))
        sentence.pop_back();
    outcome.message += " (Windows error " + std::to_string(code);
    if (!sentence.empty())
        outcome.message += ": " + sentence;
    outcome.message += ")";
    return outcome;
}

// Call it straight after the failed call: another Windows call may replace the last error. For
// that reason the send builds its outcome before it calls AbortPrinter.
SpoolerOutcome lastFailure(const char *what)
{
    return failure(GetLastError(), what);
}

// Closes the printer however the send ends.
struct PrinterHandle
{
    // Null means there is nothing to close.
    HANDLE handle = nullptr;
    ~PrinterHandle()
    {
        if (handle != nullptr)
            ClosePrinter(handle);
    }
};

} // namespace

bool spoolerAvailable()
{
    return true;
}

SpoolerOutcome listSpoolerPrinters(std::vector<std::string> &names)
{
    // Cleared first, so a failed listing leaves no names from an earlier call.
    names.clear();
    constexpr DWORD flags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
    std::vector<BYTE> buffer;
    DWORD needed = 0;
    DWORD count = 0;
    // The list may grow between asking for its size and reading it.
    for (int attempt = 0;; ++attempt) {
        // The first call passes no buffer and normally fails with the size in `needed`; with no
        // printers it can succeed at once with count 0.
        if (EnumPrintersW(flags, nullptr, 4, buffer.empty() ? nullptr : buffer.data(), DWORD(buffer.size()),
                          &needed, &count))
            break;
        const DWORD code = GetLastError();
        // Attempt 0 asks for the size and attempts 1 to 3 read, so a list that keeps growing ends
        // as a failure after four calls. Other errors end it at once.
        if (code != ERROR_INSUFFICIENT_BUFFER || attempt == 3)
            return failure(code, "the printers could not be listed");
        buffer.assign(needed, 0);
    }
    // A printer both local and a connection is listed once.
    std::set<std::string> seen;
    // The name pointers in these records point into `buffer` too, so it must stay unchanged until
    // the loop has copied them.
    const auto *printers = reinterpret_cast<const PRINTER_INFO_4W *>(buffer.data());
    for (DWORD i = 0; i < count; ++i) {
        std::string name = korvi::host::wideToUtf8(printers[i].pPrinterName);
        // insert() reports false for a name already seen. The set only filters; the result keeps
        // the order Windows gave.
        if (!name.empty() && seen.insert(name).second)
            names.push_back(std::move(name));
    }
    SpoolerOutcome outcome;
    outcome.ok = true;
    return outcome;
}

SpoolerOutcome sendRawSpoolerJob(const std::string &printerName, const std::vector<unsigned char> &bytes)
{
    const std::optional<std::wstring> name = korvi::host::utf8ToWide(printerName);
    // A name that does not convert, or is empty, gets the code that spoolerFailureKind turns into
    // notFound, before the spooler is asked.
    if (!name || name->empty())
        return failure(ERROR_INVALID_PRINTER_NAME, "the printer name is not valid");

    PrinterHandle printer;
    std::wstring openName = *name; // OpenPrinterW takes a mutable text
    if (!OpenPrinterW(openName.data(), &printer.handle, nullptr)) {
        // Keeps the destructor from closing a handle that was never opened.
        printer.handle = nullptr;
        return lastFailure("the printer could not be opened");
    }

    std::wstring title = *korvi::host::utf8ToWide(kSpoolerJobTitle);
    // RAW tells the spooler to pass the bytes on as they are, without rendering by the driver.
    // Title and type are local strings because DOC_INFO_1W takes mutable pointers.
    std::wstring dataType = L"RAW";
    DOC_INFO_1W document{title.data(), nullptr, dataType.data()};
    // Returns the job's id, with 0 for failure. No job exists then, so there is nothing to abort.
    if (StartDocPrinterW(printer.handle, 1, reinterpret_cast<LPBYTE>(&document)) == 0)
        return lastFailure("the spooler refused the print job");
    if (!StartPagePrinter(printer.handle)) {
        const SpoolerOutcome refused = lastFailure("the spooler refused the print job");
        AbortPrinter(printer.handle);
        return refused;
    }
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        // At most 1 MiB at a time, which also fits the size into a DWORD: 2500000 bytes go as
        // 1048576, 1048576 and 402848. Empty input skips the loop and still sends an empty job.
        const DWORD chunk = DWORD(std::min<std::size_t>(bytes.size() - offset, 1u << 20));
        DWORD written = 0;
        const BOOL accepted =
            WritePrinter(printer.handle, const_cast<unsigned char *>(bytes.data() + offset), chunk, &written);
        if (!accepted || written == 0) {
            // A write that takes nothing would loop for ever; half a raster
            // must not reach the paper either: drop the whole job.
            const SpoolerOutcome refused = failure(accepted ? DWORD(ERROR_WRITE_FAULT) : GetLastError(),
                                                   "the printer did not take the print data");
            AbortPrinter(printer.handle);
            return refused;
        }
        // Moves on by what was taken, which may be less than the piece offered. The cap keeps
        // offset from passing the end, where the subtraction above would wrap round.
        offset += std::min<std::size_t>(written, chunk);
    }
    if (!EndPagePrinter(printer.handle)) {
        const SpoolerOutcome refused = lastFailure("the printer did not take the print data");
        AbortPrinter(printer.handle);
        return refused;
    }
    if (!EndDocPrinter(printer.handle))
        return lastFailure("the printer did not take the print data");
    // Success means the spooler accepted the whole job, not that the paper has come out.
    SpoolerOutcome outcome;
    outcome.ok = true;
    return outcome;
}

#else

namespace {

// errorCode stays 0, so callers see the kind unavailable.
SpoolerOutcome notAvailable()
{
    SpoolerOutcome outcome;
    outcome.message = "the Windows print spooler is not available on this system";
    return outcome;
}

} // namespace

bool spoolerAvailable()
{
    return false;
}

SpoolerOutcome listSpoolerPrinters(std::vector<std::string> &names)
{
    // Cleared as on Windows, so the caller finds an empty list after a failure on either system.
    names.clear();
    return notAvailable();
}

SpoolerOutcome sendRawSpoolerJob(const std::string &, const std::vector<unsigned char> &)
{
    return notAvailable();
}

#endif

} // namespace korvi::thermal
