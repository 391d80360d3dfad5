// Audio-rate side of an FM voice: oscillators, the routing algorithms and the
// panned mix into the engine's 32-bit stereo buffer.
#pragma once

#include "fm/orb_fm.h"

namespace orb {

inline constexpr uint8_t kFMBufferA = 0;
inline constexpr uint8_t kFMBufferB = 1;

// Where one operator writes, whether it adds to what is there, and whether it
// reads buffer B as its modulation input.
struct FMRoute {
    uint8_t operatorIndex;  // 0..3 for operators 1..4
    uint8_t output;         // kFMBufferA or kFMBufferB
    bool accumulate;
    bool modulated;
};

// The operators run in the order 3, 4, 1, 2. X(Y) is X phase-modulated by Y.
inline constexpr FMRoute kFMRouting[6][4] = {
    // 0: 3 + 4 + 1 + 2
    {{2, kFMBufferA, false, false}, {3, kFMBufferA, true, false}, {0, kFMBufferA, true, false}, {1, kFMBufferA, true, false}},
    // 1: 3 + 4 + 2(1)
    {{2, kFMBufferA, false, false}, {3, kFMBufferA, true, false}, {0, kFMBufferB, false, false}, {1, kFMBufferA, true, true}},
    // 2: 4(3) + 2(1)
    {{2, kFMBufferB, false, false}, {3, kFMBufferA, false, true}, {0, kFMBufferB, false, false}, {1, kFMBufferA, true, true}},
    // 3: 3 + 2(1(4))
    {{2, kFMBufferA, false, false}, {3, kFMBufferB, false, false}, {0, kFMBufferB, false, true}, {1, kFMBufferA, true, true}},
    // 4: 2(1(4(3)))
    {{2, kFMBufferB, false, false}, {3, kFMBufferB, false, true}, {0, kFMBufferB, false, true}, {1, kFMBufferA, false, true}},
    // 5: 2(1 + 4(3))
    {{2, kFMBufferB, false, false}, {3, kFMBufferB, false, true}, {0, kFMBufferB, true, false}, {1, kFMBufferA, false, true}},
};

// A linear gain ramp across one buffer: each frame uses g >> 16, then adds d.
struct FMRamp {
    int32_t g;
    int32_t d;
};
inline FMRamp FMRampStart(int32_t current, int32_t target) {
    // The ramp is built for 256 frames: 256 steps of d move g from current to target.
    static_assert(kFramesPerBuffer == 256);
    return FMRamp{current * 65536, (target - current) * 256};
}

// Phase increment per frame for a pitch in cents: about 2^21 * 2^(p/1200),
// one table entry per frame (23.4375 Hz) at pitch 0.
uint32_t FMPhaseIncrement(int16_t pitch);

// Left and right pan gains (Q15) for a pan of -64 (left) to +64 (right).
void FMPanGains(int32_t pan, uint16_t* left, uint16_t* right);

void FMSineOperator(FMOscillator* osc, int32_t frames, int16_t* output, const int16_t* modulation, bool accumulate,
                    uint16_t gainTarget, int16_t pitch, int32_t feedbackAmount, int16_t* feedbackState);
// The same with the phase increment of the pitch, FMPhaseIncrement(pitch),
// which a voice keeps while its pitch holds.
void FMSineOperatorAt(FMOscillator* osc, int32_t frames, int16_t* output, const int16_t* modulation, bool accumulate,
                      uint16_t gainTarget, uint32_t increment, int32_t feedbackAmount, int16_t* feedbackState);
void FMNoiseOperator(FMOscillator* osc, int32_t frames, int16_t* output, bool accumulate, uint16_t gainTarget,
                     int32_t smoothingAmount, int16_t* smoothingState);
// Runs the voice's four operators through its algorithm into a (using b for
// modulators) and adds a, scaled and panned, into mix.
void FMVoiceMix(FMVoiceOutput* out, const uint16_t gainTargets[4], const int16_t pitches[4], uint16_t voiceGainTarget,
                int32_t frames, int16_t* a, int16_t* b, int32_t* mix);
// The same with each operator's phase increment in place of its pitch.
void FMVoiceMixAt(FMVoiceOutput* out, const uint16_t gainTargets[4], const uint32_t increments[4],
                  uint16_t voiceGainTarget, int32_t frames, int16_t* a, int16_t* b, int32_t* mix);

// Queues the audio of a voice whose control work for this buffer is done:
// returns the voice's place in the batch, whose gain targets and increments
// the caller fills in. The batch renders it, bit-identical to FMVoiceMix, at
// the latest when the pass ends. Only for a full buffer. A batch too small
// for the lanes renders its voices with FMVoiceMix in the synthesizer's work
// buffers.
FMBatchJob& FMVoiceOutputQueue(FMSynth* fm, int32_t voiceIndex, int32_t* mix);
bool FMRenderPassOpen(const FMSynth* fm);
// Tells the batch that a voice's note constants (algorithm, feedback, output
// levels, pan) were set anew, before the note's first buffer is queued.
void FMBatchNoteStarts(FMSynth* fm, int32_t voiceIndex);

// The paths that render a pass's batches (see orb_fmlanes.h). A path is
// usable where the build and the machine have its instructions and its
// computed sine meets the table; the chosen path is ORB_SIMD's where usable,
// else the widest usable one. An engine takes the chosen path at its first
// pass unless FMSetLanePath (for tests and measurements) sets another; an
// unusable path given to it falls back to the chosen one.
bool FMLanePathUsable(FMLanePath path);
FMLanePath FMLanePathChosen();
void FMSetLanePath(FMSynth* fm, FMLanePath path);

}  // namespace orb
