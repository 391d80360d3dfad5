// Once per buffer and voice: the LFO, the operator pitches and the operator
// envelopes, and the test whether the voice has finished.
#include "fm/orb_fmenv.h"

#include "fm/orb_fmrender.h"
#include "fm/orb_fmtables.h"

namespace orb {

namespace {

// Fixed-pitch operators sound as if the note were 60.
constexpr int32_t kFixedPitchCents = 6000;

}  // namespace

uint16_t FMEnvelopeMultiplier(int32_t r, int32_t k, int32_t note) {
    int32_t s = kNibbleScaleTable[k & 15] * (note - 64) + r * 128;
    s = s < 0 ? 0 : (s > 32767 ? 32767 : s);
    return kEnvelopeRateTable[s >> 8];
}

uint16_t FMDecayMultiplier(const FMOperatorParams& op, int32_t note) {
    return FMEnvelopeMultiplier(kDecayRateTable[op.rates & 15], op.keyScaling >> 4, note);
}

uint16_t FMReleaseMultiplier(const FMOperatorParams& op, int32_t note) {
    return FMEnvelopeMultiplier(kReleaseRateTable[op.velRelease & 15], op.keyScaling >> 4, note);
}

int16_t FMUpdateLfo(FMVoiceState* state, const FMRegion* region) {
    if (state->lfoDelay != 0) {
        --state->lfoDelay;
        return state->lfoValue;
    }
    // The log gain entries are negative, so subtracting advances the phase
    // by 71 (rate 0) to 10217 (rate 15) per buffer out of 65536.
    const int32_t rate = region->lfoTiming >> 4;
    const uint16_t phase = static_cast<uint16_t>(state->lfoPhase - kLogGainTable[124 - 8 * rate]);
    state->lfoPhase = phase;
    if (region->flags & FM_LFO_SQUARE) {
        state->lfoValue = phase < 0x8000 ? 32767 : -32767;
    } else {
        // Doubling the phase rises to 32767 at a quarter cycle; the middle half
        // is mirrored by the complement (-t - 1), so it crosses zero between
        // 1 at 0x7FFF and -1 at 0x8000 and reaches -32768 at 0xC000.
        const int16_t t = static_cast<int16_t>(static_cast<uint16_t>(phase << 1));
        state->lfoValue = (phase > 0x3FFF && phase < 0xC000) ? static_cast<int16_t>(~t) : t;
    }
    return state->lfoValue;
}

int32_t FMUpdateEnvelopes(FMVoiceState* state, const FMRegion* region, const FMChannel& channel, int32_t note) {
    const int32_t lfo = FMUpdateLfo(state, region);
    const int32_t depth = (kNibbleScaleTable[region->lfoDepths >> 4] >> 1) + channel.modulationDepth;
    const int32_t vibrato = (depth * lfo) >> 15;
    const bool oneShot = (region->flags & FM_ONE_SHOT) != 0;
    // Read once: the stores to the operator states below might otherwise
    // be taken to change them.
    const int32_t channelPitch = channel.pitchOffset;
    const int32_t notePitch = 100 * note;

    // Most buffers change none of what the pitches follow: the operators
    // keep theirs, and their increments, from the last update. The
    // carriers that sound follow the region alone, so they are worked out
    // with the pitches.
    const bool pitchHeld = state->pitchRegion == region && state->pitchChannel == channelPitch &&
                           state->pitchVibrato == vibrato && state->pitchNote == note;
    if (!pitchHeld) {
        state->pitchRegion = region;
        state->pitchChannel = channelPitch;
        state->pitchVibrato = static_cast<int16_t>(vibrato);
        state->pitchNote = static_cast<uint8_t>(note);
        const uint8_t carriers = kFMCarriers[FMAlgorithmOf(region->flags)];
        uint8_t sounding = 0;
        for (int32_t i = 0; i < kFMOperators; ++i) {
            if (FMOperatorSounds(region->ops[i]) && (carriers >> i & 1)) sounding |= static_cast<uint8_t>(1 << i);
        }
        state->soundingCarriers = sounding;
#pragma GCC unroll 4
        for (int32_t i = 0; i < kFMOperators; ++i) {
            const FMOperatorParams& op = region->ops[i];
            FMOperatorState& os = state->ops[i];
            int32_t pitch = op.pitchOffset + channelPitch;
            if ((op.flags & OP_NO_VIBRATO) == 0) pitch += vibrato;
            pitch += (op.flags & OP_FIXED_PITCH) ? kFixedPitchCents : notePitch;
            // The increment follows the pitch; an operator whose pitch
            // held (say, one without vibrato) keeps it. 0 is never kept: it
            // marks an increment not yet worked out, and the few pitches
            // whose increment is 0 cost only their recomputation.
            if (os.increment == 0 || os.pitch != static_cast<int16_t>(pitch)) {
                os.increment = FMPhaseIncrement(static_cast<int16_t>(pitch));
            }
            os.pitch = static_cast<int16_t>(pitch);
        }
    }

    uint32_t going = 0;  // bit i set while operator i has not finished
    // Unrolled, each operator's envelope stage has a branch of its own to
    // predict.
#pragma GCC unroll 4
    for (int32_t i = 0; i < kFMOperators; ++i) {
        const FMOperatorParams& op = region->ops[i];
        FMOperatorState& os = state->ops[i];

        const int32_t sustain = (op.sustain & 0xFC) << 7;
        int32_t level = os.envLevel;
        bool done = false;
        // Tested in order of how often each stage is met: a voice spends
        // most buffers in release, decay or sustain. Decay and release
        // share their step.
        const uint8_t stage = os.envState;
        static_assert(ENV_DECAY == 1 && ENV_RELEASE == 3);
        if ((stage | 2) == ENV_RELEASE) {
            level = (level * os.rate) >> 15;
            if (stage == ENV_RELEASE) {
                if (level == 0) {
                    os.envState = ENV_OFF;
                    done = true;
                }
            } else if (level <= sustain) {
                if (oneShot) {
                    // A one-shot envelope has no sustain stage: it goes
                    // straight on to release from where the decay ended.
                    os.envState = ENV_RELEASE;
                    os.rate = FMReleaseMultiplier(op, note);
                } else {
                    level = sustain;
                    os.envState = ENV_SUSTAIN;
                }
            }
        } else if (stage == ENV_SUSTAIN) {
            level = sustain;
        } else if (stage == ENV_ATTACK) {
            level += kAttackStepTable[op.rates >> 4];
            if (level >= 32767) {
                level = 32767;
                os.envState = ENV_DECAY;
            }
        } else if (stage == ENV_OFF) {
            level = 0;
            done = true;
        }
        os.envLevel = static_cast<uint16_t>(level);
        if (!done) going |= 1u << i;
    }
    return (going & state->soundingCarriers) == 0 ? 1 : 0;
}

}  // namespace orb
