// The batch of voices whose audio is computed side by side, one voice per
// vector lane (see orb_fmbatch.cpp). Plain records, so that each engine's
// synthesizer owns its batch.
#pragma once

#include <cstdint>

#include "engine/orb_types.h"
#include "fm/orb_fmlanes.h"
#include "fm/orb_fmoutput.h"

namespace orb {

// Two halves of 16 lanes: the sine lookups of both halves travel together in
// the 16-bit words of one vector, and the two halves are independent chains
// that the processor can overlap.
inline constexpr int32_t kFMLaneHalf = 16;
static_assert(2 * kFMLaneHalf == kFMLaneCount, "the 512-bit lanes hold a whole batch in their two halves");

// One operator slot (in the order 3, 4, 1, 2) across the lanes. Routing
// differs per lane, since each lane may play another algorithm, so the
// routing is carried as lane masks.
struct alignas(64) FMWideSlotLanes {
    uint32_t phase[kFMLaneCount];      // sine phase, or a noise operator's seed
    uint32_t increment[kFMLaneCount];
    int32_t gain[kFMLaneCount];        // ramp value, Q15 << 16
    int32_t step[kFMLaneCount];        // ramp step per frame
    int32_t prev[kFMLaneCount];        // sine: last output before the output level; noise: smoothed value
    int32_t feedback[kFMLaneCount];    // feedback amount; 0 when modulated, without feedback or noise
    int32_t smoothing[kFMLaneCount];   // noise smoothing amount; 256 without a smoothing state
    int32_t level[kFMLaneCount];       // output level, Q15
    // Masks over the words of a packed vector (see the chunk buffers).
    uint32_t noiseWords;
    uint32_t toA;                  // writes buffer A (else B)
    uint32_t keepA;                // adds to what buffer A holds
    uint32_t keepB;                // adds to what buffer B holds
    uint32_t modulated;            // reads buffer B as its modulation input
};

// The record of the hand-written 512-bit lanes (orb_fmwide.cpp).
struct alignas(64) FMWideLaneRecord {
    FMWideSlotLanes slots[4];
    int32_t voiceGain[kFMLaneCount];
    int32_t voiceStep[kFMLaneCount];
    int32_t left[kFMLaneCount];
    int32_t right[kFMLaneCount];
};

// A voice whose control work for the buffer is done, waiting for its audio.
struct FMBatchJob {
    int32_t voiceIndex;
    uint16_t gainTargets[4];
    uint16_t voiceGainTarget;
    uint32_t increments[4];  // each operator's phase increment, FMPhaseIncrement of its pitch
};

struct FMBatchQueue {
    FMPortableLaneRecord portable;  // the portable kernel's record
    FMWideLaneRecord wide;          // the hand-written 512-bit kernel's record
    FMBatchJob jobs[kFMLaneCount];
    int32_t count;
    bool open;
    uint64_t voices;      // bit v set while voice v waits in the queue
    int32_t* mix;
    FMLanePath path;      // chosen when the first pass opens
    // What the portable record's lanes hold between batches, so that a batch
    // writes only what changed. laneRouting[l] is 1 + the algorithm byte
    // whose routing masks lane l holds, 0 where its masks are all zero;
    // bit l of dirtyLanes is clear where every value of lane l is zero, as
    // the kernel leaves a silent lane. Both start zero with the record.
    // laneVoice[l] is 1 + the voice whose note's constants (feedback
    // amounts, smoothing, levels, pan gains) lane l holds, 0 for none; a
    // note's start forgets its voice's lane (FMBatchNoteStarts).
    uint16_t laneRouting[kFMLaneCount];
    uint8_t laneVoice[kFMLaneCount];
    uint32_t dirtyLanes;
};
static_assert(kFMVoices <= 64, "the queue marks its voices in one 64-bit word");

// The hand-written 512-bit lanes: adds the audio of count (1..32) queued
// voices into mix and moves their audio-rate state on by one buffer. Only
// on x86-64 machines with AVX-512 F and BW.
void FMWideRender(FMWideLaneRecord* lanes, const FMBatchJob* jobs, int32_t count, FMVoiceOutput* outputs, int32_t* mix);
bool FMWideSineExact();

}  // namespace orb
