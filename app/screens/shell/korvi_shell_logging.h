#pragma once

#include <QLoggingCategory>

// The desktop shell's logging category.
Q_DECLARE_LOGGING_CATEGORY(lcShell)
