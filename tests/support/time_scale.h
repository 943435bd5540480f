#pragma once

#include <QByteArray>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <chrono>

// How many times longer the code under test takes in this build: 1, or more
// in a sanitizer build (the build's KORVI_TEST_TIME_SCALE setting; the "asan"
// preset sets it).
#ifndef KORVI_TEST_TIME_SCALE
#define KORVI_TEST_TIME_SCALE 1
#endif

namespace korvi::test {

// How much slower than an idle machine this run may be, as one factor for
// every time limit a test hands to the code under test (and for the delays
// that must outlast such a limit): KORVI_TEST_TIME_SCALE from the environment
// when it is set; else the build's own factor times the machine's load per
// processor over the last minute when the suite starts (that part never below
// 1 nor above 10). A limit that an answer on time must stay inside grows with
// the load; the delay that must pass it grows alike, so the test checks the
// same thing on a busy machine, while the limit on an idle machine stays as
// tight as it was.
inline double timeScale()
{
    static const double scale = [] {
        bool given = false;
        const double set = qEnvironmentVariable("KORVI_TEST_TIME_SCALE").toDouble(&given);
        if (given && set > 0)
            return set;
        const double build = KORVI_TEST_TIME_SCALE;
        QFile load(QStringLiteral("/proc/loadavg"));
        if (!load.open(QIODevice::ReadOnly))
            return build;
        const double perProcessor =
            load.readLine().split(' ').value(0).toDouble() / std::max(1, QThread::idealThreadCount());
        return build * std::clamp(perProcessor, 1.0, 10.0);
    }();
    return scale;
}

template<typename Rep, typename Period>
std::chrono::milliseconds scaled(std::chrono::duration<Rep, Period> limit)
{
    return std::chrono::milliseconds(
        qint64(double(std::chrono::duration_cast<std::chrono::milliseconds>(limit).count()) * timeScale()));
}

inline int scaledMs(int milliseconds)
{
    return int(double(milliseconds) * timeScale());
}

} // namespace korvi::test
