#pragma once

#include "app/models/failure_text.h"

#include <QCoro/QCoroTask>
#include <QLoggingCategory>

namespace korvi {

// Logs a failure of work nobody waits for as "<what>: <reason>".
inline void logDetachedFailure(const QLoggingCategory &category, const char *what,
                               const std::exception_ptr &failure)
{
    qCWarning(category, "%s: %s", what,
              qPrintable(whatOf(failure).value_or(QStringLiteral("unknown error"))));
}

// Runs work nobody waits for: its failure is logged under `category`, never
// lost in a dropped task and never thrown into the event loop.
inline QCoro::Task<> runDetached(QCoro::Task<> work, const char *what,
                                 const QLoggingCategory &category = *QLoggingCategory::defaultCategory())
{
    try {
        co_await std::move(work);
    } catch (...) {
        logDetachedFailure(category, what, std::current_exception());
    }
}

} // namespace korvi
