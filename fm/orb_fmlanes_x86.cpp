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
ORB_LANES_INLINE W16 MulHRS(W16 a, W16 b) { return (W16)_mm256_mulhrs_epi16((__m256i)a, (__m256i)b); }
ORB_LANES_INLINE W16 AddSat(W16 a, W16 b) { return (W16)_mm256_adds_epi16((__m256i)a, (__m256i)b); }
ORB_LANES_INLINE W16 Max(W16 a, W16 b) { return (W16)_mm256_max_epi16((__m256i)a, (__m256i)b); }

// The correction as 32 double words of 16 entries, looked up by four 8-word
// permutes, once for the low and once for the high word of each double word.
struct SineTables {
    __m256i words[4];
};
ORB_LANES_INLINE SineTables LoadSineTables() {
    const uint32_t* words = FMTheSineCorrection().words;
    SineTables t;
    for (int32_t k = 0; k < 4; ++k) t.words[k] = _mm256_load_si256(reinterpret_cast<const __m256i*>(words + 8 * k));
    return t;
}
// Entries for the j held in the low word of each double word (the high word
// is ignored), in the low word.
ORB_LANES_INLINE D8 CorrectionLow(const SineTables& t, D8 j) {
    const __m256i d = (__m256i)(j >> 4);  // the permutes read bits 0-2 only
    const D8 p0 = (D8)_mm256_permutevar8x32_epi32(t.words[0], d);
    const D8 p1 = (D8)_mm256_permutevar8x32_epi32(t.words[1], d);
    const D8 p2 = (D8)_mm256_permutevar8x32_epi32(t.words[2], d);
    const D8 p3 = (D8)_mm256_permutevar8x32_epi32(t.words[3], d);
    const D8 bit7 = (D8)_mm256_slli_epi32((__m256i)j, 24);  // bit 7 of j in the sign, as the blend reads it
    const D8 bit8 = (D8)_mm256_slli_epi32((__m256i)j, 23);
    const __m256 low = _mm256_blendv_ps((__m256)p0, (__m256)p1, (__m256)bit7);
    const __m256 high = _mm256_blendv_ps((__m256)p2, (__m256)p3, (__m256)bit7);
    const D8 word = (D8)_mm256_blendv_ps(low, high, (__m256)bit8);
    return (D8)_mm256_srlv_epi32((__m256i)word, (__m256i)((j & 15) << 1)) & 3;
}
ORB_LANES_INLINE W16 Correction(const SineTables& t, W16 j) {
    const D8 pairs = (D8)j;
    const D8 low = CorrectionLow(t, pairs);
    const D8 high = CorrectionLow(t, (D8)_mm256_srli_epi32((__m256i)pairs, 16));
    return (W16)(low | (high << 16));
}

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
