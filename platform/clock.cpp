/*
 * Reads wall time from the system in UTC and counts monotonic time from the first call to
 * monotonicMs().
 */
#include "clock.h"

#include <QElapsedTimer>

namespace korvi::platform {

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTimeUtc();
}

qint64 SystemClock::monotonicMs() const
{
    static const QElapsedTimer origin = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return origin.elapsed();
}

} // namespace korvi::platform
