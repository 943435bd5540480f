#pragma once

#include <QLoggingCategory>

// The offline runtime logs scope changes, reachability and failures it
// swallows; never tokens, leases or record contents.
Q_DECLARE_LOGGING_CATEGORY(lcOffline)
