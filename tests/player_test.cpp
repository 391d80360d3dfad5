// The C interface: a player's frames are the command line's WAV data without
// the padding of its last batch, whatever counts they are pulled in, and
// players share nothing, interleaved on one thread or on two threads.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cli/orb_wavwriter.h"
#include "engine/orb.h"
#include "engine/orb_memory.h"
#include "tests/scripted_parser.h"

namespace orb {
namespace {

using Samples = std::vector<int16_t>;

const std::string kRingTone = "Scale:d=8,o=5,b=200:c,d,e,f,g,a,b,c6,4p,16c6,16b,16a,16g,2c";

// A 16-bit mono WAV at 22050 Hz: a rising ramp, so resampling shows.
std::string SmallWav() {
    constexpr uint32_t kSamples = 3000;
    std::string bytes;
    auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) bytes += static_cast<char>(v >> (8 * i)); };
    auto put16 = [&](uint32_t v) { for (int i = 0; i < 2; ++i) bytes += static_cast<char>(v >> (8 * i)); };
    bytes += "RIFF";
    put32(36 + 2 * kSamples);
    bytes += "WAVEfmt ";
    put32(16);
    put16(1);
    put16(1);
    put32(22050);
    put32(44100);
    put16(2);
    put16(16);
    bytes += "data";
    put32(2 * kSamples);
    for (uint32_t i = 0; i < kSamples; ++i) put16(static_cast<uint16_t>(static_cast<int16_t>(i * 21 - 31500)));
    return bytes;
}

// Two seconds of a Standard MIDI File: a piano and a string line over bass
// drum, snare and hi-hat, format 0 at 96 ticks per quarter note and 120 bpm.
std::string ShortMidi() {
    std::string events;
    auto event = [&](uint8_t delta, std::initializer_list<uint8_t> bytes) {
        events += static_cast<char>(delta);
        for (uint8_t b : bytes) events += static_cast<char>(b);
    };
    event(0, {0xC0, 0});
    event(0, {0xC1, 48});
    for (int beat = 0; beat < 4; ++beat) {
        const uint8_t note = static_cast<uint8_t>(60 + 4 * beat);
        event(0, {0x90, note, 100});
        event(0, {0x91, static_cast<uint8_t>(note - 12), 80});
        event(0, {0x99, static_cast<uint8_t>(beat % 2 ? 38 : 36), 110});
        event(0, {0x99, 42, 70});
        event(80, {0x80, note, 0});
        event(16, {0x81, static_cast<uint8_t>(note - 12), 0});
    }
    event(96, {0xFF, 0x2F, 0x00});
    std::string smf("MThd\0\0\0\6\0\0\0\1\0\x60MTrk", 18);
    for (int shift = 24; shift >= 0; shift -= 8) smf += static_cast<char>(events.size() >> shift);
    return smf + events;
}

// The sample data of the WAV file the command line writes for bytes.
Samples CommandLineRender(const std::string& bytes) {
    test::TempDir dir("player");
    test::WriteFile(dir / "in", bytes);
    EngineInstance* engine = nullptr;
    EXPECT_EQ(EngineInit(&engine), RESULT_OK);
    std::vector<int16_t> buffer(8192 / 2);
    EXPECT_EQ(RenderFile(engine, (dir / "in").c_str(), (dir / "out.wav").c_str(), kEngineConfig, buffer.data(), 8192),
              RESULT_OK);
    EXPECT_EQ(EngineShutdown(engine), RESULT_OK);
    const std::string wav = test::ReadFile(dir / "out.wav");
    Samples samples((wav.size() - kWavHeaderBytes) / 2);
    std::memcpy(samples.data(), wav.data() + kWavHeaderBytes, 2 * samples.size());
    return samples;
}

// Everything a player renders, pulled in chunks that step through sizes
// which do and do not divide the engine's 256-frame buffers.
Samples PlayerRender(orb_player* player) {
    static const int kChunks[] = {1000, 1, 256, 7, 4096, 255, 257};
    Samples all;
    std::vector<int16_t> chunk(2 * 4096);
    for (int i = 0;; ++i) {
        const int count = kChunks[i % 7];
        const int n = orb_player_render(player, chunk.data(), count);
        EXPECT_GE(n, 0) << orb_result_name(n);
        if (n <= 0) break;
        EXPECT_LE(n, count);
        all.insert(all.end(), chunk.begin(), chunk.begin() + 2 * n);
        if (n < count) {
            EXPECT_EQ(orb_player_render(player, chunk.data(), count), 0);  // ended
            break;
        }
    }
    return all;
}

Samples RenderMemory(const std::string& bytes) {
    int result = -99;
    orb_player* player = orb_player_new(&result);
    EXPECT_EQ(result, ORB_RESULT_OK);
    EXPECT_EQ(orb_player_open_memory(player, bytes.data(), bytes.size()), ORB_RESULT_OK);
    Samples samples = PlayerRender(player);
    orb_player_free(player);
    return samples;
}

TEST(Player, FramesAreTheCommandLinesWithoutThePadding) {
    for (const std::string& bytes : {ShortMidi(), kRingTone, SmallWav()}) {
        const Samples wav = CommandLineRender(bytes);
        const Samples played = RenderMemory(bytes);
        ASSERT_FALSE(played.empty());
        ASSERT_LE(played.size(), wav.size());
        EXPECT_TRUE(std::equal(played.begin(), played.end(), wav.begin()));
        // What the player leaves out is silence, less than one batch of 2048 frames.
        EXPECT_LT(wav.size() - played.size(), 2u * 2048);
        for (size_t i = played.size(); i < wav.size(); ++i) ASSERT_EQ(wav[i], 0) << i;
    }
}

TEST(Player, FileAndMemoryGiveTheSameFramesAndLength) {
    test::TempDir dir("player");
    const std::string bytes = ShortMidi();
    test::WriteFile(dir / "short.mid", bytes);
    orb_player* player = orb_player_new(nullptr);
    ASSERT_NE(player, nullptr);
    ASSERT_EQ(orb_player_open_file(player, (dir / "short.mid").c_str()), ORB_RESULT_OK);
    EXPECT_EQ(orb_player_length_ms(player), 2499);  // five beats at 120 bpm, as the command line prints it
    const Samples fromFile = PlayerRender(player);
    // A second open replaces the input and starts from the beginning.
    ASSERT_EQ(orb_player_open_memory(player, bytes.data(), bytes.size()), ORB_RESULT_OK);
    EXPECT_EQ(orb_player_length_ms(player), 2499);
    EXPECT_EQ(PlayerRender(player), fromFile);
    orb_player_free(player);
}

// Two players side by side give each one the frames it gives alone: pulled
// in turns on one thread, and on two threads at once.
TEST(Player, PlayersShareNothing) {
    const std::string inputs[2] = {ShortMidi(), kRingTone};
    const Samples alone[2] = {RenderMemory(inputs[0]), RenderMemory(inputs[1])};

    orb_player* players[2] = {orb_player_new(nullptr), orb_player_new(nullptr)};
    Samples interleaved[2];
    for (int p = 0; p < 2; ++p) {
        ASSERT_NE(players[p], nullptr);
        ASSERT_EQ(orb_player_open_memory(players[p], inputs[p].data(), inputs[p].size()), ORB_RESULT_OK);
    }
    std::vector<int16_t> chunk(2 * 300);
    for (bool busy = true; busy;) {
        busy = false;
        for (int p = 0; p < 2; ++p) {
            const int n = orb_player_render(players[p], chunk.data(), 300);
            ASSERT_GE(n, 0);
            interleaved[p].insert(interleaved[p].end(), chunk.begin(), chunk.begin() + 2 * n);
            busy |= n > 0;
        }
    }
    for (int p = 0; p < 2; ++p) {
        EXPECT_EQ(interleaved[p], alone[p]) << "input " << p;
        orb_player_free(players[p]);
    }

    Samples threaded[2];
    std::thread threads[2];
    for (int p = 0; p < 2; ++p) {
        threads[p] = std::thread([&, p] { threaded[p] = RenderMemory(inputs[p]); });
    }
    for (std::thread& t : threads) t.join();
    for (int p = 0; p < 2; ++p) EXPECT_EQ(threaded[p], alone[p]) << "input " << p;
}

TEST(Player, RefusalsAreResultCodes) {
    orb_player* player = orb_player_new(nullptr);
    ASSERT_NE(player, nullptr);
    int16_t frames[2 * 16];
    EXPECT_EQ(orb_player_render(player, frames, 16), ORB_ERR_INVALID_STATE);  // no input yet
    EXPECT_EQ(orb_player_length_ms(player), -1);

    const std::string text = "hello, world\n";
    const std::string tooShort = "MT";
    struct Case {
        const char* name;
        int result;
    } cases[] = {
        {"text", orb_player_open_memory(player, text.data(), text.size())},
        {"empty", orb_player_open_memory(player, text.data(), 0)},
        {"two bytes", orb_player_open_memory(player, tooShort.data(), tooShort.size())},
        {"missing file", orb_player_open_file(player, "/nonexistent/song.mid")},
        {"directory", orb_player_open_file(player, "/")},
        {"null path", orb_player_open_file(player, nullptr)},
    };
    const int expected[] = {ORB_ERR_UNRECOGNIZED_FORMAT, ORB_ERR_FILE_READ, ORB_RESULT_END_OF_DATA,
                            ORB_ERR_FILE_OPEN,           ORB_ERR_FILE_OPEN, ORB_ERR_FAILURE};
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].result, expected[i]) << cases[i].name;
    // A failed open leaves the player without an input, even after a good one.
    ASSERT_EQ(orb_player_open_memory(player, kRingTone.data(), kRingTone.size()), ORB_RESULT_OK);
    EXPECT_EQ(orb_player_open_memory(player, text.data(), text.size()), ORB_ERR_UNRECOGNIZED_FORMAT);
    EXPECT_EQ(orb_player_render(player, frames, 16), ORB_ERR_INVALID_STATE);
    EXPECT_EQ(orb_player_length_ms(player), -1);

    ASSERT_EQ(orb_player_open_memory(player, kRingTone.data(), kRingTone.size()), ORB_RESULT_OK);
    EXPECT_EQ(orb_player_render(player, frames, -1), ORB_ERR_PARAMETER_RANGE);
    EXPECT_EQ(orb_player_render(player, nullptr, 16), ORB_ERR_FAILURE);
    EXPECT_EQ(orb_player_render(player, nullptr, 0), 0);
    EXPECT_EQ(orb_player_render(nullptr, frames, 16), ORB_ERR_FAILURE);
    orb_player_free(player);
    orb_player_free(nullptr);

    EXPECT_STREQ(orb_result_name(ORB_ERR_FILE_OPEN), "ERR_FILE_OPEN");
    EXPECT_STREQ(orb_result_text(ORB_ERR_FILE_OPEN), "the file cannot be opened");
}

TEST(Player, CreationFailsCleanly) {
    for (long n = 0;; ++n) {
        SCOPED_TRACE(n);
        OrbSetAllocationFailure(n);
        int result = 0;
        orb_player* player = orb_player_new(&result);
        OrbSetAllocationFailure(-1);
        if (player != nullptr) {
            EXPECT_EQ(result, ORB_RESULT_OK);
            orb_player_free(player);
            break;
        }
        EXPECT_EQ(result, ORB_ERR_OUT_OF_MEMORY);  // and nothing leaks (sanitizer build)
    }
}

}  // namespace
}  // namespace orb
