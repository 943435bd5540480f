/*
 * Defines the offline log category, with debug messages off by default.
 */
#include "app/offline/offline_logging.h"

Q_LOGGING_CATEGORY(lcOffline, "korvi.offline", QtInfoMsg)
