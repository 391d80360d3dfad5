// A ring tone that repeats without end (loop value 15) still renders to a
// finished file from the command line: once through, exactly like the same
// tune without a repeat.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli/orb_wavwriter.h"
#include "engine/orb_engine.h"

namespace orb {
namespace {

std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class RingtoneRender : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(EngineInit(&engine_), RESULT_OK);
        dir_ = std::filesystem::temp_directory_path() / ("orb_ringtone_render_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        (void)EngineShutdown(engine_);
        std::filesystem::remove_all(dir_);
    }

    // Renders the bytes as a file; the WAV output, empty on failure.
    std::vector<uint8_t> Render(const std::vector<uint8_t>& bytes, ResultCode* outResult) {
        const std::string input = (dir_ / "input").string();
        const std::string output = (dir_ / "output.wav").string();
        std::ofstream(input, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        std::filesystem::remove(output);
        *outResult = RenderFile(engine_, input.c_str(), output.c_str(), kEngineConfig, buffer_, sizeof(buffer_));
        return ReadAll(output);
    }

    EngineInstance* engine_ = nullptr;
    std::filesystem::path dir_;
    int16_t buffer_[4096];
};

std::vector<uint8_t> Text(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Command bytes, a temporary song of one pattern with the given loop value:
// a tempo of 200 bpm and three eighth notes.
std::vector<uint8_t> OtaSong(uint8_t loop) {
    // 02 4A 3A, song type 2, one pattern, header (0, A, loop, 4 instructions),
    // tempo 18, notes 10/3, 12/3, 14/3; packed by hand.
    std::vector<int> bits;
    auto put = [&bits](uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) bits.push_back((value >> i) & 1);
    };
    put(2, 8), put(37, 7), put(0, 1), put(29, 7), put(2, 3), put(1, 8);
    put(0, 3), put(0, 2), put(loop, 4), put(4, 8);
    put(4, 3), put(18, 5);
    for (uint32_t value : {10u, 12u, 14u}) put(1, 3), put(value, 4), put(3, 3), put(0, 2);
    std::vector<uint8_t> bytes((bits.size() + 7) / 8);
    for (size_t i = 0; i < bits.size(); ++i) bytes[i / 8] |= static_cast<uint8_t>(bits[i] << (7 - i % 8));
    return bytes;
}

TEST_F(RingtoneRender, EndlessRepeatRendersOnceThrough) {
    const struct {
        const char* what;
        std::vector<uint8_t> once;
        std::vector<uint8_t> endless;
    } cases[] = {
        {"rtttl", Text("x:d=8,o=5,b=200:c,e,g"), Text("x:d=8,o=5,b=200,l=15:c,e,g")},
        {"ota", OtaSong(0), OtaSong(15)},
    };
    for (const auto& c : cases) {
        ResultCode result = ERR_FAILURE;
        const std::vector<uint8_t> once = Render(c.once, &result);
        ASSERT_EQ(result, RESULT_OK) << c.what;
        const std::vector<uint8_t> endless = Render(c.endless, &result);
        ASSERT_EQ(result, RESULT_OK) << c.what;
        ASSERT_GT(once.size(), 44u) << c.what;
        EXPECT_EQ(once.size(), endless.size()) << c.what;
        EXPECT_TRUE(once == endless) << c.what;
    }
}

// Converters write a sharp as '_'; such a tune must sound exactly like the
// same tune written with '#'.
TEST_F(RingtoneRender, UnderscoreIsASharp) {
    ResultCode results[3] = {ERR_FAILURE, ERR_FAILURE, ERR_FAILURE};
    const std::vector<uint8_t> sharp = Render(Text("t:d=4,o=5,b=120:8f#,8c#6"), &results[0]);
    const std::vector<uint8_t> underscore = Render(Text("t:d=4,o=5,b=120:8f_,8c_6"), &results[1]);
    const std::vector<uint8_t> natural = Render(Text("t:d=4,o=5,b=120:8f,8c6"), &results[2]);
    for (ResultCode result : results) EXPECT_EQ(result, RESULT_OK);
    EXPECT_GT(sharp.size(), 44u);
    EXPECT_EQ(underscore, sharp);
    EXPECT_NE(natural, sharp);
}

}  // namespace
}  // namespace orb
