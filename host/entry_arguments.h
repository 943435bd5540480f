#pragma once

#include <QByteArrayList>

// The process's command-line arguments after the program name, as UTF-8.
// On Windows they come from the process's own UTF-16 command line (argc and
// argv are not used); elsewhere from argv, taken before the application
// object removes the options it knows. An argument that cannot be read as
// UTF-8 is handed on as an empty text.
QByteArrayList collectEntryArguments(int argc, const char *const *argv);
