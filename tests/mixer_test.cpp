// The engine of the C interface: one stream plays exactly as a player does,
// loops repeat the input, streams mix, and pause, resume and tempo move the
// stream's time as a host expects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/orb.h"
#include "engine/orb_mixer.h"
#include "midi/orb_synth.h"
#include "tests/mixer_inputs.h"
#include "tests/scripted_parser.h"

namespace orb {
namespace {

using Samples = std::vector<int16_t>;
using test::MidiEvent;
using test::Smf;

std::string Example() {
    // Appended, not concatenated: GCC 12 warns falsely (-Warray-bounds) on the
    // temporary once this is inlined.
    std::string path = ORB_SOURCE_DIR;
    path += "/examples/test.mid";
    return test::ReadFile(path);
}

// Everything a player renders for bytes.
Samples PlayerFrames(const std::string& bytes) {
    orb_player* player = orb_player_new(nullptr);
    EXPECT_EQ(orb_player_open_memory(player, bytes.data(), bytes.size()), ORB_RESULT_OK);
    Samples all;
    std::vector<int16_t> chunk(2 * 1024);
    for (int n; (n = orb_player_render(player, chunk.data(), 1024)) > 0;) all.insert(all.end(), chunk.begin(), chunk.begin() + 2 * n);
    orb_player_free(player);
    return all;
}

// frames of the engine's mix, pulled in counts that do and do not divide
// its buffers.
Samples Render(orb_engine* engine, size_t frames) {
    static const int kChunks[] = {1000, 1, 256, 7, 255, 257};
    Samples all;
    std::vector<int16_t> chunk(2 * 1000);
    for (int i = 0; all.size() < 2 * frames; ++i) {
        const int count = std::min<int>(kChunks[i % 6], static_cast<int>(frames - all.size() / 2));
        EXPECT_EQ(orb_engine_render(engine, chunk.data(), count), count);
        all.insert(all.end(), chunk.begin(), chunk.begin() + 2 * count);
    }
    return all;
}

struct Engine {
    Engine() { engine = orb_engine_new(nullptr); }
    ~Engine() { orb_engine_free(engine); }
    orb_stream* Open(const std::string& bytes) {
        orb_stream* stream = nullptr;
        EXPECT_EQ(orb_stream_open_memory(engine, bytes.data(), bytes.size(), &stream), ORB_RESULT_OK);
        return stream;
    }
    orb_engine* engine;
};

struct Input {
    const char* name;
    std::string bytes;
};

std::vector<Input> Inputs() {
    return {{"example MIDI", Example()}, {"ring tone", test::kScale}, {"WAV", test::WavRamp(22050, 3000)}};
}

TEST(Mixer, OneStreamPlaysAPlayersFramesThenSilence) {
    for (const Input& input : Inputs()) {
        SCOPED_TRACE(input.name);
        const Samples expected = PlayerFrames(input.bytes);
        Engine e;
        orb_stream* stream = e.Open(input.bytes);
        EXPECT_EQ(orb_stream_state(stream), ORB_STREAM_PLAYING);
        EXPECT_EQ(Render(e.engine, expected.size() / 2), expected);
        EXPECT_EQ(orb_stream_state(stream), ORB_STREAM_STOPPED);
        const Samples after = Render(e.engine, 600);
        EXPECT_EQ(after, Samples(after.size(), 0));
    }
}

TEST(Mixer, LoopCountPlaysTheInputThatManyMoreTimes) {
    for (const Input& input : Inputs()) {
        SCOPED_TRACE(input.name);
        const Samples once = PlayerFrames(input.bytes);
        Engine e;
        orb_stream* stream = e.Open(input.bytes);
        ASSERT_EQ(orb_stream_set_loop(stream, 2), ORB_RESULT_OK);
        for (int pass = 0; pass < 3; ++pass) {
            EXPECT_EQ(orb_stream_state(stream), ORB_STREAM_PLAYING) << pass;
            EXPECT_TRUE(Render(e.engine, once.size() / 2) == once) << "pass " << pass;
        }
        EXPECT_EQ(orb_stream_state(stream), ORB_STREAM_STOPPED);

        // Without end: still playing after many passes, until the count is 0.
        orb_stream* endless = e.Open(input.bytes);
        ASSERT_EQ(orb_stream_set_loop(endless, -1), ORB_RESULT_OK);
        Render(e.engine, 4 * once.size() / 2);
        EXPECT_EQ(orb_stream_state(endless), ORB_STREAM_PLAYING);
        EXPECT_EQ(orb_stream_set_loop(endless, -2), ORB_ERR_PARAMETER_RANGE);
    }
}

// The mix-down scales each buffer's sum by the master gain with two
// truncating shifts, so a mix may differ from the sum of its parts' samples
// by the rounding of each: at most 2.
TEST(Mixer, TwoStreamsMixToTheSumOfEachAlone) {
    const std::vector<Input> inputs = Inputs();
    const std::pair<int, int> pairs[] = {{0, 2}, {0, 1}, {1, 2}};
    for (auto [a, b] : pairs) {
        SCOPED_TRACE(std::string(inputs[a].name) + " with " + inputs[b].name);
        constexpr size_t kFrames = 48000;
        Samples alone[2];
        for (int i = 0; i < 2; ++i) {
            Engine e;
            e.Open(inputs[i == 0 ? a : b].bytes);
            alone[i] = Render(e.engine, kFrames);
        }
        Engine e;
        e.Open(inputs[a].bytes);
        e.Open(inputs[b].bytes);
        const Samples mixed = Render(e.engine, kFrames);
        int worst = 0;
        for (size_t i = 0; i < mixed.size(); ++i) {
            const int sum = alone[0][i] + alone[1][i];
            ASSERT_LT(std::abs(sum), 32000) << "the fixture clips at " << i;
            worst = std::max(worst, std::abs(mixed[i] - sum));
        }
        EXPECT_LE(worst, 2);
    }
}

// Two short notes two seconds apart: the first has died away long before the
// second starts.
std::string TwoNotes() {
    return Smf({{{0, {0x90, 60, 100}}, {10, {0x80, 60, 0}}, {374, {0x90, 64, 100}}, {10, {0x80, 64, 0}}}});
}

TEST(Mixer, PauseHoldsThePositionAndResumeGoesOnFromIt) {
    const std::string bytes = TwoNotes();
    constexpr size_t kBefore = 256 * 250;  // 1.3 s: between the notes
    Engine straight;
    orb_stream* reference = straight.Open(bytes);
    ASSERT_EQ(orb_stream_state(reference), ORB_STREAM_PLAYING);
    const Samples whole = Render(straight.engine, 48000 * 5 / 2);
    for (size_t i = 2 * (kBefore - 2560); i < 2 * (kBefore + 512); ++i) ASSERT_EQ(whole[i], 0) << "the first note sounds at " << i / 2;

    Engine e;
    orb_stream* stream = e.Open(bytes);
    Samples played = Render(e.engine, kBefore);
    const long at = orb_stream_position_ms(stream);
    ASSERT_EQ(orb_stream_pause(stream), ORB_RESULT_OK);
    EXPECT_EQ(orb_stream_state(stream), ORB_STREAM_PAUSED);
    EXPECT_EQ(orb_stream_pause(stream), ORB_RESULT_OK);  // already paused: nothing changes
    // The voices fade out over the next buffer, then the stream is silent.
    const Samples paused = Render(e.engine, 256 * 300);
    EXPECT_EQ(Samples(paused.begin() + 512, paused.end()), Samples(paused.size() - 512, 0));
    EXPECT_EQ(orb_stream_position_ms(stream), at);
    EXPECT_EQ(orb_stream_state(stream), ORB_STREAM_PAUSED);
    ASSERT_EQ(orb_stream_resume(stream), ORB_RESULT_OK);
    EXPECT_EQ(orb_stream_state(stream), ORB_STREAM_PLAYING);
    const Samples rest = Render(e.engine, whole.size() / 2 - kBefore);
    played.insert(played.end(), rest.begin(), rest.end());
    EXPECT_TRUE(played == whole);
    EXPECT_GT(orb_stream_position_ms(stream), at);

    // A stopped stream has nothing to pause or resume.
    Render(e.engine, 48000);
    ASSERT_EQ(orb_stream_state(stream), ORB_STREAM_STOPPED);
    EXPECT_EQ(orb_stream_pause(stream), ORB_ERR_STREAM_STOPPED);
    EXPECT_EQ(orb_stream_resume(stream), ORB_ERR_STREAM_STOPPED);
}

TEST(Mixer, PausedWavHoldsItsPosition) {
    Engine e;
    orb_stream* stream = e.Open(test::WavRamp(48000, 48000));
    Render(e.engine, 256 * 20);
    ASSERT_EQ(orb_stream_pause(stream), ORB_RESULT_OK);
    Render(e.engine, 256 * 2);  // the PCM stream fades out over its next buffer
    const long at = orb_stream_position_ms(stream);
    const Samples paused = Render(e.engine, 256 * 40);
    EXPECT_EQ(paused, Samples(paused.size(), 0));
    EXPECT_EQ(orb_stream_position_ms(stream), at);
    ASSERT_EQ(orb_stream_resume(stream), ORB_RESULT_OK);
    Render(e.engine, 256 * 3);
    EXPECT_NEAR(orb_stream_position_ms(stream), at + 3 * 1365 / 256, 1);
}

// The number of sign changes of the left channel in frames [from, to): twice
// the count of cycles of a steady tone.
int Crossings(const Samples& s, size_t from, size_t to) {
    int count = 0;
    for (size_t i = from + 1; i < to; ++i) count += (s[2 * i] >= 0) != (s[2 * i - 2] >= 0);
    return count;
}

size_t FramesUntilStopped(orb_engine* engine, orb_stream* stream, Samples* out) {
    size_t frames = 0;
    while (orb_stream_state(stream) != ORB_STREAM_STOPPED && frames < 48000 * 20) {
        const Samples chunk = Render(engine, 256);
        out->insert(out->end(), chunk.begin(), chunk.end());
        frames += 256;
    }
    return frames;
}

TEST(Mixer, TempoChangesTheSpeedNotThePitch) {
    // One flute note of four seconds.
    const std::string bytes = Smf({{{0, {0xC0, 73}}, {0, {0x90, 69, 100}}, {768, {0x80, 69, 0}}}});
    Samples normal, fast;
    Engine a, b;
    orb_stream* s = a.Open(bytes);
    orb_stream* f = b.Open(bytes);
    ASSERT_EQ(orb_stream_set_tempo(f, 200), ORB_RESULT_OK);
    const size_t normalFrames = FramesUntilStopped(a.engine, s, &normal);
    const size_t fastFrames = FramesUntilStopped(b.engine, f, &fast);
    // Half the time, give or take the release, which does not speed up.
    EXPECT_GT(fastFrames * 100, normalFrames * 45);
    EXPECT_LT(fastFrames * 100, normalFrames * 56);
    // The same pitch: as many cycles in the same second of steady tone.
    const int normalCycles = Crossings(normal, 24000, 72000);
    const int fastCycles = Crossings(fast, 24000, 72000);
    EXPECT_GT(normalCycles, 800);  // 440 Hz
    EXPECT_NEAR(fastCycles, normalCycles, normalCycles / 100);

    EXPECT_EQ(orb_stream_set_tempo(f, 9), ORB_ERR_PARAMETER_RANGE);
    EXPECT_EQ(orb_stream_set_tempo(f, 1001), ORB_ERR_PARAMETER_RANGE);
    orb_stream* wav = a.Open(test::WavRamp(22050, 100));
    EXPECT_EQ(orb_stream_set_tempo(wav, 150), ORB_ERR_NOT_AVAILABLE);
}

TEST(Mixer, RefusalsAreResultCodes) {
    Engine e;
    const std::string tone = test::kScale;
    orb_stream* streams[4] = {};
    for (orb_stream*& stream : streams) stream = e.Open(tone);
    orb_stream* fifth = reinterpret_cast<orb_stream*>(1);
    EXPECT_EQ(orb_stream_open_memory(e.engine, tone.data(), tone.size(), &fifth), ORB_ERR_TOO_MANY_STREAMS);
    EXPECT_EQ(fifth, nullptr);
    EXPECT_EQ(orb_stream_open_live(e.engine, &fifth), ORB_ERR_TOO_MANY_STREAMS);
    // A closed handle is refused; its place is free again.
    ASSERT_EQ(orb_stream_close(streams[1]), ORB_RESULT_OK);
    EXPECT_EQ(orb_stream_state(streams[1]), ORB_ERR_FAILURE);
    EXPECT_EQ(orb_stream_close(streams[1]), ORB_ERR_FAILURE);
    const std::string text = "no music here\n";
    struct Case {
        const char* name;
        int result;
        int expected;
    } cases[] = {
        {"unrecognised", orb_stream_open_memory(e.engine, text.data(), text.size(), &fifth), ORB_ERR_UNRECOGNIZED_FORMAT},
        {"missing file", orb_stream_open_file(e.engine, "/nonexistent.mid", &fifth), ORB_ERR_FILE_OPEN},
        {"null out", orb_stream_open_memory(e.engine, tone.data(), tone.size(), nullptr), ORB_ERR_FAILURE},
        {"null engine", orb_stream_open_live(nullptr, &fifth), ORB_ERR_FAILURE},
        {"volume 101", orb_stream_set_volume(streams[0], 101), ORB_ERR_PARAMETER_RANGE},
        {"master -1", orb_engine_set_volume(e.engine, -1), ORB_ERR_PARAMETER_RANGE},
        {"seek -1", orb_stream_seek(streams[0], -1), ORB_ERR_PARAMETER_RANGE},
        {"seek past the end", orb_stream_seek(streams[0], orb_stream_length_ms(streams[0]) + 1), ORB_ERR_PARAMETER_RANGE},
        {"channel 16", orb_stream_mute_channel(streams[0], 16, 1), ORB_ERR_PARAMETER_RANGE},
        {"post to a file", orb_stream_post_midi(streams[0], reinterpret_cast<const unsigned char*>("\x90"), 1),
         ORB_ERR_NOT_AVAILABLE},
        {"negative frames", orb_engine_render(e.engine, nullptr, -1), ORB_ERR_PARAMETER_RANGE},
        {"null frames", orb_engine_render(e.engine, nullptr, 1), ORB_ERR_FAILURE},
        {"no frames", orb_engine_render(e.engine, nullptr, 0), 0},
        {"null stream", orb_stream_pause(nullptr), ORB_ERR_FAILURE},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.name;
    EXPECT_EQ(orb_stream_metadata(streams[0], 0), nullptr);
    EXPECT_EQ(orb_stream_close(nullptr), ORB_RESULT_OK);
    orb_engine_free(nullptr);
}

// A stream whose data turn out to be malformed while it plays stops alone,
// reporting why; the others play on, in the same buffer too.
TEST(Mixer, AStreamFailingInPlayStopsAlone) {
    // An error is reported as the stream's state; an early end of its data,
    // which is no error, leaves it stopped (a pause must not reach the slot
    // the failure closed).
    const struct {
        ResultCode failure;
        int state;
        int pause;
    } cases[] = {
        {ERR_FILE_FORMAT, ORB_ERR_FILE_FORMAT, ORB_ERR_FILE_FORMAT},
        {RESULT_END_OF_DATA, ORB_STREAM_STOPPED, ORB_ERR_STREAM_STOPPED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure);
        test::ResetScript();
        Engine e;
        e.engine->engine->parsers = test::kScriptedList;
        const std::string bytes = "SCRP";
        test::NextScript().eventTimesMs = {0, 10, 20, 30, 40, 50, 60, 70, 80, 90};
        test::NextScript().failParseEventsAt = 10 + 3;  // after the play-length pass's 10 calls
        test::NextScript().failResult = c.failure;
        orb_stream* bad = e.Open(bytes);
        test::NextScript().failParseEventsAt = 0;
        orb_stream* good = e.Open(bytes);
        ASSERT_NE(bad, nullptr);
        ASSERT_NE(good, nullptr);
        Render(e.engine, 256 * 40);
        EXPECT_EQ(orb_stream_state(bad), c.state);
        EXPECT_EQ(orb_stream_pause(bad), c.pause);
        EXPECT_EQ(orb_stream_resume(bad), c.pause);
        EXPECT_EQ(orb_stream_state(good), ORB_STREAM_STOPPED);
        EXPECT_EQ(orb_stream_position_ms(good), 90);
        int played = 0;
        for (const test::DeliveredEvent& event : test::Log().events) played += event.mode == PARSE_MODE_PLAY;
        EXPECT_EQ(played, 2 + 10);  // two of the failing stream's, all of the other's
        EXPECT_EQ(orb_stream_close(bad), ORB_RESULT_OK);
        test::ResetScript();
    }
}

}  // namespace
}  // namespace orb
