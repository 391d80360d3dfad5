// The vector lanes: the audio of a batch of voices computed side by side, one
// voice per lane, bit-identical to FMVoiceMix voice by voice. The portable
// kernel (orb_fmlanes.inc) is built for AVX2, NEON and WebAssembly SIMD; the
// 512-bit path has a hand-written kernel of its own, measured 5 to 25% faster
// there (why, in orb_fmwide.cpp; its record is in orb_fmbatch.h). This header
// holds the record the batch fills for the portable kernel and the entry
// points of its builds.
#pragma once

#include <cstdint>

#include "fm/orb_fmtables.h"

namespace orb {

// The instruction sets the lanes are built for. kFMLanesScalar renders voice
// by voice.
enum FMLanePath : uint8_t {
    kFMLanesUnset = 0,
    kFMLanesScalar,
    kFMLanesAVX2,
    kFMLanesAVX512,
    kFMLanesNEON,
    kFMLanesWASM,
};

inline constexpr int32_t kFMLaneCount = 32;  // voices per batch

// One operator slot (in the order 3, 4, 1, 2) across the lanes. Routing
// differs per lane, since each lane may play another algorithm, so it is
// carried as lane masks (-1 where the lane has the property, else 0).
struct alignas(64) FMPortableSlotLanes {
    uint32_t phase[kFMLaneCount];      // sine phase, or a noise operator's seed
    uint32_t increment[kFMLaneCount];  // 0 for noise
    int32_t gain[kFMLaneCount];        // ramp value, Q15 << 16
    int32_t step[kFMLaneCount];        // ramp step per frame
    int32_t prev[kFMLaneCount];        // sine: last output before the output level; noise: smoothed value
    int32_t feedback[kFMLaneCount];    // feedback amount; 0 when modulated, without feedback or noise
    int32_t smoothing[kFMLaneCount];   // noise smoothing amount; 256 passes the noise unchanged
    int32_t level[kFMLaneCount];       // output level, Q15
    int32_t noise[kFMLaneCount];       // mask: a noise operator
    int32_t toA[kFMLaneCount];         // mask: writes buffer A (else B)
    int32_t keepA[kFMLaneCount];       // mask: adds to what buffer A holds
    int32_t keepB[kFMLaneCount];       // mask: adds to what buffer B holds
    int32_t modulated[kFMLaneCount];   // mask: reads buffer B as its modulation input
};

struct alignas(64) FMPortableLaneRecord {
    FMPortableSlotLanes slots[4];
    int32_t voiceGain[kFMLaneCount];  // ramp value, Q15 << 16
    int32_t voiceStep[kFMLaneCount];
    int32_t left[kFMLaneCount];       // pan gains, Q15
    int32_t right[kFMLaneCount];
};

// Adds one buffer of lanes [0, count) into mix (256 stereo frames) and leaves
// each lane's phases, gains and feedback states as the buffer ends them.
// The lanes run in groups of 16 (AVX2, whose last group takes 8 lanes where
// at most 8 are left) or 8 (NEON, WebAssembly); lanes from count to the end
// of the last group must be silent: zero gains, pan gains and masks.
// Each is present only where built for.
void FMLanesRenderAVX2(FMPortableLaneRecord* record, int32_t count, int32_t* mix);
void FMLanesRenderNEON(FMPortableLaneRecord* record, int32_t count, int32_t* mix);
void FMLanesRenderWASM(FMPortableLaneRecord* record, int32_t count, int32_t* mix);

// True when the build's computed sine meets every entry of the sine table.
bool FMLanesSineExactAVX2();
bool FMLanesSineExactNEON();
bool FMLanesSineExactWASM();

// The lanes compute the sine table: a degree-7 odd polynomial in the
// quarter-cycle position j (x = j << 6), evaluated with rounded Q15 products,
// lands 0 to 2 below the table, and a 2-bit correction per entry makes it
// exact. Coefficients, Q15: c1 - 1, c3, c5, c7.
inline constexpr int16_t kFMSinePoly[4] = {18700, -21166, 2607, -143};

// The sine table's correction to the lanes' polynomial (see orb_fmlanes.inc):
// entry j of the quarter cycle in bits 2 (j & 15) of word j >> 4, and whether
// the table has the symmetries the lanes rely on and the polynomial meets it
// within the correction's range. Computed once, constant from then on.
struct FMSineCorrection {
    alignas(64) uint32_t words[32];
    bool fits;
};
const FMSineCorrection& FMTheSineCorrection();

// The sine table widened to 32 bits, for reads into 32-bit lanes: each
// entry in the high word over a zero low word, where a multiply-add takes it
// times the high word of a gain ramp with no shift. Computed once.
struct FMSineEntries {
    alignas(64) int32_t entries[kFMSineSize];
};
const FMSineEntries& FMTheSineEntries();

}  // namespace orb
