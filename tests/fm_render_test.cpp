/*
 * Unit tests for the FM voice path, from the smallest parts up: pitch to phase increment, pan
 * gains, the sine and noise operators, the per-voice algorithm mix, and whole voices rendered
 * through the fixture. The operator tests rebuild each result with a reference loop written
 * inline, so the gain ramp, phase step, clamping and feedback state are spelled out frame by
 * frame. The algorithm test evaluates a written structure string by calling the operators
 * directly, and FMVoiceMix must match it sample for sample. The render tests start a voice through
 * the fixture, render one buffer, and check the voice's output state, level and mix.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "fm/orb_fm.h"
#include "fm/orb_fmenv.h"
#include "fm/orb_fmrender.h"
#include "fm/orb_fmtables.h"
#include "fm_fixture.h"

namespace orb {
namespace {

using test::FMFixture;
using test::PlainRegion;

// One buffer. The reference loops, arrays and split tables below all assume 256 frames. The splits
// each sum to 256, and the ramp end value 32639 is 255/256 of 32767.
constexpr int32_t kFrames = kFramesPerBuffer;
// Used wherever an oscillator must read one fixed table position for the whole buffer.
constexpr int16_t kStillPitch = -32768;  // phase increment 0

// Pitch is in cents with 0 mapping to 2^21, so each -1200 halves the increment. +1200 comes out
// slightly under double (4193344, not 4194304) because of the approximation. Both kStillPitch and
// 32767 give 0.
TEST(FMPhaseIncrement, OctavesAndTuning) {
    const struct {
        int16_t pitch;
        uint32_t increment;
    } cases[] = {
        {0, 2097152}, {-1200, 1048576}, {1200, 4193344}, {-2400, 524288}, {kStillPitch, 0}, {32767, 0},
        {5077, 39380992},  // note 69 with the -1823 tuning
    };
    for (const auto& c : cases) EXPECT_EQ(FMPhaseIncrement(c.pitch), c.increment) << c.pitch;
    // Converts the increment to hertz for a 32-bit phase at 48000 frames per second: 39380992 ×
    // 48000 / 2^32 ≈ 440.1.
    EXPECT_NEAR(FMPhaseIncrement(5077) * 48000.0 / 4294967296.0, 440.0, 0.2);
    // The cubic stays within 0.1% of the exponential it approximates.
    for (int32_t p = -12000; p <= 13000; p += 7) {
        // The exact value is 2^21 scaled by 2^(p/1200). The +1 in the tolerance covers rounding
        // where the increment is small, and a step of 7 keeps the samples off whole octaves.
        const double exact = 2097152.0 * std::exp2(p / 1200.0);
        EXPECT_NEAR(FMPhaseIncrement(static_cast<int16_t>(p)), exact, exact * 0.001 + 1) << p;
    }
    // Above 13200 cents bits are lost past bit 31, never undefined.
    for (int32_t p = -32768; p <= 32767; ++p) (void)FMPhaseIncrement(static_cast<int16_t>(p));
}

// Pan runs from -64 (hard left) to 64 (hard right). At the centre both gains are 23170, and 2 ×
// 23170² ≈ 32767², so the power stays near full. 63 still leaves 465 on the left; only 64 shuts it
// off.
TEST(FMPanGains, QuadraticPanLaw) {
    const struct {
        int32_t pan;
        uint16_t left, right;
    } cases[] = {
        {-64, 32767, 0}, {-32, 29665, 13281}, {-1, 23424, 22912}, {0, 23170, 23170},
        {32, 13281, 29665}, {63, 465, 32721}, {64, 0, 32767},
    };
    for (const auto& c : cases) {
        // Both outputs are seeded with 1, so a gain the function failed to write shows up as a
        // mismatch.
        uint16_t left = 1, right = 1;
        FMPanGains(c.pan, &left, &right);
        EXPECT_EQ(left, c.left) << c.pan;
        EXPECT_EQ(right, c.right) << c.pan;
    }
}

// A still oscillator reading one table position: phase at `entry`, increment 0.
FMOscillator Still(int32_t entry, uint16_t gain, uint16_t outputLevel) {
    // The table index is shifted up by kFMSineShift, so the top bits of the phase select the
    // entry. Gain and output level are set as given.
    return FMOscillator{static_cast<uint32_t>(entry) << kFMSineShift, gain, outputLevel};
}

TEST(FMSineOperator, GainRampsAcrossTheBuffer) {
    const struct {
        uint16_t from, to;
    } cases[] = {{0, 32767}, {32767, 0}, {1000, 1000}, {20000, 123}};
    for (const auto& c : cases) {
        FMOscillator osc = Still(512, c.from, 32768);  // sine 32767, output = the operator's own value
        int16_t out[kFrames];
        // kStillPitch keeps the phase on entry 512, so only the gain ramp changes the output. No
        // modulation and no feedback state are passed.
        FMSineOperator(&osc, kFrames, out, nullptr, false, c.to, kStillPitch, 0, nullptr);
        // The gain ramps in 16.16 fixed point. The step per frame is (to − from) × 65536 / 256.
        const int32_t d = (c.to - c.from) * 256;
        for (int32_t i = 0; i < kFrames; ++i) {
            // Frame i uses the integer part of the ramp. Frame 0 plays exactly `from`, and the
            // last frame is 255/256 of the way, never the target itself.
            const int32_t gain = (c.from * 65536 + i * d) >> 16;
            ASSERT_EQ(out[i], (32767 * gain) >> 15) << c.from << "->" << c.to << " frame " << i;
        }
        // After the call the stored gain is the target, so the next buffer ramps on from where
        // this one aimed.
        EXPECT_EQ(osc.gain, c.to);
        if (c.from == 0 && c.to == 32767) {
            EXPECT_EQ(out[0], 0);
            // Ramping from 0 to 32767, the last frame plays at gain 32639, which is 32767 × 255 /
            // 256.
            EXPECT_EQ(out[kFrames - 1], (32767 * 32639) >> 15);
        }
    }
}

// Accumulate mode adds into out and clamps the sum to ±32767, never to -32768. A peak of about
// 30000 added to 30000 clamps high. A trough added to -30000 clamps low. A peak added to -30000
// cancels to 0. Entry 0 reads sine 0, so -32767 stays as it is.
TEST(FMSineOperator, AccumulatingStepsClampSymmetrically) {
    const struct {
        int32_t entry;
        int16_t before;
        int16_t after;
    } cases[] = {{512, 30000, 32767}, {1536, -30000, -32767}, {512, -30000, 0}, {0, -32767, -32767}};
    for (const auto& c : cases) {
        // Output level 30002 makes a full-gain peak exactly 30000: 32767 × 32767 >> 15 = 32766,
        // and 32766 × 30002 >> 15 = 30000.
        FMOscillator osc = Still(c.entry, 32767, 30002);
        int16_t out[kFrames];
        std::fill(out, out + kFrames, c.before);
        FMSineOperator(&osc, kFrames, out, nullptr, true, 32767, kStillPitch, 0, nullptr);
        for (int16_t v : out) ASSERT_EQ(v, c.after) << c.entry << " " << c.before;
    }
}

// Modulation is added to the table index modulo the 2048 entries. So 2048 and -4096 are whole
// cycles with no shift, -1 reads one entry back, and 30000 wraps to 1328.
TEST(FMSineOperator, ModulationMovesTheTablePosition) {
    FMOscillator plain = Still(100, 32767, 32768);
    int16_t reference[kFrames];
    // Pitch 0 steps 2^21 per frame, one table entry. This run gives the phase the modulated runs
    // must also end on.
    FMSineOperator(&plain, kFrames, reference, nullptr, false, 32767, 0, 0, nullptr);
    const struct {
        int16_t modulation;
        int32_t shift;
    } cases[] = {{2048, 0}, {-4096, 0}, {512, 512}, {-1, -1}, {30000, 30000 % 2048}};
    for (const auto& c : cases) {
        FMOscillator osc = Still(100, 32767, 32768);
        int16_t mod[kFrames], out[kFrames];
        std::fill(mod, mod + kFrames, c.modulation);
        FMSineOperator(&osc, kFrames, out, mod, false, 32767, 0, 255, nullptr);  // feedback ignored
        for (int32_t i = 0; i < kFrames; ++i) {
            // The expected entry is start 100, plus one per frame, plus the modulation shift,
            // wrapped to 2048 entries.
            const int32_t entry = (100 + i + c.shift) & 2047;
            ASSERT_EQ(out[i], (kFMSineTable[entry] * 32767) >> 15) << c.modulation << " frame " << i;
        }
        // Modulation only offsets the lookup. The oscillator's stored phase advances exactly as
        // without it.
        EXPECT_EQ(osc.phase, plain.phase);
    }
}

TEST(FMSineOperator, FeedbackFromThePreviousSample) {
    // Amount 0 is a plain sine whatever the state.
    FMOscillator osc = Still(0, 32767, 32768);
    int16_t out[kFrames];
    int16_t state = 32767;
    // Amount 0 with a full-scale state still reads entries 0, 1, 2, … as pitch 0 steps one entry
    // per frame.
    FMSineOperator(&osc, kFrames, out, nullptr, false, 32767, 0, 0, &state);
    for (int32_t i = 0; i < kFrames; ++i) ASSERT_EQ(out[i], (kFMSineTable[i] * 32767) >> 15);
    // After the buffer the feedback state holds the last sample written.
    EXPECT_EQ(state, out[kFrames - 1]);

    // Amount 255 at 32767 moves the first lookup by about a quarter cycle.
    osc = Still(0, 32767, 32768);
    state = 32767;
    FMSineOperator(&osc, 1, out, nullptr, false, 32767, kStillPitch, 255, &state);
    // The feedback offset is (255 × 32767 << 7) >> 21 = 509 entries, just short of the 512 that
    // make a quarter cycle.
    EXPECT_EQ(out[0], (kFMSineTable[(255u * 32767u << 7) >> 21] * 32767) >> 15);
    EXPECT_EQ(state, out[0]);

    // A modulated operator ignores its feedback but still records its output.
    osc = Still(0, 32767, 16384);
    int16_t mod[1] = {512};
    state = 5;
    FMSineOperator(&osc, 1, out, mod, false, 32767, kStillPitch, 255, &state);
    // Modulation 512 puts the read on the peak. The state records the value before the output
    // level, 32766 (32767 × 32767 >> 15). The output is halved by level 16384: 32766 × 16384 >> 15
    // = 16383.
    EXPECT_EQ(state, 32766);
    EXPECT_EQ(out[0], 16383);
}

// Operators without feedback run several frames at a time where the machine
// allows: every frame count, split anywhere in a buffer, must give what one
// frame after another gives, with the phase, gain and last sample carried
// over; outputs beyond 16 bits are truncated and sums clamped as one frame at
// a time does.
TEST(FMSineOperator, AnyFrameCountMatchesFrameByFrame) {
    std::mt19937 random(23);
    std::uniform_int_distribution<int32_t> sample(-32767, 32767);
    std::uniform_int_distribution<int32_t> gain(0, 32767);
    // Each row is up to three consecutive calls covering the buffer. Zero-length calls are
    // included and must change nothing.
    const int32_t splits[][3] = {{256, 0, 0}, {1, 7, 248}, {13, 200, 43}, {8, 9, 239}, {255, 1, 0}, {3, 5, 0}};
    for (const bool modulated : {false, true}) {
        for (const bool accumulate : {false, true}) {
            for (const auto& split : splits) {
                // Random phase and start gain. Output level 32768 applies to the first call of
                // each row.
                FMOscillator osc{static_cast<uint32_t>(random()), static_cast<uint16_t>(gain(random)), 32768};
                FMOscillator ref = osc;
                // A random raw increment below 2^26, handed straight to FMSineOperatorAt, which
                // takes an increment rather than a pitch.
                const auto increment = static_cast<uint32_t>(random() >> 6);
                int16_t mod[kFrames], out[kFrames], expected[kFrames];
                for (int32_t i = 0; i < kFrames; ++i) {
                    mod[i] = static_cast<int16_t>(sample(random));
                    out[i] = expected[i] = static_cast<int16_t>(sample(random));
                }
                int16_t state = 99, refState = 99;
                int32_t at = 0;
                for (const int32_t frames : split) {
                    const auto target = static_cast<uint16_t>(gain(random));
                    // The output level 32768 lets a full-gain sample past 16 bits.
                    const uint16_t level = at == 0 ? 32768 : static_cast<uint16_t>(gain(random));
                    osc.outputLevel = ref.outputLevel = level;
                    FMSineOperatorAt(&osc, frames, out + at, modulated ? mod + at : nullptr, accumulate, target,
                                     increment, 0, &state);
                    // The reference is one frame at a time. The 16.16 gain ramp is restarted for
                    // each call, from the gain the previous call left.
                    int32_t g = ref.gain * 65536;
                    const int32_t d = (target - ref.gain) * 256;
                    for (int32_t i = at; i < at + frames; ++i) {
                        const uint32_t offset = modulated ? static_cast<uint32_t>(mod[i]) << kFMSineShift : 0;
                        // Modulation is shifted into index position before the lookup. p is the
                        // sine scaled by the ramp's integer gain.
                        const int32_t p = (kFMSineTable[(ref.phase + offset) >> kFMSineShift] * (g >> 16)) >> 15;
                        ref.phase += increment;
                        g += d;
                        // The output level is applied after p. Without accumulation the result is
                        // cast to 16 bits as is; with it, the sum is clamped to ±32767.
                        int32_t v = (level * p) >> 15;
                        if (accumulate) v = std::clamp(expected[i] + v, -32767, 32767);
                        expected[i] = static_cast<int16_t>(v);
                        // The feedback state gets p, the value before the output level, as the
                        // single-call test also shows.
                        refState = static_cast<int16_t>(p);
                    }
                    ref.gain = target;
                    at += frames;
                    // After every call, including zero-length ones, phase and gain must match what
                    // the frame-by-frame loop carried over.
                    ASSERT_EQ(osc.phase, ref.phase) << at;
                    ASSERT_EQ(osc.gain, ref.gain) << at;
                    if (frames > 0) {
                        ASSERT_EQ(state, refState) << at;
                    }
                }
                for (int32_t i = 0; i < kFrames; ++i) {
                    ASSERT_EQ(out[i], expected[i]) << modulated << accumulate << " " << split[0] << " frame " << i;
                }
            }
        }
    }
}

// An operator at gain 0 all through the buffer (a finished modulator) gives
// exactly what the full loop would: zeros written or nothing added, its
// feedback state 0, and its phase moved on by the whole buffer.
TEST(FMSineOperator, SilentOperatorOnlyMovesItsPhase) {
    // A full-gain copy at the same pitch shows where the phase must end after one buffer.
    FMOscillator moving = Still(7, 32767, 32768);
    int16_t scratch[kFrames];
    FMSineOperator(&moving, kFrames, scratch, nullptr, false, 32767, 1234, 0, nullptr);
    for (const bool accumulate : {false, true}) {
        for (const int32_t feedback : {0, 200}) {
            FMOscillator osc = Still(7, 0, 32768);
            int16_t out[kFrames];
            std::fill(out, out + kFrames, int16_t{-32767});
            int16_t state = 12345;
            // Gain 0 at start and target, with feedback off or on and a nonzero state. The state
            // is reset to 0, not kept.
            FMSineOperator(&osc, kFrames, out, nullptr, accumulate, 0, 1234, feedback, &state);
            for (int16_t v : out) ASSERT_EQ(v, accumulate ? -32767 : 0) << accumulate << " " << feedback;
            EXPECT_EQ(state, 0);
            EXPECT_EQ(osc.phase, moving.phase);
            EXPECT_EQ(osc.gain, 0);
        }
    }
}

// The noise generator is a 32-bit linear congruential sequence held in the oscillator's phase:
// seed × 214013 + 2531011. From seed 0 the first value, 2531011 >> 15, is 77.
TEST(FMNoiseOperator, SeedSmoothingAndGain) {
    // Without a smoothing state the generator's values pass straight through.
    FMOscillator osc{0, 32767, 32768};
    int16_t out[kFrames];
    FMNoiseOperator(&osc, kFrames, out, false, 32767, 255, nullptr);
    EXPECT_EQ(out[0], (32767 * 77) >> 15);  // seed 2531011 >> 15
    uint32_t seed = 0;
    // The phase after the buffer equals the seed advanced once per frame, 256 times.
    for (int32_t i = 0; i < kFrames; ++i) seed = seed * 214013u + 2531011u;
    EXPECT_EQ(osc.phase, seed);

    // Smoothing amount 0 holds the state's value for the whole buffer.
    for (int16_t held : {int16_t{0}, int16_t{1000}, int16_t{-1000}}) {
        FMOscillator still{12345, 32767, 32768};
        int16_t state = held;
        // With amount 0 every frame repeats the held value, scaled by gain 32767 and level 32768.
        FMNoiseOperator(&still, kFrames, out, false, 32767, 0, &state);
        for (int16_t v : out) ASSERT_EQ(v, (32767 * held) >> 15);
        EXPECT_EQ(state, held);
    }

    // Smoothing 128 moves halfway towards each new value.
    FMOscillator half{0, 32767, 32768};
    int16_t state = 0;
    FMNoiseOperator(&half, 1, out, false, 32767, 128, &state);
    // One frame from state 0 moves to (77 × 128) >> 8 = 38.
    EXPECT_EQ(state, (77 * 128) >> 8);
}

// The noise runs its generator and its gain several frames at a time where
// the machine allows: every frame count, split anywhere, with smoothing or
// without, must give what one frame after another gives, with the seed, gain
// and smoothing state carried over.
TEST(FMNoiseOperator, AnyFrameCountMatchesFrameByFrame) {
    std::mt19937 random(29);
    std::uniform_int_distribution<int32_t> sample(-32767, 32767);
    std::uniform_int_distribution<int32_t> gain(0, 32767);
    const int32_t splits[][3] = {{256, 0, 0}, {1, 7, 248}, {13, 200, 43}, {8, 9, 239}, {255, 1, 0}, {3, 5, 0}};
    // Each amount runs against both write modes and all six split rows.
    for (const int32_t amount : {-1, 0, 8, 128, 255}) {  // -1: no smoothing state
        for (const bool accumulate : {false, true}) {
            for (const auto& split : splits) {
                FMOscillator osc{static_cast<uint32_t>(random()), static_cast<uint16_t>(gain(random)), 32768};
                FMOscillator ref = osc;
                int16_t out[kFrames], expected[kFrames];
                for (int32_t i = 0; i < kFrames; ++i) out[i] = expected[i] = static_cast<int16_t>(sample(random));
                int16_t state = static_cast<int16_t>(sample(random));
                // The reference smoothing value starts from the same random state the operator
                // gets.
                int32_t refY = state;
                int32_t at = 0;
                for (const int32_t frames : split) {
                    const auto target = static_cast<uint16_t>(gain(random));
                    const uint16_t level = at == 0 ? 32768 : static_cast<uint16_t>(gain(random));
                    osc.outputLevel = ref.outputLevel = level;
                    FMNoiseOperator(&osc, frames, out + at, accumulate, target, amount, amount < 0 ? nullptr : &state);
                    int32_t g = ref.gain * 65536;
                    const int32_t d = (target - ref.gain) * 256;
                    for (int32_t i = at; i < at + frames; ++i) {
                        ref.phase = ref.phase * 214013u + 2531011u;
                        // Bits 15 and up of the new seed, cut to 16 bits and read as signed.
                        const int32_t n = static_cast<int16_t>(static_cast<uint16_t>(ref.phase >> 15));
                        // A one-pole step towards the new value by amount/256. Without a state the
                        // raw value is used.
                        refY = amount < 0 ? n : refY + (((n - refY) * amount) >> 8);
                        // The ramped gain is applied first and the output level second, each with
                        // a 15-bit shift. The gain steps as in the sine reference.
                        int32_t v = ((((g >> 16) * refY) >> 15) * level) >> 15;
                        g += d;
                        if (accumulate) v = std::clamp(expected[i] + v, -32767, 32767);
                        expected[i] = static_cast<int16_t>(v);
                    }
                    ref.gain = target;
                    at += frames;
                    ASSERT_EQ(osc.phase, ref.phase) << at;
                    ASSERT_EQ(osc.gain, ref.gain) << at;
                    if (amount >= 0) {
                        // The smoothing state is compared only when one was passed in.
                        ASSERT_EQ(state, refY) << at;
                    }
                }
                for (int32_t i = 0; i < kFrames; ++i) {
                    ASSERT_EQ(out[i], expected[i]) << amount << accumulate << " " << split[0] << " frame " << i;
                }
            }
        }
    }
}

// Evaluates a structure such as "2(1 + 4(3))" with the operators alone, the
// way the structures are written: X(Y) is X phase-modulated by the signal Y.
struct StructureEvaluator {
    // The text is held by reference, so the string must outlive the evaluator. pos is the read
    // cursor, advanced as terms and parentheses are consumed.
    const std::string& text;
    size_t pos = 0;
    // Supplies the oscillators, the algorithm's noise bits and the feedback nibbles and states.
    // All of these are updated as the operators run.
    FMVoiceOutput* voice;
    const uint16_t* gains;
    const int16_t* pitches;

    // The first term overwrites out and each term after a '+' accumulates into it, so sums clamp
    // inside the operators as in FMVoiceMix.
    void Expression(int16_t* out) {
        Term(out, false);
        while (pos < text.size() && text[pos] == '+') {
            ++pos;
            Term(out, true);
        }
    }
    void Term(int16_t* out, bool accumulate) {
        // Each term starts with a digit 1–4, naming operator k = digit − 1.
        const int k = text[pos++] - '1';
        const int16_t* modulation = nullptr;
        int16_t inner[kFrames];
        // A parenthesised expression is rendered into a local buffer first and becomes this
        // operator's modulation.
        if (pos < text.size() && text[pos] == '(') {
            ++pos;
            Expression(inner);
            ++pos;  // ')'
            modulation = inner;
        }
        // Only operators 1 and 3 have feedback. The high nibble of feedback scales operator 1 and
        // the low nibble operator 3, both through kNibbleScaleTable.
        const int32_t amount = k == 0 ? kNibbleScaleTable[voice->feedback >> 4]
                                      : (k == 2 ? kNibbleScaleTable[voice->feedback & 15] : 0);
        int16_t* state = k == 0 ? &voice->feedback1 : (k == 2 ? &voice->feedback3 : nullptr);
        // Bit 0x10 << k marks operator k + 1 as noise. Its inner expression has already run,
        // advancing those phases and states, but its signal is dropped.
        if (voice->algorithm & (0x10 << k)) {
            FMNoiseOperator(&voice->osc[k], kFrames, out, accumulate, gains[k], amount, state);
        } else {
            FMSineOperator(&voice->osc[k], kFrames, out, modulation, accumulate, gains[k], pitches[k], amount, state);
        }
    }
};

TEST(FMVoiceMix, AlgorithmsFollowTheirStructures) {
    // Indexed by algorithm 0–5. The digits are operators, a '+' sums, and X(Y) modulates X by Y.
    const std::string structures[6] = {"3+4+1+2", "3+4+2(1)", "4(3)+2(1)", "3+2(1(4))", "2(1(4(3)))", "2(1+4(3))"};
    std::mt19937 rng(7);
    for (int32_t algorithm = 0; algorithm < 8; ++algorithm) {
        const std::string& structure = structures[algorithm > 5 ? 0 : algorithm];  // 6 and 7 play as 0
        // The terms of the outer sum are the carriers the finished test counts.
        uint8_t carriers = 0;
        // Digits outside any parentheses are summed into the output, so they are the carriers.
        // "2(1+4(3))" has only 2 at depth 0, giving carrier bits 0b0010.
        for (size_t i = 0, depth = 0; i < structure.size(); ++i) {
            if (structure[i] == '(') ++depth;
            else if (structure[i] == ')') --depth;
            else if (structure[i] != '+' && depth == 0) carriers |= static_cast<uint8_t>(1 << (structure[i] - '1'));
        }
        EXPECT_EQ(kFMCarriers[FMAlgorithmOf(algorithm)], carriers) << structure;

        // Operators 1 and 3 as sines (with feedback, so their chains may run
        // side by side, or one alone beside the operator after it) and as
        // noise, each alone and both.
        for (int trial = 0; trial < 16; ++trial) {
            constexpr uint8_t kNoise[4] = {0, 0x10, 0x40, 0x50};
            constexpr uint8_t kFeedbackKept[4] = {0xFF, 0x0F, 0xF0, 0xFF};  // operator 1's nibble, operator 3's
            FMVoiceOutput voice{};
            voice.algorithm = static_cast<uint8_t>(algorithm | kNoise[trial / 4]);
            // trial / 4 picks which of operators 1 and 3 are noise, and trial % 4 picks which
            // feedback nibbles survive, so every pairing is met. When trial % 4 is 0 all gains are
            // also held at 32767.
            voice.feedback = static_cast<uint8_t>(rng() & kFeedbackKept[trial % 4]);
            voice.feedback1 = static_cast<int16_t>(rng());
            voice.feedback3 = static_cast<int16_t>(rng());
            voice.voiceGain = 0;
            for (FMOscillator& osc : voice.osc) osc = FMOscillator{static_cast<uint32_t>(rng()), static_cast<uint16_t>(rng() & 0x7FFF), static_cast<uint16_t>(rng() % 32753)};
            // The reference evaluator works on this copy, so both start from identical oscillator
            // and feedback state.
            FMVoiceOutput expected = voice;
            // The second buffer starts from whatever the first left in phases, gains and feedback
            // states, so carry-over is checked as well.
            for (int buffer = 0; buffer < 2; ++buffer) {
                uint16_t gains[4];
                int16_t pitches[4];
                for (int k = 0; k < 4; ++k) {
                    gains[k] = static_cast<uint16_t>(trial % 4 == 0 ? 32767 : rng() & 0x7FFF);
                    // Pitches from -3000 to 8999 cents per operator, chosen afresh for each
                    // buffer.
                    pitches[k] = static_cast<int16_t>(static_cast<int32_t>(rng() % 12000) - 3000);
                }
                int16_t a[kFrames], b[kFrames], reference[kFrames];
                int32_t mix[2 * kFrames] = {};
                FMVoiceMix(&voice, gains, pitches, 0, kFrames, a, b, mix);
                StructureEvaluator{structure, 0, &expected, gains, pitches}.Expression(reference);
                // The finished operator sum is expected in the first work buffer; the stereo mix
                // is not compared here.
                for (int32_t i = 0; i < kFrames; ++i) ASSERT_EQ(a[i], reference[i]) << structure << " frame " << i;
                for (int k = 0; k < 4; ++k) {
                    EXPECT_EQ(voice.osc[k].phase, expected.osc[k].phase);
                    // Each operator's gain ends at the target it was given for this buffer.
                    EXPECT_EQ(voice.osc[k].gain, gains[k]);
                }
                EXPECT_EQ(voice.feedback1, expected.feedback1);
                EXPECT_EQ(voice.feedback3, expected.feedback3);
            }
        }
    }
}

TEST(FMVoiceMix, NoiseOperatorsIgnoreModulation) {
    // Algorithm 4, operator 1 noise: 2(1(4(3))) becomes 2(noise).
    FMVoiceOutput voice{};
    voice.algorithm = 4 | 0x10;
    voice.feedback = 0x80;  // operator 1 smoothing 64
    for (FMOscillator& osc : voice.osc) osc.outputLevel = 32752;
    FMVoiceOutput expected = voice;
    const uint16_t gains[4] = {30000, 30000, 30000, 30000};
    // Operators 3 and 4 play with gains and pitches, yet must leave no trace in the output.
    const int16_t pitches[4] = {6000, 6000, 4000, 5000};
    int16_t a[kFrames], b[kFrames], noise[kFrames], reference[kFrames];
    int32_t mix[2 * kFrames] = {};
    FMVoiceMix(&voice, gains, pitches, 0, kFrames, a, b, mix);
    // The reference is noise operator 1, smoothed through feedback1 with amount 64, feeding
    // operator 2 as modulation. Operators 3 and 4 are left out entirely.
    FMNoiseOperator(&expected.osc[0], kFrames, noise, false, gains[0], 64, &expected.feedback1);
    FMSineOperator(&expected.osc[1], kFrames, reference, noise, false, gains[1], pitches[1], 0, nullptr);
    for (int32_t i = 0; i < kFrames; ++i) ASSERT_EQ(a[i], reference[i]) << i;
    EXPECT_EQ(voice.feedback1, expected.feedback1);
}

TEST(FMVoiceMix, FullScaleHardPanned) {
    FMVoiceOutput voice{};
    // Every operator sits still on the sine peak at full gain, so each frame adds the same value.
    for (FMOscillator& osc : voice.osc) osc = Still(512, 32767, 32752);  // four carriers clamp to 32767
    voice.voiceGain = 32767;
    FMPanGains(-64, &voice.leftGain, &voice.rightGain);
    const uint16_t gains[4] = {32767, 32767, 32767, 32767};
    const int16_t pitches[4] = {kStillPitch, kStillPitch, kStillPitch, kStillPitch};
    int16_t a[kFrames], b[kFrames];
    int32_t mix[2 * kFrames];
    // The mix is pre-filled with its own index, so the test can tell the voice is added rather
    // than written.
    for (int32_t i = 0; i < 2 * kFrames; ++i) mix[i] = i;
    FMVoiceMix(&voice, gains, pitches, 32767, kFrames, a, b, mix);
    for (int32_t i = 0; i < kFrames; ++i) {
        // Every frame gets the same addition on the left, since no oscillator moves.
        ASSERT_EQ(mix[2 * i], 2 * i + 2096960);
        ASSERT_EQ(mix[2 * i + 1], 2 * i + 1);  // hard left leaves the right sums alone
    }
}

TEST(FMVoiceRender, FirstBufferAndLevel) {
    FMFixture f({PlainRegion()});
    // Slot 4, region 0, note 69, at the default velocity of 127.
    SynthVoice* voice = f.Start(4, 0, 69);
    // Render returns 0 while the voice goes on; the silent-voice cases show 1 when it has
    // finished.
    EXPECT_EQ(f.Render(4), 0);
    EXPECT_EQ(voice->flags & VOICE_NEW, 0);
    // 5077 is the pitch the increment test maps to 39380992, about 440 Hz.
    for (const FMOperatorState& os : f.State(4).ops) EXPECT_EQ(os.pitch, 5077);  // 440 Hz
    const FMVoiceOutput& out = f.Output(4);
    EXPECT_EQ(out.voiceGain, 32751);
    EXPECT_EQ(out.leftGain, 23170);
    EXPECT_EQ(out.rightGain, 23170);
    const int32_t envelope = (32767 * 32758) >> 15;  // one buffer of decay rate 4
    const int32_t gain = (32752 * envelope) >> 15;
    EXPECT_EQ(out.osc[0].gain, gain);
    // 256 frames at 39380992 each, wrapping modulo 2^32.
    EXPECT_EQ(out.osc[0].phase, 256u * 39380992u);
    // The voice's reported level is the carrier gain scaled by the voice gain.
    EXPECT_EQ(voice->level, (gain * 32751) >> 15);
    EXPECT_FALSE(f.MixIsSilent());
    for (int32_t i = 0; i < kFrames; ++i) ASSERT_EQ(f.mix[2 * i], f.mix[2 * i + 1]);  // centred
}

TEST(FMVoiceRender, SilentVoices) {
    {  // volume 0: start gain 0 and target 0, yet the voice lives on
        FMFixture f({PlainRegion()});
        f.synth.channels[0].volume = 0;
        SynthVoice* voice = f.Start(0, 0, 60);
        EXPECT_EQ(f.Render(0), 0);
        EXPECT_TRUE(f.MixIsSilent());
        EXPECT_EQ(voice->level, 0);
    }
    {  // no carrier can sound: finished at the first render, nothing added
        FMRegion region = PlainRegion(3);
        region.ops[1].outputLevel = 0;
        region.ops[2].outputLevel = 0x02;
        FMFixture f({region});
        SynthVoice* voice = f.Start(0, 0, 60);
        // With no carrier audible, the first render reports the voice finished and adds nothing to
        // the mix.
        EXPECT_EQ(f.Render(0), 1);
        EXPECT_TRUE(f.MixIsSilent());
        EXPECT_EQ(voice->level, 0);
    }
    {  // velocity 0 with full sensitivity silences every operator
        FMRegion region = PlainRegion();
        // A high nibble of 0xF gives full velocity sensitivity, where the plain region's 0x0F
        // gives none. Velocity 0 then leaves no level, yet the voice is not reported finished.
        for (FMOperatorParams& op : region.ops) op.velRelease = 0xF0;
        FMFixture f({region});
        f.Start(0, 0, 60, 0);
        EXPECT_EQ(f.Render(0), 0);
        EXPECT_TRUE(f.MixIsSilent());
    }
}

TEST(FMVoiceRender, MuteFadesOverOneBuffer) {
    FMFixture f({PlainRegion()});
    SynthVoice* voice = f.Start(0, 0, 60);
    f.Render(0);
    // Mute is applied between renders. The next buffer ramps every operator gain down to 0, so the
    // mix is not silent but the voice then reports finished.
    kFMSynthInterface.mute(f.vm.get(), &f.synth, voice, 0);
    EXPECT_EQ(f.Render(0), 1);
    EXPECT_FALSE(f.MixIsSilent());
    EXPECT_EQ(voice->level, 0);
    for (const FMOscillator& osc : f.Output(0).osc) EXPECT_EQ(osc.gain, 0);
    // The fade ends near zero: the last frame's gains are 1/256 of the start.
    EXPECT_LT(std::abs(f.mix[2 * (kFrames - 1)]), 2096960 / 256 * 4);
}

TEST(FMVoiceRender, TremoloMovesTheVoiceGain) {
    FMRegion region = PlainRegion(FM_LFO_SQUARE);
    // Only the tremolo nibble is set; the LFO shape comes from the square flag.
    region.lfoDepths = 0x0F;  // tremolo 127
    FMFixture f({region});
    f.synth.channels[0].volume = 64;  // gain -2025 leaves room to swing up
    f.Start(0, 0, 60);
    f.Render(0);
    // Tremolo adds (127 × 32767) >> 12 = 1015 to the log gain. Volume 64 gives -2025 from
    // kLogGainTable. The sum is converted to linear and scaled by the synth gain of 32767.
    const int32_t tremolo = (127 * 32767) >> 12;
    EXPECT_EQ(f.Output(0).voiceGain, (FMLogToLinear(-2025 + tremolo) * 32767) >> 15);
}

}  // namespace
}  // namespace orb
