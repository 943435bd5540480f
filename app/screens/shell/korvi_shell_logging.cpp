/*
 * Defines the logging category that the shell's warnings are written to.
 */
#include "korvi_shell_logging.h"

Q_LOGGING_CATEGORY(lcShell, "korvi.desktop.shell")
