// Voice control of the FM synthesizer: start, release, mute and pedal hold of
// a voice, and the channel terms that turn controllers into the gain and
// pitch the voices read every buffer.
#include "fm/orb_fm.h"

#include "fm/orb_fmenv.h"
#include "fm/orb_fmtables.h"

namespace orb {

namespace {

// Tunes the oscillator so that pitch n * 100 + offset sounds at the
// equal-tempered frequency of MIDI note n (440 Hz for note 69).
constexpr int32_t kPitchTuningCents = -1823;

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

FMChannel FMChannelTerms(const FMControllers& c) {
    FMChannel terms;
    const int32_t gain = kLogGainTable[c.volume & 127] + kLogGainTable[c.expression & 127];
    terms.gain = static_cast<int16_t>(gain < -32768 ? -32768 : gain);

    // Wide product: an out-of-range bend or bend range must not overflow.
    const int64_t bend = (static_cast<int64_t>(c.pitchBend) - 8192) * c.pitchBendRange * 4;
    int32_t pitch = static_cast<int32_t>(bend >> 15) + kPitchTuningCents;
    if (!c.rhythm) pitch += c.fineTuning + 100 * c.coarseTuning;
    terms.pitchOffset = pitch;

    terms.modulationDepth =
        static_cast<int16_t>(((c.modulation * 12800) >> 15) + ((c.channelPressure * 12800) >> 15));
    return terms;
}

void FMVoiceStart(FMSynth* fm, int32_t voiceIndex, const FMVoiceInput& input) {
    const FMRegion* region = input.region;
    FMVoiceState* state = &fm->voices[voiceIndex];

    state->pitchRegion = nullptr;
    state->lfoPhase = 0;
    state->lfoValue = 0;
    state->lfoDelay = static_cast<uint16_t>(kNibbleScaleTable[region->lfoTiming & 15] >> 1);
    state->pan = static_cast<int8_t>(Clamp(input.pan - 64 + region->panOffset, -64, 64));
    state->startGain = static_cast<uint16_t>((FMLogToLinear(input.channel.gain) * FMSynthGain(input.synthGain)) >> 15);

    const int32_t note = input.note;
    const int32_t velocity = input.velocity & 127;
    for (int32_t i = 0; i < kFMOperators; ++i) {
        const FMOperatorParams& op = region->ops[i];
        FMOperatorState& os = state->ops[i];
        os.pitch = 0;
        os.increment = 0;  // the first update works it out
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
}

void FMVoiceRelease(FMSynth* fm, int32_t voiceIndex, const FMRegion* region, int32_t note) {
    if (region->flags & FM_ONE_SHOT) return;  // the envelope runs its course on its own
    FMVoiceState* state = &fm->voices[voiceIndex];
    for (int32_t i = 0; i < kFMOperators; ++i) {
        state->ops[i].envState = ENV_RELEASE;
        state->ops[i].rate = FMReleaseMultiplier(region->ops[i], note);
    }
}

void FMVoiceMute(FMSynth* fm, int32_t voiceIndex) {
    // The levels stay: the next render ramps them down to 0 over one buffer.
    for (FMOperatorState& os : fm->voices[voiceIndex].ops) os.envState = ENV_OFF;
}

bool FMVoiceSustain(FMSynth* fm, int32_t voiceIndex, const FMRegion* region, int32_t note) {
    FMVoiceState* state = &fm->voices[voiceIndex];
    bool held = false;
    for (int32_t i = 0; i < kFMOperators; ++i) {
        const FMOperatorParams& op = region->ops[i];
        FMOperatorState& os = state->ops[i];
        if (!FMOperatorSounds(op)) continue;
        const int32_t sustain = (op.sustain & 0xFC) << 7;
        if (os.envLevel == 0 || os.envLevel < sustain) continue;
        os.envState = ENV_DECAY;
        os.rate = FMDecayMultiplier(op, note);
        held = true;
    }
    return held;
}

}  // namespace orb
