#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "fm/orb_fm.h"
#include "fm/orb_fmrender.h"
#include "fm_fixture.h"

namespace orb {
namespace {

using test::FMFixture;

// Every vector path the lanes are built for. Each test runs on every path
// this machine can run, against the same notes rendered voice by voice.
constexpr FMLanePath kLanePaths[] = {kFMLanesAVX2, kFMLanesAVX512, kFMLanesNEON};

std::string PathName(const testing::TestParamInfo<FMLanePath>& info) {
    switch (info.param) {
        case kFMLanesAVX2: return "AVX2";
        case kFMLanesAVX512: return "AVX512";
        case kFMLanesNEON: return "NEON";
        default: return "Other";
    }
}

class FMLanes : public testing::TestWithParam<FMLanePath> {
protected:
    void SetUp() override {
        if (!FMLanePathUsable(GetParam())) GTEST_SKIP() << "this machine has no " << PathName({GetParam(), 0}) << " lanes";
    }
};
INSTANTIATE_TEST_SUITE_P(Paths, FMLanes, testing::ValuesIn(kLanePaths), PathName);

// Random but valid regions: any algorithm 0..7, any operator bytes, noise on
// about one operator in noiseOneIn (none for 0: a batch without noise takes
// the lanes' noise-free loops throughout).
std::vector<FMRegion> RandomRegions(std::mt19937& rng, int count, uint32_t noiseOneIn = 10) {
    std::vector<FMRegion> regions(count);
    for (FMRegion& region : regions) {
        uint8_t bytes[40];
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
        std::memcpy(&region, bytes, sizeof region);
        region.flags &= FM_ALGORITHM | FM_ONE_SHOT | FM_LFO_SQUARE;
        for (FMOperatorParams& op : region.ops) {
            op.pitchOffset = static_cast<int16_t>(static_cast<int32_t>(rng() % 4000) - 2000);
            op.flags &= OP_FIXED_PITCH | OP_NO_VIBRATO;
            if (noiseOneIn != 0 && rng() % noiseOneIn == 0) op.flags |= OP_NOISE;
            if (rng() % 4 != 0) op.rates |= 0x80;  // mostly quick attacks, so voices sound early
        }
    }
    return regions;
}

// The same notes rendered voice by voice and in a batched pass give the same
// mix, the same audio-rate state and the same voice levels, bit for bit, over
// many buffers with notes starting, releasing, being muted and finishing.
TEST_P(FMLanes, BatchedMatchesVoiceByVoice) {
    std::mt19937 rng(2024);
    for (int round = 0; round < 6; ++round) {
        const std::vector<FMRegion> regions = RandomRegions(rng, 24, round % 2 == 0 ? 10 : 0);
        FMFixture one(regions), batched(regions);
        FMSetLanePath(&batched.vm->fm, GetParam());
        for (FMFixture* f : {&one, &batched}) {
            f->synth.gain = static_cast<uint16_t>(16000 + round * 3000);
            for (int c = 0; c < 16; ++c) {
                f->synth.channels[c].pan = static_cast<uint8_t>(c * 8);
                f->synth.channels[c].modulation = static_cast<uint8_t>(c * 8);
                f->synth.channels[c].volume = static_cast<uint8_t>(127 - c * 4);
            }
        }
        for (int buffer = 0; buffer < 40; ++buffer) {
            // Events between buffers, the same for both.
            for (int e = 0; e < 12; ++e) {
                const int32_t v = static_cast<int32_t>(rng() % kFMVoices);
                const uint32_t what = rng() % 8;
                const uint16_t region = static_cast<uint16_t>(rng() % regions.size());
                const uint8_t note = static_cast<uint8_t>(rng() % 128);
                const uint8_t velocity = static_cast<uint8_t>(rng() % 128);
                const uint8_t channel = static_cast<uint8_t>(rng() % 16);
                for (FMFixture* f : {&one, &batched}) {
                    SynthVoice* voice = &f->vm->voices[v];
                    if (voice->state == VOICE_FREE || what < 3) {
                        if (what < 5) f->Start(v, region, note, velocity, channel);
                    } else if (what < 5) {
                        kFMSynthInterface.release(f->vm.get(), &f->synth, voice, v);
                    } else if (what == 5) {
                        kFMSynthInterface.mute(f->vm.get(), &f->synth, voice, v);
                    }
                }
            }
            for (int side = 0; side < 2; ++side) {
                FMFixture& f = side == 0 ? one : batched;
                std::fill(f.mix.begin(), f.mix.end(), 0);
                if (side == 1) FMRenderPassBegin(&f.vm->fm);
                for (int32_t v = 0; v < kFMVoices; ++v) {
                    SynthVoice* voice = &f.vm->voices[v];
                    if (voice->state == VOICE_FREE) continue;
                    if (kFMSynthInterface.render(f.vm.get(), &f.synth, voice, v, f.mix.data(), kFramesPerBuffer) != 0) {
                        voice->state = VOICE_FREE;
                    }
                }
                if (side == 1) FMRenderPassEnd(&f.vm->fm);
            }
            ASSERT_EQ(one.mix, batched.mix) << "round " << round << " buffer " << buffer;
            ASSERT_EQ(std::memcmp(one.vm->fm.outputs, batched.vm->fm.outputs, sizeof one.vm->fm.outputs), 0)
                << "round " << round << " buffer " << buffer;
            for (int32_t v = 0; v < kFMVoices; ++v) {
                ASSERT_EQ(one.vm->voices[v].level, batched.vm->voices[v].level);
                ASSERT_EQ(one.vm->voices[v].state, batched.vm->voices[v].state);
            }
        }
    }
}

// On a machine with a path's instructions the path opens: otherwise the
// comparisons here would set the voice-by-voice path against itself. A path
// is refused when its computed sine misses any table entry, so this also
// fails when the sine goes wrong.
TEST(FMRenderPass, LanesOpenWhereTheMachineHasThem) {
    bool has[kFMLanesNEON + 1] = {};
#if defined(__x86_64__) && defined(__GNUC__)
    has[kFMLanesAVX2] = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi");  // the sine's bit-field extracts
    has[kFMLanesAVX512] = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
#endif
#if defined(__aarch64__)
    has[kFMLanesNEON] = true;
#endif
    for (FMLanePath path : kLanePaths) {
        EXPECT_EQ(FMLanePathUsable(path), has[path]) << "path " << static_cast<int>(path);
        FMFixture f({test::PlainRegion()});
        FMSetLanePath(&f.vm->fm, path);
        FMRenderPassBegin(&f.vm->fm);
        if (has[path]) {
            EXPECT_TRUE(FMRenderPassOpen(&f.vm->fm)) << "path " << static_cast<int>(path);
        }
        FMRenderPassEnd(&f.vm->fm);
        EXPECT_FALSE(FMRenderPassOpen(&f.vm->fm));
    }
    FMFixture f({test::PlainRegion()});
    FMSetLanePath(&f.vm->fm, kFMLanesScalar);
    FMRenderPassBegin(&f.vm->fm);
    EXPECT_FALSE(FMRenderPassOpen(&f.vm->fm)) << "the scalar path renders voice by voice";
    FMRenderPassEnd(&f.vm->fm);
}

// ORB_SIMD picks the path an engine takes, where the machine runs it; any
// other value leaves the choice to the machine, which takes its widest path.
// CI runs the tests under each value the machine has, so a forced path that
// silently fell back would fail here.
TEST(FMRenderPass, OrbSimdChoosesThePath) {
    const char* value = std::getenv("ORB_SIMD");
    const std::string name = value != nullptr ? value : "";
    FMLanePath best = kFMLanesScalar;
    for (FMLanePath path : {kFMLanesNEON, kFMLanesAVX2, kFMLanesAVX512}) {
        if (FMLanePathUsable(path)) best = path;
    }
    const struct {
        const char* name;
        FMLanePath path;
    } kNames[] = {{"scalar", kFMLanesScalar}, {"avx2", kFMLanesAVX2}, {"avx512", kFMLanesAVX512}, {"neon", kFMLanesNEON}};
    FMLanePath expected = best;
    for (const auto& n : kNames) {
        if (name == n.name && (n.path == kFMLanesScalar || FMLanePathUsable(n.path))) expected = n.path;
    }
    EXPECT_EQ(FMLanePathChosen(), expected) << "ORB_SIMD=" << name;
    FMFixture f({test::PlainRegion()});
    FMRenderPassBegin(&f.vm->fm);
    EXPECT_EQ(FMRenderPassOpen(&f.vm->fm), expected != kFMLanesScalar);
    FMRenderPassEnd(&f.vm->fm);
}

// A pass of every size from 32 voices down to 1: each splits into whole
// groups, a narrower last group or voices rendered alone in its own way, and
// each way gives the bytes of voice by voice rendering. The same engines all
// through, so lanes a smaller batch leaves out still hold a larger one's
// voices.
TEST_P(FMLanes, EveryBatchSize) {
    std::mt19937 rng(77);
    const std::vector<FMRegion> regions = RandomRegions(rng, 32);
    FMFixture one(regions), batched(regions);
    FMSetLanePath(&batched.vm->fm, GetParam());
    for (int32_t count = 32; count >= 1; --count) {
        for (int side = 0; side < 2; ++side) {
            FMFixture& f = side == 0 ? one : batched;
            for (int32_t v = 0; v < count; ++v) {
                f.Start(v, static_cast<uint16_t>(v), static_cast<uint8_t>(36 + v), 100, static_cast<uint8_t>(v % 16));
            }
            for (int buffer = 0; buffer < 3; ++buffer) {
                if (side == 1) FMRenderPassBegin(&f.vm->fm);
                for (int32_t v = 0; v < count; ++v) {
                    kFMSynthInterface.render(f.vm.get(), &f.synth, &f.vm->voices[v], v, f.mix.data(), kFramesPerBuffer);
                }
                if (side == 1) FMRenderPassEnd(&f.vm->fm);
            }
        }
        ASSERT_EQ(one.mix, batched.mix) << count << " voices";
        ASSERT_EQ(std::memcmp(one.vm->fm.outputs, batched.vm->fm.outputs, sizeof one.vm->fm.outputs), 0) << count << " voices";
    }
}

// Batches full of noise operators: a slot with more noise lanes than a lane
// half holds (every operator noise, or about half), and noise beside the
// feedback chains (about a third), each against voice by voice rendering.
TEST_P(FMLanes, ManyNoiseLanes) {
    for (const uint32_t noiseOneIn : {1u, 2u, 3u}) {
        std::mt19937 rng(noiseOneIn);
        const std::vector<FMRegion> regions = RandomRegions(rng, 32, noiseOneIn);
        FMFixture one(regions), batched(regions);
        FMSetLanePath(&batched.vm->fm, GetParam());
        for (int side = 0; side < 2; ++side) {
            FMFixture& f = side == 0 ? one : batched;
            for (int32_t v = 0; v < 32; ++v) {
                f.Start(v, static_cast<uint16_t>(v), static_cast<uint8_t>(30 + 2 * v), 110, static_cast<uint8_t>(v % 16));
            }
            for (int buffer = 0; buffer < 4; ++buffer) {
                if (side == 1) FMRenderPassBegin(&f.vm->fm);
                for (int32_t v = 0; v < 32; ++v) {
                    kFMSynthInterface.render(f.vm.get(), &f.synth, &f.vm->voices[v], v, f.mix.data(), kFramesPerBuffer);
                }
                if (side == 1) FMRenderPassEnd(&f.vm->fm);
            }
        }
        ASSERT_EQ(one.mix, batched.mix) << "noise on one operator in " << noiseOneIn;
        ASSERT_EQ(std::memcmp(one.vm->fm.outputs, batched.vm->fm.outputs, sizeof one.vm->fm.outputs), 0)
            << "noise on one operator in " << noiseOneIn;
    }
}

// Groups that mix two algorithms lane by lane, both operators with feedback
// at full depth, so that a group holds lanes whose third operator slot has
// feedback beside lanes where it is modulated, for every pair of algorithms.
// Noise voices, which the batch places last, take the layouts that put noise
// in one slot of either half of a group only: none; one voice with noise; nine,
// the first with noise on another operator than the other eight. Without
// feedback the slots run one after another instead of side by side. A pair
// of one algorithm fills the group with one routing, the case where a slot's
// lanes all write afresh, all write B or all read B, which the lanes render
// without those masks.
TEST_P(FMLanes, MixedAlgorithmsWithFeedbackAndNoise) {
    constexpr int32_t kVoices = 16;
    struct Layout {
        int32_t noiseVoices;
        int32_t firstOp;  // the first noise voice's noise operator
        int32_t restOp;   // the other noise voices'
    };
    std::vector<Layout> layouts = {{0, 0, 0}};
    for (int32_t op = 0; op < 4; ++op) {
        layouts.push_back({1, op, op});
        layouts.push_back({9, op, (op + 1) % 4});
    }
    for (const uint8_t feedback : {uint8_t{0xFF}, uint8_t{0x00}}) {
        for (int32_t x = 0; x < 6; ++x) {
            for (int32_t y = x; y < 6; ++y) {
                for (const Layout& layout : layouts) {
                    std::vector<FMRegion> regions;
                    for (int32_t v = 0; v < kVoices; ++v) {
                        FMRegion region = test::PlainRegion(static_cast<uint16_t>(v % 2 == 0 ? x : y));
                        region.feedback = feedback;
                        region.lfoDepths = 0x33;
                        for (int32_t op = 0; op < 4; ++op) {
                            region.ops[op].pitchOffset = static_cast<int16_t>(op * 700 - 1000 + v * 13);
                            region.ops[op].rates = static_cast<uint8_t>(0xF1 + op);
                        }
                        const int32_t noiseFrom = kVoices - layout.noiseVoices;
                        if (v >= noiseFrom) region.ops[v == noiseFrom ? layout.firstOp : layout.restOp].flags |= OP_NOISE;
                        regions.push_back(region);
                    }
                    FMFixture one(regions), batched(regions);
                    FMSetLanePath(&batched.vm->fm, GetParam());
                    for (int side = 0; side < 2; ++side) {
                        FMFixture& f = side == 0 ? one : batched;
                        for (int32_t v = 0; v < kVoices; ++v) {
                            f.Start(v, static_cast<uint16_t>(v), static_cast<uint8_t>(40 + 3 * v), 120, 0);
                        }
                        for (int buffer = 0; buffer < 2; ++buffer) {
                            if (side == 1) FMRenderPassBegin(&f.vm->fm);
                            for (int32_t v = 0; v < kVoices; ++v) {
                                kFMSynthInterface.render(f.vm.get(), &f.synth, &f.vm->voices[v], v, f.mix.data(),
                                                         kFramesPerBuffer);
                            }
                            if (side == 1) FMRenderPassEnd(&f.vm->fm);
                        }
                    }
                    const std::string where = "algorithms " + std::to_string(x) + " and " + std::to_string(y) + ", " +
                                              std::to_string(layout.noiseVoices) + " noise voices, operators " +
                                              std::to_string(layout.firstOp) + " and " + std::to_string(layout.restOp) +
                                              ", feedback " + std::to_string(feedback);
                    ASSERT_EQ(one.mix, batched.mix) << where;
                    ASSERT_EQ(std::memcmp(one.vm->fm.outputs, batched.vm->fm.outputs, sizeof one.vm->fm.outputs), 0)
                        << where;
                }
            }
        }
    }
}

// The lanes keep what they held between batches and rewrite only what
// changed: a lane taken over by a voice of another algorithm or with noise,
// and a lane left silent by a smaller batch, must not keep the old voice's
// routing or values. Each step renders the first `voices` voices, every
// voice restarted on region (v + shift) % 8 where the shift changes.
TEST_P(FMLanes, LanesChangingHandsBetweenBatches) {
    std::vector<FMRegion> regions;
    for (int32_t r = 0; r < 8; ++r) {
        FMRegion region = test::PlainRegion(static_cast<uint16_t>(r % 6));
        region.feedback = static_cast<uint8_t>(0x9C + r);
        if (r >= 6) region.ops[r - 5].flags |= OP_NOISE;
        regions.push_back(region);
    }
    struct Step {
        int32_t voices;
        int32_t shift;
    };
    constexpr Step kSteps[] = {{20, 0}, {20, 3}, {9, 3},  {24, 5}, {22, 5}, {24, 5},
                               {17, 1}, {6, 6},  {32, 2}, {3, 2},  {25, 7}, {30, 7}};
    FMFixture one(regions), batched(regions);
    FMSetLanePath(&batched.vm->fm, GetParam());
    int32_t shift = -1;
    for (const Step& step : kSteps) {
        for (int side = 0; side < 2; ++side) {
            FMFixture& f = side == 0 ? one : batched;
            for (int32_t v = 0; v < step.voices; ++v) {
                if (step.shift != shift || f.vm->voices[v].state == VOICE_FREE) {
                    f.Start(v, static_cast<uint16_t>((v + step.shift) % 8), static_cast<uint8_t>(40 + v), 100,
                            static_cast<uint8_t>(v % 16));
                }
            }
            for (int buffer = 0; buffer < 2; ++buffer) {
                std::fill(f.mix.begin(), f.mix.end(), 0);
                if (side == 1) FMRenderPassBegin(&f.vm->fm);
                for (int32_t v = 0; v < step.voices; ++v) {
                    kFMSynthInterface.render(f.vm.get(), &f.synth, &f.vm->voices[v], v, f.mix.data(), kFramesPerBuffer);
                }
                if (side == 1) FMRenderPassEnd(&f.vm->fm);
            }
        }
        shift = step.shift;
        const std::string where = std::to_string(step.voices) + " voices, shift " + std::to_string(step.shift);
        ASSERT_EQ(one.mix, batched.mix) << where;
        ASSERT_EQ(std::memcmp(one.vm->fm.outputs, batched.vm->fm.outputs, sizeof one.vm->fm.outputs), 0) << where;
    }
}

// A voice rendered twice in one pass, or into another mix buffer, does not
// mix up its buffers: the waiting audio is added first.
TEST_P(FMLanes, RepeatedVoiceAndOtherBuffer) {
    FMFixture one({test::PlainRegion(5)}), batched({test::PlainRegion(5)});
    FMSetLanePath(&batched.vm->fm, GetParam());
    std::vector<int32_t> mixes[2][2];
    for (int side = 0; side < 2; ++side) {
        FMFixture& f = side == 0 ? one : batched;
        f.Start(0, 0, 60);
        f.Start(1, 0, 67);
        for (auto& m : mixes[side]) m.assign(2 * kFramesPerBuffer, 0);
        if (side == 1) FMRenderPassBegin(&f.vm->fm);
        kFMSynthInterface.render(f.vm.get(), &f.synth, &f.vm->voices[0], 0, mixes[side][0].data(), kFramesPerBuffer);
        kFMSynthInterface.render(f.vm.get(), &f.synth, &f.vm->voices[1], 1, mixes[side][1].data(), kFramesPerBuffer);
        kFMSynthInterface.render(f.vm.get(), &f.synth, &f.vm->voices[0], 0, mixes[side][0].data(), kFramesPerBuffer);
        if (side == 1) FMRenderPassEnd(&f.vm->fm);
    }
    EXPECT_EQ(mixes[0][0], mixes[1][0]);
    EXPECT_EQ(mixes[0][1], mixes[1][1]);
    EXPECT_EQ(std::memcmp(one.vm->fm.outputs, batched.vm->fm.outputs, sizeof one.vm->fm.outputs), 0);
}

}  // namespace
}  // namespace orb
