// The lane kernel built for WebAssembly's 128-bit SIMD (-msimd128), which the
// browsers and node in use today all run.
#include <cstddef>
#include <cstdint>
#include <utility>

#include "engine/orb_types.h"
#include "fm/orb_fmlanes.h"
#include "fm/orb_fmrender.h"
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
ORB_LANES_INLINE W8 AddSat(W8 a, W8 b) { return (W8)wasm_i16x8_add_sat((v128_t)a, (v128_t)b); }
ORB_LANES_INLINE W8 Max(W8 a, W8 b) { return (W8)wasm_i16x8_max((v128_t)a, (v128_t)b); }

// The sine is read from the table (see TableSine). Computed, with its
// correction looked up by eight byte swizzles, it took 1.7 times as long on
// the MIDI corpus in node (same bytes).
constexpr bool kSineHalves = false;
constexpr bool kByteBlend = false;  // the compiler forms its bit select
constexpr bool kSineFromTable = true;
struct SineTables {};
ORB_LANES_INLINE SineTables LoadSineTables() { return SineTables{}; }

#include "fm/orb_fmlanes.inc"

}  // namespace
}  // namespace wasm

void FMLanesRenderWASM(FMPortableLaneRecord* record, int32_t count, int32_t* mix) {
    for (int32_t first = 0; first < count; first += 8) wasm::RenderLanes<8>(*record, first, mix);
}

bool FMLanesSineExactWASM() { return wasm::SineMatchesTable<8>(); }

}  // namespace orb

#endif
