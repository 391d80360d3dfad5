/*
 * Tests the FM synth's callbacks in kFMSynthInterface. channelUpdate turns a channel's controllers
 * into gain, pitch offset and modulation depth. start fills an FMVoiceState from the region,
 * channel and note, and release, mute and sustain then switch that state's operator envelopes.
 * Each test builds an FMFixture from one region, sets fields by hand, calls one callback and reads
 * the results. Any voice passed to release, mute or sustain comes from f.Start first.
 */
#include <gtest/gtest.h>

#include "fm/orb_fm.h"
#include "fm/orb_fmenv.h"
#include "fm/orb_fmtables.h"
#include "fm_fixture.h"

namespace orb {
namespace {

using test::FMFixture;
using test::PlainRegion;

TEST(FMChannelUpdate, GainPitchAndDepth) {
    // Expected pitch offsets follow ((bend - 8192) * range * 4) >> 15 added to the base of -1823.
    // For bend 16383 and range 200 that is 6552800 >> 15 = 199, and for bend 0 it is -200. The
    // last case is worked in 64 bits because its product overflows 32. Coarse tuning counts 100
    // per step, and CHANNEL_RHYTHM drops both tunings. Gain is 0 at full volume and expression,
    // and either one at 0 floors it at -32768.
    const struct {
        uint8_t volume, expression, modulation, pressure;
        uint16_t bend;
        int16_t range;
        int8_t fine, coarse;
        uint8_t flags;
        int16_t gain;
        int32_t pitchOffset;
        int16_t depth;
    } cases[] = {
        {127, 127, 0, 0, 8192, 200, 0, 0, 0, 0, -1823, 0},
        {0, 127, 0, 0, 8192, 200, 0, 0, 0, -32768, -1823, 0},
        {127, 0, 0, 0, 8192, 200, 0, 0, 0, -32768, -1823, 0},
        {0, 0, 0, 0, 8192, 200, 0, 0, 0, -32768, -1823, 0},     // sum limited to -32768
        {64, 64, 0, 0, 8192, 200, 0, 0, 0, -4050, -1823, 0},
        {127, 127, 0, 0, 16383, 200, 0, 0, 0, 0, 199 - 1823, 0},
        {127, 127, 0, 0, 0, 200, 0, 0, 0, 0, -200 - 1823, 0},
        {127, 127, 0, 0, 0, 1200, 0, 0, 0, 0, -1200 - 1823, 0},
        {127, 127, 0, 0, 8192, 200, -50, 2, 0, 0, -1823 - 50 + 200, 0},
        {127, 127, 0, 0, 8192, 200, -50, 2, CHANNEL_RHYTHM, 0, -1823, 0},
        {127, 127, 127, 127, 8192, 200, 0, 0, 0, 0, -1823, 98},
        {127, 127, 64, 0, 8192, 200, 0, 0, 0, 0, -1823, 25},
        {127, 127, 0, 0, 0xFFFF, 0x7FFF, 0, 0, 0, 0, static_cast<int32_t>((int64_t{57343} * 32767 * 4) >> 15) - 1823, 0},
    };
    for (const auto& c : cases) {
        FMFixture f({PlainRegion()});
        SynthChannel& ch = f.synth.channels[3];
        ch.volume = c.volume;
        ch.expression = c.expression;
        ch.modulation = c.modulation;
        ch.channelPressure = c.pressure;
        ch.pitchBend = c.bend;
        ch.pitchBendRange = c.range;
        ch.fineTuning = c.fine;
        ch.coarseTuning = c.coarse;
        // CHANNEL_CHANGED asks for the update and must be cleared by it, while CHANNEL_SUSTAIN and
        // the case's own flags must survive, as the last check shows.
        ch.flags = static_cast<uint8_t>(c.flags | CHANNEL_CHANGED | CHANNEL_SUSTAIN);
        kFMSynthInterface.channelUpdate(f.vm.get(), &f.synth, 3);
        EXPECT_EQ(ch.gain, c.gain);
        EXPECT_EQ(ch.pitchOffset, c.pitchOffset) << c.bend << " " << c.range;
        EXPECT_EQ(ch.modulationDepth, c.depth);
        EXPECT_EQ(ch.flags, c.flags | CHANNEL_SUSTAIN);
    }
}

// One start call must clear the voice's held and deferred flags to VOICE_NEW. It must also update
// channel 2 first, while channel 3 keeps its pending change. A nonzero attack nibble starts that
// operator at level 0 in ENV_ATTACK, while the plain operator starts at full level in ENV_DECAY.
TEST(FMVoiceStart, PreparesTheVoice) {
    FMRegion region = PlainRegion();
    region.lfoTiming = 0x0F;    // delay nibble 15
    region.panOffset = -20;
    region.ops[1].rates = 0xE5;  // attack 14
    FMFixture f({region});
    f.synth.channels[2].pan = 0;
    f.vm->voices[5].flags = VOICE_HELD | VOICE_DEFERRED_RELEASE | VOICE_DEFERRED_MUTE;
    SynthVoice* voice = f.Start(5, 0, 60, 100, 0x12);
    const FMVoiceState& s = f.State(5);

    EXPECT_EQ(voice->regionIndex, 0);
    EXPECT_EQ(voice->flags, VOICE_NEW);
    EXPECT_EQ(f.synth.channels[2].flags & CHANNEL_CHANGED, 0);  // brought up to date first
    EXPECT_EQ(f.synth.channels[2].pitchOffset, -1823);
    EXPECT_EQ(f.synth.channels[3].flags & CHANNEL_CHANGED, CHANNEL_CHANGED);
    EXPECT_EQ(s.lfoDelay, 127);
    EXPECT_EQ(s.lfoPhase, 0);
    EXPECT_EQ(s.lfoValue, 0);
    EXPECT_EQ(s.pan, -64);  // -64 - 20, limited
    EXPECT_EQ(s.startGain, 32751);  // (32752 * 32767) >> 15
    EXPECT_EQ(s.ops[0].envLevel, 32767);
    EXPECT_EQ(s.ops[0].envState, ENV_DECAY);
    EXPECT_EQ(s.ops[1].envLevel, 0);
    EXPECT_EQ(s.ops[1].envState, ENV_ATTACK);
    EXPECT_EQ(s.ops[0].outputLevel, 32752);
    EXPECT_EQ(s.ops[0].level, 32752);      // no velocity sensitivity
    EXPECT_EQ(s.ops[0].rate, kEnvelopeRateTable[2]);  // decay rate 4 at note 60
}

// Pan is channel pan minus 64 plus the region offset, limited to -64..64. For 100 and -30 that is
// 36 - 30 = 6, and 127 + 40 stops at 64. Start gain scales by channel volume and by synth gain,
// and a synth gain of 65535 gives the same result as 32767.
TEST(FMVoiceStart, PanAndStartGain) {
    const struct {
        uint8_t channelPan;
        int8_t offset;
        uint8_t volume;
        uint16_t synthGain;
        int8_t pan;
        uint16_t startGain;
    } cases[] = {
        {64, 0, 127, 32767, 0, 32751},   {127, 40, 127, 32767, 64, 32751}, {0, -40, 127, 32767, -64, 32751},
        {100, -30, 127, 32767, 6, 32751}, {64, 0, 0, 32767, 0, 0},          {64, 0, 127, 10351, 0, (32752 * 10351) >> 15},
        {64, 0, 127, 65535, 0, 32751},   // intended: synth gain used as at most unity
    };
    for (const auto& c : cases) {
        FMRegion region = PlainRegion();
        region.panOffset = c.offset;
        FMFixture f({region});
        f.synth.channels[0].pan = c.channelPan;
        f.synth.channels[0].volume = c.volume;
        f.synth.gain = c.synthGain;
        f.Start(0, 0, 60);
        EXPECT_EQ(f.State(0).pan, c.pan);
        EXPECT_EQ(f.State(0).startGain, c.startGain);
    }
}

// The high nibble of velRelease scales the velocity term by sensitivity / 128. So 0x80 gives the
// term as is (-2025 at velocity 64), and 0xF0 gives 240/128 of it, floored at -32768.
// OP_LINEAR_VELOCITY uses (velocity - 127) * 32 instead. Key scaling lowers the level above note
// 36. Below 36 it adds back only against a velocity cut, so the sum never rises above 0.
TEST(FMVoiceStart, OperatorLevelFromVelocityAndKeyScaling) {
    const struct {
        uint8_t velRelease, keyScaling, opFlags, note, velocity;
        int32_t logLevel;  // expected argument of FMLogToLinear
    } cases[] = {
        {0x00, 0x00, 0, 60, 1, 0},                          // no sensitivity: velocity has no effect
        {0xF0, 0x00, 0, 60, 0, -32768},                     // (240 * -32768) >> 7, limited
        {0x80, 0x00, 0, 60, 64, -2025},                     // full strength
        {0xF0, 0x00, 0, 60, 64, (240 * -2025) >> 7},        // almost double
        {0x80, 0x00, OP_LINEAR_VELOCITY, 60, 63, -2048},    // (63 - 127) * 32
        {0x00, 0x0C, 0, 48, 127, -128 * 12},                // key scaling above 36
        {0x00, 0x0C, 0, 30, 127, 0},                        // below 36: never above 0
        {0x80, 0x0C, 0, 30, 64, -2025 + 128 * 6},           // below 36 raises L
        {0x00, 0x0F, 0, 127, 127, -255 * 91},
    };
    for (const auto& c : cases) {
        FMRegion region = PlainRegion();
        region.ops[2].velRelease = c.velRelease;
        region.ops[2].keyScaling = c.keyScaling;
        region.ops[2].flags = c.opFlags;
        FMFixture f({region});
        f.Start(0, 0, c.note, c.velocity);
        EXPECT_EQ(f.State(0).ops[2].level, FMLogToLinear(c.logLevel)) << int(c.velRelease) << " " << int(c.note);
    }
}

// The low two bits of the byte make no difference (0xFC and 0xFF both give 32752), and bytes from
// 0x00 through 0x80 give 0.
TEST(FMVoiceStart, OutputLevelSteps) {
    const struct {
        uint8_t byte;
        uint16_t level;
    } cases[] = {{0xFC, 32752}, {0xFF, 32752}, {0xF8, 24560}, {0x00, 0}, {0x03, 0}, {0x04, 0}, {0x80, 0}, {0xC0, 191}};
    for (const auto& c : cases) {
        FMRegion region = PlainRegion();
        region.ops[0].outputLevel = c.byte;
        FMFixture f({region});
        f.Start(0, 0, 60);
        EXPECT_EQ(f.State(0).ops[0].outputLevel, c.level) << int(c.byte);
    }
}

TEST(FMVoiceRelease, SwitchesEveryOperatorToRelease) {
    FMRegion region = PlainRegion();
    region.ops[0].rates = 0x50;  // in attack when released
    region.ops[0].velRelease = 0x03;
    region.ops[0].keyScaling = 0xC0;
    FMFixture f({region});
    SynthVoice* voice = f.Start(0, 0, 80);
    // One render lets the slow attack of operator 0 climb above 0, so the test can show that
    // release keeps the level reached instead of resetting it.
    f.Render(0);
    FMVoiceState& s = f.State(0);
    const uint16_t reached = s.ops[0].envLevel;
    ASSERT_GT(reached, 0);
    ASSERT_EQ(s.ops[0].envState, ENV_ATTACK);
    // An operator already off must still be switched to ENV_RELEASE, like every other.
    s.ops[3].envState = ENV_OFF;
    kFMSynthInterface.release(f.vm.get(), &f.synth, voice, 0);
    for (const FMOperatorState& os : s.ops) EXPECT_EQ(os.envState, ENV_RELEASE);
    EXPECT_EQ(s.ops[0].envLevel, reached);
    EXPECT_EQ(s.ops[0].rate, kEnvelopeRateTable[(128 * 16 + 25 * 128) >> 8]);
    EXPECT_EQ(s.ops[1].rate, kEnvelopeRateTable[63]);  // release nibble 15, no key scaling
}

// An FM_ONE_SHOT region ignores release, so the voice state must stay byte-for-byte as it was.
TEST(FMVoiceRelease, OneShotIgnoresIt) {
    FMFixture f({PlainRegion(FM_ONE_SHOT)});
    SynthVoice* voice = f.Start(0, 0, 60);
    const FMVoiceState before = f.State(0);
    kFMSynthInterface.release(f.vm.get(), &f.synth, voice, 0);
    EXPECT_EQ(std::memcmp(&before, &f.State(0), sizeof before), 0);
}

TEST(FMVoiceMute, TurnsOperatorsOffAndKeepsNew) {
    FMFixture f({PlainRegion()});
    SynthVoice* voice = f.Start(0, 0, 60);
    voice->flags |= VOICE_HELD | VOICE_DEFERRED_RELEASE | VOICE_DEFERRED_MUTE;
    // mute strips the held and deferred flags but keeps VOICE_NEW, and it does not add VOICE_NEW
    // when it was absent. Levels stay at 32767 with the envelopes off.
    kFMSynthInterface.mute(f.vm.get(), nullptr, voice, 0);  // the synth record is not used
    EXPECT_EQ(voice->flags, VOICE_NEW);
    for (const FMOperatorState& os : f.State(0).ops) {
        EXPECT_EQ(os.envState, ENV_OFF);
        EXPECT_EQ(os.envLevel, 32767);  // the next render fades it out
    }
    voice->flags = 0;
    kFMSynthInterface.mute(f.vm.get(), nullptr, voice, 0);
    EXPECT_EQ(voice->flags, 0);
}

// Only an operator at or above its sustain level S is caught back into decay. Here S is 8192, so
// 8191 is not caught. A silent operator stays in release even at 30000. Catching any operator
// returns the voice to VOICE_PLAY with only VOICE_HELD set.
TEST(FMVoiceSustain, CatchesOnlyOperatorsAtOrAboveSustain) {
    FMRegion region = PlainRegion();
    for (FMOperatorParams& op : region.ops) op.sustain = 0x40;  // S = 8192
    region.ops[3].outputLevel = 0x03;                           // silent operator
    FMFixture f({region});
    SynthVoice* voice = f.Start(0, 0, 60);
    FMVoiceState& s = f.State(0);
    const uint16_t levels[4] = {8192, 8191, 0, 30000};
    for (int k = 0; k < 4; ++k) {
        s.ops[k].envState = ENV_RELEASE;
        s.ops[k].envLevel = levels[k];
        s.ops[k].rate = 1;
    }
    voice->state = VOICE_RELEASE;
    voice->flags = 0;
    kFMSynthInterface.sustain(f.vm.get(), &f.synth, voice, 0);
    EXPECT_EQ(s.ops[0].envState, ENV_DECAY);
    EXPECT_EQ(s.ops[0].rate, kEnvelopeRateTable[2]);
    EXPECT_EQ(s.ops[1].envState, ENV_RELEASE);
    EXPECT_EQ(s.ops[2].envState, ENV_RELEASE);
    EXPECT_EQ(s.ops[3].envState, ENV_RELEASE);
    EXPECT_EQ(voice->state, VOICE_PLAY);
    EXPECT_EQ(voice->flags, VOICE_HELD);
}

// With no operator at sustain level, sustain must leave the voice's state, flags and envelopes as
// they were.
TEST(FMVoiceSustain, LeavesTheVoiceWhenNothingIsCaught) {
    FMRegion region = PlainRegion();
    for (FMOperatorParams& op : region.ops) op.sustain = 0x40;
    FMFixture f({region});
    SynthVoice* voice = f.Start(0, 0, 60);
    for (FMOperatorState& os : f.State(0).ops) {
        os.envState = ENV_RELEASE;
        os.envLevel = 100;
    }
    voice->state = VOICE_RELEASE;
    voice->flags = VOICE_DEFERRED_RELEASE;
    kFMSynthInterface.sustain(f.vm.get(), &f.synth, voice, 0);
    EXPECT_EQ(voice->state, VOICE_RELEASE);
    EXPECT_EQ(voice->flags, VOICE_DEFERRED_RELEASE);
    for (const FMOperatorState& os : f.State(0).ops) EXPECT_EQ(os.envState, ENV_RELEASE);
}

// All nine interface slots must be set, and init accepts a null pointer and returns RESULT_OK.
TEST(FMSynthInterface, EverySlotIsFilled) {
    const void* slots[] = {
        reinterpret_cast<const void*>(kFMSynthInterface.init),    reinterpret_cast<const void*>(kFMSynthInterface.start),
        reinterpret_cast<const void*>(kFMSynthInterface.render),  reinterpret_cast<const void*>(kFMSynthInterface.release),
        reinterpret_cast<const void*>(kFMSynthInterface.mute),    reinterpret_cast<const void*>(kFMSynthInterface.sustain),
        reinterpret_cast<const void*>(kFMSynthInterface.channelUpdate),
        reinterpret_cast<const void*>(kFMSynthInterface.passBegin), reinterpret_cast<const void*>(kFMSynthInterface.passEnd),
    };
    for (const void* slot : slots) EXPECT_NE(slot, nullptr);
    EXPECT_EQ(kFMSynthInterface.init(nullptr), RESULT_OK);
}

}  // namespace
}  // namespace orb
