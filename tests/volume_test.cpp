/*
 * Checks the engine's fixed-point conversions. CentsToLinear turns cents into a linear amplitude
 * with 0 cents at 32768, and VolumeToGain turns a volume into a 16-bit gain through cents. Known
 * values pin the ends and the saturation. A model written with explicit floor divisions must agree
 * with CentsToLinear at every cent tested and stay near the exact power of two.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "engine/orb_engine.h"

namespace orb {
namespace {

// Floors through double, so negative quotients round down where C++ integer division truncates
// toward zero.
int64_t FloorDiv(int64_t a, int64_t b) { return static_cast<int64_t>(std::floor(static_cast<double>(a) / static_cast<double>(b))); }

// The cubic fit written out again with explicit floor divisions.
int64_t CentsToLinearModel(int64_t cents) {
    if (cents < -18000) return 0;
    // t is the pitch in 1/4096 octave. For example, 1200 cents gives 4095 (134217600 / 32768), so
    // i is 0, f is 4095 and the cubic gives 65521. -1200 gives t = -4096, i = -1, f = 0, and y =
    // 32768 is halved to 16384.
    const int64_t t = FloorDiv(cents * 111848, 32768);
    const int64_t i = FloorDiv(t, 4096);
    // Because of the floor, f stays in 0..4095 even when t is negative.
    const int64_t f = t - i * 4096;
    const int64_t y = FloorDiv((FloorDiv((FloorDiv(f * 2588, 4096) + 7344) * f, 4096) + 22833) * f, 4096) + 32768;
    return i >= 0 ? y << i : FloorDiv(y, int64_t{1} << -i);
}

TEST(CentsToLinear, KnownValues) {
    struct Case {
        int32_t cents;
        int32_t expected;
    } cases[] = {
        {0, 32768}, {-1200, 16384}, {-2400, 8192}, {-18000, 1}, {-18001, 0}, {INT32_MIN, 0},
        {1200, 65521},  // 111848 is a hair under 4096/1200 * 32768: just below one octave
        // 16 octaves up and beyond no longer fit in 32 bits: saturated.
        {19200, 2146992128}, {19201, INT32_MAX}, {INT32_MAX, INT32_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cents);
        EXPECT_EQ(CentsToLinear(c.cents), c.expected);
    }
}

TEST(CentsToLinear, MatchesItsDefinitionAndStaysNearTheExactPower) {
    for (int32_t cents = -18000; cents < 18000; ++cents) {
        const int64_t expected = CentsToLinearModel(cents);
        ASSERT_EQ(CentsToLinear(cents), expected) << cents;
        // The cubic stays within 0.1% of 32768 * 2^(cents/1200) (plus the
        // truncation of the right shift).
        const double exact = 32768.0 * std::exp2(cents / 1200.0);
        ASSERT_NEAR(static_cast<double>(expected), exact, exact * 0.001 + 1.0) << cents;
    }
}

TEST(VolumeCurve, KnownValues) {
    struct Case {
        int32_t volume;
        uint16_t gain;
    } cases[] = {
        {-5, 0}, {0, 0}, {10, 0}, {11, 0}, {19, 0}, {20, 1}, {50, 32}, {90, 3273},
        {100, 10351}, {106, 20654}, {108, 26006}, {110, 32767}, {200, 32767},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volume);
        EXPECT_EQ(VolumeToGain(c.volume), c.gain);
    }
}

TEST(VolumeCurve, MatchesItsDefinition) {
    for (int32_t v = 11; v < 110; ++v) {
        // For example, v = 100 gives floor(-10 * 204099 / 1024) - 1 = -1995 cents, which yields
        // the 10351 of the table.
        const int64_t cents = static_cast<int64_t>(std::floor((v - 110) * 204099.0 / 1024.0)) - 1;
        EXPECT_EQ(VolumeToGain(v), static_cast<uint16_t>(CentsToLinearModel(cents))) << v;
        EXPECT_LE(VolumeToGain(v), VolumeToGain(v + 1)) << v;  // never falls
    }
}

}  // namespace
}  // namespace orb
