/*
 * Defines the category the transport code logs to; debug messages are off by default.
 */
#include "app/services/transport/api_logging.h"

Q_LOGGING_CATEGORY(lcApi, "korvi.api", QtInfoMsg)
