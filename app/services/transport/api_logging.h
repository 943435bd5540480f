#pragma once

#include <QLoggingCategory>

// The backend clients log method, path, status and duration only: never the
// query, headers, bodies or tokens.
Q_DECLARE_LOGGING_CATEGORY(lcApi)
