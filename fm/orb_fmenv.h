// Control-rate side of an FM voice: envelope multipliers, the per-buffer
// envelope and LFO update, and the routing facts the update shares with the
// renderer.
#pragma once

#include "fm/orb_bank.h"
#include "fm/orb_fm.h"

namespace orb {

inline constexpr int32_t kFMOperators = 4;

// Routing algorithm of a region, 0..5. Values 6 and 7 never occur in the bank;
// intended: they play as algorithm 0 so no table is read past its end.
constexpr int32_t FMAlgorithmOf(uint32_t algorithmBits) {
    const int32_t a = static_cast<int32_t>(algorithmBits & FM_ALGORITHM);
    return a > 5 ? 0 : a;
}

// Carriers of each algorithm, bit k for operator k + 1: the operators whose
// output reaches the voice output, and so the ones the finished test counts.
inline constexpr uint8_t kFMCarriers[6] = {
    0x0F,  // 0: 1, 2, 3, 4
    0x0E,  // 1: 2, 3, 4
    0x0A,  // 2: 2, 4
    0x06,  // 3: 2, 3
    0x02,  // 4: 2
    0x02,  // 5: 2
};

// The synth gain as the voices use it. intended: gains are Q15, at most
// unity; a larger value would push the gain ramps and the mix products past
// 32 bits, and no synth gain source produces one.
inline int32_t FMSynthGain(uint16_t gain) { return gain > 32767 ? 32767 : gain; }

// True when an operator's output level bits (2-7) are not all zero.
inline bool FMOperatorSounds(const FMOperatorParams& op) { return (op.outputLevel & 0xFC) != 0; }

// Per-buffer multiplier (Q15) for rate value r from DecayRateTable or
// ReleaseRateTable, rate key scaling nibble k and the voice's note.
uint16_t FMEnvelopeMultiplier(int32_t r, int32_t k, int32_t note);
// The decay and release multipliers of an operator for a note.
uint16_t FMDecayMultiplier(const FMOperatorParams& op, int32_t note);
uint16_t FMReleaseMultiplier(const FMOperatorParams& op, int32_t note);

// Advances the LFO one buffer and returns its new value.
int16_t FMUpdateLfo(FMVoiceState* state, const FMRegion* region);

// One buffer of control: LFO, operator pitches and envelopes. Returns 1 when
// every carrier that sounds has finished in this update.
int32_t FMUpdateEnvelopes(FMVoiceState* state, const FMRegion* region, const FMChannel& channel, int32_t note);

}  // namespace orb
