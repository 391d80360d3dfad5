// Synth records: creation and release, the sixteen channels with their
// controllers and programs, and the SP-MIDI polyphony groups.
#include "midi/orb_synth.h"

#include "engine/orb_engine.h"
#include "engine/orb_memory.h"

namespace orb {

namespace {

constexpr uint16_t kNoParameter = 0x3FFF;
constexpr uint16_t kBendCentre = 0x2000;
constexpr int16_t kDefaultBendRangeCents = 200;
constexpr uint32_t kBankSampleRate = 48000;

bool BankIsUsable(const SoundBank* bank) {
    if (bank == nullptr) return false;
    if (bank->magic[0] != 'O' || bank->magic[1] != 'R' || bank->magic[2] != 'B' || bank->magic[3] != 0x01) {
        return false;
    }
    // Bits 18-31 of the rate word are flags that take no part in the check.
    if ((bank->rateWord & kBankRateMask) != kBankSampleRate) return false;
    // The voices index the regions by the numbers the maps give: a bank whose
    // numbers lead out of its region array is refused before any is read.
    return SoundBankIndicesValid(bank);
}

// Controller values that reset all controllers (121) restores; the GM reset
// sets these and more.
void ResetControllers(SynthChannel* ch) {
    ch->modulation = 0;
    ch->expression = 127;
    ch->fineTuning = 0;
    ch->coarseTuning = 0;
    ch->channelPressure = 0;
    ch->pitchBend = kBendCentre;
    ch->pitchBendRange = kDefaultBendRangeCents;
    ch->registeredParameter = kNoParameter;
}

// Data entry MSB: writes the registered parameter selected by 101/100.
void DataEntry(SynthChannel* ch, uint8_t value) {
    switch (ch->registeredParameter) {
        case 0:  // bend sensitivity, whole semitones
            ch->pitchBendRange = static_cast<int16_t>(value * 100);
            break;
        case 1:  // fine tuning: 64 is centre, 8192 steps per 12800 cents (arithmetic shift)
            ch->fineTuning = static_cast<int8_t>(((value - 64) * 12800) >> 13);
            break;
        case 2:  // coarse tuning in semitones
            ch->coarseTuning = static_cast<int8_t>(value - 64);
            break;
        default:
            break;
    }
}

void SustainPedal(VoiceManager* vm, SynthRecord* synth, uint8_t channel, uint8_t value) {
    SynthChannel* ch = &synth->channels[channel];
    if (value >= 64) {
        if ((ch->flags & CHANNEL_SUSTAIN) == 0) {
            // The pedal catches voices that are already releasing.
            uint32_t chByte = (static_cast<uint32_t>(synth->index) << 4) | channel;
            for (int32_t i = 0; i < kMaxVoices; ++i) {
                SynthVoice* voice = &vm->voices[i];
                if (voice->state == VOICE_RELEASE && VoiceOwner(*voice) == chByte) {
                    VoiceSynth(vm).sustain(vm, synth, voice, i);
                }
            }
        }
        ch->flags |= CHANNEL_SUSTAIN;
    } else {
        if ((ch->flags & CHANNEL_SUSTAIN) != 0) SynthSustainOff(vm, synth, channel);
        ch->flags &= static_cast<uint8_t>(~CHANNEL_SUSTAIN);
    }
}

// All sound off, all notes off and the mode messages: every voice of the
// channel fades within one buffer, held or not.
void MuteChannel(VoiceManager* vm, SynthRecord* synth, uint8_t channel) {
    uint32_t chByte = (static_cast<uint32_t>(synth->index) << 4) | channel;
    for (int32_t i = 0; i < kMaxVoices; ++i) {
        const SynthVoice& voice = vm->voices[i];
        if (VoiceOwner(voice) == chByte && voice.state != VOICE_MUTE) VoiceMute(vm, i);
    }
}

}  // namespace

void SynthSetMutedChannels(VoiceManager* vm, SynthRecord* synth, uint16_t mask) {
    const uint16_t newlyMuted = static_cast<uint16_t>(mask & ~synth->mutedChannels);
    synth->mutedChannels = mask;
    for (uint8_t c = 0; c < kMidiChannels; ++c) {
        if ((newlyMuted >> c) & 1) MuteChannel(vm, synth, c);
    }
}

ResultCode SynthCreate(EngineInstance* engine, SynthRecord** outSynth) {
    *outSynth = nullptr;
    VoiceManager* vm = engine->voiceManager;
    int32_t slot = 0;
    while (slot < kSynthSlots && vm->synths[slot] != nullptr) ++slot;
    if (slot == kSynthSlots) return ERR_NO_FREE_SYNTH;

    auto* synth = static_cast<SynthRecord*>(OrbCalloc(sizeof(SynthRecord)));
    if (synth == nullptr) return ERR_OUT_OF_MEMORY;
    if (!BankIsUsable(vm->soundBank)) {
        OrbFree(synth);
        return ERR_SOUND_BANK_MISMATCH;
    }
    synth->soundBank = vm->soundBank;
    synth->flags = SYNTH_CHANGED;
    synth->gain = 32767;
    synth->groupLimits[0] = static_cast<uint8_t>(vm->maxVoices);
    SynthResetChannels(synth);
    synth->index = static_cast<uint8_t>(slot);
    vm->synths[slot] = synth;
    *outSynth = synth;
    return RESULT_OK;
}

void SynthRelease(EngineInstance* engine, SynthRecord* synth) {
    if (synth == nullptr) return;
    VoiceManager* vm = engine->voiceManager;
    vm->activeVoices = static_cast<uint16_t>(vm->activeVoices - synth->activeVoices);
    SynthKillVoices(vm, synth->index);
    uint8_t slot = synth->index;
    if (slot < kSynthSlots && vm->synths[slot] == synth) vm->synths[slot] = nullptr;
    OrbFree(synth);
}

void SynthResetChannels(SynthRecord* synth) {
    for (int32_t c = 0; c < kMidiChannels; ++c) {
        SynthChannel* ch = &synth->channels[c];
        ResetControllers(ch);
        ch->volume = 100;
        ch->pan = 64;
        ch->flags = 0;
        ch->mipGroup = 0;
        ch->pitchOffset = 0;
        ch->gain = 0;
        // modulationDepth and mipValue keep their values.
        if (c == kRhythmChannel) {
            ch->flags = CHANNEL_RHYTHM;
            ch->bank = kDrumBank;
        } else {
            ch->bank = kMelodicBank;
        }
        SynthProgramChange(synth, static_cast<uint8_t>(c), 0);
    }
}

void SynthReset(VoiceManager* vm, SynthRecord* synth, bool immediate) {
    if (immediate) {
        vm->activeVoices = static_cast<uint16_t>(vm->activeVoices - synth->activeVoices);
        synth->activeVoices = 0;
        SynthKillVoices(vm, synth->index);
    } else {
        SynthMuteAll(vm, synth);
    }
    if (synth->activeVoices != 0) {
        // The channels keep their settings until the last voice has faded
        // (VoiceManagerRender finishes the reset).
        synth->flags |= SYNTH_RESET_PENDING;
        return;
    }
    SynthResetChannels(synth);
    for (uint8_t& count : synth->groupVoices) count = 0;
    synth->groupLimits[0] = static_cast<uint8_t>(vm->maxVoices);
    synth->flags &= static_cast<uint8_t>(~SYNTH_RESET_PENDING);
}

void SynthControlChange(VoiceManager* vm, SynthRecord* synth, uint8_t channel, uint8_t controller, uint8_t value) {
    channel &= 0x0F;
    value &= 0x7F;
    SynthChannel* ch = &synth->channels[channel];
    ch->flags |= CHANNEL_CHANGED;
    switch (controller) {
        case 0: ch->bank = static_cast<uint16_t>(value << 8); break;
        case 32: ch->bank = static_cast<uint16_t>((ch->bank & 0xFF00) | value); break;
        case 1: ch->modulation = value; break;
        case 7: ch->volume = value; break;
        case 10: ch->pan = value; break;
        case 11: ch->expression = value; break;
        case 6: DataEntry(ch, value); break;
        case 98:
        case 99: ch->registeredParameter = kNoParameter; break;
        case 100: ch->registeredParameter = static_cast<uint16_t>((ch->registeredParameter & 0x3F80) | value); break;
        case 101:
            ch->registeredParameter = static_cast<uint16_t>((ch->registeredParameter & 0x007F) | (value << 7));
            break;
        case 64: SustainPedal(vm, synth, channel, value); break;
        case 120:
        case 123:
        case 124:
        case 125:
        case 126:
        case 127: MuteChannel(vm, synth, channel); break;
        case 121:
            // intended: voices the pedal holds stay held (VOICE_HELD) until a
            // later note-off, pedal cycle or mute ends them.
            ch->flags &= static_cast<uint8_t>(~CHANNEL_SUSTAIN);
            ResetControllers(ch);
            break;
        default: break;  // 38 (data entry LSB) and unknown controllers only mark the channel
    }
}

void SynthProgramChange(SynthRecord* synth, uint8_t channel, uint8_t program) {
    channel &= 0x0F;
    program &= 0x7F;
    SynthChannel* ch = &synth->channels[channel];
    uint16_t bankMsb = ch->bank & 0xFF00;
    if (bankMsb == kDrumBank) ch->flags |= CHANNEL_RHYTHM;
    if (bankMsb == kMelodicBank) ch->flags &= static_cast<uint8_t>(~CHANNEL_RHYTHM);

    uint16_t region = 0;
    const SoundBank* bank = synth->soundBank;
    if (!SoundBankFindProgram(bank, ch->bank, program, &region)) {
        uint16_t fallback = (ch->flags & CHANNEL_RHYTHM) != 0 ? kDrumBank : kMelodicBank;
        if (!SoundBankFindProgram(bank, fallback, program, &region) &&
            !SoundBankFindProgram(bank, fallback, 0, &region)) {
            region = 0;
        }
    }
    ch->flags |= CHANNEL_CHANGED;
    ch->program = program;
    ch->regionIndex = region;
}

void SynthClearMIP(SynthRecord* synth) {
    synth->flags &= static_cast<uint8_t>(~SYNTH_MIP_ACTIVE);
    for (SynthChannel& ch : synth->channels) {
        ch.mipGroup = 0;
        ch.mipValue = 0;
    }
}

// The message parser has left each named channel's position in the message
// (0-15) in mipGroup and its cumulative MIP value in mipValue. Channels the
// message did not name also sit at position 0, with MIP value 0, so position 0
// may hold several channels; walking them with the zero values first means:
// - unnamed channels, and a first named channel with a leading MIP value of 0,
//   match the running total of 0 and join group 0 without opening it (they
//   are muted by SynthUpdateMIP all the same);
// - the first channel whose value differs opens group 0, as in a full message.
// A message naming a channel twice keeps its last position. Each channel is
// walked once and opens at most one group, so groups stay within 0-15.
void SynthApplyMIP(VoiceManager* vm, SynthRecord* synth) {
    synth->flags |= SYNTH_MIP_ACTIVE;
    uint8_t order[kMidiChannels];
    int32_t count = 0;
    for (int32_t pos = 0; pos < kMidiChannels; ++pos) {
        for (int32_t c = 0; c < kMidiChannels; ++c) {
            const SynthChannel& ch = synth->channels[c];
            if ((ch.mipGroup & 0x0F) == pos && (pos != 0 || ch.mipValue == 0)) order[count++] = static_cast<uint8_t>(c);
        }
        if (pos != 0) continue;
        for (int32_t c = 0; c < kMidiChannels; ++c) {
            const SynthChannel& ch = synth->channels[c];
            if ((ch.mipGroup & 0x0F) == 0 && ch.mipValue != 0) order[count++] = static_cast<uint8_t>(c);
        }
    }
    uint8_t total = 0;
    int32_t group = -1;
    for (int32_t i = 0; i < count; ++i) {
        SynthChannel& ch = synth->channels[order[i]];
        if (ch.mipValue != total && group < kMidiChannels - 1) {
            ++group;
            synth->groupLimits[group] = static_cast<uint8_t>(ch.mipValue - total);
            total = ch.mipValue;
        }
        ch.mipGroup = static_cast<uint8_t>(group < 0 ? 0 : group);
    }
    SynthUpdateMIP(vm, synth);
}

void SynthUpdateMIP(VoiceManager* vm, SynthRecord* synth) {
    uint32_t limit = vm->maxVoices;
    for (SynthChannel& ch : synth->channels) {
        if (ch.mipValue == 0 || ch.mipValue > limit) {
            ch.flags |= CHANNEL_MIP_MUTED;
        } else {
            ch.flags &= static_cast<uint8_t>(~CHANNEL_MIP_MUTED);
        }
    }
    for (uint8_t& count : synth->groupVoices) count = 0;

    for (int32_t i = 0; i < kMaxVoices; ++i) {
        SynthVoice* voice = &vm->voices[i];
        uint32_t owner = VoiceOwner(*voice);
        if ((owner >> 4) != synth->index) continue;
        const SynthChannel& ch = synth->channels[owner & 0x0F];
        if (voice->state == VOICE_MUTE) continue;
        if ((ch.flags & CHANNEL_MIP_MUTED) != 0) {
            if (voice->state == VOICE_STOLEN) {
                voice->state = VOICE_MUTE;  // the waiting note is dropped; the fade goes on
                continue;
            }
            if (voice->state == VOICE_START || voice->state == VOICE_PLAY) {
                VoiceSynth(vm).release(vm, synth, voice, i);
                voice->state = VOICE_RELEASE;
            }
        }
        ++synth->groupVoices[ch.mipGroup & 0x0F];
    }
}

}  // namespace orb
