// The hand-written 512-bit lanes (AVX-512 F and BW): up to 32 voices side
// by side in two halves of 16, one operator slot at a time over chunks of
// frames. A batch of at most 16 voices fills the idle second half with other
// work: the next frame where a slot has neither feedback nor noise, the other
// slot's chain where two have feedback. The results are the same as the
// portable kernel's, bit for bit.
//
// Why a second kernel: the portable one (orb_fmlanes.inc), built for the
// same 512-bit vectors, measured 5% slower with 32 or 64 voices and 25%
// slower with 8 to 16, since it has neither the two frames a vector nor the
// sine read from line segments by permutes nor the tree of sums into the
// mix (figures and method in bench/README.md). Once the portable
// kernel carries those as per-target operations, one kernel body will do;
// until the numbers say so, the 512-bit path keeps this one.
#include <cstdint>

#include "fm/orb_fmenv.h"
#include "fm/orb_fmlanefill.h"
#include "fm/orb_fmlanes.h"
#include "fm/orb_fmrender.h"
#include "fm/orb_fmtables.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#if !defined(__clang__)
// The 64-byte lane vectors pass only between functions built for the same
// vectors, so the note about their calling convention does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace orb {

namespace {

constexpr int32_t kHalf = kFMLaneHalf;
constexpr int32_t kLanes = kFMLaneCount;
using SlotLanes = FMWideSlotLanes;
using LaneRecord = FMWideLaneRecord;

// Where lane l sits in a vector of 32 words.
constexpr int32_t WordOf(int32_t l) { return 2 * (l % kHalf) + l / kHalf; }

// The quarter cycle of the sine table (entries 0..511) as 64 segments of
// eight entries, each a line plus a small correction: entry 8g + k is
// base[g] + ((slope[g] * k) >> 3) + the 2-bit correction in bits 2k of
// correction[g]. Three 64-word permutes and a multiply read it, where a
// polynomial with a correction took five multiplies and the table itself
// eight permutes and seven blends; the loops are bound by how many vector
// operations they issue (the segments took 0.93 of the time of those two).
// The sine is concave over the quarter, so a chord stays within three of
// the table over eight entries; fits says whether every segment found one.
struct SineSegments {
    alignas(64) int16_t base[64];
    alignas(64) int16_t slope[64];
    alignas(64) uint16_t correction[64];
    bool fits;
};

constexpr int32_t kSegmentSlopeBits = 3;

SineSegments BuildSegments() {
    SineSegments s{};
    for (int32_t g = 0; g < 64; ++g) {
        bool found = false;
        // The smallest slope (in eighths of an entry) whose residuals span 0..3.
        for (int32_t slope = 0; slope < 1024 && !found; ++slope) {
            int32_t low = 32767, high = -32768;
            for (int32_t k = 0; k < 8; ++k) {
                const int32_t r = kFMSineTable[8 * g + k] - ((slope * k) >> kSegmentSlopeBits);
                low = r < low ? r : low;
                high = r > high ? r : high;
            }
            if (high - low > 3) continue;
            found = true;
            s.base[g] = static_cast<int16_t>(low);
            s.slope[g] = static_cast<int16_t>(slope);
            for (int32_t k = 0; k < 8; ++k) {
                const int32_t r = kFMSineTable[8 * g + k] - ((slope * k) >> kSegmentSlopeBits) - low;
                s.correction[g] = static_cast<uint16_t>(s.correction[g] | r << (2 * k));
            }
        }
        if (!found) return s;
    }
    s.fits = true;
    return s;
}

const SineSegments& TheSegments() {
    static const SineSegments segments = BuildSegments();
    return segments;
}

// Everything from here to the end of the lanes is built for the 512-bit
// instructions and runs only once the machine has been found to have them.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw")
// GCC 12's vector headers leave a deliberately undefined value in the
// unmasked forms of the intrinsics, which it then reports as uninitialized.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#define ORB_INLINE inline __attribute__((always_inline))

// The segments, read where they are used as operands of the permutes: in
// registers, their six vectors pushed the loops' own values out to the
// stack where two slots run side by side.
struct SineLanes {
    const SineSegments* segments;
};

SineLanes LoadSine() { return SineLanes{&TheSegments()}; }

// Permutes a segment array (two vectors of 32 words) by g.
ORB_INLINE __m512i SegmentPermute(const int16_t* words, __m512i g) {
    return _mm512_permutex2var_epi16(_mm512_load_si512(words), g, _mm512_load_si512(words + 32));
}

// Sine table entries for 32 lanes of 11-bit indices, one per 16-bit word.
// The position in the quarter cycle comes from the index's low ten bits
// moved to the top of a word: the second quarter's (bit 9 set) read as
// negative, and their magnitude is the position mirrored, 512 - (i & 511),
// six bits up. The crest, 512, saturates to 511, whose entry is the same
// (which the check of every entry below confirms). The second half cycle
// is negated.
ORB_INLINE __m512i SegmentWords(const SineLanes& q, __m512i index) {
    const __m512i top = _mm512_slli_epi16(index, 6);
    const __m512i position = _mm512_max_epi16(top, _mm512_subs_epi16(_mm512_setzero_si512(), top));  // j << 6
    const __m512i g = _mm512_srli_epi16(position, 9);
    const __m512i k2 = _mm512_and_si512(_mm512_srli_epi16(position, 5), _mm512_set1_epi16(14));  // 2 (j & 7)
    const SineSegments& s = *q.segments;
    const __m512i base = SegmentPermute(s.base, g);
    const __m512i slope = SegmentPermute(s.slope, g);
    const __m512i word = SegmentPermute(reinterpret_cast<const int16_t*>(s.correction), g);
    __m512i v = _mm512_add_epi16(base, _mm512_srli_epi16(_mm512_mullo_epi16(slope, k2), kSegmentSlopeBits + 1));
    v = _mm512_add_epi16(v, _mm512_and_si512(_mm512_srlv_epi16(word, k2), _mm512_set1_epi16(3)));
    return _mm512_mask_sub_epi16(v, _mm512_test_epi16_mask(index, _mm512_set1_epi16(1024)), _mm512_setzero_si512(), v);
}

bool SineLanesMatchTable() {
    if (!TheSegments().fits) return false;
    const SineLanes sine = LoadSine();
    for (int32_t start = 0; start < kFMSineSize; start += 32) {
        alignas(64) int16_t words[32];
        for (int32_t w = 0; w < 32; ++w) words[w] = static_cast<int16_t>(start + w);
        const __m512i index = _mm512_load_si512(words);
        _mm512_store_si512(words, SegmentWords(sine, index));
        for (int32_t w = 0; w < 32; ++w) {
            if (words[w] != kFMSineTable[start + w]) return false;
        }
    }
    return true;
}

ORB_INLINE __m512i Load(const int32_t* p) { return _mm512_load_si512(p); }
ORB_INLINE __m512i Load(const uint32_t* p) { return _mm512_load_si512(p); }
ORB_INLINE void Store(int32_t* p, __m512i v) { _mm512_store_si512(p, v); }
ORB_INLINE void Store(uint32_t* p, __m512i v) { _mm512_store_si512(p, v); }

// x * y for a y of 0..32767 and an x whose low 16 bits hold it as int16: a
// single 16-bit multiply-add, which is exact because y's upper word is zero.
ORB_INLINE __m512i Mul16(__m512i x, __m512i y) { return _mm512_madd_epi16(x, y); }

// Frames per chunk. The lanes run one operator slot over a whole chunk before
// the next slot, so each slot's only loop-carried work is its own phase, gain
// and feedback; the chunk's buffers stay in the first-level cache. Short
// chunks leave less of a feedback chain alone where the chains of two slots
// run a chunk apart (SkewedPair): 32 frames took 0.95 of 64's time there.
constexpr int32_t kChunk = 32;

// Buffers A and B of a chunk, one vector of 32 words per frame. Samples fit
// 16 bits, so both halves share a vector: lane l of the first half is word
// 2l, of the second half word 2l + 1, the layout the sine lookup returns.
struct ChunkBuffers {
    __m512i a[kChunk];
    __m512i b[kChunk];
    __m512i held[kChunk];  // the third slot's output, computed ahead
};

// Factors for Mul16 from ramp values (a gain of 0..32767 in the top 16 bits).
// With the gain in the low word, Mul16 of a word vector multiplies the first
// half's words; with the gain in the high word (and the low word zero), the
// second half's.
ORB_INLINE __m512i FirstHalfFactor(__m512i y) { return _mm512_srli_epi32(y, 16); }
ORB_INLINE __m512i SecondHalfFactor(__m512i y) { return _mm512_and_si512(y, _mm512_set1_epi32(-65536)); }

// Packs the halves' 32-bit lanes into words, each from bit kShift of its
// lane. With one half, the second half's words are left as they fall: no
// lane reads them.
template <int32_t kHalves, int kShift>
ORB_INLINE __m512i Pack(const __m512i (&lanes)[2]) {
    if (kHalves == 2 && kShift == 16) {
        // The top words of both halves, picked by one permute.
        const __m512i tops = _mm512_set_epi16(63, 31, 61, 29, 59, 27, 57, 25, 55, 23, 53, 21, 51, 19, 49, 17, 47, 15, 45, 13,
                                              43, 11, 41, 9, 39, 7, 37, 5, 35, 3, 33, 1);
        return _mm512_permutex2var_epi16(lanes[0], tops, lanes[1]);
    }
    const __m512i first = _mm512_srli_epi32(lanes[0], kShift);
    if (kHalves == 1) return first;
    return _mm512_mask_blend_epi16(0xAAAAAAAAu, first, _mm512_slli_epi32(lanes[1], 16 - kShift));
}

// Puts an operator's output v into buffers A and B as the lanes' routing
// asks: the first slot writes afresh, the last slot adds into A, and the
// others follow their masks. Sums saturate at 32767 and are raised from
// -32768, which is the scalar clamp.
template <int32_t kSlot>
ORB_INLINE void Route(__m512i& a, __m512i& b, __m512i v, __mmask32 toA, __mmask32 keepA, __mmask32 keepB) {
    const __m512i minSample = _mm512_set1_epi16(-32767);
    if (kSlot == 0) {
        a = _mm512_maskz_mov_epi16(toA, v);
        b = _mm512_maskz_mov_epi16(~toA, v);
    } else if (kSlot == 3) {
        a = _mm512_max_epi16(_mm512_adds_epi16(a, v), minSample);
    } else {
        __m512i base = _mm512_maskz_mov_epi16(keepA, a);
        base = _mm512_mask_mov_epi16(base, keepB, b);
        const __m512i r = _mm512_max_epi16(_mm512_adds_epi16(base, v), minSample);
        a = _mm512_mask_mov_epi16(a, toA, r);
        b = _mm512_mask_mov_epi16(b, ~toA, r);
    }
}

// Route for buffers in memory. The second and third slots pick their base
// with masked loads and write with masked stores, which take the load and
// store units instead of four of the vector operations the loops are
// bound by.
template <int32_t kSlot>
ORB_INLINE void RouteInto(__m512i* a, __m512i* b, __m512i v, __mmask32 toA, __mmask32 keepA, __mmask32 keepB) {
    if (kSlot == 1 || kSlot == 2) {
        __m512i base = _mm512_maskz_loadu_epi16(keepA, a);
        base = _mm512_mask_loadu_epi16(base, keepB, b);
        const __m512i r = _mm512_max_epi16(_mm512_adds_epi16(base, v), _mm512_set1_epi16(-32767));
        _mm512_mask_storeu_epi16(a, toA, r);
        _mm512_mask_storeu_epi16(b, ~toA, r);
    } else {
        Route<kSlot>(*a, *b, v, toA, keepA, keepB);
    }
}

// The noise lanes of a slot, gathered. A slot has few of them (a drum's
// operators), so their generators run in one vector of 16 lanes (two past
// 16 noise lanes) instead of in every lane, and a word permute puts each
// lane's smoothed value into its word: in the chains this took about 25 of
// some 75 vector operations out of each slot-frame with noise.
struct alignas(64) NoiseLanes {
    uint32_t seed[kLanes];
    int32_t value[kLanes];  // the smoothed value
    int32_t smoothing[kLanes];
    uint16_t index[kLanes];  // per word of a packed vector: the word of its lane's value
    int32_t lane[kLanes];
    int32_t count;
};

void GatherNoise(const SlotLanes& o, NoiseLanes& n) {
    n.count = 0;
    for (int32_t l = 0; l < kLanes; ++l) {
        if ((o.noiseWords >> WordOf(l) & 1) == 0) continue;
        const int32_t c = n.count++;
        n.seed[c] = o.phase[l];
        n.value[c] = o.prev[l];
        n.smoothing[c] = o.smoothing[l];
        n.lane[c] = l;
        n.index[WordOf(l)] = static_cast<uint16_t>(2 * c);  // the low word of 32-bit lane c
    }
}

void ScatterNoise(const NoiseLanes& n, SlotLanes& o) {
    for (int32_t c = 0; c < n.count; ++c) {
        o.phase[n.lane[c]] = n.seed[c];
        o.prev[n.lane[c]] = n.value[c];
    }
}

// The arithmetic of FMSineOperator and FMNoiseOperator for one operator slot,
// done for all lanes at once over a chunk. Every lane value stays within what
// the scalar code computes: gains, levels and feedback amounts are 0..32767,
// and samples and operator outputs -32767..32767, which is what lets 16-bit
// multiply-adds and saturating word sums stand in for the 32-bit arithmetic.
// One operator slot's values in registers, across the halves.
struct SlotRegs {
    __m512i phase[2], gain[2], prev[2];
    // The values that stay the same through the buffer are read from the
    // record frame by frame, as operands of the instructions that use them:
    // in registers, two slots' worth pushed the ramps and the feedback
    // values out to the stack, to be stored and reloaded every frame.
    // Half h's values start at lane at[h] of half[h]'s arrays: lane 16h of
    // the slot's own record, or (two slots' chains in one vector) lane 0
    // of each slot's.
    const SlotLanes* half[2];
    int32_t at[2];
    // The masks in locals: the buffers might alias the record as far as the
    // compiler knows, so it would reload them every frame.
    __mmask32 toA, keepA, keepB, modulated, noiseWords;
    // The gathered noise lanes (see NoiseLanes): generator states, the
    // permute from their values to the words, their smoothing amounts.
    __m512i noiseSeed[2], noiseValue[2], noiseIndex;
    const int32_t* noiseSmoothing[2];
};

template <int32_t kHalves>
ORB_INLINE SlotRegs LoadRegs(const SlotLanes& o) {
    SlotRegs r{};
    for (int32_t h = 0; h < kHalves; ++h) {
        r.phase[h] = Load(o.phase + h * kHalf);
        r.gain[h] = Load(o.gain + h * kHalf);
        r.prev[h] = Load(o.prev + h * kHalf);
    }
    r.half[0] = r.half[1] = &o;
    r.at[0] = 0;
    r.at[1] = kHalf;
    r.toA = o.toA;
    r.keepA = o.keepA;
    r.keepB = o.keepB;
    r.modulated = o.modulated;
    r.noiseWords = o.noiseWords;
    return r;
}

// The generator vectors a slot's noise lanes take: 0, 1, or 2 past 16.
int32_t NoiseVectors(const NoiseLanes& n) { return n.count == 0 ? 0 : n.count <= kHalf ? 1 : 2; }

template <int32_t kNoise>
ORB_INLINE void LoadNoise(SlotRegs& r, const NoiseLanes& n) {
    for (int32_t v = 0; v < kNoise; ++v) {
        r.noiseSeed[v] = Load(n.seed + v * kHalf);
        r.noiseValue[v] = Load(n.value + v * kHalf);
        r.noiseSmoothing[v] = n.smoothing + v * kHalf;
    }
    if (kNoise > 0) r.noiseIndex = _mm512_load_si512(n.index);
}

template <int32_t kNoise>
ORB_INLINE void StoreNoise(NoiseLanes& n, const SlotRegs& r) {
    for (int32_t v = 0; v < kNoise; ++v) {
        Store(n.seed + v * kHalf, r.noiseSeed[v]);
        Store(n.value + v * kHalf, r.noiseValue[v]);
    }
}

template <int32_t kHalves>
ORB_INLINE void StoreRegs(SlotLanes& o, const SlotRegs& r) {
    for (int32_t h = 0; h < kHalves; ++h) {
        Store(o.phase + h * kHalf, r.phase[h]);
        Store(o.gain + h * kHalf, r.gain[h]);
        Store(o.prev + h * kHalf, r.prev[h]);
    }
}

// One frame of a slot: FMSineOperator's or FMNoiseOperator's output before
// routing, v = (p * level) >> 15, as packed words.
template <int32_t kHalves, bool kModulated, bool kFeedback, int32_t kNoise>
ORB_INLINE __m512i Frame(SlotRegs& r, const SineLanes& sine, __m512i b) {
    // The top 16 bits of each phase plus its offset, as words. The feedback
    // offset reaches the low 16 bits, so it is added in 32 bits first; the
    // modulation offset (a sample << 21) lies wholly in the top word and is
    // added to the words. Both wrap, as in the scalar loop.
    __m512i x[2] = {r.phase[0], r.phase[1]};
    if (kFeedback) {
        for (int32_t h = 0; h < kHalves; ++h) {
            const __m512i amount = Load(r.half[h]->feedback + r.at[h]);
            x[h] = _mm512_add_epi32(x[h], _mm512_slli_epi32(Mul16(r.prev[h], amount), 7));
        }
    }
    // The modulation offset has no bits below the index's, so it is added to
    // the index itself; the bits it carries past the index's 11 are ignored.
    __m512i index = _mm512_srli_epi16(Pack<kHalves, 16>(x), kFMSineShift - 16);
    if (kModulated) index = _mm512_mask_add_epi16(index, r.modulated, index, b);
    __m512i table = SegmentWords(sine, index);

    for (int32_t h = 0; h < kHalves; ++h) r.phase[h] = _mm512_add_epi32(r.phase[h], Load(r.half[h]->increment + r.at[h]));
    if (kNoise > 0) {
        // The generators step (a noise lane's increment is 0, so its phase
        // stays put until ScatterNoise), and their smoothed values take the
        // place of the table entries.
        for (int32_t v = 0; v < kNoise; ++v) {
            const __m512i seed = _mm512_add_epi32(_mm512_mullo_epi32(r.noiseSeed[v], _mm512_set1_epi32(static_cast<int32_t>(kFMNoiseMul))),
                                                  _mm512_set1_epi32(static_cast<int32_t>(kFMNoiseAdd)));
            const __m512i n = _mm512_srai_epi32(_mm512_slli_epi32(seed, 1), 16);  // (seed >> 15) as int16
            const __m512i value = r.noiseValue[v];
            r.noiseValue[v] = _mm512_add_epi32(
                value, _mm512_srai_epi32(_mm512_mullo_epi32(_mm512_sub_epi32(n, value), Load(r.noiseSmoothing[v])), 8));
            r.noiseSeed[v] = seed;
        }
        table = _mm512_mask_mov_epi16(
            table, r.noiseWords, _mm512_permutex2var_epi16(r.noiseValue[0], r.noiseIndex, r.noiseValue[kNoise - 1]));
    }

    __m512i product[2]{};
    for (int32_t h = 0; h < kHalves; ++h) {
        const __m512i factor = h == 0 ? FirstHalfFactor(r.gain[h]) : SecondHalfFactor(r.gain[h]);
        const __m512i p = _mm512_srai_epi32(Mul16(table, factor), 15);
        r.gain[h] = _mm512_add_epi32(r.gain[h], Load(r.half[h]->step + r.at[h]));
        r.prev[h] = p;  // a noise lane's is its smoothed value, put back by ScatterNoise
        product[h] = Mul16(p, Load(r.half[h]->level + r.at[h]));
    }
    return Pack<kHalves, 15>(product);
}

template <int32_t kHalves, int32_t kSlot, bool kFeedback, int32_t kNoise>
void SlotPass(SlotLanes& o, NoiseLanes& noise, const SineLanes& sine, ChunkBuffers& buffers) {
    SlotRegs r = LoadRegs<kHalves>(o);
    LoadNoise<kNoise>(r, noise);
    for (int32_t f = 0; f < kChunk; ++f) {
        RouteInto<kSlot>(&buffers.a[f], &buffers.b[f], Frame<kHalves, kSlot != 0, kFeedback, kNoise>(r, sine, buffers.b[f]),
                         r.toA, r.keepA, r.keepB);
    }
    StoreRegs<kHalves>(o, r);
    StoreNoise<kNoise>(noise, r);
}

// The feedback chains of the first and third slots in one loop. Each frame
// of a feedback operator waits for the frame before it, through the sine;
// two chains side by side keep the processor busy where one after the other
// would leave it waiting (run one after the other, a batch took 1.1 to 1.3
// times as long). For a third slot without modulated lanes: its lanes with
// feedback or noise are never modulated (see RoutingFitsLanes and
// BuildLaneRoutes), so its output does not depend on the slots before it and
// is held for the routing in order (ThirdFromHeld).
template <int32_t kHalves, int32_t kNoiseFirst, int32_t kNoiseThird>
void FeedbackPair(SlotLanes& first, SlotLanes& third, NoiseLanes (&noise)[4], const SineLanes& sine,
                  ChunkBuffers& buffers) {
    if constexpr (kHalves == 1) {
        // A batch in the first half leaves the odd words idle: the third
        // slot's chain takes them, so both chains share one vector's sine.
        // Half 0 is the first slot's lanes, half 1 the third slot's.
        // The generator vectors: the first slot's, the third slot's, or both.
        constexpr int32_t kNoise = (kNoiseFirst > 0 ? 1 : 0) + (kNoiseThird > 0 ? 1 : 0);
        SlotRegs r = LoadRegs<1>(first);
        SlotRegs r2 = LoadRegs<1>(third);
        r.phase[1] = r2.phase[0];
        r.gain[1] = r2.gain[0];
        r.prev[1] = r2.prev[0];
        r.half[1] = &third;
        r.at[1] = 0;
        r.noiseWords = (first.noiseWords & 0x55555555u) | (third.noiseWords & 0x55555555u) << 1;
        // At most 16 noise lanes each: the first slot's generators in the
        // first vector, the third slot's in the next, whose values the odd
        // words take.
        constexpr int32_t kThird = kNoiseFirst > 0 ? 1 : 0;  // the third slot's vector
        if (kNoiseFirst > 0) LoadNoise<1>(r, noise[0]);
        if (kNoiseThird > 0) {
            LoadNoise<1>(r2, noise[2]);
            r.noiseSeed[kThird] = r2.noiseSeed[0];
            r.noiseValue[kThird] = r2.noiseValue[0];
            r.noiseSmoothing[kThird] = r2.noiseSmoothing[0];
            const __m512i odd = _mm512_add_epi16(_mm512_slli_epi32(r2.noiseIndex, 16), _mm512_set1_epi16(2 * kHalf * kThird));
            r.noiseIndex = _mm512_mask_blend_epi16(0xAAAAAAAAu, r.noiseIndex, odd);
        }
        for (int32_t f = 0; f < kChunk; ++f) {
            // The odd words reach B too, where no lane of a single half reads them.
            const __m512i v = Frame<2, false, true, kNoise>(r, sine, buffers.b[f]);
            Route<0>(buffers.a[f], buffers.b[f], v, r.toA, r.keepA, r.keepB);
            buffers.held[f] = _mm512_srli_epi32(v, 16);
        }
        Store(first.phase, r.phase[0]);
        Store(first.gain, r.gain[0]);
        Store(first.prev, r.prev[0]);
        Store(third.phase, r.phase[1]);
        Store(third.gain, r.gain[1]);
        Store(third.prev, r.prev[1]);
        if (kNoiseFirst > 0) StoreNoise<1>(noise[0], r);
        if (kNoiseThird > 0) {
            r2.noiseSeed[0] = r.noiseSeed[kThird];
            r2.noiseValue[0] = r.noiseValue[kThird];
            StoreNoise<1>(noise[2], r2);
        }
        return;
    }
    SlotRegs r0 = LoadRegs<kHalves>(first);
    SlotRegs r2 = LoadRegs<kHalves>(third);
    LoadNoise<kNoiseFirst>(r0, noise[0]);
    LoadNoise<kNoiseThird>(r2, noise[2]);
    for (int32_t f = 0; f < kChunk; ++f) {
        Route<0>(buffers.a[f], buffers.b[f], Frame<kHalves, false, true, kNoiseFirst>(r0, sine, buffers.b[f]), r0.toA,
                 r0.keepA, r0.keepB);
        buffers.held[f] = Frame<kHalves, false, true, kNoiseThird>(r2, sine, buffers.b[f]);
    }
    StoreRegs<kHalves>(first, r0);
    StoreRegs<kHalves>(third, r2);
    StoreNoise<kNoiseFirst>(noise[0], r0);
    StoreNoise<kNoiseThird>(noise[2], r2);
}

// The third slot routed in its turn, from what FeedbackPair held.
template <int32_t kHalves>
void ThirdFromHeld(const SlotLanes& o, ChunkBuffers& buffers) {
    for (int32_t f = 0; f < kChunk; ++f) RouteInto<2>(&buffers.a[f], &buffers.b[f], buffers.held[f], o.toA, o.keepA, o.keepB);
}

// The feedback chains side by side a chunk apart, for a third slot with
// modulated lanes: the first slot's chain for the next chunk beside the
// third slot for this one, whose modulated lanes read what the second slot
// left in this chunk's B. Holding the third slot's output ahead, as
// FeedbackPair does, would take a second pass over the modulated lanes in
// their turn; this way each slot runs once a frame (0.93 to 0.95 of the
// time of holding ahead, and 0.94 of it on MIDI files). The chunks take two
// sets of buffers in turn.
template <int32_t kHalves, int32_t kNoiseFirst, int32_t kNoiseThird>
void SkewedPair(SlotLanes& first, SlotLanes& third, NoiseLanes (&noise)[4], const SineLanes& sine, ChunkBuffers& next,
                ChunkBuffers& current) {
    SlotRegs r0 = LoadRegs<kHalves>(first);
    SlotRegs r2 = LoadRegs<kHalves>(third);
    LoadNoise<kNoiseFirst>(r0, noise[0]);
    LoadNoise<kNoiseThird>(r2, noise[2]);
    for (int32_t f = 0; f < kChunk; ++f) {
        Route<0>(next.a[f], next.b[f], Frame<kHalves, false, true, kNoiseFirst>(r0, sine, next.b[f]), r0.toA, r0.keepA,
                 r0.keepB);
        RouteInto<2>(&current.a[f], &current.b[f], Frame<kHalves, true, true, kNoiseThird>(r2, sine, current.b[f]),
                     r2.toA, r2.keepA, r2.keepB);
    }
    StoreRegs<kHalves>(first, r0);
    StoreRegs<kHalves>(third, r2);
    StoreNoise<kNoiseFirst>(noise[0], r0);
    StoreNoise<kNoiseThird>(noise[2], r2);
}

// A slot of a batch that fills only the first half, without feedback or
// noise: its frames depend on one another only through the phase and gain
// ramps, which step evenly, so the idle second half takes the next frame.
// Frame f runs in the even words and frame f + 1 in the odd words of one
// vector; the chunk buffers keep their layout (each frame in its even words),
// and the pair is packed from them and unpacked into them.
template <int32_t kSlot>
void PairPass(SlotLanes& o, const SineLanes& sine, ChunkBuffers& buffers) {
    constexpr bool kModulated = kSlot != 0;
    const __m512i increment = Load(o.increment);
    const __m512i step = Load(o.step);
    const __m512i level = Load(o.level);
    __m512i phase[2] = {Load(o.phase), _mm512_add_epi32(Load(o.phase), increment)};
    __m512i gain[2] = {Load(o.gain), _mm512_add_epi32(Load(o.gain), step)};
    __m512i prev = Load(o.prev);
    const __m512i increment2 = _mm512_add_epi32(increment, increment);
    const __m512i step2 = _mm512_add_epi32(step, step);
    // A lane's mask covers both of its words.
    const __mmask32 toA = o.toA | o.toA << 1, keepA = o.keepA | o.keepA << 1, keepB = o.keepB | o.keepB << 1;
    const __mmask32 modulated = o.modulated | o.modulated << 1;
    for (int32_t f = 0; f < kChunk; f += 2) {
        // Frames f and f + 1 of A and B, packed as the lanes compute them.
        __m512i a = _mm512_setzero_si512();
        __m512i b = _mm512_setzero_si512();
        if (kSlot != 0) {
            a = _mm512_mask_blend_epi16(0xAAAAAAAAu, buffers.a[f], _mm512_slli_epi32(buffers.a[f + 1], 16));
            b = _mm512_mask_blend_epi16(0xAAAAAAAAu, buffers.b[f], _mm512_slli_epi32(buffers.b[f + 1], 16));
        }
        __m512i index = _mm512_srli_epi16(Pack<2, 16>(phase), kFMSineShift - 16);
        if (kModulated) index = _mm512_mask_add_epi16(index, modulated, index, b);
        const __m512i table = SegmentWords(sine, index);
        __m512i product[2];
        for (int32_t h = 0; h < 2; ++h) {
            const __m512i factor = h == 0 ? FirstHalfFactor(gain[h]) : SecondHalfFactor(gain[h]);
            const __m512i p = _mm512_srai_epi32(Mul16(table, factor), 15);
            if (h == 1) prev = p;
            product[h] = Mul16(p, level);
            phase[h] = _mm512_add_epi32(phase[h], increment2);
            gain[h] = _mm512_add_epi32(gain[h], step2);
        }
        Route<kSlot>(a, b, Pack<2, 15>(product), toA, keepA, keepB);
        // Frame f keeps its even words (the odd ones are never read);
        // frame f + 1 moves back down into its even words.
        buffers.a[f] = a;
        buffers.a[f + 1] = _mm512_srli_epi32(a, 16);
        if (kSlot != 3) {
            buffers.b[f] = b;
            buffers.b[f + 1] = _mm512_srli_epi32(b, 16);
        }
    }
    Store(o.phase, phase[0]);
    Store(o.gain, gain[0]);
    Store(o.prev, prev);
}

// Picks the pass without the feedback product or the noise lanes where no
// lane of the slot needs them.
template <int32_t kHalves, int32_t kSlot>
void RunSlot(SlotLanes& o, NoiseLanes& n, const SineLanes& sine, ChunkBuffers& buffers) {
    bool feedback = false;
    if (kSlot == 0 || kSlot == 2) {
        for (int32_t l = 0; l < kLanes; ++l) feedback |= o.feedback[l] != 0;
    }
    const int32_t noise = NoiseVectors(n);
    using Pass = void (*)(SlotLanes&, NoiseLanes&, const SineLanes&, ChunkBuffers&);
    constexpr Pass kPasses[2][3] = {
        {SlotPass<kHalves, kSlot, false, 0>, SlotPass<kHalves, kSlot, false, 1>, SlotPass<kHalves, kSlot, false, 2>},
        {SlotPass<kHalves, kSlot, true, 0>, SlotPass<kHalves, kSlot, true, 1>, SlotPass<kHalves, kSlot, true, 2>}};
    if (kHalves == 1 && !feedback && noise == 0) PairPass<kSlot>(o, sine, buffers);
    else kPasses[feedback][noise](o, n, sine, buffers);
}

// The lane sums of 16 vectors, in one vector: lane k of the result is the
// sum of the lanes of v[k]. A tree of pairwise interleaves and sums, which
// costs a fraction of reducing each vector on its own.
ORB_INLINE __m512i SumsOf16(const __m512i (&v)[16]) {
    __m512i pairs[8];  // per 128-bit block: v[2i] and v[2i + 1], two partial sums each
    for (int32_t i = 0; i < 8; ++i) {
        pairs[i] = _mm512_add_epi32(_mm512_unpacklo_epi32(v[2 * i], v[2 * i + 1]),
                                    _mm512_unpackhi_epi32(v[2 * i], v[2 * i + 1]));
    }
    __m512i quads[4];  // per 128-bit block: the block's sums of v[4i] .. v[4i + 3]
    for (int32_t i = 0; i < 4; ++i) {
        quads[i] = _mm512_add_epi32(_mm512_unpacklo_epi64(pairs[2 * i], pairs[2 * i + 1]),
                                    _mm512_unpackhi_epi64(pairs[2 * i], pairs[2 * i + 1]));
    }
    // The four blocks of each quad summed: blocks 0 + 1 and 2 + 3, then those.
    __m512i halves[2];
    for (int32_t i = 0; i < 2; ++i) {
        halves[i] = _mm512_add_epi32(_mm512_shuffle_i32x4(quads[2 * i], quads[2 * i + 1], 0x88),
                                     _mm512_shuffle_i32x4(quads[2 * i], quads[2 * i + 1], 0xDD));
    }
    return _mm512_add_epi32(_mm512_shuffle_i32x4(halves[0], halves[1], 0x88),
                            _mm512_shuffle_i32x4(halves[0], halves[1], 0xDD));
}

// Adds the lane sums of 16 frames' left and right vectors into the mix, as
// interleaved stereo frames.
ORB_INLINE void AddFrameSums(const __m512i (&left)[16], const __m512i (&right)[16], int32_t* out) {
    const __m512i l = SumsOf16(left);
    const __m512i r = SumsOf16(right);
    // Per 128-bit block: frames 4b, 4b + 1 (low) and 4b + 2, 4b + 3 (high).
    const __m512i low = _mm512_unpacklo_epi32(l, r);
    const __m512i high = _mm512_unpackhi_epi32(l, r);
    const __m512i first = _mm512_permutex2var_epi64(low, _mm512_set_epi64(11, 10, 3, 2, 9, 8, 1, 0), high);
    const __m512i second = _mm512_permutex2var_epi64(low, _mm512_set_epi64(15, 14, 7, 6, 13, 12, 5, 4), high);
    _mm512_storeu_si512(out, _mm512_add_epi32(_mm512_loadu_si512(out), first));
    _mm512_storeu_si512(out + 16, _mm512_add_epi32(_mm512_loadu_si512(out + 16), second));
}

// FMVoiceMix's gain ramp and pan for all lanes, summed into the mix.
template <int32_t kHalves>
void MixPass(LaneRecord& record, const ChunkBuffers& buffers, int32_t* mix) {
    __m512i voiceGain[2]{}, voiceStep[2]{}, left[2]{}, right[2]{};
    for (int32_t h = 0; h < kHalves; ++h) {
        voiceGain[h] = Load(record.voiceGain + h * kHalf);
        voiceStep[h] = Load(record.voiceStep + h * kHalf);
        left[h] = Load(record.left + h * kHalf);
        right[h] = Load(record.right + h * kHalf);
    }
    static_assert(kChunk % 16 == 0);
    for (int32_t start = 0; start < kChunk; start += 16) {
        __m512i l[16], r[16];
        for (int32_t k = 0; k < 16; ++k) {
            l[k] = _mm512_setzero_si512();
            r[k] = _mm512_setzero_si512();
            for (int32_t h = 0; h < kHalves; ++h) {
                const __m512i factor = h == 0 ? FirstHalfFactor(voiceGain[h]) : SecondHalfFactor(voiceGain[h]);
                const __m512i s = _mm512_srai_epi32(Mul16(buffers.a[start + k], factor), 14);
                voiceGain[h] = _mm512_add_epi32(voiceGain[h], voiceStep[h]);
                // s reaches 65534, past 16 bits: these products take the full multiply.
                l[k] = _mm512_add_epi32(l[k], _mm512_srai_epi32(_mm512_mullo_epi32(left[h], s), 10));
                r[k] = _mm512_add_epi32(r[k], _mm512_srai_epi32(_mm512_mullo_epi32(right[h], s), 10));
            }
        }
        AddFrameSums(l, r, mix + 2 * start);
    }
    for (int32_t h = 0; h < kHalves; ++h) Store(record.voiceGain + h * kHalf, voiceGain[h]);
}

// A buffer whose first and third slots both have feedback: the chains side
// by side, held ahead or a chunk apart (see FeedbackPair and SkewedPair).
template <int32_t kHalves>
void RenderChains(LaneRecord& record, NoiseLanes (&noises)[4], const SineLanes& sine, int32_t* mix) {
    alignas(64) ChunkBuffers sets[2];
    // The variant: 3 times the third slot's noise vectors plus the first's.
    const int32_t noise = NoiseVectors(noises[0]) + 3 * NoiseVectors(noises[2]);
    SlotLanes (&slots)[4] = record.slots;
    if (record.slots[2].modulated == 0) {
        using Pair = void (*)(SlotLanes&, SlotLanes&, NoiseLanes(&)[4], const SineLanes&, ChunkBuffers&);
        constexpr Pair kPairs[9] = {
            FeedbackPair<kHalves, 0, 0>, FeedbackPair<kHalves, 1, 0>, FeedbackPair<kHalves, 2, 0>,
            FeedbackPair<kHalves, 0, 1>, FeedbackPair<kHalves, 1, 1>, FeedbackPair<kHalves, 2, 1>,
            FeedbackPair<kHalves, 0, 2>, FeedbackPair<kHalves, 1, 2>, FeedbackPair<kHalves, 2, 2>};
        for (int32_t start = 0; start < kFramesPerBuffer; start += kChunk) {
            kPairs[noise](slots[0], slots[2], noises, sine, sets[0]);
            RunSlot<kHalves, 1>(slots[1], noises[1], sine, sets[0]);
            ThirdFromHeld<kHalves>(slots[2], sets[0]);
            RunSlot<kHalves, 3>(slots[3], noises[3], sine, sets[0]);
            MixPass<kHalves>(record, sets[0], mix + 2 * start);
        }
        return;
    }
    using Skewed = void (*)(SlotLanes&, SlotLanes&, NoiseLanes(&)[4], const SineLanes&, ChunkBuffers&, ChunkBuffers&);
    constexpr Skewed kSkewed[9] = {
        SkewedPair<kHalves, 0, 0>, SkewedPair<kHalves, 1, 0>, SkewedPair<kHalves, 2, 0>,
        SkewedPair<kHalves, 0, 1>, SkewedPair<kHalves, 1, 1>, SkewedPair<kHalves, 2, 1>,
        SkewedPair<kHalves, 0, 2>, SkewedPair<kHalves, 1, 2>, SkewedPair<kHalves, 2, 2>};
    constexpr int32_t kChunks = kFramesPerBuffer / kChunk;
    RunSlot<kHalves, 0>(slots[0], noises[0], sine, sets[0]);
    RunSlot<kHalves, 1>(slots[1], noises[1], sine, sets[0]);
    for (int32_t c = 0; c < kChunks; ++c) {
        ChunkBuffers& current = sets[c % 2];
        ChunkBuffers& next = sets[(c + 1) % 2];
        // The last chunk's third slot has no next chunk to run beside.
        if (c + 1 < kChunks) kSkewed[noise](slots[0], slots[2], noises, sine, next, current);
        else RunSlot<kHalves, 2>(slots[2], noises[2], sine, current);
        RunSlot<kHalves, 3>(slots[3], noises[3], sine, current);
        MixPass<kHalves>(record, current, mix + 2 * c * kChunk);
        if (c + 1 < kChunks) RunSlot<kHalves, 1>(slots[1], noises[1], sine, next);
    }
}

template <int32_t kHalves>
void RenderLanes(LaneRecord& record, int32_t* mix) {
    const SineLanes sine = LoadSine();
    static_assert(kFramesPerBuffer % kChunk == 0);
    bool feedback0 = false, feedback2 = false;
    for (int32_t l = 0; l < kLanes; ++l) {
        feedback0 |= record.slots[0].feedback[l] != 0;
        feedback2 |= record.slots[2].feedback[l] != 0;
    }
    // Zeroed: a pair of chains in one vector reads both slots' generators.
    NoiseLanes noises[4]{};
    for (int32_t s = 0; s < 4; ++s) {
        if (record.slots[s].noiseWords != 0) GatherNoise(record.slots[s], noises[s]);
    }
    if (feedback0 && feedback2) {
        RenderChains<kHalves>(record, noises, sine, mix);
    } else {
        alignas(64) ChunkBuffers buffers;
        for (int32_t start = 0; start < kFramesPerBuffer; start += kChunk) {
            RunSlot<kHalves, 0>(record.slots[0], noises[0], sine, buffers);
            RunSlot<kHalves, 1>(record.slots[1], noises[1], sine, buffers);
            RunSlot<kHalves, 2>(record.slots[2], noises[2], sine, buffers);
            RunSlot<kHalves, 3>(record.slots[3], noises[3], sine, buffers);
            MixPass<kHalves>(record, buffers, mix + 2 * start);
        }
    }
    for (int32_t s = 0; s < 4; ++s) ScatterNoise(noises[s], record.slots[s]);
}

#undef ORB_INLINE
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC diagnostic pop
#pragma GCC pop_options
#endif

}  // namespace

void FMWideRender(FMWideLaneRecord* lanes, const FMBatchJob* jobs, int32_t count, FMVoiceOutput* outputs, int32_t* mix) {
    LaneRecord& record = *lanes;
    record = LaneRecord{};  // unused lanes stay silent: zero gains and pan gains
    for (int32_t l = 0; l < count; ++l) {
        const FMLaneRoutes& routes = FMPutLane(record, record.slots, l, outputs[jobs[l].voiceIndex], jobs[l]);
        for (int32_t s = 0; s < 4; ++s) {
            const FMLaneRoute& r = routes.slots[s];
            SlotLanes& op = record.slots[s];
            const uint32_t word = 1u << WordOf(l);
            if (r.noise != 0) op.noiseWords |= word;
            if (r.toA != 0) op.toA |= word;
            if (r.keepA != 0) op.keepA |= word;
            if (r.keepB != 0) op.keepB |= word;
            if (r.modulated != 0) op.modulated |= word;
        }
    }

    // A batch that fills only the first half skips the second half's work.
    if (count <= kHalf) RenderLanes<1>(record, mix);
    else RenderLanes<2>(record, mix);

    for (int32_t l = 0; l < count; ++l) FMTakeLane(&outputs[jobs[l].voiceIndex], jobs[l], record.slots, l);
}

bool FMWideSineExact() { return SineLanesMatchTable(); }

}  // namespace orb

#endif
