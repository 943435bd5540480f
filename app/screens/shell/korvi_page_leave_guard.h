#pragma once

#include <QCoro/QCoroTask>

// A module page that holds unfinished work the user would lose when the
// session ends or the pharmacy changes. Before signing out or switching,
// the shell asks every open page that is one; any that answers false keeps
// the session as it is.
class KorviPageLeaveGuard
{
public:
    virtual ~KorviPageLeaveGuard() = default;

    // True to let the session go on to its end (after whatever the page did
    // to keep its work). The page may be gone when this ends.
    virtual QCoro::Task<bool> confirmLeave() = 0;
};
