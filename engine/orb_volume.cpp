// The fixed-point power of two and the volume curve built on it.
#include <cstdint>

#include "engine/orb_engine.h"
#include "engine/orb_pow2.h"

namespace orb {

namespace {

inline constexpr int32_t kLowestCents = -18000;      // below this the gain is 0
// One volume step is 1 dB: 204099 / 1024 = 199.3 cents.
inline constexpr int32_t kCentsPerVolumeStepQ10 = 204099;
inline constexpr int32_t kSilentVolume = 10;   // this and below: gain 0
inline constexpr int32_t kUnityVolume = 110;   // this and above: gain 32767

}  // namespace

int32_t CentsToLinear(int32_t cents) {
    if (cents < kLowestCents) return 0;
    const int64_t t = CentsToOctaveQ12(cents);
    const int64_t octaves = t >> 12;
    const int32_t y = Pow2FractionQ15(static_cast<int32_t>(t & 4095));
    if (octaves < 0) return y >> -octaves;  // octaves >= -15 here
    // y >= 32768, so 16 octaves up or more cannot be held: saturate.
    if (octaves >= 16) return INT32_MAX;
    return y << octaves;
}

uint16_t VolumeToGain(int32_t volume) {
    if (volume <= kSilentVolume) return 0;
    if (volume >= kUnityVolume) return 32767;
    const int32_t cents = (((volume - kUnityVolume) * kCentsPerVolumeStepQ10) >> 10) - 1;
    return static_cast<uint16_t>(CentsToLinear(cents));  // truncated to 16 bits
}

}  // namespace orb
