/*
 * Turns logical sizes into physical pixels, gathers the command line as UTF-8 and wraps the Win32
 * calls for theme, minimum size and console. The sizing functions all go through scaledForDpi, so
 * they round and clamp alike. Both argument paths skip the program name and replace an unreadable
 * argument with an empty string, which keeps the positions of the others. The console functions
 * share the process's standard streams: each stream is reopened first, and the C++ stream state is
 * reset last.
 */
#include "host/win32_host.h"

#include <climits>
#include <cstdint>

#ifdef _WIN32
#include <cstdio>
#include <cwchar>
#include <dwmapi.h>
#include <io.h>
#include <iostream>
#include <shellapi.h>
#endif

namespace korvi::host {

int scaledForDpi(int logical, unsigned dpi)
{
    // Multiplies before dividing, in 64 bits so that the product cannot overflow: 10 at 110 DPI is
    // 1100 / 96 = 11, while dividing first would give 10. Results outside the range of int are
    // clamped below.
    const std::int64_t scaled = std::int64_t(logical) * std::int64_t(dpi) / std::int64_t(kBaseDpi);
    if (scaled > INT_MAX)
        return INT_MAX;
    if (scaled < INT_MIN)
        return INT_MIN;
    return int(scaled);
}

PixelRect openingRectForDpi(unsigned dpi)
{
    return {scaledForDpi(kLogicalOriginX, dpi), scaledForDpi(kLogicalOriginY, dpi),
            scaledForDpi(kLogicalWidth, dpi), scaledForDpi(kLogicalHeight, dpi)};
}

PixelSize minimumTrackingSizeForDpi(unsigned dpi)
{
    return {scaledForDpi(kLogicalMinimumWidth, dpi), scaledForDpi(kLogicalMinimumHeight, dpi)};
}

bool isValidUtf8(std::string_view bytes)
{
    // Unsigned bytes are needed here: with a signed char, bytes from 0x80 up would be negative and
    // pass the ASCII test.
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *end = p + bytes.size();
    while (p < end) {
        const unsigned char lead = *p;
        if (lead < 0x80) {
            ++p;
            continue;
        }
        int continuation = 0;
        // The smallest and largest allowed second byte: they rule out
        // overlong forms, surrogates and code points above U+10FFFF.
        unsigned char low = 0x80, high = 0xBF;
        // C0 and C1 could only begin overlong forms, so they fall through to the refusal, as do
        // stray continuation bytes and leads above F4.
        if (lead >= 0xC2 && lead <= 0xDF) {
            continuation = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            continuation = 2;
            // E0 80 80 fails on the raised lower bound as an overlong form; ED A0 80, which would
            // be the surrogate U+D800, fails on the lowered upper bound.
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            continuation = 3;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        // The remaining length counts the lead byte, so a text ending in E2 82 has 2 left with 2
        // continuations wanted and is refused before anything past the end is read.
        if (end - p <= continuation)
            return false;
        if (p[1] < low || p[1] > high)
            return false;
        for (int i = 2; i <= continuation; ++i) {
            if (p[i] < 0x80 || p[i] > 0xBF)
                return false;
        }
        p += continuation + 1;
    }
    return true;
}

std::vector<std::string> entryArgumentsFromArgv(int argc, const char *const *argv)
{
    std::vector<std::string> arguments;
    if (argv == nullptr)
        return arguments;
    for (int i = 1; i < argc; ++i) {
        // A null entry becomes an empty view, which counts as valid UTF-8 and still takes its
        // place in the result.
        const std::string_view argument = argv[i] != nullptr ? std::string_view(argv[i]) : std::string_view();
        arguments.emplace_back(isValidUtf8(argument) ? std::string(argument) : std::string());
    }
    return arguments;
}

#ifdef _WIN32

namespace {

// The desktop window manager's attribute for a dark title bar. Older SDK
// headers lack its name.
constexpr DWORD kImmersiveDarkModeAttribute = 20;

// Points a C stream at the console; when that fails, the descriptor falls
// back to the standard output's, so at least nothing is written nowhere.
void reopenOnConsole(FILE *stream, int descriptor)
{
    if (std::freopen("CONOUT$", "w", stream) == nullptr)
        _dup2(_fileno(stdout), descriptor);
}

void resynchroniseStreams()
{
    // Output tried while no console existed may have left the C++ streams in a failed state, in
    // which they drop all later writes; clearing it lets them write again.
    std::ios::sync_with_stdio(true);
    std::cout.clear();
    std::cerr.clear();
    std::wcout.clear();
    std::wcerr.clear();
}

} // namespace

std::string wideToUtf8(const wchar_t *text)
{
    if (text == nullptr)
        return {};
    // The length -1 makes the count include the terminator, so 1 means an empty text and 0 a
    // refused one.
    const int withTerminator =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
    if (withTerminator <= 1)
        return {};
    const int length = withTerminator - 1;
    std::string result(std::size_t(length), '\0');
    // This call passes the length without the terminator, so it fills exactly the string's own
    // characters.
    const int written = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, int(std::wcslen(text)),
                                            result.data(), length, nullptr, nullptr);
    if (written != length)
        return {};
    return result;
}

std::optional<std::wstring> utf8ToWide(std::string_view text)
{
    // MultiByteToWideChar fails on a zero length, so without this an empty text would look like an
    // invalid one.
    if (text.empty())
        return std::wstring();
    // The API takes the length as an int; a longer text would be cut or turned negative by the
    // cast.
    if (text.size() > std::size_t(INT_MAX))
        return std::nullopt;
    const int length =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), nullptr, 0);
    if (length <= 0)
        return std::nullopt;
    std::wstring result(std::size_t(length), L'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), result.data(),
                            length) != length)
        return std::nullopt;
    return result;
}

std::vector<std::string> entryArgumentsFromCommandLine(const wchar_t *commandLine)
{
    std::vector<std::string> arguments;
    if (commandLine == nullptr)
        return arguments;
    int count = 0;
    wchar_t **split = CommandLineToArgvW(commandLine, &count);
    if (split == nullptr)
        return arguments;
    for (int i = 1; i < count; ++i)
        arguments.push_back(wideToUtf8(split[i]));
    // The pointer array and its strings are one allocation, freed once and only after every
    // argument has been copied.
    LocalFree(split);
    return arguments;
}

std::vector<std::string> collectEntryArguments()
{
    return entryArgumentsFromCommandLine(GetCommandLineW());
}

std::optional<bool> appsUseDarkTheme()
{
    DWORD value = 0;
    DWORD size = sizeof(value);
    const LSTATUS status =
        RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                     L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
    if (status != ERROR_SUCCESS)
        return std::nullopt;
    // The registry value states the light choice, so zero means dark.
    return value == 0;
}

void setMinimumTrackingSize(HWND window, MINMAXINFO *info)
{
    if (info == nullptr)
        return;
    const UINT dpi = window != nullptr ? GetDpiForWindow(window) : 0;
    const PixelSize minimum = minimumTrackingSizeForDpi(dpi != 0 ? dpi : kBaseDpi);
    // Only the minimum is written; the other limits keep what Windows put there.
    info->ptMinTrackSize.x = minimum.width;
    info->ptMinTrackSize.y = minimum.height;
}

void applySystemTheme(HWND window)
{
    const std::optional<bool> dark = appsUseDarkTheme();
    if (!dark || window == nullptr)
        return;
    const BOOL useDarkMode = *dark ? TRUE : FALSE;
    // Older Windows releases refuse the attribute; the title bar then stays
    // as Windows draws it.
    DwmSetWindowAttribute(window, kImmersiveDarkModeAttribute, &useDarkMode, sizeof(useDarkMode));
}

bool openDebugConsole()
{
    if (!AllocConsole())
        return false;
    // The order matters: if the error stream cannot be reopened, its descriptor is duplicated from
    // the standard output, which must already point at the console.
    reopenOnConsole(stdout, 1);
    reopenOnConsole(stderr, 2);
    resynchroniseStreams();
    return true;
}

bool attachConsole()
{
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        // A stream the parent already redirected (to a file or a pipe) keeps
        // going there; only the ones with nowhere to go join the console.
        if (_fileno(stdout) < 0 || _get_osfhandle(_fileno(stdout)) < 0)
            reopenOnConsole(stdout, 1);
        if (_fileno(stderr) < 0 || _get_osfhandle(_fileno(stderr)) < 0)
            reopenOnConsole(stderr, 2);
        resynchroniseStreams();
        return true;
    }
    // Reached when no parent console could be joined, for example after a start from the desktop.
    if (IsDebuggerPresent())
        return openDebugConsole();
    return false;
}

#endif

} // namespace korvi::host
