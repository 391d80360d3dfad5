// Filling a lane record with a queued voice and taking its results back:
// shared by the portable kernel's record and the 512-bit one, which keep
// these values in arrays of the same names and the routing each in its own
// layout.
#pragma once

#include <cstdint>

#include "fm/orb_fmbatch.h"
#include "fm/orb_fmrender.h"
#include "fm/orb_fmtables.h"

namespace orb {

// What one operator slot (in the order 3, 4, 1, 2) takes from a voice, for
// each value of its algorithm byte (the algorithm in the low bits, noise
// operator k at bit 4 + k): its routing (the operator it plays is the same
// in every algorithm, kFMSlotOperator below). A lane is
// filled by copies and masked values instead of working the routing out
// slot by slot for every voice and buffer.
struct FMLaneRoute {
    int32_t noise;       // masks, -1 or 0: a noise operator
    int32_t toA;         // writes buffer A (else B)
    int32_t keepA;       // adds to what buffer A holds
    int32_t keepB;       // adds to what buffer B holds
    int32_t modulated;   // reads buffer B as its modulation input (never noise)
    uint32_t increment;  // kept bits of the phase increment: none for noise
    int32_t feedback;    // kept bits of the feedback amount: unmodulated sines only
};
struct FMLaneRoutes {
    FMLaneRoute slots[4];
};
const FMLaneRoutes& FMLaneRoutesOf(uint8_t algorithmBits);

// The operator each slot plays, the same in every algorithm (the batch
// checks this against the routing table when it is built).
inline constexpr int32_t kFMSlotOperator[4] = {2, 3, 0, 1};

// Puts what a voice's lane takes anew every buffer into lane `lane`: each
// slot's phase, increment, gain ramp and feedback state, and the voice gain
// ramp.
template <typename Record, typename SlotLanes>
void FMPutLaneRamps(Record& record, SlotLanes (&slots)[4], int32_t lane, const FMVoiceOutput& out,
                    const FMBatchJob& job, const FMLaneRoutes& routes) {
    const int32_t states[4] = {out.feedback1, 0, out.feedback3, 0};
    // Unrolled, each slot's operator is a constant and the array above folds
    // away.
#pragma GCC unroll 4
    for (int32_t s = 0; s < 4; ++s) {
        const int32_t k = kFMSlotOperator[s];
        const FMOscillator& osc = out.osc[k];
        const FMRamp ramp = FMRampStart(osc.gain, job.gainTargets[k]);
        SlotLanes& op = slots[s];
        op.phase[lane] = osc.phase;
        op.increment[lane] = job.increments[k] & routes.slots[s].increment;
        op.gain[lane] = ramp.g;
        op.step[lane] = ramp.d;
        op.prev[lane] = states[k];
    }
    const FMRamp ramp = FMRampStart(out.voiceGain, job.voiceGainTarget);
    record.voiceGain[lane] = ramp.g;
    record.voiceStep[lane] = ramp.d;
}

// Puts what stays the same for a note into lane `lane`: feedback amounts,
// noise smoothing, output levels and pan gains.
template <typename Record, typename SlotLanes>
void FMPutLaneConstants(Record& record, SlotLanes (&slots)[4], int32_t lane, const FMVoiceOutput& out,
                        const FMLaneRoutes& routes) {
    const int32_t amount1 = kNibbleScaleTable[out.feedback >> 4];
    const int32_t amount3 = kNibbleScaleTable[out.feedback & 15];
    // Only operators 1 and 3 have feedback and a smoothing state; without
    // one, y + ((n - y) * 256 >> 8) passes the noise n unchanged.
    const int32_t amounts[4] = {amount1, 0, amount3, 0};
    const int32_t smoothing[4] = {amount1, 256, amount3, 256};
#pragma GCC unroll 4
    for (int32_t s = 0; s < 4; ++s) {
        const int32_t k = kFMSlotOperator[s];
        SlotLanes& op = slots[s];
        op.feedback[lane] = amounts[k] & routes.slots[s].feedback;
        op.smoothing[lane] = smoothing[k];
        op.level[lane] = out.osc[k].outputLevel;
    }
    record.left[lane] = out.leftGain;
    record.right[lane] = out.rightGain;
}

// Puts a queued voice's slot values, voice gain ramp and pan gains into lane
// `lane`, and returns its routing for the record's own masks.
template <typename Record, typename SlotLanes>
const FMLaneRoutes& FMPutLane(Record& record, SlotLanes (&slots)[4], int32_t lane, const FMVoiceOutput& out,
                              const FMBatchJob& job) {
    const FMLaneRoutes& routes = FMLaneRoutesOf(out.algorithm);
    FMPutLaneRamps(record, slots, lane, out, job, routes);
    FMPutLaneConstants(record, slots, lane, out, routes);
    return routes;
}

// Stores what the lanes leave for a voice after its buffer: the phase and the
// feedback value of each slot, and the gain targets reached.
template <typename SlotLanes>
void FMTakeLane(FMVoiceOutput* out, const FMBatchJob& job, const SlotLanes (&slots)[4], int32_t lane) {
#pragma GCC unroll 4
    for (int32_t s = 0; s < 4; ++s) {
        const int32_t k = kFMSlotOperator[s];
        out->osc[k].phase = slots[s].phase[lane];
        out->osc[k].gain = job.gainTargets[k];
    }
    out->feedback1 = static_cast<int16_t>(slots[2].prev[lane]);
    out->feedback3 = static_cast<int16_t>(slots[0].prev[lane]);
    out->voiceGain = job.voiceGainTarget;
}

}  // namespace orb
