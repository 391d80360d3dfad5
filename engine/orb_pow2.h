// The fixed-point power of two behind every exponential curve of the engine:
// the volume curve and the PCM pitch (through CentsToLinear) and the FM
// phase increments. One fit, so that all of them round alike.
#pragma once

#include <cstdint>

namespace orb {

// 4096 / 1200 in Q15: cents to 1/4096 octave. A hair under the true ratio,
// so that 1200 cents fall just below one octave.
inline constexpr int32_t kCentsToOctaveQ12 = 111848;

// cents in 1/4096 octave, rounded down. The product is formed in 64 bits,
// since cents beyond 19200 either way overflow 32.
constexpr int64_t CentsToOctaveQ12(int32_t cents) { return (int64_t{cents} * kCentsToOctaveQ12) >> 15; }

// Cubic fit of 32768 * 2^(f / 4096) for a fraction f of 0 to 4095; the
// result runs from 32768 to just under 65536.
constexpr int32_t Pow2FractionQ15(int32_t f) {
    int32_t m = (f * 2588) >> 12;
    m = ((m + 7344) * f) >> 12;
    m = ((m + 22833) * f) >> 12;
    return m + 32768;
}

}  // namespace orb
