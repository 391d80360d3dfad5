// Inputs in the wider formats against the ones they were made from: WAV
// files of 24-bit, 32-bit and floating-point samples (plain and
// WAVE_FORMAT_EXTENSIBLE) made by sox from a 16-bit file play to the same
// bytes as that file. The fixtures are in tests/data, made by
// tools/make_format_fixtures.sh from files of the shared corpus.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/orb.h"

namespace orb {
namespace {

const std::filesystem::path kData = std::filesystem::path(ORB_SOURCE_DIR) / "tests" / "data";

std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Rendered {
    int openResult = 0;
    long lengthMs = -1;
    std::vector<int16_t> samples;
    int lastResult = 0;  // 0: the input ended
};

// Everything a player renders from the bytes, to the end or the first failure.
Rendered Render(const std::string& bytes) {
    Rendered out;
    int result = 0;
    orb_player* player = orb_player_new(&result);
    EXPECT_NE(player, nullptr);
    out.openResult = orb_player_open_memory(player, bytes.data(), bytes.size());
    if (out.openResult == ORB_RESULT_OK) {
        out.lengthMs = orb_player_length_ms(player);
        std::vector<int16_t> chunk(2 * 4096);
        int n = 0;
        while ((n = orb_player_render(player, chunk.data(), 4096)) > 0) {
            out.samples.insert(out.samples.end(), chunk.begin(), chunk.begin() + 2 * n);
        }
        out.lastResult = n;
    }
    orb_player_free(player);
    return out;
}

TEST(WideWav, SamplesMadeFromSixteenBitsRenderTheSameBytes) {
    struct Case {
        const char* file;
        const char* source;
    };
    const Case cases[] = {
        {"wide_s24_mono.wav", "wide_s16_mono.wav"},
        {"wide_s32_mono.wav", "wide_s16_mono.wav"},
        {"wide_f32_mono.wav", "wide_s16_mono.wav"},
        {"wide_s24_mono_extensible.wav", "wide_s16_mono.wav"},
        {"wide_f32_mono_extensible.wav", "wide_s16_mono.wav"},
        {"wide_s32_stereo_extensible.wav", "wide_s16_stereo.wav"},
    };
    for (const Case& c : cases) {
        const Rendered expected = Render(ReadBytes(kData / c.source));
        ASSERT_EQ(expected.openResult, ORB_RESULT_OK) << c.source;
        ASSERT_GT(expected.samples.size(), 1000u) << c.source;
        const Rendered actual = Render(ReadBytes(kData / c.file));
        ASSERT_EQ(actual.openResult, ORB_RESULT_OK) << c.file;
        EXPECT_EQ(actual.lastResult, 0) << c.file;
        EXPECT_EQ(actual.lengthMs, expected.lengthMs) << c.file;
        EXPECT_TRUE(actual.samples == expected.samples) << c.file;
    }
}

}  // namespace
}  // namespace orb
