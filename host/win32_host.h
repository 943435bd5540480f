#pragma once

// The host's Windows pieces, free of Qt so that they can be cross-compiled
// into a small driver and run under Wine on their own. The arithmetic and the
// UTF-8 check build everywhere; the Win32 calls only on Windows.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
// Per-monitor DPI calls need the Windows 10 declarations.
#if !defined(_WIN32_WINNT) || _WIN32_WINNT < 0x0A00
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace korvi::host {

// The window in logical pixels (96 DPI): where it opens and how small it may get.
inline constexpr int kLogicalOriginX = 10;
inline constexpr int kLogicalOriginY = 10;
inline constexpr int kLogicalWidth = 1440;
inline constexpr int kLogicalHeight = 900;
inline constexpr int kLogicalMinimumWidth = 1080;
inline constexpr int kLogicalMinimumHeight = 680;
inline constexpr unsigned kBaseDpi = 96;

struct PixelRect
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const PixelRect &, const PixelRect &) = default;
};

struct PixelSize
{
    int width = 0;
    int height = 0;
    friend bool operator==(const PixelSize &, const PixelSize &) = default;
};

// A logical length on a monitor of the given DPI, truncated toward zero.
// Integer arithmetic: a DPI whose scale has no exact binary fraction
// (110 / 96) must not lose a pixel to rounding.
int scaledForDpi(int logical, unsigned dpi);

// Where the window opens, in physical pixels, on a monitor of that DPI.
PixelRect openingRectForDpi(unsigned dpi);

// The smallest size the user can drag the window to, in physical pixels.
PixelSize minimumTrackingSizeForDpi(unsigned dpi);

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool isValidUtf8(std::string_view bytes);

// The arguments after the program name as the C runtime handed them over;
// one that is not valid UTF-8 becomes an empty text rather than one with
// replacement characters, as on Windows.
std::vector<std::string> entryArgumentsFromArgv(int argc, const char *const *argv);

#ifdef _WIN32
// One UTF-16 text as UTF-8. An absent text, or one that Windows refuses
// (an unpaired surrogate), gives an empty text.
std::string wideToUtf8(const wchar_t *text);

// One UTF-8 text as UTF-16; none when the bytes are not valid UTF-8.
std::optional<std::wstring> utf8ToWide(std::string_view text);

// The arguments after the program name of a command line, split by the
// shell's rules; a line that cannot be split gives none.
std::vector<std::string> entryArgumentsFromCommandLine(const wchar_t *commandLine);

// The process's own arguments after the program name.
std::vector<std::string> collectEntryArguments();

// The user's choice for applications: true for dark, false for light, none
// when the value cannot be read.
std::optional<bool> appsUseDarkTheme();

// Answers WM_GETMINMAXINFO: the minimum tracking size for the DPI of the
// monitor the window is on (96 when Windows cannot tell).
void setMinimumTrackingSize(HWND window, MINMAXINFO *info);

// Gives the window a dark title bar when the user chose a dark theme for
// applications, a light one when they chose light, and leaves it alone when
// the setting cannot be read.
void applySystemTheme(HWND window);

// Joins the console of the parent process; without one, opens a console of
// its own only when a debugger is present. Returns whether the process now
// writes to a console.
bool attachConsole();

// Opens a new console and points the standard output and error at it.
bool openDebugConsole();
#endif

} // namespace korvi::host
