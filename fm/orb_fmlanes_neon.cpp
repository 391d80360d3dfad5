// The lane kernel built for 64-bit ARM's 128-bit NEON vectors, which every
// such processor has.
#include <cstddef>
#include <cstdint>
#include <utility>

#include "engine/orb_types.h"
#include "fm/orb_fmlanes.h"
#include "fm/orb_fmrender.h"
#include "fm/orb_fmtables.h"
#include "fm/orb_fmvec.h"

#if defined(__aarch64__) && defined(__GNUC__)
#include <arm_neon.h>

#define ORB_LANES_INLINE inline __attribute__((always_inline))

namespace orb {
namespace neon {
namespace {


using W8 = lanes::I16<8>;
using D4 = lanes::I32<4>;

// 32-bit multiplies are as quick as 16-bit ones here, so the words are
// sign-extended and multiplied whole.
ORB_LANES_INLINE D4 MulLow(W8 w, D4 y) { return ((D4)((lanes::U32<4>)w << 16) >> 16) * y; }
ORB_LANES_INLINE D4 MulHigh(W8 w, D4 y) { return ((D4)w >> 16) * (y >> 16); }
ORB_LANES_INLINE W8 MulHRS(W8 a, W8 b) { return (W8)vqrdmulhq_s16((int16x8_t)a, (int16x8_t)b); }
ORB_LANES_INLINE W8 AddSat(W8 a, W8 b) { return (W8)vqaddq_s16((int16x8_t)a, (int16x8_t)b); }
ORB_LANES_INLINE W8 Max(W8 a, W8 b) { return (W8)vmaxq_s16((int16x8_t)a, (int16x8_t)b); }

// The correction as 128 bytes of 4 entries, looked up by two four-register
// byte lookups.
struct SineTables {
    uint8x16x4_t low, high;
};
ORB_LANES_INLINE SineTables LoadSineTables() {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(FMTheSineCorrection().words);
    return SineTables{vld1q_u8_x4(bytes), vld1q_u8_x4(bytes + 64)};
}
ORB_LANES_INLINE W8 Correction(const SineTables& t, W8 j) {
    const uint8x8_t index = vmovn_u16(vshrq_n_u16((uint16x8_t)j, 2));
    uint8x8_t byte = vqtbl4_u8(t.low, index);
    byte = vqtbx4_u8(byte, t.high, vsub_u8(index, vdup_n_u8(64)));
    // Shift right by 2 (j & 3): a negative count shifts right.
    const int16x8_t shift = vnegq_s16(vshlq_n_s16(vandq_s16((int16x8_t)j, vdupq_n_s16(3)), 1));
    return (W8)vandq_u16(vshlq_u16(vmovl_u8(byte), shift), vdupq_n_u16(3));
}

// No ARM machine was at hand to measure the table read lane by lane, so the
// sine stays computed here.
constexpr bool kSineHalves = false;
constexpr bool kByteBlend = false;  // the compiler forms its bit select
constexpr bool kSineFromTable = false;
#include "fm/orb_fmlanes.inc"

}  // namespace
}  // namespace neon

void FMLanesRenderNEON(FMPortableLaneRecord* record, int32_t count, int32_t* mix) {
    for (int32_t first = 0; first < count; first += 8) neon::RenderLanes<8>(*record, first, mix);
}

bool FMLanesSineExactNEON() { return neon::SineMatchesTable<8>(); }

}  // namespace orb

#endif
