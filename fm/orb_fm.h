// The four-operator FM synthesizer: per-voice control state and the seven
// operations the voice manager calls through the synth voice interface.
#pragma once

#include "engine/orb_types.h"
#include "fm/orb_bank.h"

namespace orb {

struct SynthRecord;
struct SynthVoice;
struct VoiceManager;

// Operator envelope states.
inline constexpr uint8_t ENV_ATTACK = 0;
inline constexpr uint8_t ENV_DECAY = 1;
inline constexpr uint8_t ENV_SUSTAIN = 2;
inline constexpr uint8_t ENV_RELEASE = 3;
inline constexpr uint8_t ENV_OFF = 4;

struct FMOperatorState {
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
};

// The synth voice interface: the seven operations a voice synthesizer offers
// the voice manager. The FM synthesizer is its one implementation.
struct SynthVoiceInterface {
    ResultCode (*init)(VoiceManager* vm);
    ResultCode (*start)(VoiceManager* vm, SynthRecord* synth, SynthVoice* voice, int32_t voiceIndex, uint16_t regionIndex);
    int32_t (*render)(VoiceManager* vm, SynthRecord* synth, SynthVoice* voice, int32_t voiceIndex, int32_t* mixBuffer, int32_t frames);
    void (*release)(VoiceManager* vm, SynthRecord* synth, SynthVoice* voice, int32_t voiceIndex);
    void (*mute)(VoiceManager* vm, SynthRecord* synth, SynthVoice* voice, int32_t voiceIndex);
    void (*sustain)(VoiceManager* vm, SynthRecord* synth, SynthVoice* voice, int32_t voiceIndex);
    void (*channelUpdate)(VoiceManager* vm, SynthRecord* synth, int32_t channel);
};

extern const SynthVoiceInterface kFMSynthInterface;

ResultCode FMSynthInit(VoiceManager* vm);
ResultCode FMVoiceStart(VoiceManager* vm, SynthRecord* synth, SynthVoice* voice, int32_t voiceIndex, uint16_t regionIndex);
// Adds one buffer of the voice into mixBuffer; returns 1 when the voice has finished.
int32_t FMVoiceRender(VoiceManager* vm, SynthRecord* synth, SynthVoice* voice, int32_t voiceIndex, int32_t* mixBuffer, int32_t frames);
void FMVoiceRelease(VoiceManager* vm, SynthRecord* synth, SynthVoice* voice, int32_t voiceIndex);
void FMVoiceMute(VoiceManager* vm, SynthRecord* synth, SynthVoice* voice, int32_t voiceIndex);
void FMVoiceSustain(VoiceManager* vm, SynthRecord* synth, SynthVoice* voice, int32_t voiceIndex);
void FMChannelUpdate(VoiceManager* vm, SynthRecord* synth, int32_t channel);

// A voice pass. Between FMRenderPassBegin and FMRenderPassEnd, FMVoiceRender
// does each voice's control work at once (envelopes, level, finished result)
// and may defer its audio so that up to 32 voices are computed side by side;
// FMRenderPassEnd adds whatever is still waiting into the mix buffers. The
// mix is bit-identical to rendering voice by voice, provided nothing reads the
// mix buffer before the pass ends. Without a pass every voice renders at once.
void FMRenderPassBegin();
void FMRenderPassEnd();

// Logarithmic gain (1024 units per octave, 0 = full scale) to Q15.
int32_t FMLogToLinear(int32_t logGain);

}  // namespace orb
