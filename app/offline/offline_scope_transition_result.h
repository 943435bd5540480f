#pragma once

namespace korvi::offline {

// The value of a scope transition that ended well; it carries nothing.
struct OfflineScopeTransitionResult final
{
};

} // namespace korvi::offline
