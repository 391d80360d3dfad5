// Once per buffer: bring changed channels up to date, render every voice in
// use into the mix, start notes waiting on stolen voices, free finished
// voices, and carry out the deferred mutes, releases and synth resets.
#include "midi/orb_synth.h"

namespace orb {

namespace {

// A voice in use leaves the voice manager's and its synth's counts.
void EndVoice(VoiceManager* vm, SynthVoice* voice) {
    VoiceGroupCountDown(vm, voice);
    --vm->activeVoices;
    if (SynthRecord* owner = SynthOfChannel(vm, voice->channel)) --owner->activeVoices;
    SynthVoiceSetFree(voice);
}

void UpdateChannels(VoiceManager* vm, SynthRecord* synth) {
    const SynthVoiceInterface& fm = VoiceSynth(vm);
    if ((synth->flags & SYNTH_CHANGED) != 0) {
        for (int32_t c = 0; c < kMidiChannels; ++c) fm.channelUpdate(vm, synth, c);
        synth->flags &= static_cast<uint8_t>(~SYNTH_CHANGED);
        return;
    }
    for (int32_t c = 0; c < kMidiChannels; ++c) {
        if ((synth->channels[c].flags & CHANNEL_CHANGED) != 0) fm.channelUpdate(vm, synth, c);
    }
}

// Note-offs that met voices before their first render. Every voice with the
// flag is visited, and the pedal is looked up on this synth's channel of the
// voice's channel number.
void DeferredReleases(VoiceManager* vm, SynthRecord* synth) {
    bool waiting = false;
    for (int32_t i = 0; i < kMaxVoices; ++i) {
        SynthVoice* voice = &vm->voices[i];
        if ((voice->flags & VOICE_DEFERRED_RELEASE) == 0) continue;
        if (voice->state == VOICE_STOLEN) {
            waiting = true;  // its note has not started yet
            continue;
        }
        voice->flags &= static_cast<uint8_t>(~VOICE_DEFERRED_RELEASE);
        if ((synth->channels[voice->channel & 0x0F].flags & CHANNEL_SUSTAIN) != 0) {
            VoiceSynth(vm).sustain(vm, synth, voice, i);
        } else if (voice->state == VOICE_START || voice->state == VOICE_PLAY) {
            VoiceSynth(vm).release(vm, synth, voice, i);
            voice->state = VOICE_RELEASE;
        }
    }
    if (!waiting) synth->flags &= static_cast<uint8_t>(~SYNTH_DEFERRED_RELEASE);
}

}  // namespace

ResultCode VoiceManagerRender(VoiceManager* vm, int32_t* mixBuffer) {
    for (SynthRecord* synth : vm->synths) {
        if (synth != nullptr) UpdateChannels(vm, synth);
    }
    VoiceManagerRenderVoices(vm, mixBuffer);
    for (SynthRecord* synth : vm->synths) {
        if (synth == nullptr) continue;
        if ((synth->flags & SYNTH_DEFERRED_RELEASE) != 0) DeferredReleases(vm, synth);
        if ((synth->flags & SYNTH_RESET_PENDING) != 0 && synth->activeVoices == 0) {
            // Channels left CHANNEL_CHANGED are recomputed before the next render.
            SynthResetChannels(synth);
            synth->flags &= static_cast<uint8_t>(~SYNTH_RESET_PENDING);
        }
    }
    return RESULT_OK;
}

void VoiceManagerRenderVoices(VoiceManager* vm, int32_t* mixBuffer) {
    const SynthVoiceInterface& fm = VoiceSynth(vm);
    // One pass over all voices: the synthesizer may hold back the audio of
    // several voices to compute them side by side, so nothing here reads the
    // mix buffer until the pass has ended.
    if (fm.passBegin != nullptr) fm.passBegin(vm);
    for (int32_t i = 0; i < kMaxVoices; ++i) {
        SynthVoice* voice = &vm->voices[i];
        // Most voices are free most of the time: one test passes them.
        if (voice->state == VOICE_FREE) continue;
        // A waiting note starts once its voice's fade is over, and is rendered
        // from its first frame in this same pass.
        if (voice->state == VOICE_STOLEN && voice->level <= 0) {
            VoiceStartPending(vm, i);
            if (voice->state == VOICE_FREE) continue;
        }

        SynthRecord* synth = SynthOfChannel(vm, voice->channel);
        // A voice whose synth record is gone (it was taken for a note of
        // another synth, which then closed) cannot sound: it ends here.
        int32_t finished = synth != nullptr ? fm.render(vm, synth, voice, i, mixBuffer, kFramesPerBuffer) : 1;
        if (finished != 0) {
            if (voice->state == VOICE_STOLEN) {
                voice->level = 0;  // the waiting note starts at the next render
            } else {
                EndVoice(vm, voice);
            }
        }
        if ((voice->flags & VOICE_DEFERRED_MUTE) != 0) {
            voice->flags &= static_cast<uint8_t>(~(VOICE_DEFERRED_MUTE | VOICE_DEFERRED_RELEASE));
            if (voice->state != VOICE_FREE && voice->state != VOICE_MUTE) VoiceMute(vm, i);
        }
        if (voice->state == VOICE_START) voice->state = VOICE_PLAY;
    }
    if (fm.passEnd != nullptr) fm.passEnd(vm);
}

void VoiceStartPending(VoiceManager* vm, int32_t voiceIndex) {
    SynthVoice* voice = &vm->voices[voiceIndex];
    SynthRecord* oldSynth = SynthOfChannel(vm, voice->channel);
    SynthRecord* newSynth = SynthOfChannel(vm, voice->pendingChannel);
    bool oldChannelMuted = oldSynth != nullptr && (oldSynth->flags & SYNTH_MIP_ACTIVE) != 0 &&
                           (oldSynth->channels[voice->channel & 0x0F].flags & CHANNEL_MIP_MUTED) != 0;
    if (oldChannelMuted || newSynth == nullptr) {
        // intended: the mute is judged on the channel the voice played before
        // it was taken, not on the waiting note's channel.
        EndVoice(vm, voice);
        return;
    }
    if (voice->channel != voice->pendingChannel) {
        if (oldSynth != nullptr) --oldSynth->activeVoices;
        ++newSynth->activeVoices;
    }
    uint8_t flags = voice->flags;
    voice->channel = voice->pendingChannel;
    voice->note = voice->pendingNote;
    voice->velocity = voice->pendingVelocity;
    voice->regionIndex = voice->pendingRegionIndex;
    voice->pendingChannel = kNoChannel;
    voice->state = VOICE_START;
    (void)VoiceSynth(vm).start(vm, newSynth, voice, voiceIndex, voice->regionIndex);  // a note that cannot start is dropped
    if ((flags & VOICE_DEFERRED_RELEASE) != 0) {
        // The note-off came while the note waited: it is released after this render.
        voice->flags |= VOICE_DEFERRED_RELEASE;
        newSynth->flags |= SYNTH_DEFERRED_RELEASE;
    }
}

}  // namespace orb
