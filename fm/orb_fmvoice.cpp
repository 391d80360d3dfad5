// Voice control of the FM synthesizer: start, release, mute and pedal hold of
// a voice, and the channel update that turns controllers into the gain and
// pitch terms the voices read every buffer.
#include "fm/orb_fm.h"

#include "fm/orb_fmenv.h"
#include "fm/orb_fmtables.h"
#include "midi/orb_synth.h"

namespace orb {

namespace {

// Tunes the oscillator so that pitch n * 100 + offset sounds at the
// equal-tempered frequency of MIDI note n (440 Hz for note 69).
constexpr int32_t kPitchTuningCents = -1823;

const FMRegion* VoiceRegion(const SynthRecord* synth, const SynthVoice* voice) {
    return &synth->soundBank->regions[voice->regionIndex];
}

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

int32_t FMLogToLinear(int32_t logGain) {
    if (logGain < -32767) return 0;
    if (logGain > 0) return 32767;
    const int32_t x = logGain + 32767;  // 0..32767
    const int32_t e = x >> 10;          // 0..31
    return (((x & 1023) | 1024) * 16) >> (31 - e);
}

ResultCode FMSynthInit(VoiceManager*) { return RESULT_OK; }

void FMChannelUpdate(VoiceManager*, SynthRecord* synth, int32_t channelNumber) {
    SynthChannel* channel = &synth->channels[channelNumber & 15];
    const int32_t gain = kLogGainTable[channel->volume & 127] + kLogGainTable[channel->expression & 127];
    channel->gain = static_cast<int16_t>(gain < -32768 ? -32768 : gain);

    // Wide product: an out-of-range bend or bend range must not overflow.
    const int64_t bend = (static_cast<int64_t>(channel->pitchBend) - 8192) * channel->pitchBendRange * 4;
    int32_t pitch = static_cast<int32_t>(bend >> 15) + kPitchTuningCents;
    if ((channel->flags & CHANNEL_RHYTHM) == 0) pitch += channel->fineTuning + 100 * channel->coarseTuning;
    channel->pitchOffset = pitch;

    channel->modulationDepth =
        static_cast<int16_t>(((channel->modulation * 12800) >> 15) + ((channel->channelPressure * 12800) >> 15));
    channel->flags &= static_cast<uint8_t>(~CHANNEL_CHANGED);
}

ResultCode FMVoiceStart(VoiceManager* vm, SynthRecord* synth, SynthVoice* voice, int32_t voiceIndex, uint16_t regionIndex) {
    voice->regionIndex = regionIndex;
    const FMRegion* region = VoiceRegion(synth, voice);
    const int32_t channelNumber = voice->channel & 15;
    SynthChannel* channel = &synth->channels[channelNumber];
    FMVoiceState* state = &vm->fmVoices[voiceIndex];
    if (channel->flags & CHANNEL_CHANGED) FMChannelUpdate(vm, synth, channelNumber);

    state->lfoPhase = 0;
    state->lfoValue = 0;
    state->lfoDelay = static_cast<uint16_t>(kNibbleScaleTable[region->lfoTiming & 15] >> 1);
    state->pan = static_cast<int8_t>(Clamp(channel->pan - 64 + region->panOffset, -64, 64));
    voice->flags = VOICE_NEW;
    state->startGain = static_cast<uint16_t>((FMLogToLinear(channel->gain) * FMSynthGain(synth->gain)) >> 15);

    const int32_t note = voice->note;
    const int32_t velocity = voice->velocity & 127;
    for (int32_t i = 0; i < kFMOperators; ++i) {
        const FMOperatorParams& op = region->ops[i];
        FMOperatorState& os = state->ops[i];
        os.pitch = 0;
        os.outputLevel = static_cast<uint16_t>(FMLogToLinear((op.outputLevel & 0xFC) * 128 - 32256));
        const int32_t v = (op.flags & OP_LINEAR_VELOCITY) ? (velocity - 127) * 32 : kLogGainTable[velocity];
        const int32_t level = (((op.velRelease & 0xF0) * v) >> 7) - kNibbleScaleTable[op.keyScaling & 15] * (note - 36);
        os.level = static_cast<int16_t>(FMLogToLinear(Clamp(level, -32768, 0)));
        os.rate = FMDecayMultiplier(op, note);
        if ((op.rates >> 4) == 15) {
            os.envLevel = 32767;
            os.envState = ENV_DECAY;
        } else {
            os.envLevel = 0;
            os.envState = ENV_ATTACK;
        }
    }
    return RESULT_OK;
}

void FMVoiceRelease(VoiceManager* vm, SynthRecord* synth, SynthVoice* voice, int32_t voiceIndex) {
    const FMRegion* region = VoiceRegion(synth, voice);
    if (region->flags & FM_ONE_SHOT) return;  // the envelope runs its course on its own
    FMVoiceState* state = &vm->fmVoices[voiceIndex];
    for (int32_t i = 0; i < kFMOperators; ++i) {
        state->ops[i].envState = ENV_RELEASE;
        state->ops[i].rate = FMReleaseMultiplier(region->ops[i], voice->note);
    }
}

void FMVoiceMute(VoiceManager* vm, SynthRecord*, SynthVoice* voice, int32_t voiceIndex) {
    voice->flags &= static_cast<uint8_t>(~(VOICE_HELD | VOICE_DEFERRED_RELEASE | VOICE_DEFERRED_MUTE));
    // The levels stay: the next render ramps them down to 0 over one buffer.
    for (FMOperatorState& os : vm->fmVoices[voiceIndex].ops) os.envState = ENV_OFF;
}

void FMVoiceSustain(VoiceManager* vm, SynthRecord* synth, SynthVoice* voice, int32_t voiceIndex) {
    const FMRegion* region = VoiceRegion(synth, voice);
    FMVoiceState* state = &vm->fmVoices[voiceIndex];
    for (int32_t i = 0; i < kFMOperators; ++i) {
        const FMOperatorParams& op = region->ops[i];
        FMOperatorState& os = state->ops[i];
        if (!FMOperatorSounds(op)) continue;
        const int32_t sustain = (op.sustain & 0xFC) << 7;
        if (os.envLevel == 0 || os.envLevel < sustain) continue;
        os.envState = ENV_DECAY;
        os.rate = FMDecayMultiplier(op, voice->note);
        voice->flags |= VOICE_HELD;
        voice->state = VOICE_PLAY;
    }
}

}  // namespace orb
