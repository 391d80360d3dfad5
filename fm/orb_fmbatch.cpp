// Batched voice rendering. Within one voice pass every voice's audio depends
// only on its own oscillators, and voices meet only by integer addition in the
// mix buffer, so the audio of up to 32 voices can be computed side by side,
// one voice per vector lane (orb_fmlanes.inc). The results are bit-identical
// to rendering the voices one after another with FMVoiceMix. This file holds
// the bookkeeping: which instruction set renders, the queue of voices and the
// packing of their state into lanes.
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fm/orb_fmenv.h"
#include "fm/orb_fmlanefill.h"
#include "fm/orb_fmrender.h"
#include "fm/orb_fmtables.h"

namespace orb {

namespace {

using Job = FMBatchJob;

// The lanes rely on four facts about the routing, which hold for every
// algorithm: each slot plays the same operator in every algorithm, the first
// slot writes afresh and unmodulated, only the slots of operators 1 and 3
// have feedback, and the last slot ends in buffer A, which is still empty
// where it writes afresh. They let the lanes be filled without looking the
// operators up, and the first and last slots skip the per-lane routing.
constexpr bool RoutingFitsLanes() {
    for (const auto& algorithm : kFMRouting) {
        for (int32_t s = 0; s < 4; ++s) {
            if (algorithm[s].operatorIndex != kFMSlotOperator[s]) return false;
        }
        if (algorithm[0].accumulate || algorithm[0].modulated) return false;
        if (algorithm[3].output != kFMBufferA) return false;
        if (!algorithm[3].accumulate) {
            for (int32_t s = 0; s < 3; ++s) {
                if (algorithm[s].output == kFMBufferA) return false;
            }
        }
    }
    return true;
}
static_assert(RoutingFitsLanes());

struct LaneRouteTable {
    FMLaneRoutes byAlgorithm[256];
};

constexpr LaneRouteTable BuildLaneRoutes() {
    LaneRouteTable t{};
    for (int32_t bits = 0; bits < 256; ++bits) {
        const int32_t algorithm = FMAlgorithmOf(static_cast<uint32_t>(bits));
        for (int32_t s = 0; s < 4; ++s) {
            const FMRoute& route = kFMRouting[algorithm][s];
            const int32_t k = route.operatorIndex;
            const bool noise = (bits & (0x10 << k)) != 0;
            const bool toA = route.output == kFMBufferA;
            FMLaneRoute& r = t.byAlgorithm[bits].slots[s];
            r.noise = noise ? -1 : 0;
            r.toA = toA ? -1 : 0;
            r.keepA = route.accumulate && toA ? -1 : 0;
            r.keepB = route.accumulate && !toA ? -1 : 0;
            r.modulated = route.modulated && !noise ? -1 : 0;
            r.increment = noise ? 0 : ~uint32_t{0};
            r.feedback = route.modulated || noise ? 0 : -1;
        }
    }
    return t;
}
constexpr LaneRouteTable kLaneRoutes = BuildLaneRoutes();

// A rounded Q15 product, as the vector multiply forms it.
int32_t MulQ15(int32_t a, int32_t b) { return static_cast<int16_t>((((a * b) >> 14) + 1) >> 1); }

// The polynomial for quarter-cycle positions 0..511.
int32_t SinePoly(int32_t j) {
    const int32_t x = j << 6;
    const int32_t x2 = MulQ15(x, x);
    int32_t r = kFMSinePoly[3];
    for (int32_t k = 2; k >= 0; --k) r = static_cast<int16_t>(MulQ15(r, x2) + kFMSinePoly[k]);
    return static_cast<int16_t>(x + MulQ15(x, r));
}

// Builds the corrections. The lanes are exact only for a table with the
// sine's symmetries (table[1024 - i] = table[i], table[1024 + i] = -table[i])
// that the polynomial meets within the correction's range.
FMSineCorrection BuildSineCorrection() {
    constexpr int32_t kHalfCycle = kFMSineSize / 2;
    constexpr int32_t kQuarter = kFMSineSize / 4;
    FMSineCorrection c{};
    for (int32_t i = 0; i <= kQuarter; ++i) {
        if (kFMSineTable[kHalfCycle - i] != kFMSineTable[i]) return c;
    }
    for (int32_t i = 0; i < kHalfCycle; ++i) {
        if (kFMSineTable[kHalfCycle + i] != -kFMSineTable[i]) return c;
    }
    for (int32_t j = 0; j < kQuarter; ++j) {
        const int32_t correction = kFMSineTable[j] - SinePoly(j);
        if (correction < 0 || correction > 3) return c;
        c.words[j >> 4] |= static_cast<uint32_t>(correction) << (2 * (j & 15));
    }
    c.fits = kFMSineTable[kQuarter] == 32767;
    return c;
}

// The paths this build has, and whether the machine runs each. Every answer
// is worked out once, on first use, and constant from then on.
bool MachineHas(FMLanePath path) {
    switch (path) {
        case kFMLanesScalar:
            return true;
#if defined(__x86_64__) && defined(__GNUC__)
        case kFMLanesAVX2:
            return __builtin_cpu_supports("avx2");
        case kFMLanesAVX512:
            return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
#endif
#if defined(__aarch64__)
        case kFMLanesNEON:
            return true;  // every 64-bit ARM processor has it
#endif
#if defined(ORB_WASM_SIMD)
        case kFMLanesWASM:
            return true;  // a module built with it loads only where it runs
#endif
        default:
            return false;
    }
}

// A path opens only where its computed sine meets every table entry.
bool SineExact(FMLanePath path) {
    if (!FMTheSineCorrection().fits) return false;
    switch (path) {
#if defined(__x86_64__) && defined(__GNUC__)
        case kFMLanesAVX2:
            return FMLanesSineExactAVX2();
        case kFMLanesAVX512:
            return FMWideSineExact();
#endif
#if defined(__aarch64__)
        case kFMLanesNEON:
            return FMLanesSineExactNEON();
#endif
#if defined(ORB_WASM_SIMD)
        case kFMLanesWASM:
            return FMLanesSineExactWASM();
#endif
        default:
            return false;
    }
}

bool Usable(FMLanePath path) { return path == kFMLanesScalar || (MachineHas(path) && SineExact(path)); }

struct PathTable {
    bool usable[kFMLanesWASM + 1];
    FMLanePath best;
    FMLanePath chosen;
};

FMLanePath PathNamed(const char* name) {
    if (name == nullptr) return kFMLanesUnset;
    if (std::strcmp(name, "scalar") == 0) return kFMLanesScalar;
    if (std::strcmp(name, "avx2") == 0) return kFMLanesAVX2;
    if (std::strcmp(name, "avx512") == 0) return kFMLanesAVX512;
    if (std::strcmp(name, "neon") == 0) return kFMLanesNEON;
    if (std::strcmp(name, "wasm") == 0) return kFMLanesWASM;
    return kFMLanesUnset;  // "auto", empty or unknown: the machine's best
}

PathTable BuildPathTable() {
    PathTable t{};
    t.best = kFMLanesScalar;
    // From the narrowest to the widest: the last usable one is the best.
    constexpr FMLanePath kOrder[] = {kFMLanesScalar, kFMLanesWASM, kFMLanesNEON, kFMLanesAVX2, kFMLanesAVX512};
    for (FMLanePath p : kOrder) {
        t.usable[p] = Usable(p);
        if (t.usable[p]) t.best = p;
    }
    // ORB_SIMD forces a path for tests and measurements. A path this machine
    // cannot run, like an unknown name, leaves the choice to the machine:
    // the output is the same on every path, only the speed differs.
    const FMLanePath named = PathNamed(std::getenv("ORB_SIMD"));
    t.chosen = named != kFMLanesUnset && t.usable[named] ? named : t.best;
    return t;
}

const PathTable& ThePaths() {
    static const PathTable table = BuildPathTable();
    return table;
}

// The lanes of the portable kernel come in groups of a vector's 16-bit
// words. A group costs the same however many of its lanes hold voices, so a
// group renders in lanes only with enough voices; fewer are cheaper voice by
// voice. AVX2 has a narrower group too, 8 lanes in 128-bit vectors, for a
// batch's last 8 voices or fewer. Measured with orb_bench on x86-64 (AMD,
// Zen 5), voices alone costing 1.9 us a buffer: a 16-lane AVX2 group costs
// 13 to 15 us, as much as about 7 voices, an 8-lane one 9 to 10 us, as much
// as 5, and a batch of the 512-bit lanes with at most 16 voices about 9 us,
// as much as about 5. On Zen 3 (orb_bench, voices alone 2.2 to 2.7 us) an
// 8-lane group costs 6 to 7 us, about 3 voices, yet over the bench MIDI
// files a least of 3 or 4 ran within 1% of 5, below the runs' noise, so 5
// stays. The NEON figures are a guess from the lane count: no
// ARM machine was at hand to measure. WebAssembly's 8 lanes share them: in
// node (web/bench/compare_modules.mjs, MIDI corpus) no other least from 1
// to 8 beat 5 beyond the runs' noise.
struct GroupShape {
    int32_t lanes;
    int32_t small;  // a last group of at most this many voices takes a narrower group of this many lanes
    int32_t least;  // the fewest voices the narrow group pays for
};
GroupShape ShapeOf(FMLanePath path) {
    switch (path) {
        case kFMLanesAVX2:
            return GroupShape{16, 8, 5};
        case kFMLanesNEON:
        case kFMLanesWASM:
            return GroupShape{8, 8, 5};
        default:
            return GroupShape{kFMLaneCount, kFMLaneHalf, 5};  // the 512-bit lanes: one half or two
    }
}

// The voices of a batch of count that render in lanes (the others render
// alone), and the lanes their groups take, silent ones included.
struct LaneSplit {
    int32_t voices;
    int32_t lanes;
};
LaneSplit SplitOf(const GroupShape& shape, int32_t count) {
    const int32_t last = count % shape.lanes;
    const int32_t whole = count - last;
    if (last == 0) return LaneSplit{count, count};
    // More than a narrow group holds: a whole group pays for itself.
    if (last > shape.small) return LaneSplit{count, whole + shape.lanes};
    if (last >= shape.least) return LaneSplit{count, whole + shape.small};
    return LaneSplit{whole, whole};
}

// (A build without any lane path, such as 32-bit x86, uses none of the arguments.)
void RenderGroups(FMLanePath path, [[maybe_unused]] FMPortableLaneRecord* record, [[maybe_unused]] int32_t count,
                  [[maybe_unused]] int32_t* mix) {
    switch (path) {
#if defined(__x86_64__) && defined(__GNUC__)
        case kFMLanesAVX2:
            FMLanesRenderAVX2(record, count, mix);
            return;
#endif
#if defined(__aarch64__)
        case kFMLanesNEON:
            FMLanesRenderNEON(record, count, mix);
            return;
#endif
#if defined(ORB_WASM_SIMD)
        case kFMLanesWASM:
            FMLanesRenderWASM(record, count, mix);
            return;
#endif
        default:
            return;  // never called: no pass opens without lanes
    }
}

// Bits from..to - 1 of a lane mask (0 <= from <= to <= 32).
static_assert(kFMLaneCount == 32, "a lane mask is one 32-bit word");
uint32_t LaneBits(int32_t from, int32_t to) {
    const auto below = [](int32_t n) { return n >= 32 ? ~uint32_t{0} : (uint32_t{1} << n) - 1; };
    return below(to) & ~below(from);
}

void MixOneByOne(FMSynth* fm, int32_t from, int32_t to) {
    const FMBatchQueue& q = fm->queue;
    for (int32_t l = from; l < to; ++l) {
        const Job& job = q.jobs[l];
        FMVoiceMixAt(&fm->outputs[job.voiceIndex], job.gainTargets, job.increments, job.voiceGainTarget,
                     kFramesPerBuffer, fm->scratch[0], fm->scratch[1], q.mix);
    }
}

// Puts the voices with a noise operator after the others, keeping each
// side's order. A group pays for a noise operator's arithmetic in every lane
// as soon as one of its lanes has one; gathered at the end, noise voices
// leave the first groups without it, or render alone.
void NoiseLast(FMSynth* fm) {
    FMBatchQueue& q = fm->queue;
    const auto hasNoise = [fm](const Job& job) { return (fm->outputs[job.voiceIndex].algorithm & 0xF0) != 0; };
    // The voices before the first noise voice stay where they are.
    int32_t kept = 0;
    while (kept < q.count && !hasNoise(q.jobs[kept])) ++kept;
    Job noise[kFMLaneCount];
    int32_t moved = 0;
    for (int32_t l = kept; l < q.count; ++l) {
        const Job& job = q.jobs[l];
        if (hasNoise(job)) noise[moved++] = job;
        else q.jobs[kept++] = job;
    }
    for (int32_t l = 0; l < moved; ++l) q.jobs[kept + l] = noise[l];
}

void Flush(FMSynth* fm) {
    FMBatchQueue& q = fm->queue;
    if (q.count == 0) return;
    // Voices sum into the mix by integer addition, so the order in which the
    // lanes and the voices rendered alone add their audio does not matter.
    if (q.path != kFMLanesAVX512) NoiseLast(fm);
    const LaneSplit split = SplitOf(ShapeOf(q.path), q.count);
    const int32_t inLanes = split.voices;
    MixOneByOne(fm, inLanes, q.count);
    if (inLanes == 0) {
        q.count = 0;
        q.voices = 0;
        return;
    }
    if (q.path == kFMLanesAVX512) {
#if defined(__x86_64__) && defined(__GNUC__)
        FMWideRender(&q.wide, q.jobs, inLanes, fm->outputs, q.mix);
#endif
        q.count = 0;
        q.voices = 0;
        return;
    }
    FMPortableLaneRecord& record = q.portable;
    for (int32_t l = 0; l < inLanes; ++l) {
        const Job& job = q.jobs[l];
        const FMVoiceOutput& out = fm->outputs[job.voiceIndex];
        const FMLaneRoutes& routes = FMLaneRoutesOf(out.algorithm);
        FMPutLaneRamps(record, record.slots, l, out, job, routes);
        // Voices keep their algorithm and mostly their lane from buffer to
        // buffer: what stays the same for a note is written only where the
        // lane held another note, the masks only where it held another
        // algorithm.
        const uint8_t voice = static_cast<uint8_t>(job.voiceIndex + 1);
        if (q.laneVoice[l] != voice) {
            FMPutLaneConstants(record, record.slots, l, out, routes);
            q.laneVoice[l] = voice;
        }
        const uint16_t routing = static_cast<uint16_t>(out.algorithm + 1);
        if (q.laneRouting[l] == routing) continue;
        q.laneRouting[l] = routing;
        for (int32_t s = 0; s < 4; ++s) {
            const FMLaneRoute& r = routes.slots[s];
            FMPortableSlotLanes& op = record.slots[s];
            op.noise[l] = r.noise;
            op.toA[l] = r.toA;
            op.keepA[l] = r.keepA;
            op.keepB[l] = r.keepB;
            op.modulated[l] = r.modulated;
        }
    }
    // Lanes past the batch up to the vectors' width stay silent: zero gains,
    // zero pan gains, no masks. A silent lane stays all zero through the
    // kernel (nothing moves from zero), so only a lane that held a voice
    // since is cleared.
    const uint32_t filled = LaneBits(0, inLanes);
    const uint32_t silent = LaneBits(inLanes, split.lanes);
    for (uint32_t dirty = q.dirtyLanes & silent; dirty != 0; dirty &= dirty - 1) {
        const int32_t l = std::countr_zero(dirty);
        for (FMPortableSlotLanes& op : record.slots) {
            op.phase[l] = op.increment[l] = 0;
            op.gain[l] = op.step[l] = op.prev[l] = op.feedback[l] = op.smoothing[l] = op.level[l] = 0;
            op.noise[l] = op.toA[l] = op.keepA[l] = op.keepB[l] = op.modulated[l] = 0;
        }
        record.voiceGain[l] = record.voiceStep[l] = record.left[l] = record.right[l] = 0;
        q.laneRouting[l] = 0;
        q.laneVoice[l] = 0;
    }
    q.dirtyLanes = (q.dirtyLanes & ~silent) | filled;

    RenderGroups(q.path, &record, inLanes, q.mix);

    for (int32_t l = 0; l < inLanes; ++l) FMTakeLane(&fm->outputs[q.jobs[l].voiceIndex], q.jobs[l], record.slots, l);
    q.count = 0;
    q.voices = 0;
}

}  // namespace

const FMLaneRoutes& FMLaneRoutesOf(uint8_t algorithmBits) { return kLaneRoutes.byAlgorithm[algorithmBits]; }

const FMSineCorrection& FMTheSineCorrection() {
    static const FMSineCorrection correction = BuildSineCorrection();
    return correction;
}

const FMSineEntries& FMTheSineEntries() {
    static const FMSineEntries entries = [] {
        FMSineEntries e{};
        for (int32_t i = 0; i < kFMSineSize; ++i) e.entries[i] = kFMSineTable[i] * 65536;
        return e;
    }();
    return entries;
}

bool FMLanePathUsable(FMLanePath path) { return path <= kFMLanesWASM && path != kFMLanesUnset && ThePaths().usable[path]; }

FMLanePath FMLanePathChosen() { return ThePaths().chosen; }

void FMSetLanePath(FMSynth* fm, FMLanePath path) {
    Flush(fm);
    fm->queue.path = FMLanePathUsable(path) ? path : FMLanePathChosen();
}

void FMRenderPassBegin(FMSynth* fm) {
    Flush(fm);
    if (fm->queue.path == kFMLanesUnset) fm->queue.path = FMLanePathChosen();
    fm->queue.open = fm->queue.path != kFMLanesScalar;
}

void FMRenderPassEnd(FMSynth* fm) {
    Flush(fm);
    fm->queue.open = false;
}

namespace {

Job& Enqueue(FMBatchQueue& q, int32_t voiceIndex, int32_t* mix) {
    Job& job = q.jobs[q.count++];
    job.voiceIndex = voiceIndex;
    q.voices |= uint64_t{1} << voiceIndex;
    q.mix = mix;
    return job;
}

// Apart, so that queueing a voice, every voice's path, stays a leaf without
// a stack frame; a flush comes once a batch.
[[gnu::noinline]] Job& FlushAndEnqueue(FMSynth* fm, int32_t voiceIndex, int32_t* mix) {
    Flush(fm);
    return Enqueue(fm->queue, voiceIndex, mix);
}

}  // namespace

FMBatchJob& FMVoiceOutputQueue(FMSynth* fm, int32_t voiceIndex, int32_t* mix) {
    FMBatchQueue& q = fm->queue;
    // A full batch renders when the next voice comes or the pass ends, once
    // the caller has filled in its last voice.
    if ((q.voices >> voiceIndex & 1) != 0 || q.mix != mix || q.count == kFMLaneCount) [[unlikely]] {
        return FlushAndEnqueue(fm, voiceIndex, mix);
    }
    return Enqueue(q, voiceIndex, mix);
}

void FMBatchNoteStarts(FMSynth* fm, int32_t voiceIndex) {
    FMBatchQueue& q = fm->queue;
    for (uint8_t& voice : q.laneVoice) {
        if (voice == voiceIndex + 1) voice = 0;
    }
}

bool FMRenderPassOpen(const FMSynth* fm) { return fm->queue.open; }

}  // namespace orb
