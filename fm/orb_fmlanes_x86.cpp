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
using W8 = lanes::I16<8>;
using D4 = lanes::I32<4>;

// A 16-bit multiply-add: with y's high word zero, the low words' product.
ORB_LANES_INLINE D8 MulLow(W16 w, D8 y) { return (D8)_mm256_madd_epi16((__m256i)w, (__m256i)y); }
ORB_LANES_INLINE D8 MulHigh(W16 w, D8 y) { return (D8)_mm256_madd_epi16((__m256i)w, (__m256i)y); }
ORB_LANES_INLINE W16 AddSat(W16 a, W16 b) { return (W16)_mm256_adds_epi16((__m256i)a, (__m256i)b); }
ORB_LANES_INLINE W16 Max(W16 a, W16 b) { return (W16)_mm256_max_epi16((__m256i)a, (__m256i)b); }
// One blend where the bit operations take three (the compiler does not form
// it from them).
constexpr bool kByteBlend = true;
template <typename V>
ORB_LANES_INLINE V ByteBlend(V mask, V a, V b) {
    if constexpr (sizeof(V) == 32) {
        return (V)_mm256_blendv_epi8((__m256i)b, (__m256i)a, (__m256i)mask);
    } else {
        return (V)_mm_blendv_epi8((__m128i)b, (__m128i)a, (__m128i)mask);
    }
}
// Groups of 8 lanes in 128-bit vectors, for a batch's last few voices.
ORB_LANES_INLINE D4 MulLow(W8 w, D4 y) { return (D4)_mm_madd_epi16((__m128i)w, (__m128i)y); }
ORB_LANES_INLINE D4 MulHigh(W8 w, D4 y) { return (D4)_mm_madd_epi16((__m128i)w, (__m128i)y); }
ORB_LANES_INLINE W8 AddSat(W8 a, W8 b) { return (W8)_mm_adds_epi16((__m128i)a, (__m128i)b); }
ORB_LANES_INLINE W8 Max(W8 a, W8 b) { return (W8)_mm_max_epi16((__m128i)a, (__m128i)b); }

// The sine is gathered from the table widened to 32 bits, eight lanes an
// instruction, straight into the layout of the halves, so that neither the
// indices nor the entries are packed into words and back. Against reading
// the table lane by lane (word extracts, loads and inserts) it took 0.94 of
// the CPU time on a MIDI file, paired runs on AMD Zen 5, same bytes; the
// same reads in the halves' layout, lane by lane, took 1.05 of the gathers'.
// The computed sine, with its correction looked up by eight permutes and six
// blends for 16 lanes, had measured slower than the lane by lane reads.
constexpr bool kSineGather = true;
constexpr bool kSineFromTable = true;  // for the word layout, which the gathers leave unused
struct SineTables {
    const int32_t* entries;
};
ORB_LANES_INLINE SineTables LoadSineTables() { return SineTables{FMTheSineEntries().entries}; }
ORB_LANES_INLINE D8 GatherSine(const SineTables& t, D8 index) {
    return (D8)_mm256_i32gather_epi32(t.entries, (__m256i)index, 4);
}
ORB_LANES_INLINE D4 GatherSine(const SineTables& t, D4 index) {
    return (D4)_mm_i32gather_epi32(t.entries, (__m128i)index, 4);
}
// The same entries read lane by lane (extracts, loads, inserts). The gathers
// bound the slots' loops; reading one half of each pair this way, beside
// the other half's gather, took 0.95 to 0.985 of the time of gathering both
// (orb_bench, 16 to 64 voices, AMD Zen 5).
// Indices taken unsigned: a 32-bit extract already clears the register's
// top half, where a signed one would be sign-extended, one more instruction
// a lane.
ORB_LANES_INLINE D8 LaneSine(const SineTables& t, D8 index) {
    const int32_t* e = t.entries;
    const auto i = (lanes::U32<8>)index;
    return D8{e[i[0]], e[i[1]], e[i[2]], e[i[3]], e[i[4]], e[i[5]], e[i[6]], e[i[7]]};
}
ORB_LANES_INLINE D4 LaneSine(const SineTables& t, D4 index) {
    const int32_t* e = t.entries;
    const auto i = (lanes::U32<4>)index;
    return D4{e[i[0]], e[i[1]], e[i[2]], e[i[3]]};
}

#include "fm/orb_fmlanes.inc"

}  // namespace
}  // namespace avx2

void FMLanesRenderAVX2(FMPortableLaneRecord* record, int32_t count, int32_t* mix) {
    int32_t first = 0;
    // Groups of 16 while more than 8 lanes are left, then one of 8.
    for (; first + 8 < count; first += 16) avx2::RenderLanes<16>(*record, first, mix);
    if (first < count) avx2::RenderLanes<8>(*record, first, mix);
}

bool FMLanesSineExactAVX2() { return avx2::SineMatchesTable<16>(); }

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

}  // namespace orb

#endif
