// Synth records and their channels, the 64-voice manager, and the MIDI
// message parser that drives them.
#pragma once

#include "engine/orb_types.h"
#include "fm/orb_bank.h"
#include "fm/orb_fm.h"

namespace orb {

inline constexpr int32_t kMaxVoices = 64;
// The FM synthesizer keeps each voice's state at the voice's own number.
static_assert(kMaxVoices == kFMVoices, "one FM voice record per voice");
inline constexpr int32_t kSynthSlots = 4;
inline constexpr int32_t kMidiChannels = 16;
inline constexpr uint8_t kRhythmChannel = 9;

// Channel flags.
inline constexpr uint8_t CHANNEL_SUSTAIN = 0x01;
inline constexpr uint8_t CHANNEL_MIP_MUTED = 0x02;
inline constexpr uint8_t CHANNEL_CHANGED = 0x04;
inline constexpr uint8_t CHANNEL_RHYTHM = 0x08;

// Synth record flags.
inline constexpr uint8_t SYNTH_RESET_PENDING = 0x01;
inline constexpr uint8_t SYNTH_MIP_ACTIVE = 0x02;
inline constexpr uint8_t SYNTH_CHANGED = 0x04;
inline constexpr uint8_t SYNTH_DEFERRED_RELEASE = 0x08;

struct SynthChannel {
    int32_t pitchOffset;          // cents, from FMChannelUpdate
    int16_t gain;                 // log units, from FMChannelUpdate
    uint16_t regionIndex;         // first region of the channel's program
    uint16_t bank;                // MSB << 8 | LSB
    uint16_t pitchBend;           // 14 bits, 0x2000 centre
    int16_t pitchBendRange;       // cents
    uint16_t registeredParameter; // MSB << 7 | LSB, 0x3FFF none
    int16_t modulationDepth;      // cents, from FMChannelUpdate
    uint8_t program;
    uint8_t modulation;
    uint8_t volume;
    uint8_t pan;
    uint8_t expression;
    int8_t fineTuning;            // cents
    int8_t coarseTuning;          // semitones
    uint8_t channelPressure;
    uint8_t flags;                // CHANNEL_
    uint8_t mipGroup;
    uint8_t mipValue;
};

// One per MIDI-like stream.
struct SynthRecord {
    const SoundBank* soundBank;
    SynthChannel channels[kMidiChannels];
    uint16_t activeVoices;
    uint16_t gain;                // Q15
    uint8_t groupVoices[16];
    uint8_t groupLimits[16];
    uint8_t flags;                // SYNTH_
    uint8_t index;                // slot 0..3
    uint16_t mutedChannels;       // bit n: the host muted channel n; its notes are dropped
};

// Voice states.
inline constexpr uint8_t VOICE_FREE = 0;
inline constexpr uint8_t VOICE_START = 1;
inline constexpr uint8_t VOICE_PLAY = 2;
inline constexpr uint8_t VOICE_RELEASE = 3;
inline constexpr uint8_t VOICE_MUTE = 4;
inline constexpr uint8_t VOICE_STOLEN = 5;

// Voice flags.
inline constexpr uint8_t VOICE_HELD = 0x02;
inline constexpr uint8_t VOICE_DEFERRED_RELEASE = 0x04;
inline constexpr uint8_t VOICE_NEW = 0x08;
inline constexpr uint8_t VOICE_DEFERRED_MUTE = 0x40;

// Channel byte of a voice: synth index << 4 | MIDI channel; 16 names none.
inline constexpr uint8_t kNoChannel = 0x10;

struct SynthVoice {
    uint16_t regionIndex;
    int16_t level;            // 0..32767 after the last render
    uint16_t age;
    uint16_t pendingRegionIndex;
    uint8_t state;            // VOICE_
    uint8_t flags;            // VOICE_ flags
    uint8_t channel;
    uint8_t note;
    uint8_t velocity;
    uint8_t pendingChannel;
    uint8_t pendingNote;
    uint8_t pendingVelocity;
};

struct VoiceManager;

// The synth voice interface: the operations a voice synthesizer offers the
// voice manager. The FM synthesizer (kFMSynthInterface) is its one
// implementation; tests install their own.
struct SynthVoiceInterface {
    ResultCode (*init)(VoiceManager* vm);
    ResultCode (*start)(VoiceManager* vm, SynthRecord* synth, SynthVoice* voice, int32_t voiceIndex, uint16_t regionIndex);
    // Adds one buffer of the voice into mixBuffer; returns 1 when the voice has finished.
    int32_t (*render)(VoiceManager* vm, SynthRecord* synth, SynthVoice* voice, int32_t voiceIndex, int32_t* mixBuffer, int32_t frames);
    void (*release)(VoiceManager* vm, SynthRecord* synth, SynthVoice* voice, int32_t voiceIndex);
    void (*mute)(VoiceManager* vm, SynthRecord* synth, SynthVoice* voice, int32_t voiceIndex);
    void (*sustain)(VoiceManager* vm, SynthRecord* synth, SynthVoice* voice, int32_t voiceIndex);
    void (*channelUpdate)(VoiceManager* vm, SynthRecord* synth, int32_t channel);
    // Optional: called around the voices of each render, so that the
    // synthesizer may hold back their audio until the pass ends (nothing
    // reads the mix buffer in between).
    void (*passBegin)(VoiceManager* vm);
    void (*passEnd)(VoiceManager* vm);
};

extern const SynthVoiceInterface kFMSynthInterface;

struct VoiceManager {
    SynthRecord* synths[kSynthSlots];
    FMSynth fm;  // the FM synthesizer's state for these voices
    SynthVoice voices[kMaxVoices];
    const SoundBank* soundBank;
    uint16_t activeVoices;
    uint16_t maxVoices;
    uint16_t ageCounter;
    const SynthVoiceInterface* synthInterface;  // kFMSynthInterface unless a test installs its own
};

// Sets a voice to its free values.
void SynthVoiceSetFree(SynthVoice* voice);

// Synth records and channels.
ResultCode SynthCreate(EngineInstance* engine, SynthRecord** outSynth);
void SynthRelease(EngineInstance* engine, SynthRecord* synth);
void SynthResetChannels(SynthRecord* synth);
void SynthReset(VoiceManager* vm, SynthRecord* synth, bool immediate);
void SynthControlChange(VoiceManager* vm, SynthRecord* synth, uint8_t channel, uint8_t controller, uint8_t value);
void SynthProgramChange(SynthRecord* synth, uint8_t channel, uint8_t program);
void SynthClearMIP(SynthRecord* synth);
// Sets the channels the host mutes (bit n for channel n). Voices of a channel
// that becomes muted fade out over the next buffer; new notes on a muted
// channel are dropped. Resets and GM System On leave the mask as it is.
void SynthSetMutedChannels(VoiceManager* vm, SynthRecord* synth, uint16_t mask);
void SynthApplyMIP(VoiceManager* vm, SynthRecord* synth);
void SynthUpdateMIP(VoiceManager* vm, SynthRecord* synth);

// Voice manager.
void SynthNoteOn(VoiceManager* vm, SynthRecord* synth, uint8_t channel, uint8_t note, uint8_t velocity);
void SynthNoteOff(VoiceManager* vm, SynthRecord* synth, uint8_t channel, uint8_t note);
void SynthSustainOff(VoiceManager* vm, SynthRecord* synth, uint8_t channel);
void SynthMuteAll(VoiceManager* vm, SynthRecord* synth);
void SynthReleaseAll(VoiceManager* vm, SynthRecord* synth);
void SynthKillVoices(VoiceManager* vm, uint8_t synthIndex);

// Once per buffer: channel updates, voice rendering into mixBuffer, pending
// notes, deferred releases and resets.
ResultCode VoiceManagerRender(VoiceManager* vm, int32_t* mixBuffer);

// Internal steps of the voice manager, shared by its sources.
void VoiceGroupCountUp(VoiceManager* vm, const SynthVoice* voice);
void VoiceGroupCountDown(VoiceManager* vm, const SynthVoice* voice);
void SynthStartVoice(VoiceManager* vm, SynthRecord* synth, uint8_t channel, uint8_t note, uint8_t velocity,
                     uint16_t regionIndex);
void VoiceSteal(VoiceManager* vm, SynthRecord* synth, int32_t voiceIndex, uint8_t channel, uint8_t note,
                uint8_t velocity, uint16_t regionIndex);
// Fast fade of a voice in use that is not muted yet: it leaves its group
// count; a stolen voice drops its waiting note.
void VoiceMute(VoiceManager* vm, int32_t voiceIndex);
void VoiceManagerRenderVoices(VoiceManager* vm, int32_t* mixBuffer);
void VoiceStartPending(VoiceManager* vm, int32_t voiceIndex);

// The voice synthesizer behind the voice manager.
inline const SynthVoiceInterface& VoiceSynth(const VoiceManager* vm) { return *vm->synthInterface; }

// The synth record a channel byte names; null for a byte that names none.
inline SynthRecord* SynthOfChannel(const VoiceManager* vm, uint32_t channelByte) {
    uint32_t slot = channelByte >> 4;
    return slot < static_cast<uint32_t>(kSynthSlots) ? vm->synths[slot] : nullptr;
}

// Channel byte a voice answers to in searches by synth or channel: a stolen
// voice belongs to its waiting note; a free voice matches no channel byte.
inline constexpr uint32_t kNoOwner = 0x100;
inline uint32_t VoiceOwner(const SynthVoice& voice) {
    if (voice.state == VOICE_FREE) return kNoOwner;
    return voice.state == VOICE_STOLEN ? voice.pendingChannel : voice.channel;
}

}  // namespace orb
