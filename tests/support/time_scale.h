#pragma once

#include <chrono>

// How many times longer the code under test takes in this build: 1, or
// more in a sanitizer build (the build's KORVI_TEST_TIME_SCALE setting; the
// "asan" preset sets it). A time limit a test gives the code, and a wait
// it stages to outlast or to stay within that limit, are scaled together,
// so that the limit in the normal build stays as tight as it was.
#ifndef KORVI_TEST_TIME_SCALE
#define KORVI_TEST_TIME_SCALE 1
#endif

namespace korvi::test {

inline constexpr int timeScale = KORVI_TEST_TIME_SCALE;

template<typename Rep, typename Period>
constexpr std::chrono::duration<Rep, Period> scaled(std::chrono::duration<Rep, Period> limit)
{
    return limit * timeScale;
}

constexpr int scaledMs(int milliseconds)
{
    return milliseconds * timeScale;
}

} // namespace korvi::test
