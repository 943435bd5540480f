#pragma once

// The keys of the local inventory's trigram index: ordered as the typed
// search lists its rows, so that the index's own walk comes out in display
// order (display id descending) group by group.

#include <QtGlobal>

#include <algorithm>
#include <limits>

namespace korvi::offline::text_key {

// Slots in one group: rows of one display id (in any scope), or of the
// display ids that share a group.
inline constexpr int slotBits = 16;

// Half the groups go to ids of zero and above, half to the negative ids a
// device gives the rows it makes (minus the clock in microseconds).
inline constexpr qint64 half = qint64(1) << 46;

// The group of a display id: falls as the id rises, and never rises with
// it, over the whole range of 64-bit ids. Ids from 0 to 2^46 - 1 each have
// a group of their own; each group of negative ids holds 1,024 of them
// (about a millisecond of a device's clock); the ids beyond either end
// share the last group on their side.
constexpr qint64 group(qint64 displayId)
{
    if (displayId >= 0)
        return half - 1 - std::min(displayId, half - 1);
    // -(id + 1) cannot overflow, even for the lowest id.
    const qint64 below = -(displayId + 1);
    return half + std::min(below >> 10, half - 1);
}

// The group a key belongs to.
constexpr qint64 groupOfKey(qint64 key)
{
    return key >> slotBits;
}

// The first and last key of a display id's group.
constexpr qint64 firstKey(qint64 displayId)
{
    return group(displayId) << slotBits;
}

constexpr qint64 lastKey(qint64 displayId)
{
    return firstKey(displayId) + ((qint64(1) << slotBits) - 1);
}

static_assert(group(0) == half - 1 && group(-1) == half && group(1) == half - 2);
static_assert(group(std::numeric_limits<qint64>::max()) == 0);
static_assert(lastKey(std::numeric_limits<qint64>::min()) == std::numeric_limits<qint64>::max());

} // namespace korvi::offline::text_key
