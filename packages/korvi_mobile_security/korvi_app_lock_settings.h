#pragma once

#include <chrono>

namespace korvi::security {

// Whether the app lock is on and how long the application may stay in the
// background before it locks. The defaults apply until the stored settings
// are read, and whenever they cannot be.
struct KorviAppLockSettings
{
    bool enabled = true;
    std::chrono::seconds timeout{90};

    friend bool operator==(const KorviAppLockSettings &, const KorviAppLockSettings &) = default;
};

} // namespace korvi::security
