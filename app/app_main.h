#pragma once

#include <QtGlobal>

class QWidget;

// The module's one entry. The host calls it once, after creating the
// application object and the hidden top-level window, with the
// command-line arguments after the program name (UTF-8). The module fills
// the window; the host shows it and runs the event loop.
// Returns 0 on success; anything else makes the host exit with code 1.
extern "C" Q_DECL_EXPORT int korvi_app_main(QWidget *window, int argc, const char *const *argv);

// The entry's symbol name, for the host's lookup.
inline constexpr const char kKorviAppEntrySymbol[] = "korvi_app_main";
using KorviAppEntry = int (*)(QWidget *, int, const char *const *);
