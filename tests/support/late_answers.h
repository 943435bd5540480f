#pragma once

#include "tests/support/devserver_fixture.h"
#include "tests/support/time_scale.h"

#include <QCoreApplication>
#include <QTest>

namespace korvi::test {

// Waits until the server holds back no answer any more (those of "delay"
// faults, at least `delayedAtLeast` of them, have gone out or lost their
// connection first) and the client has ended every request it made in the
// active scope (`scope`: the offline runtime, or the fake scope access,
// whose scoped work counts them). A check that a late answer, or a request
// that should not have been made, changed nothing can fail only after it.
// The limit (20 s unless given) grows with the run's time scale, as the
// delays it waits out do.
template<typename Scope>
bool answersSettled(DevServer &server, const Scope &scope, int delayedAtLeast = 0, int timeoutMs = -1)
{
    if (timeoutMs < 0)
        timeoutMs = scaledMs(20000);
    if (!QTest::qWaitFor([&] { return server.delayedAnswersEnded(delayedAtLeast); }, timeoutMs))
        return false;
    // What the end of that work posted runs too, and the work it starts in
    // turn (a page reading its figures again once a write or a
    // synchronisation changed them) ends as well.
    for (int round = 0; round < 5; ++round) {
        if (!QTest::qWaitFor([&] { return scope.activeScopedWork() == 0; }, timeoutMs))
            return false;
        QCoreApplication::processEvents();
        if (scope.activeScopedWork() == 0)
            return true;
    }
    return false;
}

} // namespace korvi::test
