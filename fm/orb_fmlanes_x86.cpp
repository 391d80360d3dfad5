// The lane kernel built for x86-64's 256-bit vectors (AVX2). It runs only
// once the machine has been found to have them (see orb_fmbatch.cpp). The
// 512-bit path keeps its hand-written kernel (orb_fmwide.cpp), which
// measured faster than this kernel built for 512-bit vectors.
#include <cstddef>
#include <cstdint>
#include <utility>

#include "engine/orb_types.h"
#include "fm/orb_fmlanes.h"
#include "fm/orb_fmtables.h"
#include "fm/orb_fmvec.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

#if !defined(__clang__)
// Vectors pass only between functions built for the same instructions, so
// the note about their calling convention does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

#define ORB_LANES_INLINE inline __attribute__((always_inline))

namespace orb {

// ---------------------------------------------------------------- AVX2
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace avx2 {
namespace {

using W16 = lanes::I16<16>;
using D8 = lanes::I32<8>;

// A 16-bit multiply-add: with y's high word zero, the low words' product.
ORB_LANES_INLINE D8 MulLow(W16 w, D8 y) { return (D8)_mm256_madd_epi16((__m256i)w, (__m256i)y); }
ORB_LANES_INLINE D8 MulHigh(W16 w, D8 y) { return (D8)_mm256_madd_epi16((__m256i)w, (__m256i)y); }
ORB_LANES_INLINE W16 AddSat(W16 a, W16 b) { return (W16)_mm256_adds_epi16((__m256i)a, (__m256i)b); }
ORB_LANES_INLINE W16 Max(W16 a, W16 b) { return (W16)_mm256_max_epi16((__m256i)a, (__m256i)b); }

// The sine is read from the table (see TableSine): the computed one, with
// its correction looked up by eight permutes and six blends for 16 lanes,
// took more than half of a slot's vector instructions.
constexpr bool kSineFromTable = true;
struct SineTables {};
ORB_LANES_INLINE SineTables LoadSineTables() { return SineTables{}; }

#include "fm/orb_fmlanes.inc"

}  // namespace
}  // namespace avx2

void FMLanesRenderAVX2(FMPortableLaneRecord* record, int32_t count, int32_t* mix) {
    for (int32_t first = 0; first < count; first += 16) avx2::RenderLanes<16>(*record, first, mix);
}

bool FMLanesSineExactAVX2() { return avx2::SineMatchesTable<16>(); }

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

}  // namespace orb

#endif
