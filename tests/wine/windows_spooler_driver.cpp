// Drives the raw spooler jobs inside Wine. Built by the cross compiler from
// app/services/thermal/windows_spooler.cpp and the host's text conversions;
// win32_host_under_wine.sh runs it once and checks what it prints, one
// "name=value" line per fact.

#include "app/services/thermal/windows_spooler.h"
#include "host/win32_host.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

using namespace korvi::thermal;

namespace {

// An Arabic printer name: "طابعة الإيصالات" ("the receipts printer").
const std::string arabicName =
    "\xd8\xb7\xd8\xa7\xd8\xa8\xd8\xb9\xd8\xa9 \xd8\xa7\xd9\x84\xd8\xa5\xd9\x8a\xd8\xb5\xd8\xa7"
    "\xd9\x84\xd8\xa7\xd8\xaa";

void printOutcome(const char *name, const SpoolerOutcome &outcome)
{
    std::printf("%s=%s code=%lu text=%s\n", name, outcome.ok ? "ok" : "failed", outcome.errorCode,
                outcome.message.find("Windows error") != std::string::npos ? "given" : "missing");
}

} // namespace

int main()
{
    std::printf("available=%s\n", spoolerAvailable() ? "yes" : "no");

    // Whatever Wine has installed: the call answers and every name is text.
    std::vector<std::string> names{"stale"};
    const SpoolerOutcome listed = listSpoolerPrinters(names);
    bool namesGiven = true;
    for (const std::string &name : names)
        namesGiven = namesGiven && !name.empty() && korvi::host::isValidUtf8(name);
    std::printf("list=%s names=%s\n", listed.ok ? "ok" : "failed", namesGiven ? "text" : "broken");

    // The name survives the trip to UTF-16 and back, letter for letter.
    const std::optional<std::wstring> wide = korvi::host::utf8ToWide(arabicName);
    std::printf("arabic-wide-length=%zu\n", wide ? wide->size() : std::size_t(0));
    std::printf("arabic-round-trip=%s\n",
                wide && korvi::host::wideToUtf8(wide->c_str()) == arabicName ? "same" : "changed");
    std::printf("invalid-utf8=%s\n", korvi::host::utf8ToWide("a\xff") ? "converted" : "refused");

    const std::vector<unsigned char> bytes{0x1b, 0x40, 'o', 'k', 0x0a, 0x1d, 0x56, 0x00};
    printOutcome("send-missing", sendRawSpoolerJob("Korvi No Such Printer", bytes));
    printOutcome("send-arabic-missing", sendRawSpoolerJob(arabicName, bytes));
    printOutcome("send-empty-name", sendRawSpoolerJob("", bytes));
    printOutcome("send-invalid-name", sendRawSpoolerJob("\xff\xfe", bytes));
    std::fflush(stdout);
    return 0;
}
