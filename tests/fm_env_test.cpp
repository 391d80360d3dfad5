#include <gtest/gtest.h>

#include "fm/orb_fm.h"
#include "fm/orb_fmenv.h"
#include "fm/orb_fmrender.h"
#include "fm/orb_fmtables.h"
#include "fm_fixture.h"

namespace orb {
namespace {

using test::FMFixture;
using test::PlainRegion;

int32_t Update(FMFixture& f, int32_t index) {
    SynthVoice* voice = &f.vm->voices[index];
    const SynthChannel& channel = f.synth.channels[voice->channel & 15];
    const FMChannel terms{channel.pitchOffset, channel.gain, channel.modulationDepth};
    return FMUpdateEnvelopes(&f.State(index), &f.regions[voice->regionIndex], terms, voice->note);
}

TEST(FMLfo, SquareAndTriangleShapes) {
    const struct {
        uint16_t phase;
        int16_t square, triangle;
    } cases[] = {
        {0x0000, 32767, 0},      {0x3FFF, 32767, 32766}, {0x4000, 32767, 32767}, {0x7FFF, 32767, 1},
        {0x8000, -32767, -1},    {0xBFFF, -32767, -32767}, {0xC000, -32767, -32768}, {0xFFFF, -32767, -2},
        {0x2000, 32767, 16384},  {0xA000, -32767, -16385},
    };
    for (const auto& c : cases) {
        for (bool square : {true, false}) {
            FMRegion region = PlainRegion(square ? FM_LFO_SQUARE : 0);
            region.lfoTiming = 0x00;  // rate 0 steps 71 per buffer
            FMVoiceState state{};
            state.lfoPhase = static_cast<uint16_t>(c.phase - 71);
            EXPECT_EQ(FMUpdateLfo(&state, &region), square ? c.square : c.triangle) << std::hex << c.phase;
            EXPECT_EQ(state.lfoPhase, c.phase);
        }
    }
}

TEST(FMLfo, DelayHoldsTheValueThenRatesStep) {
    FMRegion region = PlainRegion();
    region.lfoTiming = 0xFF;  // fastest rate, longest delay
    FMFixture f({region});
    f.Start(0, 0, 60);
    FMVoiceState& s = f.State(0);
    EXPECT_EQ(s.lfoDelay, 127);
    for (int i = 0; i < 127; ++i) {
        Update(f, 0);
        EXPECT_EQ(s.lfoValue, 0);
        EXPECT_EQ(s.lfoPhase, 0);
    }
    Update(f, 0);
    EXPECT_EQ(s.lfoPhase, 10217);
    Update(f, 0);
    EXPECT_EQ(s.lfoPhase, 20434);
    for (int i = 0; i < 5; ++i) Update(f, 0);
    EXPECT_EQ(s.lfoPhase, (7 * 10217) & 0xFFFF);  // wraps
}

TEST(FMEnvelope, AttackSequences) {
    const struct {
        uint8_t nibble;
        std::vector<uint16_t> levels;
    } cases[] = {
        {14, {32767, 32767}},
        {13, {16383, 32766, 32767}},
        {0, {27, 54, 81}},
    };
    for (const auto& c : cases) {
        FMRegion region = PlainRegion();
        region.ops[0].rates = static_cast<uint8_t>(c.nibble << 4);  // decay rate 0: 32758 per buffer at note 64
        region.ops[0].sustain = 0;
        FMFixture f({region});
        f.Start(0, 0, 64);
        for (size_t i = 0; i < c.levels.size(); ++i) {
            const uint8_t stateBefore = f.State(0).ops[0].envState;
            Update(f, 0);
            if (stateBefore == ENV_DECAY) {
                EXPECT_EQ(f.State(0).ops[0].envLevel, (32767 * 32758) >> 15);
            } else {
                EXPECT_EQ(f.State(0).ops[0].envLevel, c.levels[i]) << int(c.nibble) << " step " << i;
            }
        }
        const bool reachedTop = c.levels.back() == 32767;
        EXPECT_EQ(f.State(0).ops[0].envState, reachedTop ? ENV_DECAY : ENV_ATTACK);
    }
}

TEST(FMEnvelope, DecayToSustainOrOnIntoReleaseWhenOneShot) {
    for (bool oneShot : {false, true}) {
        FMRegion region = PlainRegion(oneShot ? FM_ONE_SHOT : 0);
        region.ops[0].rates = 0xFA;       // decay rate 60
        region.ops[0].sustain = 0xC0;     // S = 24576
        region.ops[0].velRelease = 0x05;  // release rate 35
        FMFixture f({region});
        f.Start(0, 0, 64);
        FMOperatorState& os = f.State(0).ops[0];
        const uint16_t decay = kEnvelopeRateTable[60 * 128 >> 8];
        int32_t level = 32767;
        while (true) {
            Update(f, 0);
            level = (level * decay) >> 15;
            if (level <= 24576) break;
            ASSERT_EQ(os.envLevel, level);
            ASSERT_EQ(os.envState, ENV_DECAY);
        }
        if (oneShot) {
            EXPECT_EQ(os.envState, ENV_RELEASE);
            EXPECT_EQ(os.envLevel, level);  // the level stays where the decay left it
            EXPECT_EQ(os.rate, kEnvelopeRateTable[35 * 128 >> 8]);
        } else {
            EXPECT_EQ(os.envState, ENV_SUSTAIN);
            EXPECT_EQ(os.envLevel, 24576);
            Update(f, 0);
            EXPECT_EQ(os.envLevel, 24576);
        }
    }
}

TEST(FMEnvelope, ReleaseAlwaysEnds) {
    FMRegion region = PlainRegion();
    FMFixture f({region});
    f.Start(0, 0, 64);
    for (FMOperatorState& os : f.State(0).ops) {
        os.envState = ENV_RELEASE;
        os.rate = 32767;  // the slowest multiplier still lowers the level by at least 1
    }
    int buffers = 0;
    while (Update(f, 0) == 0) ASSERT_LT(++buffers, 40000);
    for (const FMOperatorState& os : f.State(0).ops) {
        EXPECT_EQ(os.envState, ENV_OFF);
        EXPECT_EQ(os.envLevel, 0);
    }
}

TEST(FMEnvelope, PitchPerOperator) {
    FMRegion region = PlainRegion();
    region.lfoDepths = 0xF0;  // vibrato 127 cents
    region.lfoTiming = 0x00;
    region.flags |= FM_LFO_SQUARE;
    region.ops[0].flags = OP_FIXED_PITCH;
    region.ops[1].flags = OP_FIXED_PITCH | OP_NO_VIBRATO;
    region.ops[2].flags = OP_NO_VIBRATO;
    region.ops[2].pitchOffset = -700;
    FMFixture f({region});
    f.synth.channels[0].modulation = 127;  // +49 cents of depth
    f.Start(0, 0, 69);
    Update(f, 0);
    const int32_t vibrato = ((127 + 49) * 32767) >> 15;
    const FMVoiceState& s = f.State(0);
    EXPECT_EQ(s.ops[0].pitch, 6000 - 1823 + vibrato);
    EXPECT_EQ(s.ops[1].pitch, 4177);  // fixed pitch, whatever the note
    EXPECT_EQ(s.ops[2].pitch, 6900 - 1823 - 700);
    EXPECT_EQ(s.ops[3].pitch, 6900 - 1823 + vibrato);
}

// The voice keeps each operator's phase increment from one buffer to the
// next while the pitch holds; whatever the pitch does (vibrato, a bend, a
// held stretch, the pitch 0 a fresh voice's state also holds), the kept
// increment is the pitch's.
TEST(FMEnvelope, PhaseIncrementFollowsThePitch) {
    FMRegion region = PlainRegion();
    region.lfoDepths = 0xF0;  // vibrato 127 cents
    region.lfoTiming = 0xF0;  // fastest rate, no delay
    region.ops[1].flags = OP_NO_VIBRATO;
    region.ops[2].flags = OP_FIXED_PITCH | OP_NO_VIBRATO;
    region.ops[3].pitchOffset = 1200;
    FMFixture f({region});
    f.Start(0, 0, 60);
    FMVoiceState& s = f.State(0);
    // The channel's pitch offset buffer by buffer: -6000 puts the operators
    // without vibrato at pitch 0 (operator 2) or the fixed 6000 - 6000.
    const int32_t offsets[] = {-6000, -6000, -6000, 0, 250, 250, -1823, -1823, -6000, 3000, 3000, -25000};
    for (int32_t offset : offsets) {
        FMUpdateEnvelopes(&s, &region, FMChannel{offset, 0, 0}, 60);
        for (int32_t k = 0; k < 4; ++k) {
            EXPECT_EQ(s.ops[k].increment, FMPhaseIncrement(s.ops[k].pitch)) << "offset " << offset << " op " << k;
        }
    }
    // A voice started again on the same state works its increments out anew.
    f.Start(0, 0, 72);
    FMUpdateEnvelopes(&s, &region, FMChannel{-6000, 0, 0}, 72);
    for (int32_t k = 0; k < 4; ++k) EXPECT_EQ(s.ops[k].increment, FMPhaseIncrement(s.ops[k].pitch)) << k;
}

// The update keeps what the pitches and the sounding carriers were worked out
// from. Whatever changes between updates of one state (region, note, channel
// pitch, vibrato), the result must be the one a state without anything kept
// gives: same pitches, increments and finished result.
TEST(FMEnvelope, KeptPitchesFollowEveryInput) {
    FMRegion plain = PlainRegion(4);  // operator 2 is the only carrier
    FMRegion other = PlainRegion(1);  // carriers 2, 3 and 4
    other.ops[1].outputLevel = 0x03;  // operator 2 silent: 3 and 4 carry
    other.ops[2].pitchOffset = 700;
    other.ops[3].flags = OP_FIXED_PITCH;
    FMRegion vibrato = plain;
    vibrato.lfoDepths = 0xF0;  // 127 cents
    vibrato.lfoTiming = 0xF0;  // fastest rate, no delay
    struct Step {
        const char* name;
        const FMRegion* region;
        int32_t note;
        int32_t channelPitch;
        int16_t modulation;
    };
    const Step steps[] = {
        {"first", &plain, 60, 0, 0},       {"held", &plain, 60, 0, 0},
        {"other region", &other, 60, 0, 0}, {"back", &plain, 60, 0, 0},
        {"note", &plain, 61, 0, 0},         {"channel pitch", &plain, 61, 250, 0},
        {"modulation", &plain, 61, 250, 99}, {"lfo moves", &vibrato, 61, 250, 0},
        {"lfo moves on", &vibrato, 61, 250, 0},
    };
    FMFixture f({plain});
    f.Start(0, 0, 60);
    FMVoiceState& kept = f.State(0);
    for (FMOperatorState& os : kept.ops) os.envState = ENV_SUSTAIN;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        FMVoiceState fresh = kept;
        fresh.pitchRegion = nullptr;
        const FMChannel channel{step.channelPitch, 0, step.modulation};
        const int32_t expected = FMUpdateEnvelopes(&fresh, step.region, channel, step.note);
        EXPECT_EQ(FMUpdateEnvelopes(&kept, step.region, channel, step.note), expected);
        EXPECT_EQ(kept.lfoValue, fresh.lfoValue);
        for (int32_t k = 0; k < 4; ++k) {
            EXPECT_EQ(kept.ops[k].pitch, fresh.ops[k].pitch) << k;
            EXPECT_EQ(kept.ops[k].increment, fresh.ops[k].increment) << k;
        }
    }
    // Operator 2 off: finished for the plain region, not for the other one.
    kept.ops[1].envState = ENV_OFF;
    EXPECT_EQ(FMUpdateEnvelopes(&kept, &plain, FMChannel{0, 0, 0}, 60), 1);
    EXPECT_EQ(FMUpdateEnvelopes(&kept, &other, FMChannel{0, 0, 0}, 60), 0);
    EXPECT_EQ(FMUpdateEnvelopes(&kept, &plain, FMChannel{0, 0, 0}, 60), 1);
}

// For each algorithm, a voice whose operators are all off except one that
// holds in sustain is finished exactly when that operator is not a carrier.
TEST(FMEnvelope, FinishedTestCountsSoundingCarriers) {
    const uint8_t carriers[8] = {0x0F, 0x0E, 0x0A, 0x06, 0x02, 0x02, 0x0F, 0x0F};  // 6 and 7 play as 0
    for (uint16_t algorithm = 0; algorithm < 8; ++algorithm) {
        for (int k = 0; k < 4; ++k) {
            for (bool silent : {false, true}) {
                FMRegion region = PlainRegion(algorithm);
                if (silent) region.ops[k].outputLevel = 0x03;
                FMFixture f({region});
                f.Start(0, 0, 60);
                for (int j = 0; j < 4; ++j) f.State(0).ops[j].envState = j == k ? ENV_SUSTAIN : ENV_OFF;
                const bool counts = !silent && (carriers[algorithm] >> k & 1);
                EXPECT_EQ(Update(f, 0), counts ? 0 : 1) << "algorithm " << algorithm << " operator " << k + 1;
            }
        }
    }
}

TEST(FMEnvelope, SustainAtZeroIsNotFinished) {
    FMRegion region = PlainRegion(4);  // operator 2 is the only carrier
    region.ops[1].sustain = 0;
    region.ops[1].rates = 0xFF;  // fastest decay
    region.ops[1].keyScaling = 0xF0;
    FMFixture f({region});
    f.Start(0, 0, 127);
    int buffers = 0;
    while (f.State(0).ops[1].envState != ENV_SUSTAIN) {
        ASSERT_EQ(Update(f, 0), 0);
        ASSERT_LT(++buffers, 100);
    }
    EXPECT_EQ(f.State(0).ops[1].envLevel, 0);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(Update(f, 0), 0);
}

TEST(FMEnvelope, MuteFinishesInTheNextUpdate) {
    FMFixture f({PlainRegion()});
    SynthVoice* voice = f.Start(0, 0, 60);
    kFMSynthInterface.mute(f.vm.get(), nullptr, voice, 0);
    EXPECT_EQ(Update(f, 0), 1);
    for (const FMOperatorState& os : f.State(0).ops) EXPECT_EQ(os.envLevel, 0);
}

TEST(FMEnvelope, NoSoundingCarrierFinishesAtOnce) {
    FMRegion region = PlainRegion(2);
    region.ops[1].outputLevel = 0;
    region.ops[3].outputLevel = 0x01;
    FMFixture f({region});
    f.Start(0, 0, 60);
    EXPECT_EQ(Update(f, 0), 1);
}

}  // namespace
}  // namespace orb
