// The voice manager: turns note-ons into voices (exclusive classes, the
// same-note limit, free voices and stealing), note-offs into releases, and
// silences a synth's voices on pause, end of stream and reset.
#include "midi/orb_synth.h"

namespace orb {

namespace {

constexpr uint8_t kVoiceFreeNote = 105;
constexpr uint8_t kVoiceFreeVelocity = 100;

uint8_t ChannelByte(const SynthRecord* synth, uint8_t channel) {
    return static_cast<uint8_t>((synth->index << 4) | channel);
}

uint8_t* GroupCount(VoiceManager* vm, const SynthVoice* voice) {
    if (voice->state == VOICE_MUTE || voice->state == VOICE_FREE) return nullptr;
    uint32_t owner = VoiceOwner(*voice);
    SynthRecord* synth = SynthOfChannel(vm, owner);
    if (synth == nullptr) return nullptr;
    return &synth->groupVoices[synth->channels[owner & 0x0F].mipGroup & 0x0F];
}

uint16_t RegionFlags(const SynthRecord* synth, uint16_t regionIndex) {
    return synth->soundBank->regions[regionIndex].flags;
}

bool Sounding(const SynthVoice& voice) { return voice.state == VOICE_START || voice.state == VOICE_PLAY; }

void ReleaseVoice(VoiceManager* vm, SynthRecord* synth, int32_t voiceIndex) {
    SynthVoice* voice = &vm->voices[voiceIndex];
    vm->synthInterface->release(vm, synth, voice, voiceIndex);
    voice->state = VOICE_RELEASE;
}

// Silences the voices of the same exclusive class on the channel; a voice not
// rendered yet is muted after its first buffer.
void SilenceExclusiveClass(VoiceManager* vm, SynthRecord* synth, uint8_t chByte, uint16_t exclusiveClass) {
    for (int32_t i = 0; i < kMaxVoices; ++i) {
        SynthVoice* voice = &vm->voices[i];
        if (VoiceOwner(*voice) != chByte) continue;
        uint16_t region = voice->state == VOICE_STOLEN ? voice->pendingRegionIndex : voice->regionIndex;
        if ((RegionFlags(synth, region) & FM_EXCLUSIVE_CLASS) != exclusiveClass) continue;
        if ((voice->flags & VOICE_NEW) != 0) {
            voice->flags |= VOICE_DEFERRED_MUTE;
        } else if (voice->state != VOICE_MUTE) {
            VoiceMute(vm, i);
        }
    }
}

// At most two voices sound one key on one channel: a third note-on takes the
// oldest voice that sounds it, whatever its state. Returns the voice to take,
// or -1.
int32_t SameNoteVictim(const VoiceManager* vm, uint8_t chByte, uint8_t note) {
    int32_t count = 0;
    int32_t oldest = -1;
    uint16_t oldestAge = 0;
    for (int32_t i = 0; i < kMaxVoices; ++i) {
        const SynthVoice& voice = vm->voices[i];
        if (voice.state == VOICE_FREE) continue;
        if (voice.state == VOICE_STOLEN) {
            if (voice.pendingChannel == chByte && voice.pendingNote == note) ++count;
            continue;
        }
        if (voice.channel != chByte || voice.note != note) continue;
        ++count;
        uint16_t age = static_cast<uint16_t>(vm->ageCounter - voice.age);
        if (oldest < 0 || age >= oldestAge) {  // a later voice wins a tie
            oldest = i;
            oldestAge = age;
        }
    }
    return count >= 2 ? oldest : -1;
}

// The voice to steal: the highest score, a later voice winning a tie. Voices
// not rendered yet or already fading for a waiting note score at most 128,
// any other at least 257 (quieter and more recent scores higher); SP-MIDI adds
// weight for over-budget and higher groups; the same note on the same channel
// adds 128. Returns -1 when no voice is in use.
int32_t StealVictim(const VoiceManager* vm, const SynthRecord* synth, uint8_t chByte, uint8_t note) {
    int32_t best = -1;
    int32_t bestScore = 0;
    bool mipActive = (synth->flags & SYNTH_MIP_ACTIVE) != 0;
    for (int32_t i = 0; i < kMaxVoices; ++i) {
        const SynthVoice& voice = vm->voices[i];
        if (voice.state == VOICE_FREE) continue;
        bool stolen = voice.state == VOICE_STOLEN;
        uint32_t vch = stolen ? voice.pendingChannel : voice.channel;
        uint8_t vnote = stolen ? voice.pendingNote : voice.note;
        int32_t score;
        if (stolen || (voice.flags & VOICE_NEW) != 0) {
            // intended: a voice started from the free pool still holds the
            // free pendingVelocity of 100 here.
            score = 128 - voice.pendingVelocity;
        } else {
            score = 384 + 2 * static_cast<int32_t>(voice.age) - (static_cast<int32_t>(voice.level) >> 8);
        }
        if (mipActive) {
            const SynthRecord* owner = SynthOfChannel(vm, vch);
            int32_t group = owner != nullptr ? owner->channels[vch & 0x0F].mipGroup & 0x0F : 0;
            int32_t used = synth->groupVoices[group];
            int32_t budget = synth->groupLimits[group];
            if (used >= budget) score += 4096 * (used - budget + 1);
            score += 4 * group;
        }
        if (vnote == note && vch == chByte) score += 128;
        if (best < 0 || score >= bestScore) {
            best = i;
            bestScore = score;
        }
    }
    return best;
}

}  // namespace

void SynthVoiceSetFree(SynthVoice* voice) {
    // level and pendingRegionIndex keep their values.
    voice->state = VOICE_FREE;
    voice->flags = 0;
    voice->regionIndex = 0;
    voice->age = 0;
    voice->channel = kNoChannel;
    voice->note = kVoiceFreeNote;
    voice->velocity = kVoiceFreeVelocity;
    voice->pendingChannel = kNoChannel;
    voice->pendingNote = kVoiceFreeNote;
    voice->pendingVelocity = kVoiceFreeVelocity;
}

// The group counts are 8-bit and follow the voices' groups as they are now;
// a count taken down past 0 wraps like the byte it is.
void VoiceMute(VoiceManager* vm, int32_t voiceIndex) {
    SynthVoice* voice = &vm->voices[voiceIndex];
    VoiceGroupCountDown(vm, voice);
    vm->synthInterface->mute(vm, SynthOfChannel(vm, voice->channel), voice, voiceIndex);
    voice->state = VOICE_MUTE;
}

void VoiceGroupCountUp(VoiceManager* vm, const SynthVoice* voice) {
    if (uint8_t* count = GroupCount(vm, voice)) ++*count;
}

void VoiceGroupCountDown(VoiceManager* vm, const SynthVoice* voice) {
    if (uint8_t* count = GroupCount(vm, voice)) --*count;
}

void SynthNoteOn(VoiceManager* vm, SynthRecord* synth, uint8_t channel, uint8_t note, uint8_t velocity) {
    channel &= 0x0F;
    note &= 0x7F;
    velocity &= 0x7F;
    const SynthChannel& ch = synth->channels[channel];
    if ((ch.flags & CHANNEL_MIP_MUTED) != 0 || ((synth->mutedChannels >> channel) & 1) != 0) return;
    // The key moves with coarse tuning on every channel; the pitch of a
    // melodic channel moves through its pitch offset instead.
    int32_t key = note + ch.coarseTuning;
    if (key < 0) key = 0;
    if (key > 127) key = 127;
    uint16_t region = 0;
    if (!SoundBankFindRegion(synth->soundBank, ch.regionIndex, static_cast<uint8_t>(key), &region)) return;
    SynthStartVoice(vm, synth, channel, note, velocity, region);
}

void SynthStartVoice(VoiceManager* vm, SynthRecord* synth, uint8_t channel, uint8_t note, uint8_t velocity,
                     uint16_t regionIndex) {
    uint8_t chByte = ChannelByte(synth, channel);
    if (synth->groupVoices[synth->channels[channel].mipGroup & 0x0F] != 0) {
        uint16_t regionFlags = RegionFlags(synth, regionIndex);
        uint16_t exclusiveClass = regionFlags & FM_EXCLUSIVE_CLASS;
        if (exclusiveClass != 0) SilenceExclusiveClass(vm, synth, chByte, exclusiveClass);
        if ((regionFlags & FM_NO_NOTE_LIMIT) == 0) {
            int32_t victim = SameNoteVictim(vm, chByte, note);
            if (victim >= 0) {
                VoiceSteal(vm, synth, victim, channel, note, velocity, regionIndex);
                return;
            }
        }
    }

    if (vm->activeVoices < vm->maxVoices && synth->activeVoices < vm->maxVoices) {
        for (int32_t i = 0; i < kMaxVoices; ++i) {
            SynthVoice* voice = &vm->voices[i];
            if (voice->state != VOICE_FREE) continue;
            ++vm->activeVoices;
            ++synth->activeVoices;
            voice->channel = chByte;
            voice->note = note;
            voice->velocity = velocity;
            voice->age = vm->ageCounter++;
            voice->state = VOICE_START;
            VoiceGroupCountUp(vm, voice);
            (void)vm->synthInterface->start(vm, synth, voice, i, regionIndex);  // a note that cannot start is dropped
            return;
        }
    }

    int32_t victim = StealVictim(vm, synth, chByte, note);
    if (victim >= 0) VoiceSteal(vm, synth, victim, channel, note, velocity, regionIndex);
}

void VoiceSteal(VoiceManager* vm, SynthRecord* synth, int32_t voiceIndex, uint8_t channel, uint8_t note,
                uint8_t velocity, uint16_t regionIndex) {
    SynthVoice* voice = &vm->voices[voiceIndex];
    VoiceGroupCountDown(vm, voice);
    vm->synthInterface->mute(vm, SynthOfChannel(vm, voice->channel), voice, voiceIndex);
    voice->state = VOICE_STOLEN;
    voice->pendingNote = note;
    voice->pendingVelocity = velocity;
    voice->pendingRegionIndex = regionIndex;
    voice->pendingChannel = ChannelByte(synth, channel);
    VoiceGroupCountUp(vm, voice);
    voice->flags &= static_cast<uint8_t>(~(VOICE_HELD | VOICE_DEFERRED_RELEASE | VOICE_DEFERRED_MUTE));

    // intended: every stamp below the taken voice's old one moves up by one,
    // free voices included, before the taken voice gets a fresh stamp.
    uint16_t oldAge = voice->age;
    for (SynthVoice& other : vm->voices) {
        if (other.age < oldAge) ++other.age;
    }
    voice->age = vm->ageCounter++;
}

void SynthNoteOff(VoiceManager* vm, SynthRecord* synth, uint8_t channel, uint8_t note) {
    channel &= 0x0F;
    uint8_t chByte = ChannelByte(synth, channel);
    bool sustain = (synth->channels[channel].flags & CHANNEL_SUSTAIN) != 0;
    for (int32_t i = 0; i < kMaxVoices; ++i) {
        SynthVoice* voice = &vm->voices[i];
        if (voice->state == VOICE_FREE) continue;
        if (voice->state == VOICE_STOLEN) {
            // The waiting note is released right after its first render.
            if (voice->pendingChannel == chByte && voice->pendingNote == note) voice->flags |= VOICE_DEFERRED_RELEASE;
            continue;
        }
        if (voice->channel != chByte || voice->note != note) continue;
        if (sustain) {
            voice->flags |= VOICE_HELD;
        } else if ((voice->flags & VOICE_NEW) != 0) {
            // Every note sounds for at least one buffer.
            voice->flags |= VOICE_DEFERRED_RELEASE;
            synth->flags |= SYNTH_DEFERRED_RELEASE;
        } else if (Sounding(*voice)) {
            ReleaseVoice(vm, synth, i);
        }
    }
}

void SynthSustainOff(VoiceManager* vm, SynthRecord* synth, uint8_t channel) {
    uint8_t chByte = ChannelByte(synth, channel & 0x0F);
    for (int32_t i = 0; i < kMaxVoices; ++i) {
        SynthVoice* voice = &vm->voices[i];
        if (VoiceOwner(*voice) != chByte || (voice->flags & VOICE_HELD) == 0) continue;
        voice->flags &= static_cast<uint8_t>(~VOICE_HELD);
        if (Sounding(*voice)) ReleaseVoice(vm, synth, i);
    }
}

void SynthMuteAll(VoiceManager* vm, SynthRecord* synth) {
    for (int32_t i = 0; i < kMaxVoices; ++i) {
        SynthVoice* voice = &vm->voices[i];
        if ((VoiceOwner(*voice) >> 4) != synth->index || voice->state == VOICE_MUTE) continue;
        VoiceMute(vm, i);
    }
}

void SynthReleaseAll(VoiceManager* vm, SynthRecord* synth) {
    for (int32_t c = 0; c < kMidiChannels; ++c) {
        SynthChannel* ch = &synth->channels[c];
        if ((ch->flags & CHANNEL_SUSTAIN) == 0) continue;
        SynthSustainOff(vm, synth, static_cast<uint8_t>(c));
        ch->flags &= static_cast<uint8_t>(~CHANNEL_SUSTAIN);
    }
    for (int32_t i = 0; i < kMaxVoices; ++i) {
        SynthVoice* voice = &vm->voices[i];
        if ((VoiceOwner(*voice) >> 4) != synth->index) continue;
        if (Sounding(*voice)) {
            ReleaseVoice(vm, synth, i);
        } else if (voice->state == VOICE_STOLEN) {
            VoiceMute(vm, i);
        }
    }
}

void SynthKillVoices(VoiceManager* vm, uint8_t synthIndex) {
    for (SynthVoice& voice : vm->voices) {
        if ((VoiceOwner(voice) >> 4) == synthIndex) SynthVoiceSetFree(&voice);
    }
}

}  // namespace orb
