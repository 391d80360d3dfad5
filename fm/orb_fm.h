// The four-operator FM synthesizer: per-voice control and audio-rate state,
// the per-engine synthesizer record, and the voice operations. The
// synthesizer knows the sound bank, its own tables and the basic types only:
// the voice manager hands it the few values of a voice's channel it needs.
#pragma once

#include "engine/orb_types.h"
#include "fm/orb_bank.h"
#include "fm/orb_fmbatch.h"

namespace orb {

// Operator envelope states.
inline constexpr uint8_t ENV_ATTACK = 0;
inline constexpr uint8_t ENV_DECAY = 1;
inline constexpr uint8_t ENV_SUSTAIN = 2;
inline constexpr uint8_t ENV_RELEASE = 3;
inline constexpr uint8_t ENV_OFF = 4;

struct FMOperatorState {
    uint32_t increment;     // FMPhaseIncrement(pitch), or 0 to be worked out anew
    int16_t pitch;          // cents, recomputed every buffer
    uint16_t envLevel;      // 0..32767
    int16_t level;          // Q15, velocity- and key-scaled, set at start
    uint16_t outputLevel;   // Q15, from the output level byte
    uint16_t rate;          // Q15 per-buffer multiplier (decay, then release)
    uint8_t envState;       // ENV_
};

// Control state of one voice, indexed like the voice manager's voices.
struct FMVoiceState {
    FMOperatorState ops[4];
    uint16_t startGain;  // Q15, used once by the first render
    uint16_t lfoPhase;   // wraps at 65536
    int16_t lfoValue;
    uint16_t lfoDelay;   // buffers before the LFO moves
    int8_t pan;          // -64..+64
    // What the operator pitches were last worked out from: while the
    // region, note, channel pitch and vibrato stay, so do the pitches and
    // increments. A null region (a voice start) means none yet.
    const FMRegion* pitchRegion;
    int32_t pitchChannel;
    int16_t pitchVibrato;
    uint8_t pitchNote;
    uint8_t soundingCarriers;  // of pitchRegion: bit k for a carrier k + 1 whose output level sounds
};

// The synthesizer of one engine: every voice's control and audio-rate state,
// the work buffers and the batch of voices waiting for the vector lanes.
// Nothing of it is shared between engines, so engines run side by side.
struct FMSynth {
    FMVoiceState voices[kFMVoices];
    FMVoiceOutput outputs[kFMVoices];
    int16_t scratch[2][kFramesPerBuffer];  // buffers A and B of a voice rendered on its own
    FMBatchQueue queue;
};

// The controllers of a MIDI channel that shape its voices.
struct FMControllers {
    uint16_t pitchBend;      // 14 bits, 0x2000 centre
    int16_t pitchBendRange;  // cents
    uint8_t volume;          // 0..127
    uint8_t expression;      // 0..127
    uint8_t modulation;      // 0..127
    uint8_t channelPressure; // 0..127
    int8_t fineTuning;       // cents
    int8_t coarseTuning;     // semitones; a rhythm channel keeps its pitch
    bool rhythm;
};

// The terms the voices of a channel read every buffer, computed from the
// channel's controllers by FMChannelTerms.
struct FMChannel {
    int32_t pitchOffset;      // cents
    int16_t gain;             // log units (1024 per octave, 0 = full scale)
    int16_t modulationDepth;  // cents of vibrato added to the region's own
};

// What a voice operation reads of the voice's note, region and channel.
struct FMVoiceInput {
    const FMRegion* region;
    FMChannel channel;
    uint16_t synthGain;  // Q15, the stream's gain
    uint8_t note;        // 0..127
    uint8_t velocity;    // 0..127
    uint8_t pan;         // the channel's pan controller, 0..127; read at start only
};

FMChannel FMChannelTerms(const FMControllers& controllers);

// Sets a voice up for a new note; its first render starts the audio-rate state.
void FMVoiceStart(FMSynth* fm, int32_t voiceIndex, const FMVoiceInput& input);
// Adds one buffer of the voice into mixBuffer and stores its loudest carrier
// level (0..32767) in outLevel; firstBuffer marks the first render after the
// start. Returns 1 when the voice has finished.
int32_t FMVoiceRender(FMSynth* fm, int32_t voiceIndex, const FMVoiceInput& input, bool firstBuffer,
                      int16_t* outLevel, int32_t* mixBuffer, int32_t frames);
void FMVoiceRelease(FMSynth* fm, int32_t voiceIndex, const FMRegion* region, int32_t note);
// Fades the voice out over its next buffer.
void FMVoiceMute(FMSynth* fm, int32_t voiceIndex);
// Puts the operators the sustain pedal can hold back into decay; true when it
// holds any.
bool FMVoiceSustain(FMSynth* fm, int32_t voiceIndex, const FMRegion* region, int32_t note);

// A voice pass. Between FMRenderPassBegin and FMRenderPassEnd, FMVoiceRender
// does each voice's control work at once (envelopes, level, finished result)
// and may defer its audio so that several voices are computed side by side;
// FMRenderPassEnd adds whatever is still waiting into the mix buffers. The
// mix is bit-identical to rendering voice by voice, provided nothing reads the
// mix buffer before the pass ends. Without a pass every voice renders at once.
void FMRenderPassBegin(FMSynth* fm);
void FMRenderPassEnd(FMSynth* fm);

// Logarithmic gain (1024 units per octave, 0 = full scale) to Q15. Inline:
// every voice's render calls it once a buffer.
inline int32_t FMLogToLinear(int32_t logGain) {
    if (logGain < -32767) return 0;
    if (logGain > 0) return 32767;
    const int32_t x = logGain + 32767;  // 0..32767
    const int32_t e = x >> 10;          // 0..31
    return (((x & 1023) | 1024) * 16) >> (31 - e);
}

}  // namespace orb
