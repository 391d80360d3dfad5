// The lane kernel built for x86-64's 256-bit vectors (AVX2). It runs only
// once the machine has been found to have them (see orb_fmbatch.cpp). The
// 512-bit path keeps its hand-written kernel (orb_fmwide.cpp), which
// measured faster than this kernel built for 512-bit vectors.
#include <cstddef>
#include <cstdint>
#include <utility>

#include "engine/orb_types.h"
#include "fm/orb_fmlanes.h"
#include "fm/orb_fmrender.h"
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
#pragma clang attribute push(__attribute__((target("avx2,bmi"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,bmi")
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

// The sine is read from the table widened to 32 bits, lane by lane, straight
// into the layout of the halves, so that neither the indices nor the entries
// are packed into words and back. The indices leave the vector two at a time
// as 64-bit words and are split on the integer side; each entry goes in by
// an insert with its load folded in.
// CPU time against the 8-lane gather for the first half beside reads one
// index at a time (32-bit extracts) for the second, the balance that had
// measured best on AMD Zen 5; paired runs, AVX2 forced, AMD Zen 3 (EPYC
// family 25 model 1), the bench corpus unless said otherwise:
//   this form, both halves             0.89 (8 rounds; orb_bench 64 voices
//                                      0.89, 16 voices 0.91)
//   32-bit extracts, both halves       0.95
//   gathers, both halves               1.05
//   broadcast loads and dword blends   0.92 to 0.93
//   indices or entries through memory  1.25 to 1.9 (reading back what was
//                                      just stored stalls)
//   8 segments of 64 entries, a quartic each in 32 bits, its coefficients
//   picked by vpermd (24 vector operations per 8 lanes)
//                                      1.3 (64 voices 1.4)
//   the computed polynomial in words, its correction picked by eight vpermd
//   and six blends                     1.5 (64 voices)
// Against this form, the same way (medians of the rounds, the machine
// loaded 3 to 6 deep on its 2 cores):
//   two entries joined into one 64-bit word on the integer side (shift and
//   or), put in by vmovq and vpinsrq   1.14 (4 rounds; 64 voices 1.11)
//   each index shifted out of its phase on the integer side, not by a
//   vector shift                       1.015 (4 rounds; 64 voices 1.01)
//   the word layout: 16 word indices in four 64-bit extracts, split on the
//   integer side, four 16-bit entries joined per 64-bit word and put in by
//   vmovq and vpinsrq                  1.10 (4 rounds; 64 voices 1.13)
//   the phases' top words packed as in the word layout (four extracts),
//   each index cut out by a bit-field extract (BMI1), the entries put in
//   as here                            1.01 (20 rounds, 0.80 to 1.19;
//                                      3.3% fewer instructions)
// The phases' top bits cut out on the integer side (the low phase of each
// 64-bit word by a bit-field extract, BMI1, the high one by a shift) where
// a vector shift made the indices first: 2 fewer vector instructions per
// operator and frame, as many integer ones (SlotPass<16, 3>'s loop 71 to 69,
// FeedbackPass<16, 0, 0>'s 136 to 132), 2% fewer instructions in all
// (callgrind, two bench files). CPU time with the MixPass change beside it
// (see MixPass), each bench file by both builds back to back: median 0.965
// of 11 rounds, 0.89 to 1.07 (the machine loaded 3.4 to 7 deep on 2
// cores; a second series of 5 alone gave 1.004, so the gain is below what
// these runs resolve, the instructions saved are not).
// Instructions per operator and frame of 16 lanes in SlotPass<16, 1, false,
// 0>'s loop, before that change, in all, vector, integer: this form 78, 59, 19 (30 of them
// vector for the sine: 2 shifts, 10 extracts, 16 inserts, 2 to join the
// halves); joined entries 108, 49, 59; integer-side index 84, 57, 27; word
// layout 113, 42, 71; bit-field extracts 72, 53, 19. So these loops are not
// bound by the vector side alone: taking vector instructions off gains
// nothing measurable, and the forms that move work to the integer side add
// more instructions there than they take off the vector side and lose
// accordingly; the loop runs near the processor's rate of instructions in
// all, vector or integer. No gather is issued, which suits first-generation
// Zen too (256-bit vectors split in two, very slow gathers).
constexpr bool kSineHalves = true;
constexpr bool kSineFromTable = true;  // for the word layout, which the halves leave unused
struct SineTables {
    const int32_t* entries;
};
ORB_LANES_INLINE SineTables LoadSineTables() { return SineTables{FMTheSineEntries().entries}; }
// Indices cut out of the phases on the integer side, two 32-bit phases to a
// 64-bit word: the low one's top bits by a bit-field extract (BMI1), the
// high one's by a shift. Both take as many integer instructions as the
// moves and shifts that split a word of shifted indices, and the vector
// shift of the indices goes.
ORB_LANES_INLINE __m128i FourEntries(const int32_t* e, __m128i phase) {
    const auto p01 = static_cast<uint64_t>(_mm_cvtsi128_si64(phase));
    const auto p23 = static_cast<uint64_t>(_mm_extract_epi64(phase, 1));
    __m128i v = _mm_cvtsi32_si128(e[_bextr_u64(p01, kFMSineShift, 32 - kFMSineShift)]);
    v = _mm_insert_epi32(v, e[p01 >> (32 + kFMSineShift)], 1);
    v = _mm_insert_epi32(v, e[_bextr_u64(p23, kFMSineShift, 32 - kFMSineShift)], 2);
    return _mm_insert_epi32(v, e[p23 >> (32 + kFMSineShift)], 3);
}
ORB_LANES_INLINE D8 LaneSine(const SineTables& t, D8 phase) {
    const __m128i low = FourEntries(t.entries, _mm256_castsi256_si128((__m256i)phase));
    const __m128i high = FourEntries(t.entries, _mm256_extracti128_si256((__m256i)phase, 1));
    return (D8)_mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}
ORB_LANES_INLINE D4 LaneSine(const SineTables& t, D4 phase) { return (D4)FourEntries(t.entries, (__m128i)phase); }

#include "fm/orb_fmlanes.inc"

}  // namespace
}  // namespace avx2

void FMLanesRenderAVX2(FMPortableLaneRecord* record, int32_t count, int32_t* mix) {
    int32_t first = 0;
    // Groups of 16 while more than 8 lanes are left, then one of 8.
    for (; first + 8 < count; first += 16) avx2::RenderLanes<16>(*record, first, mix);
    if (first < count) avx2::RenderLanes<8>(*record, first, mix);
}

namespace {
bool SineExactAVX2() { return avx2::SineMatchesTable<16>(); }
}  // namespace

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

// The kernel takes BMI1 too (the sine's bit-field extracts): without it
// (AVX2 processors have it) the path is not used, as if its sine
// were not exact. Checked outside the kernel's target, so that nothing here
// runs an instruction the machine may not have.
bool FMLanesSineExactAVX2() { return __builtin_cpu_supports("bmi") && SineExactAVX2(); }

}  // namespace orb

#endif
