#pragma once
// Elapsed times: the steady clock in nanoseconds, shown as single-precision
// seconds.

#include <chrono>
#include <cstdint>

namespace PolyComparClock {

inline std::int64_t NowNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline float SecondsBetween(std::int64_t startNanoseconds, std::int64_t endNanoseconds)
{
    return static_cast<float>(endNanoseconds - startNanoseconds) / 1e9f;
}

inline float SecondsSince(std::int64_t startNanoseconds)
{
    return SecondsBetween(startNanoseconds, NowNanoseconds());
}

}  // namespace PolyComparClock
