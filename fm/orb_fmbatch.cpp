// Batched voice rendering. Within one voice pass every voice's audio depends
// only on its own oscillators, and voices meet only by integer addition in the
// mix buffer, so the audio of up to 32 voices can be computed side by side,
// one voice per lane of the same loop. The independent lanes hide the latency
// of each voice's feedback recurrence, and the compiler can map them onto
// vector registers. The results are bit-identical to rendering the voices one
// after another with FMVoiceMix.
#include <array>
#include <cstring>

// The lanes need 512-bit vectors with gathers (x86-64, built by GCC, checked
// at run time); every other build and machine renders voice by voice, with
// the same results.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define ORB_LANES_X86 1
#include <immintrin.h>
// The 64-byte lane vectors never cross a function boundary of the default
// instruction set (everything with them is inlined), so the note about their
// calling convention does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
#else
#define ORB_LANES_X86 0
#endif

#include "fm/orb_fmenv.h"
#include "fm/orb_fmrender.h"
#include "fm/orb_fmtables.h"

namespace orb {

namespace {

// Two 16-lane vectors per value: two independent chains per operator let the
// processor overlap one chain's gather and multiply latency with the other's.
constexpr int32_t kLanes = 32;

// The sine table widened to 32 bits, so that vector gathers can read it.
const std::array<int32_t, kFMSineSize> kSine32 = [] {
    std::array<int32_t, kFMSineSize> table{};
    for (int32_t i = 0; i < kFMSineSize; ++i) table[i] = kFMSineTable[i];
    return table;
}();

// The compiler's generic vectors: one value per lane, the same operation on
// every lane.
typedef int32_t LaneInt __attribute__((vector_size(kLanes * 4)));
typedef uint32_t LaneUint __attribute__((vector_size(kLanes * 4)));
typedef int32_t Quad __attribute__((vector_size(16)));

// One operator slot (in the order 3, 4, 1, 2) across the lanes. Routing
// differs per lane, since each lane may play another algorithm, so the
// buffer choices are all-ones/all-zero masks.
struct OperatorLanes {
    LaneUint phase;      // sine phase, or a noise operator's seed
    LaneUint increment;
    LaneInt gain;        // ramp value, Q15 << 16
    LaneInt step;        // ramp step per frame
    LaneInt prev;        // sine: last output before the output level; noise: smoothed value
    LaneInt feedback;    // feedback amount; 0 when modulated, without feedback or noise
    LaneInt smoothing;   // noise smoothing amount; 256 without a smoothing state
    LaneInt level;       // output level, Q15
    LaneInt noise;       // masks
    LaneInt toA;
    LaneInt accumulate;
    LaneInt modulated;
};

struct LaneBatch {
    OperatorLanes ops[4];
    LaneInt voiceGain;
    LaneInt voiceStep;
    LaneInt left;
    LaneInt right;
    uint32_t noiseSlots;  // bit s set when any lane's slot s is a noise operator
};

struct Job {
    int32_t voiceIndex;
    uint16_t gainTargets[4];
    int16_t pitches[4];
    uint16_t voiceGainTarget;
};

struct Queue {
    Job jobs[kLanes];
    int32_t count;
    bool open;
    uint64_t voices;  // bit v set while voice v waits in the queue
    int32_t* mix;
};

Queue gQueue;
LaneBatch gBatch;

#if ORB_LANES_X86
// The lanes pay off only with 512-bit vectors and their gathers: with
// narrower vectors the lane state no longer fits the registers, and the
// voice-by-voice loop is faster. Other machines render voice by voice.
bool LanesAvailable() {
    static const bool available = __builtin_cpu_supports("avx512f");
    return available;
}

#pragma GCC push_options
#pragma GCC target("avx512f")

// The sine table entries of every lane.
inline __attribute__((always_inline)) LaneInt GatherSine(LaneUint index) {
    __m512i parts[kLanes / 16];
    std::memcpy(parts, &index, sizeof parts);
    for (__m512i& h : parts) h = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), 0xFFFF, h, kSine32.data(), 4);
    LaneInt out;
    std::memcpy(&out, parts, sizeof out);
    return out;
}

// Sum of all lanes: halves are added until four lanes remain.
inline __attribute__((always_inline)) int32_t SumLanes(LaneInt v) {
    Quad quads[kLanes / 4];
    std::memcpy(quads, &v, sizeof quads);
    for (int32_t width = kLanes / 4; width > 1; width /= 2) {
        for (int32_t q = 0; q < width / 2; ++q) quads[q] += quads[q + width / 2];
    }
    return quads[0][0] + quads[0][1] + quads[0][2] + quads[0][3];
}

// The arithmetic of FMSineOperator, FMNoiseOperator and FMVoiceMix, done for
// all lanes at once.
inline __attribute__((always_inline)) LaneInt Select(LaneInt mask, LaneInt yes, LaneInt no) {
    return (yes & mask) | (no & ~mask);
}

void RenderLanes(LaneBatch& batch, int32_t* mix) {
    OperatorLanes ops[4];
    std::memcpy(ops, batch.ops, sizeof ops);
    LaneInt voiceGain = batch.voiceGain;
    const LaneInt voiceStep = batch.voiceStep;
    const LaneInt leftGain = batch.left;
    const LaneInt rightGain = batch.right;
    const uint32_t noiseSlots = batch.noiseSlots;
    const LaneInt lo = LaneInt{} - 32767;
    const LaneInt hi = LaneInt{} + 32767;

    for (int32_t i = 0; i < kFramesPerBuffer; ++i) {
        LaneInt a = {};
        LaneInt b = {};
        for (int32_t s = 0; s < 4; ++s) {
            OperatorLanes& o = ops[s];
            const LaneUint offset = (reinterpret_cast<LaneUint>(b & o.modulated) << kFMSineShift) +
                                    (reinterpret_cast<LaneUint>(o.feedback * o.prev) << 7);
            LaneInt source = GatherSine((o.phase + offset) >> kFMSineShift);
            LaneUint phase = o.phase + o.increment;
            LaneInt smoothed = {};
            if (noiseSlots >> s & 1) {
                // Noise lanes: the phase is the generator's seed, and the
                // smoothed value takes the place of the table entry.
                const LaneUint seed = o.phase * 214013u + 2531011u;
                const LaneInt n = reinterpret_cast<LaneInt>(seed << 1) >> 16;  // (seed >> 15) as int16
                smoothed = o.prev + (((n - o.prev) * o.smoothing) >> 8);
                source = Select(o.noise, smoothed, source);
                phase = reinterpret_cast<LaneUint>(
                    Select(o.noise, reinterpret_cast<LaneInt>(seed), reinterpret_cast<LaneInt>(phase)));
            }
            o.phase = phase;
            const LaneInt p = (source * (o.gain >> 16)) >> 15;
            o.gain += o.step;
            o.prev = (noiseSlots >> s & 1) ? Select(o.noise, smoothed, p) : p;
            const LaneInt v = (o.level * p) >> 15;
            LaneInt sum = Select(o.toA, a, b) + v;
            sum = sum < lo ? lo : sum;
            sum = sum > hi ? hi : sum;
            const LaneInt r = Select(o.accumulate, sum, v);
            a = Select(o.toA, r, a);
            b = Select(o.toA, b, r);
        }
        const LaneInt s = (a * (voiceGain >> 16)) >> 14;
        voiceGain += voiceStep;
        mix[2 * i] += SumLanes((leftGain * s) >> 10);
        mix[2 * i + 1] += SumLanes((rightGain * s) >> 10);
    }
    std::memcpy(batch.ops, ops, sizeof ops);
}

#pragma GCC pop_options
#else
bool LanesAvailable() { return false; }
void RenderLanes(LaneBatch&, int32_t*) {}  // never called: no pass is opened without lanes
#endif

void Flush() {
    if (gQueue.count == 0) return;
    LaneBatch& batch = gBatch;
    batch = LaneBatch{};  // unused lanes stay silent: zero gains and pan gains
    for (int32_t l = 0; l < gQueue.count; ++l) {
        const Job& job = gQueue.jobs[l];
        const FMVoiceOutput& out = gFMVoiceOutput[job.voiceIndex];
        const int32_t algorithm = FMAlgorithmOf(out.algorithm);
        const int32_t amounts[4] = {kNibbleScaleTable[out.feedback >> 4], 0, kNibbleScaleTable[out.feedback & 15], 0};
        const int32_t states[4] = {out.feedback1, 0, out.feedback3, 0};
        for (int32_t s = 0; s < 4; ++s) {
            const FMRoute& route = kFMRouting[algorithm][s];
            const int32_t k = route.operatorIndex;
            const bool noise = (out.algorithm & (0x10 << k)) != 0;
            OperatorLanes& op = batch.ops[s];
            const FMRamp ramp = FMRampStart(out.osc[k].gain, job.gainTargets[k]);
            op.phase[l] = out.osc[k].phase;
            op.increment[l] = noise ? 0 : FMPhaseIncrement(job.pitches[k]);
            op.gain[l] = ramp.g;
            op.step[l] = ramp.d;
            op.prev[l] = states[k];
            op.feedback[l] = (route.modulated || noise) ? 0 : amounts[k];
            // Without a smoothing state the value passes straight through:
            // y + ((n - y) * 256 >> 8) is exactly n.
            op.smoothing[l] = (k == 0 || k == 2) ? amounts[k] : 256;
            op.level[l] = out.osc[k].outputLevel;
            op.noise[l] = noise ? -1 : 0;
            op.toA[l] = route.output == kFMBufferA ? -1 : 0;
            op.accumulate[l] = route.accumulate ? -1 : 0;
            op.modulated[l] = (route.modulated && !noise) ? -1 : 0;
            if (noise) batch.noiseSlots |= 1u << s;
        }
        const FMRamp ramp = FMRampStart(out.voiceGain, job.voiceGainTarget);
        batch.voiceGain[l] = ramp.g;
        batch.voiceStep[l] = ramp.d;
        batch.left[l] = out.leftGain;
        batch.right[l] = out.rightGain;
    }

    RenderLanes(batch, gQueue.mix);

    for (int32_t l = 0; l < gQueue.count; ++l) {
        const Job& job = gQueue.jobs[l];
        FMVoiceOutput& out = gFMVoiceOutput[job.voiceIndex];
        const int32_t algorithm = FMAlgorithmOf(out.algorithm);
        for (int32_t s = 0; s < 4; ++s) {
            const int32_t k = kFMRouting[algorithm][s].operatorIndex;
            out.osc[k].phase = batch.ops[s].phase[l];
            out.osc[k].gain = job.gainTargets[k];
            if (k == 0) out.feedback1 = static_cast<int16_t>(batch.ops[s].prev[l]);
            if (k == 2) out.feedback3 = static_cast<int16_t>(batch.ops[s].prev[l]);
        }
        out.voiceGain = job.voiceGainTarget;
    }
    gQueue.count = 0;
    gQueue.voices = 0;
}

}  // namespace

void FMRenderPassBegin() {
    Flush();
    gQueue.open = true;
}

void FMRenderPassEnd() {
    Flush();
    gQueue.open = false;
}

void FMVoiceOutputQueue(int32_t voiceIndex, const uint16_t gainTargets[4], const int16_t pitches[4],
                        uint16_t voiceGainTarget, int32_t* mix) {
    const uint64_t bit = uint64_t{1} << voiceIndex;
    if ((gQueue.voices & bit) != 0 || gQueue.mix != mix) Flush();
    Job& job = gQueue.jobs[gQueue.count++];
    job.voiceIndex = voiceIndex;
    for (int32_t k = 0; k < 4; ++k) {
        job.gainTargets[k] = gainTargets[k];
        job.pitches[k] = pitches[k];
    }
    job.voiceGainTarget = voiceGainTarget;
    gQueue.voices |= bit;
    gQueue.mix = mix;
    if (gQueue.count == kLanes) Flush();
}

bool FMRenderPassOpen() { return gQueue.open && LanesAvailable(); }

}  // namespace orb
