// Seeking: a MIDI-like stream seeked to a time has every channel as a play up
// to that time leaves it, and a WAV stream plays on from the matching frame.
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

using test::Meta;
using test::Smf;

// What a seek must restore, channel by channel.
struct ChannelView {
    uint8_t program, volume, pan, expression;
    uint16_t pitchBend;
    bool operator==(const ChannelView&) const = default;
};

std::vector<ChannelView> Channels(orb_stream* stream) {
    std::vector<ChannelView> view;
    for (const SynthChannel& ch : SynthOf(stream)->channels) {
        view.push_back({ch.program, ch.volume, ch.pan, ch.expression, ch.pitchBend});
    }
    return view;
}

// Controllers, programs and bends on three channels and two tracks, with a
// tempo change halfway, so that a chase must follow both tracks and the tempo.
std::string Controllers() {
    test::MidiTrack a = {{0, {0xC0, 10}}, {0, {0x90, 60, 90}}};
    test::MidiTrack b = {{0, {0xC3, 40}}, {0, {0x93, 50, 90}}};
    for (uint8_t i = 1; i <= 40; ++i) {
        a.push_back({24, {0xB0, 7, static_cast<uint8_t>(3 * i)}});
        a.push_back({0, {0xE0, i, static_cast<uint8_t>(i + 20)}});
        a.push_back({0, {0x90, static_cast<uint8_t>(40 + i), 80}});
        if (i == 20) a.push_back({0, Meta(0x51, std::string("\x03\x0D\x40", 3))});  // 200000 us a beat
        b.push_back({36, {0xB3, 10, static_cast<uint8_t>(127 - 2 * i)}});
        b.push_back({0, {0xB9, 11, static_cast<uint8_t>(i)}});
        b.push_back({0, {0xC3, static_cast<uint8_t>(i)}});
    }
    return Smf({a, b});
}

TEST(MixerSeek, ChannelsStandAsAPlayUpToTheTargetLeftThem) {
    struct Input {
        const char* name;
        std::string bytes;
        int buffers[3];  // renders before the comparison, the first silent
    } inputs[] = {
        {"controllers", Controllers(), {40, 180, 333}},
        {"example", test::ReadFile(ORB_SOURCE_DIR "/examples/test.mid"), {1000, 4000, 9000}},
        {"longest", test::ReadFile(ORB_CORPUS_DIR "/midi/planetblupi_music003.mid"), {2000, 20000, 60000}},
        {"ring tone", test::kScale, {50, 150, 300}},
    };
    std::vector<int16_t> frames(2 * 256);
    for (const Input& input : inputs) {
        orb_engine* played = orb_engine_new(nullptr);
        orb_engine* seeked = orb_engine_new(nullptr);
        orb_stream* a = nullptr;
        orb_stream* b = nullptr;
        ASSERT_EQ(orb_stream_open_memory(played, input.bytes.data(), input.bytes.size(), &a), ORB_RESULT_OK);
        ASSERT_EQ(orb_stream_open_memory(seeked, input.bytes.data(), input.bytes.size(), &b), ORB_RESULT_OK);
        int rendered = 0;
        for (int buffers : input.buffers) {
            SCOPED_TRACE(std::string(input.name) + " after " + std::to_string(buffers) + " buffers");
            for (; rendered < buffers; ++rendered) orb_engine_render(played, frames.data(), 256);
            const long at = orb_stream_position_ms(a);
            ASSERT_EQ(at, (buffers - 1) * 1365L / 256);
            ASSERT_EQ(orb_stream_seek(b, at), ORB_RESULT_OK);
            EXPECT_EQ(orb_stream_position_ms(b), at);
            EXPECT_TRUE(Channels(b) == Channels(a));
            // No note sounds after a seek until the next one starts.
            EXPECT_EQ(SynthOf(b)->activeVoices, 0);
        }
        orb_engine_free(played);
        orb_engine_free(seeked);
    }
}

// A paused stream stays paused through a seek; a stopped one plays again.
TEST(MixerSeek, KeepsAPauseAndRestartsAStoppedStream) {
    orb_engine* engine = orb_engine_new(nullptr);
    orb_stream* stream = nullptr;
    const std::string bytes = Controllers();
    ASSERT_EQ(orb_stream_open_memory(engine, bytes.data(), bytes.size(), &stream), ORB_RESULT_OK);
    std::vector<int16_t> frames(2 * 256);
    orb_engine_render(engine, frames.data(), 256);
    ASSERT_EQ(orb_stream_pause(stream), ORB_RESULT_OK);
    orb_engine_render(engine, frames.data(), 256);
    ASSERT_EQ(orb_stream_seek(stream, 2000), ORB_RESULT_OK);
    for (int i = 0; i < 3; ++i) orb_engine_render(engine, frames.data(), 256);
    EXPECT_EQ(orb_stream_state(stream), ORB_STREAM_PAUSED);
    EXPECT_EQ(orb_stream_position_ms(stream), 2000);
    ASSERT_EQ(orb_stream_resume(stream), ORB_RESULT_OK);
    const long length = orb_stream_length_ms(stream);
    while (orb_stream_state(stream) != ORB_STREAM_STOPPED) orb_engine_render(engine, frames.data(), 256);
    ASSERT_EQ(orb_stream_seek(stream, length - 500), ORB_RESULT_OK);
    EXPECT_EQ(orb_stream_state(stream), ORB_STREAM_PLAYING);
    orb_engine_render(engine, frames.data(), 256);
    EXPECT_EQ(orb_stream_position_ms(stream), (length - 500) + 1365 / 256);
    orb_engine_free(engine);
}

std::vector<int16_t> Frames(orb_engine* engine, int count) {
    std::vector<int16_t> frames(2 * static_cast<size_t>(count));
    EXPECT_EQ(orb_engine_render(engine, frames.data(), count), count);
    return frames;
}

// The frames after a seek follow the full render from the frame the target
// names. They are compared on a ramp within a small tolerance: the resampler
// carries its phase and last samples through the move.
TEST(MixerSeek, WavPlaysOnFromTheMatchingFrame) {
    const std::string bytes = test::WavRamp(48000, 3 * 48000);
    auto open = [&](orb_stream** stream) {
        orb_engine* engine = orb_engine_new(nullptr);
        EXPECT_EQ(orb_stream_open_memory(engine, bytes.data(), bytes.size(), stream), ORB_RESULT_OK);
        return engine;
    };
    orb_stream* stream = nullptr;
    orb_engine* engine = open(&stream);
    const std::vector<int16_t> whole = Frames(engine, 3 * 48000);
    orb_engine_free(engine);
    for (long target : {1000L, 200L, 2500L, 999L}) {
        SCOPED_TRACE(target);
        engine = open(&stream);
        Frames(engine, 256 * 30);  // past the stream's fade-in
        ASSERT_EQ(orb_stream_seek(stream, target), ORB_RESULT_OK);
        EXPECT_EQ(orb_stream_position_ms(stream), target);
        const std::vector<int16_t> after = Frames(engine, 1024);
        // The ramp rises by a step of about 4 per frame: a frame off shows.
        long best = -1;
        int bestError = 1 << 30;
        for (long frame = target * 48 - 100; frame <= target * 48 + 100; ++frame) {
            int error = 0;
            for (size_t i = 8; i < 1024; i += 16) error = std::max(error, std::abs(after[2 * i] - whole[2 * (frame + i)]));
            if (error < bestError) {
                bestError = error;
                best = frame;
            }
        }
        EXPECT_NEAR(best, target * 48, target * 48 / 1000 + 1);
        EXPECT_LE(bestError, 8);  // within two steps of the ramp
        orb_engine_free(engine);
    }
    // A seek into a WAV stream that has ended plays it again from there.
    engine = open(&stream);
    Frames(engine, 3 * 48000 + 2048);
    ASSERT_EQ(orb_stream_state(stream), ORB_STREAM_STOPPED);
    ASSERT_EQ(orb_stream_seek(stream, 2000), ORB_RESULT_OK);
    EXPECT_EQ(orb_stream_state(stream), ORB_STREAM_PLAYING);
    const std::vector<int16_t> again = Frames(engine, 1024);
    EXPECT_NE(again, std::vector<int16_t>(again.size(), 0));
    EXPECT_EQ(orb_stream_seek(stream, 3001), ORB_ERR_PARAMETER_RANGE);
    orb_engine_free(engine);
}

}  // namespace
}  // namespace orb
