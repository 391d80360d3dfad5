#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "fm/orb_fm.h"
#include "fm/orb_fmrender.h"
#include "fm_fixture.h"

namespace orb {
namespace {

using test::FMFixture;

// Random but valid regions: any algorithm 0..7, any operator bytes, noise on
// about one operator in ten.
std::vector<FMRegion> RandomRegions(std::mt19937& rng, int count) {
    std::vector<FMRegion> regions(count);
    for (FMRegion& region : regions) {
        uint8_t bytes[40];
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
        std::memcpy(&region, bytes, sizeof region);
        region.flags &= FM_ALGORITHM | FM_ONE_SHOT | FM_LFO_SQUARE;
        for (FMOperatorParams& op : region.ops) {
            op.pitchOffset = static_cast<int16_t>(static_cast<int32_t>(rng() % 4000) - 2000);
            op.flags &= OP_FIXED_PITCH | OP_NO_VIBRATO;
            if (rng() % 10 == 0) op.flags |= OP_NOISE;
            if (rng() % 4 != 0) op.rates |= 0x80;  // mostly quick attacks, so voices sound early
        }
    }
    return regions;
}

// The same notes rendered voice by voice and in a batched pass give the same
// mix, the same audio-rate state and the same voice levels, bit for bit, over
// many buffers with notes starting, releasing, being muted and finishing.
TEST(FMRenderPass, BatchedMatchesVoiceByVoice) {
    std::mt19937 rng(2024);
    for (int round = 0; round < 6; ++round) {
        const std::vector<FMRegion> regions = RandomRegions(rng, 24);
        FMFixture one(regions), batched(regions);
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

// On a machine with the vector lanes, a pass really batches: otherwise the
// comparisons above would set the voice-by-voice path against itself. The
// lanes are refused when their computed sine misses any table entry.
TEST(FMRenderPass, LanesOpenWhereTheMachineHasThem) {
#if defined(__x86_64__) && defined(__GNUC__)
    if (!__builtin_cpu_supports("avx512f") || !__builtin_cpu_supports("avx512bw")) GTEST_SKIP() << "no 512-bit lanes";
    FMFixture f({test::PlainRegion()});
    FMRenderPassBegin(&f.vm->fm);
    EXPECT_TRUE(FMRenderPassOpen(&f.vm->fm));
    FMRenderPassEnd(&f.vm->fm);
    EXPECT_FALSE(FMRenderPassOpen(&f.vm->fm));
#else
    GTEST_SKIP() << "lanes are built for x86-64 only";
#endif
}

// A voice rendered twice in one pass, or into another mix buffer, does not
// mix up its buffers: the waiting audio is added first.
TEST(FMRenderPass, RepeatedVoiceAndOtherBuffer) {
    FMFixture one({test::PlainRegion(5)}), batched({test::PlainRegion(5)});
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
