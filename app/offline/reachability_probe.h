#pragma once

#include <QCoro/QCoroTask>

namespace korvi::offline {

// One question to the server: does it answer at all? Never throws: every
// failure means "not reachable".
class ReachabilityProbe
{
public:
    virtual ~ReachabilityProbe() = default;

    virtual QCoro::Task<bool> probe() = 0;
};

} // namespace korvi::offline
