// The FM synthesizer behind the synth voice interface: gathers what the FM
// voice operations need from the voice, its synth record and its channel,
// and keeps the voice manager's flags that follow from them.
#include "fm/orb_fm.h"
#include "midi/orb_synth.h"

namespace orb {

namespace {

// Reads the region whose index StartOp stored in the voice, so it gives the voice's region only
// after the voice has been started.
const FMRegion* VoiceRegion(const SynthRecord* synth, const SynthVoice* voice) {
    return &synth->soundBank->regions[voice->regionIndex];
}

// Built afresh for every start and every buffer, so channel terms that ChannelUpdateOp rewrites
// reach a sounding voice on its next render. The channel is masked with & 15, so any stored value
// picks one of 16 entries: channel 17, for example, reads entry 1.
FMVoiceInput VoiceInput(const SynthRecord* synth, const SynthVoice* voice) {
    const SynthChannel& channel = synth->channels[voice->channel & 15];
    FMVoiceInput input;
    input.region = VoiceRegion(synth, voice);
    input.channel = FMChannel{channel.pitchOffset, channel.gain, channel.modulationDepth};
    input.synthGain = synth->gain;
    input.note = voice->note;
    input.velocity = voice->velocity;
    input.pan = channel.pan;
    return input;
}

ResultCode InitOp(VoiceManager*) { return RESULT_OK; }  // the synthesizer needs no set-up

// Turns a channel's controllers into the terms its voices read every buffer.
void ChannelUpdateOp(VoiceManager*, SynthRecord* synth, int32_t channelNumber) {
    SynthChannel* channel = &synth->channels[channelNumber & 15];
    FMControllers controllers;
    controllers.pitchBend = channel->pitchBend;
    controllers.pitchBendRange = channel->pitchBendRange;
    controllers.volume = channel->volume;
    controllers.expression = channel->expression;
    controllers.modulation = channel->modulation;
    controllers.channelPressure = channel->channelPressure;
    controllers.fineTuning = channel->fineTuning;
    controllers.coarseTuning = channel->coarseTuning;
    controllers.rhythm = (channel->flags & CHANNEL_RHYTHM) != 0;
    // The derived pitch offset, gain and modulation depth are stored on the channel, so VoiceInput
    // only copies them instead of working them out again for each voice.
    const FMChannel terms = FMChannelTerms(controllers);
    channel->pitchOffset = terms.pitchOffset;
    channel->gain = terms.gain;
    channel->modulationDepth = terms.modulationDepth;
    // Clearing CHANNEL_CHANGED marks the stored terms as current; StartOp tests this flag to
    // decide whether to refresh them.
    channel->flags &= static_cast<uint8_t>(~CHANNEL_CHANGED);
}

ResultCode StartOp(VoiceManager* vm, SynthRecord* synth, SynthVoice* voice, int32_t voiceIndex, uint16_t regionIndex) {
    voice->regionIndex = regionIndex;
    const int32_t channelNumber = voice->channel & 15;
    // A start must not use terms from before the latest controller change, so stale terms are
    // refreshed before the FM voice is started.
    if (synth->channels[channelNumber].flags & CHANNEL_CHANGED) ChannelUpdateOp(vm, synth, channelNumber);
    FMVoiceStart(&vm->fm, voiceIndex, VoiceInput(synth, voice));
    // VOICE_NEW replaces every other voice flag; RenderOp clears it on the voice's first buffer.
    voice->flags = VOICE_NEW;
    return RESULT_OK;
}

int32_t RenderOp(VoiceManager* vm, SynthRecord* synth, SynthVoice* voice, int32_t voiceIndex, int32_t* mixBuffer,
                    int32_t frames) {
    // The flag is cleared before rendering, so only the first call after a start passes
    // firstBuffer as true.
    const bool firstBuffer = (voice->flags & VOICE_NEW) != 0;
    voice->flags &= static_cast<uint8_t>(~VOICE_NEW);
    return FMVoiceRender(&vm->fm, voiceIndex, VoiceInput(synth, voice), firstBuffer, &voice->level, mixBuffer, frames);
}

void ReleaseOp(VoiceManager* vm, SynthRecord* synth, SynthVoice* voice, int32_t voiceIndex) {
    FMVoiceRelease(&vm->fm, voiceIndex, VoiceRegion(synth, voice), voice->note);
}

void MuteOp(VoiceManager* vm, SynthRecord*, SynthVoice* voice, int32_t voiceIndex) {
    voice->flags &= static_cast<uint8_t>(~(VOICE_HELD | VOICE_DEFERRED_RELEASE | VOICE_DEFERRED_MUTE));
    FMVoiceMute(&vm->fm, voiceIndex);
}

void SustainOp(VoiceManager* vm, SynthRecord* synth, SynthVoice* voice, int32_t voiceIndex) {
    // Only when FMVoiceSustain returns true is the voice marked held and set back to VOICE_PLAY;
    // otherwise its flags and state stay as they were.
    if (FMVoiceSustain(&vm->fm, voiceIndex, VoiceRegion(synth, voice), voice->note)) {
        voice->flags |= VOICE_HELD;
        voice->state = VOICE_PLAY;
    }
}

// These two calls bracket one render pass on the FM state in vm->fm, which all of the voice
// manager's voices share.
void PassBeginOp(VoiceManager* vm) { FMRenderPassBegin(&vm->fm); }
void PassEndOp(VoiceManager* vm) { FMRenderPassEnd(&vm->fm); }

}  // namespace

// Filled by position, so the order of the entries must follow the member order of
// SynthVoiceInterface.
const SynthVoiceInterface kFMSynthInterface = {
    InitOp, StartOp, RenderOp, ReleaseOp, MuteOp, SustainOp, ChannelUpdateOp, PassBeginOp, PassEndOp,
};

}  // namespace orb
