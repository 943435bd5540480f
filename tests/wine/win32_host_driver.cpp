// Drives the host's Win32 helpers inside Wine. Built by the cross compiler
// from host/win32_host.cpp; win32_host_under_wine.sh runs it and checks what
// it prints. One line per fact, "name=value", so that the script can compare
// them exactly. The mode comes from the environment, so that the command
// line holds nothing but the arguments under test:
//
//   KORVI_DRIVER_MODE=args         the process's own entry arguments
//   KORVI_DRIVER_MODE=surrogate    starts mode "args" with an unpaired surrogate
//   KORVI_DRIVER_MODE=helpers      texts and command lines hard to convert, the
//                                  DPI table, a real window's minimum size and
//                                  theme, and the console attach without a
//                                  console (one run: each Wine start is slow)
//   KORVI_DRIVER_MODE=theme        the AppsUseLightTheme reading
//   KORVI_DRIVER_MODE=resources    the icon, version block and manifest of the
//                                  program given as the one argument

#include "host/win32_host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace korvi::host;

namespace {

void printArguments(const std::vector<std::string> &arguments)
{
    std::printf("count=%zu\n", arguments.size());
    for (std::size_t i = 0; i < arguments.size(); ++i)
        std::printf("arg%zu=[%s]\n", i + 1, arguments[i].c_str());
}

int runArgs()
{
    printArguments(collectEntryArguments());
    return 0;
}

// A child whose command line holds an unpaired surrogate: no Unix argv can
// carry one, so the driver makes the Windows command line itself.
int runSurrogate()
{
    wchar_t self[MAX_PATH];
    if (GetModuleFileNameW(nullptr, self, MAX_PATH) == 0)
        return 1;
    std::wstring commandLine = L"\"";
    commandLine += self;
    commandLine += L"\" \xD800 ok";
    SetEnvironmentVariableW(L"KORVI_DRIVER_MODE", L"args");
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    std::fflush(stdout);
    if (!CreateProcessW(self, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
        std::printf("spawn=failed %lu\n", GetLastError());
        return 1;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return int(code);
}

int runConversions()
{
    std::printf("absent=[%s]\n", wideToUtf8(nullptr).c_str());
    std::printf("empty=[%s]\n", wideToUtf8(L"").c_str());
    std::printf("lone-high=[%s]\n", wideToUtf8(L"a\xD800z").c_str());
    std::printf("lone-low=[%s]\n", wideToUtf8(L"\xDC00").c_str());
    // U+1F48A (a pill) as a proper surrogate pair, and Arabic text.
    std::printf("pair=[%s]\n", wideToUtf8(L"\xD83D\xDC8A").c_str());
    std::printf("arabic=[%s]\n", wideToUtf8(L"\x0635\x064A\x062F\x0644\x064A\x0629").c_str());
    std::printf("line-null=%zu\n", entryArgumentsFromCommandLine(nullptr).size());
    std::printf("line-program-only=%zu\n", entryArgumentsFromCommandLine(L"prog.exe").size());
    const std::vector<std::string> quoted =
        entryArgumentsFromCommandLine(L"\"C:\\Program Files\\prog.exe\" \"a \\\"b\\\"\" c\\\\ d");
    std::printf("line-quoted-count=%zu\n", quoted.size());
    for (std::size_t i = 0; i < quoted.size(); ++i)
        std::printf("line-quoted%zu=[%s]\n", i + 1, quoted[i].c_str());
    return 0;
}

int runDpi()
{
    for (unsigned dpi : {96u, 120u, 144u, 110u}) {
        const PixelRect rect = openingRectForDpi(dpi);
        const PixelSize minimum = minimumTrackingSizeForDpi(dpi);
        std::printf("dpi%u=(%d,%d) %dx%d min %dx%d\n", dpi, rect.x, rect.y, rect.width, rect.height,
                    minimum.width, minimum.height);
    }
    return 0;
}

int runWindow()
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"KorviHostDriverWindow";
    if (RegisterClassW(&windowClass) == 0)
        return 1;
    HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"driver", WS_OVERLAPPEDWINDOW, 0, 0, 200,
                                  100, nullptr, nullptr, windowClass.hInstance, nullptr);
    if (window == nullptr)
        return 1;
    MINMAXINFO info{};
    setMinimumTrackingSize(window, &info);
    std::printf("window-dpi=%u\n", GetDpiForWindow(window));
    std::printf("window-min=%ldx%ld\n", info.ptMinTrackSize.x, info.ptMinTrackSize.y);
    setMinimumTrackingSize(window, nullptr); // no structure: nothing to fill
    applySystemTheme(window);
    applySystemTheme(nullptr);
    std::printf("window-theme=applied\n");
    DestroyWindow(window);
    return 0;
}

int runTheme()
{
    const std::optional<bool> dark = appsUseDarkTheme();
    std::printf("theme=%s\n", !dark ? "unread" : (*dark ? "dark" : "light"));
    return 0;
}

int runConsole()
{
    // The driver's output is a pipe, not a console: leave whatever console
    // Wine gave the process, so the attach meets none.
    FreeConsole();
    const bool attached = attachConsole();
    std::printf("console=%s\n", attached ? "attached" : "none");
    return 0;
}

std::string versionString(const std::vector<char> &block, const wchar_t *name)
{
    std::wstring path = L"\\StringFileInfo\\040904b0\\";
    path += name;
    void *value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), path.c_str(), &value, &length) || value == nullptr)
        return "(missing)";
    return wideToUtf8(static_cast<const wchar_t *>(value));
}

int runResources(const char *program)
{
    const int wideLength = MultiByteToWideChar(CP_UTF8, 0, program, -1, nullptr, 0);
    std::wstring path(std::size_t(wideLength), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, program, -1, path.data(), wideLength);

    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    std::vector<char> block(size);
    if (size == 0 || !GetFileVersionInfoW(path.c_str(), 0, size, block.data())) {
        std::printf("version=unreadable\n");
        return 1;
    }
    for (const wchar_t *name : {L"CompanyName", L"FileDescription", L"FileVersion", L"InternalName",
                                L"OriginalFilename", L"ProductName", L"ProductVersion", L"LegalCopyright"}) {
        std::printf("%s=[%s]\n", wideToUtf8(name).c_str(), versionString(block, name).c_str());
    }

    HMODULE module =
        LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (module == nullptr) {
        std::printf("module=unreadable\n");
        return 1;
    }
    if (HRSRC manifest = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) {
        const auto *text = static_cast<const char *>(LockResource(LoadResource(module, manifest)));
        const std::string xml(text, SizeofResource(module, manifest));
        std::printf("manifest-asInvoker=%s\n",
                    xml.find("level=\"asInvoker\" uiAccess=\"false\"") != std::string::npos ? "yes" : "no");
        std::printf("manifest-PerMonitorV2=%s\n",
                    xml.find(">PerMonitorV2</dpiAwareness>") != std::string::npos ? "yes" : "no");
        std::printf("manifest-windows10=%s\n",
                    xml.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}") != std::string::npos ? "yes" : "no");
    } else {
        std::printf("manifest=missing\n");
    }
    // An icon group: a header of three 16-bit words, the third the count.
    if (HRSRC group = FindResourceW(module, MAKEINTRESOURCEW(101), MAKEINTRESOURCEW(14))) {
        const auto *words = static_cast<const WORD *>(LockResource(LoadResource(module, group)));
        std::printf("icon101-images=%u\n", unsigned(words[2]));
    } else {
        std::printf("icon101=missing\n");
    }
    FreeLibrary(module);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const char *modeVariable = std::getenv("KORVI_DRIVER_MODE");
    const std::string mode = modeVariable != nullptr ? modeVariable : "";
    int result = 2;
    if (mode == "args")
        result = runArgs();
    else if (mode == "surrogate")
        result = runSurrogate();
    else if (mode == "helpers")
        result = runConversions() + runDpi() + runWindow() + runConsole();
    else if (mode == "theme")
        result = runTheme();
    else if (mode == "resources" && argc == 2)
        result = runResources(argv[1]);
    else
        std::fprintf(stderr, "driver: unknown mode %s\n", mode.c_str());
    std::fflush(stdout);
    return result;
}
