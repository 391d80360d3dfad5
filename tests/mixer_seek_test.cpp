// Seeking: a MIDI-like stream seeked to a time has every channel as a play up
// to that time leaves it, and a WAV stream plays on from the matching frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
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

// Noise in a linear layout: every stretch of a few frames is unlike any
// other, so a frame or a phase off shows. Samples of 8 bits are unsigned,
// of 32 bits with isFloat IEEE floats within +-0.9.
std::string Noise(uint32_t frames, uint16_t channels, uint16_t bits, bool isFloat = false) {
    std::string data;
    uint32_t seed = 12345;
    for (uint32_t i = 0; i < frames * channels; ++i) {
        seed = seed * 1664525u + 1013904223u;
        uint32_t value = seed >> (32 - bits);  // the generator's best bits
        if (isFloat) {
            const float sample = static_cast<float>(static_cast<int32_t>(seed)) / 2147483648.0f * 0.9f;
            std::memcpy(&value, &sample, sizeof value);
        }
        for (int b = 0; b < bits / 8; ++b) data += static_cast<char>(value >> (8 * b));
    }
    return data;
}

std::string ReadData(const char* name) {
    std::ifstream in(std::filesystem::path(ORB_SOURCE_DIR) / "tests" / "data" / name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Where two renders first differ from the given frames on, or -1.
long FirstDifference(const std::vector<int16_t>& a, size_t fromA, const std::vector<int16_t>& b, size_t fromB,
                     size_t frames) {
    for (size_t i = 0; i < frames; ++i) {
        if (a[2 * (fromA + i)] != b[2 * (fromB + i)] || a[2 * (fromA + i) + 1] != b[2 * (fromB + i) + 1]) {
            return static_cast<long>(i);
        }
    }
    return -1;
}

// The output runs at 48 frames a millisecond, so a seek to t ms matches
// frame 48 t of the render from the start: from the next buffer on, every
// frame equals that render's from there, through the end of the data and
// the silence after it. Frames already rendered into the buffer before the
// seek are handed out first, as for every change. Rates where the step is
// fractional, every sample layout, both channel counts, IMA ADPCM (located
// through its block); targets at the start, inside a buffer, on a buffer
// boundary, in the middle, a millisecond before the end and at the end;
// seeks before any render, at a buffer boundary, inside a buffer and after
// the stream has ended.
TEST(MixerSeek, WavPlaysOnExactlyFromTheMatchingFrame) {
    using test::WavFile;
    const struct {
        const char* name;
        std::string bytes;
    } inputs[] = {
        {"16-bit mono 48000 Hz", WavFile(1, 1, 48000, 16, Noise(24000, 1, 16))},
        {"8-bit mono 8000 Hz", WavFile(1, 1, 8000, 8, Noise(4000, 1, 8))},
        {"16-bit stereo 44100 Hz", WavFile(1, 2, 44100, 16, Noise(22050, 2, 16))},
        {"24-bit stereo 96000 Hz", WavFile(1, 2, 96000, 24, Noise(30000, 2, 24))},
        {"float mono 22050 Hz", WavFile(3, 1, 22050, 32, Noise(11025, 1, 32, true))},
        {"IMA ADPCM mono 22050 Hz", ReadData("ima_mono_22050.wav")},
        {"IMA ADPCM stereo 44100 Hz", ReadData("ima_stereo_44100.wav")},
    };
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.name);
        orb_stream* stream = nullptr;
        auto open = [&] {
            orb_engine* engine = orb_engine_new(nullptr);
            EXPECT_EQ(orb_stream_open_memory(engine, input.bytes.data(), input.bytes.size(), &stream), ORB_RESULT_OK);
            return engine;
        };
        orb_engine* engine = open();
        const long length = orb_stream_length_ms(stream);
        ASSERT_GT(length, 40);
        const int total = 48 * static_cast<int>(length) + 4096;  // the data, then silence
        const std::vector<int16_t> whole = Frames(engine, total);
        orb_engine_free(engine);

        const struct {
            int rendered;  // frames rendered before the seek
            int chunk;     // frames per render call after it
        } seeks[] = {{0, 256}, {768, 256}, {3000, 1000}, {total, 700}};
        for (const long target : {0L, 7L, 16L, length / 2, length - 1, length}) {
            for (const auto& seek : seeks) {
                SCOPED_TRACE("seek to " + std::to_string(target) + " ms after " + std::to_string(seek.rendered) +
                             " frames");
                engine = open();
                const std::vector<int16_t> before = Frames(engine, seek.rendered);
                ASSERT_EQ(orb_stream_seek(stream, target), ORB_RESULT_OK);
                EXPECT_EQ(orb_stream_position_ms(stream), target);
                const size_t held = static_cast<size_t>((256 - seek.rendered % 256) % 256);
                const size_t from = 48 * static_cast<size_t>(target);
                const size_t compared = whole.size() / 2 - from;
                std::vector<int16_t> after;
                while (after.size() < 2 * (held + compared)) {
                    const std::vector<int16_t> chunk = Frames(engine, seek.chunk);
                    after.insert(after.end(), chunk.begin(), chunk.end());
                }
                // The rest of the buffer rendered before the seek, then the
                // render from the start from the matching frame on.
                if (seek.rendered < total) {
                    EXPECT_EQ(FirstDifference(after, 0, whole, seek.rendered, held), -1);
                }
                EXPECT_EQ(FirstDifference(after, held, whole, from, compared), -1);
                orb_engine_free(engine);
            }
        }
    }
}

// A stream seeked after its end plays again; a target past the length is refused.
TEST(MixerSeek, WavSeekRestartsAnEndedStream) {
    const std::string bytes = test::WavRamp(48000, 3 * 48000);
    orb_engine* engine = orb_engine_new(nullptr);
    orb_stream* stream = nullptr;
    ASSERT_EQ(orb_stream_open_memory(engine, bytes.data(), bytes.size(), &stream), ORB_RESULT_OK);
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
