/*
 * Checks the fixed lookup tables and the two conversions built on them. The larger tables are
 * compared with the formula they follow, with a few values pinned. The 16-entry tables are
 * compared entry by entry. FMLogToLinear and FMEnvelopeMultiplier get case tables that reach both
 * clamped ends.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "fm/orb_fm.h"
#include "fm/orb_fmenv.h"
#include "fm/orb_fmtables.h"

namespace orb {
namespace {

TEST(FMTables, LogGainTableFollowsItsFormula) {
    // Index 0 is the floor value, since log2(0) has no value.
    EXPECT_EQ(kLogGainTable[0], -32768);
    for (int i = 1; i < 128; ++i) {
        // 2048 units per octave, relative to 127, so entry 127 is 0 and entry 64, about half, is
        // -2025.
        EXPECT_EQ(kLogGainTable[i], std::lround(2048.0 * std::log2(i / 127.0))) << i;
    }
    EXPECT_EQ(kLogGainTable[1], -14313);
    EXPECT_EQ(kLogGainTable[64], -2025);
    EXPECT_EQ(kLogGainTable[127], 0);
}

TEST(FMTables, EnvelopeRateTableFollowsItsFormula) {
    for (int i = 0; i < 127; ++i) {
        // The loop stops at 126 because entry 127 is 0 rather than what the formula would give.
        EXPECT_EQ(kEnvelopeRateTable[i], static_cast<int>(std::floor(32767.0 * std::exp(-6.68324e-5 * i * i)))) << i;
    }
    EXPECT_EQ(kEnvelopeRateTable[0], 32767);
    EXPECT_EQ(kEnvelopeRateTable[15], 32277);
    EXPECT_EQ(kEnvelopeRateTable[64], 24920);
    EXPECT_EQ(kEnvelopeRateTable[126], 11340);
    EXPECT_EQ(kEnvelopeRateTable[127], 0);
}

TEST(FMTables, SineTableFollowsItsFormula) {
    const double pi = std::acos(-1.0);
    for (int i = 0; i < kFMSineSize; ++i) {
        EXPECT_EQ(kFMSineTable[i], std::lround(32767.0 * std::sin(2.0 * pi * i / kFMSineSize))) << i;
    }
    EXPECT_EQ(kFMSineTable[0], 0);
    EXPECT_EQ(kFMSineTable[512], 32767);
    EXPECT_EQ(kFMSineTable[1024], 0);
    EXPECT_EQ(kFMSineTable[1536], -32767);
}

TEST(FMTables, SmallTablesHoldTheirValues) {
    const uint8_t nibble[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 96, 128, 160, 192, 255};
    const uint8_t decay[16] = {4, 7, 10, 15, 20, 25, 30, 35, 40, 50, 60, 70, 80, 90, 100, 127};
    const uint8_t release[16] = {10, 15, 20, 25, 30, 35, 40, 45, 50, 60, 70, 80, 90, 100, 113, 127};
    const uint16_t attack[16] = {27, 54, 109, 327, 655, 1310, 2730, 4095, 4681, 5461, 6553, 8191, 10922, 16383, 32767, 0};
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(kNibbleScaleTable[i], nibble[i]);
        EXPECT_EQ(kDecayRateTable[i], decay[i]);
        EXPECT_EQ(kReleaseRateTable[i], release[i]);
        EXPECT_EQ(kAttackStepTable[i], attack[i]);
    }
}

TEST(FMTables, LfoStepsPerRate) {
    const int steps[16] = {71, 268, 479, 706, 953, 1221, 1517, 1846, 2216, 2638, 3132, 3725, 4467, 5462, 6971, 10217};
    // Each LFO rate's step is a negated log gain read every 8 entries down from 124: rate 0 reads
    // entry 124 and rate 15 reads entry 4.
    for (int r = 0; r < 16; ++r) EXPECT_EQ(-kLogGainTable[124 - 8 * r], steps[r]) << r;
}

// Every -1024 halves the result, 0 gives 32752, positive inputs clamp at 32767, and -15359 still
// yields 1.
TEST(FMLogToLinear, PiecewisePowerOfTwo) {
    const struct {
        int32_t logGain;
        int32_t linear;
    } cases[] = {
        {0, 32752},      {-1024, 16376}, {-2048, 8188},       {-512, 1535 * 16}, {-1, 2046 * 16},
        {1, 32767},      {100000, 32767}, {2000000000, 32767}, {-32767, 0},       {-32768, 0},
        {-2000000000, 0}, {-32256, 0},    {-15359, 1},         {-12287, 8},
    };
    for (const auto& c : cases) EXPECT_EQ(FMLogToLinear(c.logGain), c.linear) << c.logGain;
    // Against the power of two it approximates: within 1/16 of an octave's step.
    for (int32_t l = -16384; l <= 0; l += 97) {
        const double exact = 32768.0 * std::exp2(l / 1024.0);
        EXPECT_NEAR(FMLogToLinear(l), exact, exact * 0.07 + 1) << l;
    }
}

// The table index is (r × 128 + kNibbleScaleTable[k] × (note − 64)) >> 8, clamped into 0–127. For
// r 50, k 12 (scale 128) and note 80: (6400 + 2048) >> 8 = 33.
TEST(FMEnvelopeMultiplier, KeyScalingAndLimits) {
    const struct {
        int32_t r, k, note;
        uint16_t expected;
    } cases[] = {
        {4, 0, 64, kEnvelopeRateTable[2]},        // 512 >> 8
        {127, 0, 64, kEnvelopeRateTable[63]},
        {127, 15, 127, kEnvelopeRateTable[126]},  // the fastest a MIDI note reaches
        {127, 15, 200, 0},                        // limited to 32767: index 127
        {4, 15, 0, kEnvelopeRateTable[0]},        // negative, limited to 0
        {50, 12, 80, kEnvelopeRateTable[(128 * 16 + 50 * 128) >> 8]},
        {50, 12, 48, kEnvelopeRateTable[(50 * 128 - 128 * 16) >> 8]},
    };
    for (const auto& c : cases) EXPECT_EQ(FMEnvelopeMultiplier(c.r, c.k, c.note), c.expected) << c.r << " " << c.note;
}

}  // namespace
}  // namespace orb
