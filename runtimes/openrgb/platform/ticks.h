// A count that only grows, for the game side to stamp its frames with: the
// processor's time-stamp counter where there is one, which a game thread
// reads without a call (a clock read calls into the C library and the
// kernel's clock page, cold after a game's sleep); else the steady clock's
// microseconds. Only the sender turns counts into time (tick_rate_t).
#pragma once

#include <cstdint>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <x86intrin.h>

namespace orgb {
inline uint64_t read_ticks() { return __rdtsc(); }
}  // namespace orgb
#else
#include <chrono>

namespace orgb {
inline uint64_t read_ticks() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}
}  // namespace orgb
#endif
