#pragma once

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

namespace korvi::test {

// Returns once what was already queued has run: posted events and the
// zero-time timers started before the call (a zero-time timer started
// later fires after them), and those they start in turn, `rounds` deep.
// A check that such queued work changed nothing can fail after it.
inline bool queuedWorkRan(int rounds = 3, int timeoutMs = 5000)
{
    for (int round = 0; round < rounds; ++round) {
        bool turned = false;
        QTimer::singleShot(0, QCoreApplication::instance(), [&turned] { turned = true; });
        if (!QTest::qWaitFor([&turned] { return turned; }, timeoutMs))
            return false;
    }
    QCoreApplication::processEvents();
    return true;
}

} // namespace korvi::test
