// The lane kernel built for WebAssembly's 128-bit SIMD (-msimd128), which the
// browsers and node in use today all run.
#include <cstddef>
#include <cstdint>
#include <utility>

#include "engine/orb_types.h"
#include "fm/orb_fmlanes.h"
#include "fm/orb_fmtables.h"
#include "fm/orb_fmvec.h"

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>

#define ORB_LANES_INLINE inline __attribute__((always_inline))

namespace orb {
namespace wasm {
namespace {

using W8 = lanes::I16<8>;
using D4 = lanes::I32<4>;

// As for NEON: 32-bit multiplies of the sign-extended words.
ORB_LANES_INLINE D4 MulLow(W8 w, D4 y) { return ((D4)((lanes::U32<4>)w << 16) >> 16) * y; }
ORB_LANES_INLINE D4 MulHigh(W8 w, D4 y) { return ((D4)w >> 16) * (y >> 16); }
ORB_LANES_INLINE W8 MulHRS(W8 a, W8 b) { return (W8)wasm_i16x8_q15mulr_sat((v128_t)a, (v128_t)b); }
ORB_LANES_INLINE W8 AddSat(W8 a, W8 b) { return (W8)wasm_i16x8_add_sat((v128_t)a, (v128_t)b); }
ORB_LANES_INLINE W8 Max(W8 a, W8 b) { return (W8)wasm_i16x8_max((v128_t)a, (v128_t)b); }

// The correction as eight vectors of 16 bytes of 4 entries. A byte lookup
// (swizzle) reads one vector and gives 0 for an index past it, so the eight
// lookups, each with its vector's index range moved to 0..15, are or-ed.
struct SineTables {
    v128_t bytes[8];
};
ORB_LANES_INLINE SineTables LoadSineTables() {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(FMTheSineCorrection().words);
    SineTables t;
    for (int32_t k = 0; k < 8; ++k) t.bytes[k] = wasm_v128_load(bytes + 16 * k);
    return t;
}
ORB_LANES_INLINE W8 Correction(const SineTables& t, W8 j) {
    const v128_t words = wasm_u16x8_shr((v128_t)j, 2);
    v128_t index = wasm_u8x16_narrow_i16x8(words, words);
    v128_t byte = wasm_i8x16_swizzle(t.bytes[0], index);
    for (int32_t k = 1; k < 8; ++k) {
        index = wasm_i8x16_sub(index, wasm_i8x16_splat(16));
        byte = wasm_v128_or(byte, wasm_i8x16_swizzle(t.bytes[k], index));
    }
    // The entry is bits 2 (j & 3) of the byte: a multiply by 64 >> 2 (j & 3)
    // moves it to bits 6 and 7, since there are no shifts by lane.
    const v128_t scale = wasm_i8x16_swizzle(wasm_i8x16_make(64, 16, 4, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
                                            wasm_u8x16_narrow_i16x8(wasm_v128_and((v128_t)j, wasm_i16x8_splat(3)),
                                                                    wasm_i16x8_splat(0)));
    const v128_t product = wasm_i16x8_mul(wasm_u16x8_extend_low_u8x16(byte), wasm_u16x8_extend_low_u8x16(scale));
    return (W8)wasm_v128_and(wasm_u16x8_shr(product, 6), wasm_i16x8_splat(3));
}

// The sine stays computed here: the table read lane by lane (as with AVX2)
// was not measured in WebAssembly engines.
constexpr bool kSineFromTable = false;

#include "fm/orb_fmlanes.inc"

}  // namespace
}  // namespace wasm

void FMLanesRenderWASM(FMPortableLaneRecord* record, int32_t count, int32_t* mix) {
    for (int32_t first = 0; first < count; first += 8) wasm::RenderLanes<8>(*record, first, mix);
}

bool FMLanesSineExactWASM() { return wasm::SineMatchesTable<8>(); }

}  // namespace orb

#endif
