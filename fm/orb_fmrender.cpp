// The audio-rate FM voice: sine and noise operators, the six routing
// algorithms, gain ramps and the panned mix.
#include "fm/orb_fmrender.h"

#include "engine/orb_pow2.h"
#include "fm/orb_fmenv.h"
#include "fm/orb_fmtables.h"

// The voice-by-voice loops in two builds, one picked once at load time: the
// machine's baseline and x86-64-v3 (AVX2, BMI2), where the mix runs several
// frames to a vector and the shifts of the sine loops take BMI2's forms,
// which leave their source intact and save the copies. The sines without
// feedback have a loop of their own there, written with AVX2's operations
// (SineLoop8), in a function of two versions picked the same way.
// Both compute the same integers. Only GCC on 64-bit x86 builds them so, and
// not under ThreadSanitizer, whose instrumented load-time pick runs before
// its runtime is up and crashes.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define ORB_VOICE_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#define ORB_VOICE_VECTORS 1
#include <immintrin.h>
#else
#define ORB_VOICE_CLONES
#define ORB_VOICE_VECTORS 0
#endif

namespace orb {

namespace {

// Sums of operators stay within -32767..32767. intended: never -32768, so a
// sum is symmetric about zero.
inline int32_t ClampSample(int32_t v) { return v < -32767 ? -32767 : (v > 32767 ? 32767 : v); }

template <bool kModulated, bool kFeedback, bool kAccumulate>
void SineLoop(FMOscillator* osc, int32_t frames, int16_t* output, const int16_t* modulation, FMRamp ramp,
              uint32_t increment, int32_t feedbackAmount, int32_t& prev) {
    uint32_t phase = osc->phase;
    const int32_t outputLevel = osc->outputLevel;
    // (amount * p) << 7 as one product, modulo 2^32 as the shift's: a
    // shift less on the frame-to-frame chain of a feedback loop.
    const uint32_t amount = static_cast<uint32_t>(feedbackAmount) << 7;
    int32_t p = prev;
#pragma GCC unroll 4
    for (int32_t i = 0; i < frames; ++i) {
        // Both offsets wrap in 32 bits: a modulator of 2048 is one whole cycle.
        uint32_t offset = 0;
        if (kModulated) offset = static_cast<uint32_t>(modulation[i]) << kFMSineShift;
        if (kFeedback) offset = amount * static_cast<uint32_t>(p);
        const uint32_t index = (phase + offset) >> kFMSineShift;
        phase += increment;
        p = (kFMSineTable[index] * (ramp.g >> 16)) >> 15;
        ramp.g += ramp.d;
        int32_t v = (outputLevel * p) >> 15;
        if (kAccumulate) v = ClampSample(output[i] + v);
        output[i] = static_cast<int16_t>(v);
    }
    osc->phase = phase;
    prev = p;
}

#if ORB_VOICE_VECTORS
#define ORB_V3 __attribute__((target("arch=x86-64-v3")))

// Eight 32-bit samples into output as 16-bit ones: added to what is there and
// clamped as ClampSample does, or written, truncated as static_cast<int16_t>
// does.
template <bool kAccumulate>
ORB_V3 inline void StoreSamples(int16_t* output, __m256i v) {
    if (kAccumulate) {
        const __m256i o = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(output)));
        v = _mm256_add_epi32(v, o);
        v = _mm256_min_epi32(_mm256_max_epi32(v, _mm256_set1_epi32(-32767)), _mm256_set1_epi32(32767));
    }
    // The low 16 bits of each 32-bit lane into the low 8 bytes of each half.
    const __m256i lowHalves = _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 4, 5, 8,
                                               9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_shuffle_epi8(v, lowHalves), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(output), _mm256_castsi256_si128(packed));
}

// SineLoop without feedback, eight frames to a vector: no frame waits for
// another, the phases of eight frames are the phase plus 0..7 increments, and
// the gain ramp is a vector of eight steps. The products and shifts are
// SineLoop's in 32-bit lanes, so the samples are the same. Runs whole groups
// of 8 frames and returns how many it ran; SineLoop takes the rest from the
// phase, ramp and last sample it leaves.
template <bool kModulated, bool kAccumulate>
ORB_V3 inline int32_t SineLoop8(FMOscillator* osc, int32_t frames, int16_t* output,
                                                                     const int16_t* modulation, FMRamp& ramp,
                                                                     uint32_t increment, int32_t& prev) {
    const int32_t whole = frames & ~7;
    if (whole == 0) return 0;
    const __m256i steps = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i phase = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(osc->phase)),
                                     _mm256_mullo_epi32(steps, _mm256_set1_epi32(static_cast<int32_t>(increment))));
    const __m256i phaseStep = _mm256_set1_epi32(static_cast<int32_t>(increment * 8u));
    __m256i g = _mm256_add_epi32(_mm256_set1_epi32(ramp.g), _mm256_mullo_epi32(steps, _mm256_set1_epi32(ramp.d)));
    const __m256i gStep = _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(ramp.d) * 8u));
    const __m256i level = _mm256_set1_epi32(osc->outputLevel);
    __m128i entries = _mm_setzero_si128();
    __m256i p = _mm256_setzero_si256();
    for (int32_t i = 0; i < whole; i += 8) {
        __m256i at = phase;
        if (kModulated) {
            const __m256i m =
                _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(modulation + i)));
            at = _mm256_add_epi32(at, _mm256_slli_epi32(m, kFMSineShift));
        }
        at = _mm256_srli_epi32(at, kFMSineShift);
        phase = _mm256_add_epi32(phase, phaseStep);
        // The indices leave the vector two to a 64-bit word; each entry goes
        // in with its load folded into the insert.
        const __m128i low = _mm256_castsi256_si128(at);
        const __m128i high = _mm256_extracti128_si256(at, 1);
        const auto i01 = static_cast<uint64_t>(_mm_cvtsi128_si64(low));
        const auto i23 = static_cast<uint64_t>(_mm_extract_epi64(low, 1));
        const auto i45 = static_cast<uint64_t>(_mm_cvtsi128_si64(high));
        const auto i67 = static_cast<uint64_t>(_mm_extract_epi64(high, 1));
        entries = _mm_insert_epi16(entries, kFMSineTable[static_cast<uint32_t>(i01)], 0);
        entries = _mm_insert_epi16(entries, kFMSineTable[i01 >> 32], 1);
        entries = _mm_insert_epi16(entries, kFMSineTable[static_cast<uint32_t>(i23)], 2);
        entries = _mm_insert_epi16(entries, kFMSineTable[i23 >> 32], 3);
        entries = _mm_insert_epi16(entries, kFMSineTable[static_cast<uint32_t>(i45)], 4);
        entries = _mm_insert_epi16(entries, kFMSineTable[i45 >> 32], 5);
        entries = _mm_insert_epi16(entries, kFMSineTable[static_cast<uint32_t>(i67)], 6);
        entries = _mm_insert_epi16(entries, kFMSineTable[i67 >> 32], 7);
        const __m256i sine = _mm256_cvtepi16_epi32(entries);
        p = _mm256_srai_epi32(_mm256_mullo_epi32(sine, _mm256_srai_epi32(g, 16)), 15);
        g = _mm256_add_epi32(g, gStep);
        __m256i v = _mm256_srai_epi32(_mm256_mullo_epi32(level, p), 15);
        StoreSamples<kAccumulate>(output + i, v);
    }
    osc->phase += increment * static_cast<uint32_t>(whole);
    ramp.g = static_cast<int32_t>(static_cast<uint32_t>(ramp.g) + static_cast<uint32_t>(ramp.d) * static_cast<uint32_t>(whole));
    prev = _mm256_extract_epi32(p, 7);
    return whole;
}

// The noise generator's step taken k times at once, k = 1..8: the seed
// after k steps is kNoiseJumps.mul[k - 1] * seed + kNoiseJumps.add[k - 1].
struct NoiseJumps {
    uint32_t mul[8];
    uint32_t add[8];
};
constexpr NoiseJumps MakeNoiseJumps() {
    NoiseJumps j{};
    uint32_t m = 1, a = 0;
    for (int32_t k = 0; k < 8; ++k) {
        m *= kFMNoiseMul;
        a = a * kFMNoiseMul + kFMNoiseAdd;
        j.mul[k] = m;
        j.add[k] = a;
    }
    return j;
}
constexpr NoiseJumps kNoiseJumps = MakeNoiseJumps();

// FMNoiseOperator in three passes over the buffer: the raw noise eight
// frames to a vector (the generator jumps 8 steps at a time), the low-pass
// one frame after another (its recurrence cannot be split), then gain, level
// and sum eight frames to a vector. The same integers as one frame at a time.
// Runs whole groups of 8 frames and returns how many it ran.
template <bool kSmooth, bool kAccumulate>
ORB_V3 inline int32_t NoiseLoop8(FMOscillator* osc, int32_t frames, int16_t* output, FMRamp& ramp, int32_t amount,
                                 int32_t& y) {
    const int32_t whole = (frames < kFramesPerBuffer ? frames : kFramesPerBuffer) & ~7;
    if (whole == 0) return 0;
    alignas(32) int32_t values[kFramesPerBuffer];
    const __m256i mul8 = _mm256_set1_epi32(static_cast<int32_t>(kNoiseJumps.mul[7]));
    const __m256i add8 = _mm256_set1_epi32(static_cast<int32_t>(kNoiseJumps.add[7]));
    __m256i seeds = _mm256_add_epi32(
        _mm256_mullo_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(kNoiseJumps.mul)),
                           _mm256_set1_epi32(static_cast<int32_t>(osc->phase))),
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kNoiseJumps.add)));
    __m256i last = seeds;
    for (int32_t i = 0; i < whole; i += 8) {
        // int16_t(seed >> 15): bits 15..30, bit 30 the sign.
        _mm256_store_si256(reinterpret_cast<__m256i*>(values + i), _mm256_srai_epi32(_mm256_slli_epi32(seeds, 1), 16));
        last = seeds;
        seeds = _mm256_add_epi32(_mm256_mullo_epi32(seeds, mul8), add8);
    }
    osc->phase = static_cast<uint32_t>(_mm256_extract_epi32(last, 7));
    if (kSmooth) {
        int32_t f = y;
        for (int32_t i = 0; i < whole; ++i) {
            f += ((values[i] - f) * amount) >> 8;
            values[i] = f;
        }
        y = f;
    }
    const __m256i steps = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i g = _mm256_add_epi32(_mm256_set1_epi32(ramp.g), _mm256_mullo_epi32(steps, _mm256_set1_epi32(ramp.d)));
    const __m256i gStep = _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(ramp.d) * 8u));
    const __m256i level = _mm256_set1_epi32(osc->outputLevel);
    for (int32_t i = 0; i < whole; i += 8) {
        const __m256i n = _mm256_load_si256(reinterpret_cast<const __m256i*>(values + i));
        const __m256i scaled = _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_srai_epi32(g, 16), n), 15);
        g = _mm256_add_epi32(g, gStep);
        __m256i v = _mm256_srai_epi32(_mm256_mullo_epi32(scaled, level), 15);
        StoreSamples<kAccumulate>(output + i, v);
    }
    ramp.g = static_cast<int32_t>(static_cast<uint32_t>(ramp.g) +
                                  static_cast<uint32_t>(ramp.d) * static_cast<uint32_t>(whole));
    return whole;
}

__attribute__((target("default"))) int32_t NoiseFrames8(FMOscillator*, int32_t, int16_t*, bool, FMRamp&, int32_t,
                                                       bool, int32_t&) {
    return 0;
}
ORB_V3 int32_t NoiseFrames8(FMOscillator* osc, int32_t frames, int16_t* output, bool accumulate, FMRamp& ramp,
                            int32_t amount, bool smooth, int32_t& y) {
    if (smooth) {
        if (accumulate) return NoiseLoop8<true, true>(osc, frames, output, ramp, amount, y);
        return NoiseLoop8<true, false>(osc, frames, output, ramp, amount, y);
    }
    if (accumulate) return NoiseLoop8<false, true>(osc, frames, output, ramp, amount, y);
    return NoiseLoop8<false, false>(osc, frames, output, ramp, amount, y);
}

// The sine operators without feedback: in vectors where the machine has
// x86-64-v3, else (and for the frames after the last group of 8) SineLoop.
// Two versions picked once at load time, as the clones are.
__attribute__((target("default"))) int32_t SineFrames8(FMOscillator*, int32_t, int16_t*, const int16_t*, bool,
                                                      FMRamp&, uint32_t, int32_t&) {
    return 0;
}
__attribute__((target("arch=x86-64-v3"))) int32_t SineFrames8(FMOscillator* osc, int32_t frames, int16_t* output,
                                                             const int16_t* modulation, bool accumulate, FMRamp& ramp,
                                                             uint32_t increment, int32_t& prev) {
    if (modulation) {
        if (accumulate) return SineLoop8<true, true>(osc, frames, output, modulation, ramp, increment, prev);
        return SineLoop8<true, false>(osc, frames, output, modulation, ramp, increment, prev);
    }
    if (accumulate) return SineLoop8<false, true>(osc, frames, output, nullptr, ramp, increment, prev);
    return SineLoop8<false, false>(osc, frames, output, nullptr, ramp, increment, prev);
}
#endif

// A sine operator with feedback, unmodulated, one frame at a time: the
// scalar loop's recurrence in a record, so that two of them can share a loop.
struct FeedbackChain {
    uint32_t phase;
    uint32_t increment;
    uint32_t amount;  // shifted by 7, as in SineLoop
    int32_t prev;
    FMRamp ramp;
    int32_t outputLevel;

    FeedbackChain(const FMOscillator& osc, uint16_t gainTarget, uint32_t increment, int32_t feedbackAmount, int16_t state)
        : phase(osc.phase),
          increment(increment),
          amount(static_cast<uint32_t>(feedbackAmount) << 7),
          prev(state),
          ramp(FMRampStart(osc.gain, gainTarget)),
          outputLevel(osc.outputLevel) {}

    inline int32_t Next() {
        const uint32_t index = (phase + amount * static_cast<uint32_t>(prev)) >> kFMSineShift;
        phase += increment;
        prev = (kFMSineTable[index] * (ramp.g >> 16)) >> 15;
        ramp.g += ramp.d;
        return (outputLevel * prev) >> 15;
    }
};

// Operators 3 and 1 with feedback in one loop. Each frame of a feedback
// operator waits for the one before it through the table and two products,
// so one chain alone leaves the processor mostly idle; two side by side take
// hardly longer than one. Operator 3 writes afresh into out3 (it always
// does); operator 1's output goes to held, to be routed in its turn.
void FeedbackPair(FMVoiceOutput* out, const uint16_t gainTargets[4], const uint32_t increments[4], int32_t amount1,
                  int32_t amount3, int32_t frames, int16_t* out3, int16_t* held) {
    FeedbackChain third(out->osc[2], gainTargets[2], increments[2], amount3, out->feedback3);
    FeedbackChain first(out->osc[0], gainTargets[0], increments[0], amount1, out->feedback1);
#pragma GCC unroll 4
    for (int32_t i = 0; i < frames; ++i) {
        out3[i] = static_cast<int16_t>(third.Next());
        held[i] = static_cast<int16_t>(first.Next());
    }
    out->osc[2].phase = third.phase;
    out->osc[2].gain = gainTargets[2];
    out->feedback3 = static_cast<int16_t>(third.prev);
    out->osc[0].phase = first.phase;
    out->osc[0].gain = gainTargets[0];
    out->feedback1 = static_cast<int16_t>(first.prev);
}

// A sine operator without feedback, one frame at a time, for a loop shared
// with a feedback chain: SineLoop's arithmetic with the modulation offset
// given.
struct SineFollower {
    uint32_t phase;
    uint32_t increment;
    FMRamp ramp;
    int32_t outputLevel;

    SineFollower(const FMOscillator& osc, uint16_t gainTarget, uint32_t increment)
        : phase(osc.phase), increment(increment), ramp(FMRampStart(osc.gain, gainTarget)), outputLevel(osc.outputLevel) {}

    inline int32_t Next(uint32_t offset) {
        const uint32_t index = (phase + offset) >> kFMSineShift;
        phase += increment;
        const int32_t p = (kFMSineTable[index] * (ramp.g >> 16)) >> 15;
        ramp.g += ramp.d;
        return (outputLevel * p) >> 15;
    }
};

// A feedback operator alone (the other feedback slot has none) and the slot
// after it in one loop: operators 3 and 4, or 1 and 2. The chain leaves the
// processor mostly idle, as in FeedbackPair; the next operator's frames hang
// off the chain without lengthening it. Frame i of the next operator reads
// only frame i of the buffers, which the chain has written by then, so the
// buffers end as the two operators one after the other leave them.
template <bool kChainAccumulate, bool kModulated, bool kAccumulate>
void ChainAndNext(FeedbackChain& chain, SineFollower& next, int32_t frames, int16_t* chainOut, int16_t* nextOut,
                  const int16_t* modulation) {
#pragma GCC unroll 4
    for (int32_t i = 0; i < frames; ++i) {
        int32_t v = chain.Next();
        if (kChainAccumulate) v = ClampSample(chainOut[i] + v);
        chainOut[i] = static_cast<int16_t>(v);
        const uint32_t offset = kModulated ? static_cast<uint32_t>(modulation[i]) << kFMSineShift : 0;
        int32_t w = next.Next(offset);
        if (kAccumulate) w = ClampSample(nextOut[i] + w);
        nextOut[i] = static_cast<int16_t>(w);
    }
}

// Runs slot s (0 or 2, a sounding feedback sine) and slot s + 1 (a sounding
// sine without feedback) of the voice's algorithm together.
void FeedbackAndNext(FMVoiceOutput* out, const FMRoute* routes, int32_t s, const uint16_t gainTargets[4],
                     const uint32_t increments[4], int32_t amount, int32_t frames, int16_t* const buffers[2]) {
    const FMRoute& first = routes[s];
    const FMRoute& second = routes[s + 1];
    const int32_t k = first.operatorIndex;
    const int32_t n = second.operatorIndex;
    int16_t* state = k == 0 ? &out->feedback1 : &out->feedback3;
    FeedbackChain chain(out->osc[k], gainTargets[k], increments[k], amount, *state);
    SineFollower next(out->osc[n], gainTargets[n], increments[n]);
    int16_t* chainOut = buffers[first.output];
    int16_t* nextOut = buffers[second.output];
    const int16_t* b = buffers[kFMBufferB];
    using Loop = void (*)(FeedbackChain&, SineFollower&, int32_t, int16_t*, int16_t*, const int16_t*);
    constexpr Loop kLoops[8] = {ChainAndNext<false, false, false>, ChainAndNext<false, false, true>,
                                ChainAndNext<false, true, false>,  ChainAndNext<false, true, true>,
                                ChainAndNext<true, false, false>,  ChainAndNext<true, false, true>,
                                ChainAndNext<true, true, false>,   ChainAndNext<true, true, true>};
    kLoops[4 * first.accumulate + 2 * second.modulated + second.accumulate](chain, next, frames, chainOut, nextOut, b);
    out->osc[k].phase = chain.phase;
    out->osc[k].gain = gainTargets[k];
    *state = static_cast<int16_t>(chain.prev);
    out->osc[n].phase = next.phase;
    out->osc[n].gain = gainTargets[n];
}

// Whether operator k plays as a sine with feedback over sound: not noise,
// unmodulated, a nonzero amount and a gain that is not 0 all through.
bool SoundingFeedback(const FMVoiceOutput* out, const FMRoute& route, int32_t amount, uint16_t gainTarget) {
    const int32_t k = route.operatorIndex;
    return (out->algorithm & (0x10 << k)) == 0 && !route.modulated && amount != 0 &&
           (out->osc[k].gain != 0 || gainTarget != 0);
}

// Whether operator k plays as a sine (not noise) whose gain is not 0 all
// through.
bool SoundingSine(const FMVoiceOutput* out, int32_t k, uint16_t gainTarget) {
    return (out->algorithm & (0x10 << k)) == 0 && (out->osc[k].gain != 0 || gainTarget != 0);
}

}  // namespace

uint32_t FMPhaseIncrement(int16_t pitch) {
    const int32_t x = static_cast<int32_t>(CentsToOctaveQ12(pitch));
    const int32_t o = (x >> 12) + 6;
    const int32_t m = Pow2FractionQ15(x & 4095);
    if (o >= 32) return 0;  // every bit shifted past bit 31 is lost
    return o >= 0 ? static_cast<uint32_t>(m) << o : static_cast<uint32_t>(m) >> -o;
}

void FMPanGains(int32_t pan, uint16_t* left, uint16_t* right) {
    // 32768 * (0.7071 +- t - 0.8284 t^2) with t = pan / 128: a quadratic fit
    // to a constant-power pan.
    const int32_t x = pan * 256;
    const int32_t c = (x * -27146) >> 15;
    const int32_t r = (((c + 32768) * x) >> 15) + 23170;
    const int32_t l = (((c - 32768) * x) >> 15) + 23170;
    *right = static_cast<uint16_t>(r < 0 ? 0 : (r > 32767 ? 32767 : r));
    *left = static_cast<uint16_t>(l < 0 ? 0 : (l > 32767 ? 32767 : l));
}

void FMSineOperator(FMOscillator* osc, int32_t frames, int16_t* output, const int16_t* modulation, bool accumulate,
                    uint16_t gainTarget, int16_t pitch, int32_t feedbackAmount, int16_t* feedbackState) {
    FMSineOperatorAt(osc, frames, output, modulation, accumulate, gainTarget, FMPhaseIncrement(pitch), feedbackAmount,
                     feedbackState);
}

ORB_VOICE_CLONES
void FMSineOperatorAt(FMOscillator* osc, int32_t frames, int16_t* output, const int16_t* modulation, bool accumulate,
                      uint16_t gainTarget, uint32_t increment, int32_t feedbackAmount, int16_t* feedbackState) {
    if (osc->gain == 0 && gainTarget == 0) {
        // Silent all through, as a finished modulator is: every product is 0
        // and an addition of 0 leaves the output as it is (it never holds
        // -32768, which the clamp would raise). Only the phase moves on.
        osc->phase += increment * static_cast<uint32_t>(frames);
        if (!accumulate) {
            for (int32_t i = 0; i < frames; ++i) output[i] = 0;
        }
        if (feedbackState) *feedbackState = 0;
        return;
    }
    FMRamp ramp = FMRampStart(osc->gain, gainTarget);
    int32_t prev = feedbackState ? *feedbackState : 0;
#if ORB_VOICE_VECTORS
    if (modulation || feedbackAmount == 0) {
        const int32_t done = SineFrames8(osc, frames, output, modulation, accumulate, ramp, increment, prev);
        frames -= done;
        output += done;
        if (modulation) modulation += done;
    }
#endif
    // Without feedback the loop carries no recurrence through the table, and
    // the frames can overlap.
    if (modulation) {
        if (accumulate) SineLoop<true, false, true>(osc, frames, output, modulation, ramp, increment, 0, prev);
        else SineLoop<true, false, false>(osc, frames, output, modulation, ramp, increment, 0, prev);
    } else if (feedbackAmount != 0) {
        if (accumulate) SineLoop<false, true, true>(osc, frames, output, nullptr, ramp, increment, feedbackAmount, prev);
        else SineLoop<false, true, false>(osc, frames, output, nullptr, ramp, increment, feedbackAmount, prev);
    } else {
        if (accumulate) SineLoop<false, false, true>(osc, frames, output, nullptr, ramp, increment, 0, prev);
        else SineLoop<false, false, false>(osc, frames, output, nullptr, ramp, increment, 0, prev);
    }
    osc->gain = gainTarget;
    if (feedbackState) *feedbackState = static_cast<int16_t>(prev);
}

ORB_VOICE_CLONES
void FMNoiseOperator(FMOscillator* osc, int32_t frames, int16_t* output, bool accumulate, uint16_t gainTarget,
                     int32_t smoothingAmount, int16_t* smoothingState) {
    FMRamp ramp = FMRampStart(osc->gain, gainTarget);
    uint32_t seed = osc->phase;
    const int32_t outputLevel = osc->outputLevel;
    int32_t y = smoothingState ? *smoothingState : 0;
#if ORB_VOICE_VECTORS
    {
        const int32_t done =
            NoiseFrames8(osc, frames, output, accumulate, ramp, smoothingAmount, smoothingState != nullptr, y);
        seed = osc->phase;
        frames -= done;
        output += done;
    }
#endif
    for (int32_t i = 0; i < frames; ++i) {
        seed = seed * kFMNoiseMul + kFMNoiseAdd;
        const int32_t n = static_cast<int16_t>(static_cast<uint16_t>(seed >> 15));
        // One-pole low-pass: 255 passes almost everything, 0 holds the output.
        y = smoothingState ? y + (((n - y) * smoothingAmount) >> 8) : n;
        int32_t v = ((((ramp.g >> 16) * y) >> 15) * outputLevel) >> 15;
        ramp.g += ramp.d;
        if (accumulate) v = ClampSample(output[i] + v);
        output[i] = static_cast<int16_t>(v);
    }
    osc->phase = seed;
    osc->gain = gainTarget;
    if (smoothingState) *smoothingState = static_cast<int16_t>(y);
}

void FMVoiceMix(FMVoiceOutput* out, const uint16_t gainTargets[4], const int16_t pitches[4], uint16_t voiceGainTarget,
                int32_t frames, int16_t* a, int16_t* b, int32_t* mix) {
    const uint32_t increments[4] = {FMPhaseIncrement(pitches[0]), FMPhaseIncrement(pitches[1]),
                                    FMPhaseIncrement(pitches[2]), FMPhaseIncrement(pitches[3])};
    FMVoiceMixAt(out, gainTargets, increments, voiceGainTarget, frames, a, b, mix);
}

ORB_VOICE_CLONES
void FMVoiceMixAt(FMVoiceOutput* out, const uint16_t gainTargets[4], const uint32_t increments[4],
                  uint16_t voiceGainTarget, int32_t frames, int16_t* a, int16_t* b, int32_t* mix) {
    const int32_t algorithm = FMAlgorithmOf(out->algorithm);
    const int32_t amounts[4] = {kNibbleScaleTable[out->feedback >> 4], 0, kNibbleScaleTable[out->feedback & 15], 0};
    int16_t* states[4] = {&out->feedback1, nullptr, &out->feedback3, nullptr};
    int16_t* buffers[2] = {a, b};
    const FMRoute* routes = kFMRouting[algorithm];

    // Operators 3 (first in order) and 1 (third) both with feedback: their
    // chains run side by side, and operator 1's output waits in held for its
    // turn. Operator 3 never accumulates, so it writes its buffer as its own
    // pass would.
    int16_t held[kFramesPerBuffer];
    const bool paired = frames <= kFramesPerBuffer && SoundingFeedback(out, routes[0], amounts[2], gainTargets[2]) &&
                        SoundingFeedback(out, routes[2], amounts[0], gainTargets[0]);
    if (paired) FeedbackPair(out, gainTargets, increments, amounts[0], amounts[2], frames, buffers[routes[0].output], held);

    for (int32_t s = 0; s < 4; ++s) {
        const FMRoute& route = routes[s];
        const int32_t k = route.operatorIndex;
        int16_t* dst = buffers[route.output];
        if (!paired && (s == 0 || s == 2) && SoundingFeedback(out, route, amounts[k], gainTargets[k]) &&
            SoundingSine(out, routes[s + 1].operatorIndex, gainTargets[routes[s + 1].operatorIndex])) {
            FeedbackAndNext(out, routes, s, gainTargets, increments, amounts[k], frames, buffers);
            ++s;  // the next slot ran too
            continue;
        }
        if (paired && s == 0) continue;
        if (paired && s == 2) {
            if (route.accumulate) {
                for (int32_t i = 0; i < frames; ++i) dst[i] = static_cast<int16_t>(ClampSample(dst[i] + held[i]));
            } else {
                for (int32_t i = 0; i < frames; ++i) dst[i] = held[i];
            }
            continue;
        }
        if (out->algorithm & (0x10 << k)) {
            FMNoiseOperator(&out->osc[k], frames, dst, route.accumulate, gainTargets[k], amounts[k], states[k]);
        } else {
            FMSineOperatorAt(&out->osc[k], frames, dst, route.modulated ? b : nullptr, route.accumulate, gainTargets[k],
                             increments[k], amounts[k], states[k]);
        }
    }

    FMRamp ramp = FMRampStart(out->voiceGain, voiceGainTarget);
    const int32_t left = out->leftGain;
    const int32_t right = out->rightGain;
    for (int32_t i = 0; i < frames; ++i) {
        const int32_t s = (a[i] * (ramp.g >> 16)) >> 14;
        ramp.g += ramp.d;
        mix[2 * i] += (left * s) >> 10;
        mix[2 * i + 1] += (right * s) >> 10;
    }
    out->voiceGain = voiceGainTarget;
}

int32_t FMVoiceRender(FMSynth* fm, int32_t voiceIndex, const FMVoiceInput& input, bool firstBuffer,
                      int16_t* outLevel, int32_t* mixBuffer, int32_t frames) {
    const FMRegion* region = input.region;
    FMVoiceState* state = &fm->voices[voiceIndex];
    FMVoiceOutput* out = &fm->outputs[voiceIndex];
    const int32_t synthGain = FMSynthGain(input.synthGain);
    if (frames > kFramesPerBuffer) frames = kFramesPerBuffer;  // the work buffers hold one buffer

    if (firstBuffer) {
        out->feedback = region->feedback;
        uint8_t algorithm = static_cast<uint8_t>(region->flags & FM_ALGORITHM);
        for (int32_t k = 0; k < kFMOperators; ++k) {
            if (region->ops[k].flags & OP_NOISE) algorithm |= static_cast<uint8_t>(0x10 << k);
        }
        out->algorithm = algorithm;
        out->voiceGain = state->startGain;
        out->feedback1 = 0;
        out->feedback3 = 0;
        for (int32_t k = 0; k < kFMOperators; ++k) {
            const FMOperatorState& os = state->ops[k];
            out->osc[k].gain = static_cast<uint16_t>((os.level * os.envLevel) >> 15);
            out->osc[k].outputLevel = os.outputLevel;
            out->osc[k].phase = 0;
        }
        FMPanGains(state->pan, &out->leftGain, &out->rightGain);
        FMBatchNoteStarts(fm, voiceIndex);
    }

    const int32_t finished = FMUpdateEnvelopes(state, region, input.channel, input.note);

    const int32_t tremolo = ((kNibbleScaleTable[region->lfoDepths & 15] >> 1) * state->lfoValue) >> 12;
    const uint16_t voiceGainTarget =
        static_cast<uint16_t>((FMLogToLinear(input.channel.gain + tremolo) * synthGain) >> 15);

    // A queued voice's targets go straight into its place in the batch.
    const bool queued = FMRenderPassOpen(fm) && frames == kFramesPerBuffer;
    FMBatchJob alone;
    FMBatchJob& job = queued ? FMVoiceOutputQueue(fm, voiceIndex, mixBuffer) : alone;
    const uint8_t carriers = kFMCarriers[FMAlgorithmOf(region->flags)];
    int32_t loudest = 0;
    for (int32_t k = 0; k < kFMOperators; ++k) {
        const FMOperatorState& os = state->ops[k];
        const uint16_t target = static_cast<uint16_t>((os.level * os.envLevel) >> 15);
        job.gainTargets[k] = target;
        job.increments[k] = os.increment;
        if (FMOperatorSounds(region->ops[k]) && (carriers >> k & 1) && target > loudest) loudest = target;
    }
    job.voiceGainTarget = voiceGainTarget;
    *outLevel = static_cast<int16_t>((loudest * voiceGainTarget) >> 15);

    if (!queued) {
        FMVoiceMixAt(out, job.gainTargets, job.increments, voiceGainTarget, frames, fm->scratch[0], fm->scratch[1],
                     mixBuffer);
    }
    return finished;
}

}  // namespace orb
