// Live MIDI and channel mutes: messages posted from another thread play in
// order and none is lost, a full queue refuses and keeps what it holds, and
// a muted channel falls silent within one buffer.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/orb.h"
#include "engine/orb_mixer.h"
#include "midi/orb_live.h"
#include "midi/orb_synth.h"
#include "tests/mixer_inputs.h"

namespace orb {
namespace {

using Samples = std::vector<int16_t>;
using test::Smf;

LiveStream* LiveOf(orb_stream* stream) { return static_cast<LiveStream*>(stream->slot->parserData); }

Samples Buffers(orb_engine* engine, int count) {
    Samples frames(2 * 256 * static_cast<size_t>(count));
    EXPECT_EQ(orb_engine_render(engine, frames.data(), 256 * count), 256 * count);
    return frames;
}

bool Silent(const Samples& s) { return s == Samples(s.size(), 0); }

// Pitch bend on channel 1 to a 14-bit value.
void Bend(unsigned char* message, uint32_t value) {
    message[0] = 0xE1;
    message[1] = static_cast<unsigned char>(value & 0x7F);
    message[2] = static_cast<unsigned char>((value >> 7) & 0x7F);
}

TEST(LiveInput, PlaysWhatIsPostedFromTheNextBuffer) {
    orb_engine* engine = orb_engine_new(nullptr);
    orb_stream* live = nullptr;
    ASSERT_EQ(orb_stream_open_live(engine, &live), ORB_RESULT_OK);
    EXPECT_EQ(orb_stream_length_ms(live), -1);
    EXPECT_EQ(orb_stream_seek(live, 0), ORB_ERR_NOT_AVAILABLE);
    EXPECT_EQ(orb_stream_set_loop(live, 1), ORB_ERR_NOT_AVAILABLE);
    EXPECT_TRUE(Silent(Buffers(engine, 2)));
    // GM System On, a program, then a note under running status.
    const unsigned char on[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 0xC0, 19, 0x90, 60, 100, 64, 100};
    ASSERT_EQ(orb_stream_post_midi(live, on, sizeof on), ORB_RESULT_OK);
    EXPECT_FALSE(Silent(Buffers(engine, 1)));
    EXPECT_EQ(SynthOf(live)->channels[0].program, 19);
    EXPECT_EQ(orb_stream_state(live), ORB_STREAM_PLAYING);
    const unsigned char off[] = {0x80, 60, 0, 64, 0};
    ASSERT_EQ(orb_stream_post_midi(live, off, sizeof off), ORB_RESULT_OK);
    Buffers(engine, 400);
    EXPECT_TRUE(Silent(Buffers(engine, 1)));
    EXPECT_EQ(orb_stream_state(live), ORB_STREAM_PLAYING);  // a live stream never ends
    orb_engine_free(engine);
}

TEST(LiveInput, AFullQueueRefusesAndKeepsWhatItHolds) {
    orb_engine* engine = orb_engine_new(nullptr);
    orb_stream* live = nullptr;
    ASSERT_EQ(orb_stream_open_live(engine, &live), ORB_RESULT_OK);
    unsigned char message[3];
    uint32_t accepted = 0;
    for (;; ++accepted) {
        Bend(message, accepted + 1);
        const int result = orb_stream_post_midi(live, message, 3);
        if (result != ORB_RESULT_OK) {
            EXPECT_EQ(result, ORB_ERR_QUEUE_FULL);
            break;
        }
    }
    EXPECT_EQ(accepted, kLiveQueueBytes / 3);
    Buffers(engine, 1);
    EXPECT_EQ(SynthOf(live)->channels[1].pitchBend, accepted);  // every accepted message, the last one last
    EXPECT_EQ(orb_stream_post_midi(live, message, 3), ORB_RESULT_OK);
    std::vector<unsigned char> tooMany(kLiveQueueBytes + 1, 0xF8);
    EXPECT_EQ(orb_stream_post_midi(live, tooMany.data(), tooMany.size()), ORB_ERR_PARAMETER_RANGE);
    orb_engine_free(engine);
}

// A second thread posts bends of rising value while this one renders: each
// render sees a value no lower than the last, and in the end every byte
// posted has been taken and the last value stands.
TEST(LiveInput, PostsFromAnotherThreadArriveInOrderAndWhole) {
    orb_engine* engine = orb_engine_new(nullptr);
    orb_stream* live = nullptr;
    ASSERT_EQ(orb_stream_open_live(engine, &live), ORB_RESULT_OK);
    constexpr uint32_t kMessages = 16000;  // below 2^14: the values only rise
    unsigned char message[3];
    Bend(message, 0);
    ASSERT_EQ(orb_stream_post_midi(live, message, 3), ORB_RESULT_OK);
    Buffers(engine, 1);
    std::atomic<bool> done{false};
    std::thread poster([&] {
        unsigned char message[3];
        for (uint32_t i = 1; i <= kMessages; ++i) {
            Bend(message, i);
            while (orb_stream_post_midi(live, message, 3) == ORB_ERR_QUEUE_FULL) std::this_thread::yield();
        }
        done.store(true);
    });
    std::vector<int16_t> frames(2 * 256);
    uint16_t last = 0;
    bool inOrder = true;
    for (bool finished = false; !finished;) {
        finished = done.load();  // read before the render, so the last posts are taken by it
        orb_engine_render(engine, frames.data(), 256);
        const uint16_t bend = SynthOf(live)->channels[1].pitchBend;
        inOrder &= bend >= last;
        last = bend;
    }
    poster.join();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(last, kMessages);
    LiveQueue& queue = LiveOf(live)->queue;
    EXPECT_EQ(queue.head.load(), 3 * (kMessages + 1));
    EXPECT_EQ(queue.tail.load(), 3 * (kMessages + 1));
    orb_engine_free(engine);
}

// A long note on channel 0 and one on channel 1, with different programs.
std::string TwoChannels(bool first, bool second) {
    test::MidiTrack track = {{0, {0xC0, 0}}, {0, {0xC1, 48}}};
    if (first) track.push_back({0, {0x90, 60, 100}});
    if (second) track.push_back({0, {0x91, 67, 100}});
    track.push_back({960, {0xB0, 123, 0}});
    track.push_back({0, {0xB1, 123, 0}});
    return Smf({track});
}

TEST(ChannelMute, AMutedChannelFadesOutOverOneBuffer) {
    orb_engine* engine = orb_engine_new(nullptr);
    orb_stream* stream = nullptr;
    const std::string bytes = TwoChannels(true, false);
    ASSERT_EQ(orb_stream_open_memory(engine, bytes.data(), bytes.size(), &stream), ORB_RESULT_OK);
    EXPECT_FALSE(Silent(Buffers(engine, 50)));
    ASSERT_EQ(orb_stream_mute_channel(stream, 0, 1), ORB_RESULT_OK);
    const Samples fade = Buffers(engine, 1);
    // The next buffer carries the fade, softer at its end than at its start;
    // all after it is silence.
    auto loudness = [&](size_t from) {
        long sum = 0;
        for (size_t i = from; i < from + 128; ++i) sum += std::abs(fade[i]);
        return sum;
    };
    EXPECT_GT(loudness(0), 0);
    EXPECT_LT(2 * loudness(fade.size() - 128), loudness(0));
    EXPECT_TRUE(Silent(Buffers(engine, 20)));
    orb_engine_free(engine);
}

// Soloing channel 1 from the start plays exactly what a file with only its
// note plays; muting channel 1 what a file with only channel 0's.
TEST(ChannelMute, SoloAndMuteLeaveTheOtherChannelsAlone) {
    struct Case {
        const char* name;
        int (*set)(orb_stream*, int, int);
        int channel;
        bool first, second;
    } cases[] = {
        {"solo 1", orb_stream_solo_channel, 1, false, true},
        {"mute 1", orb_stream_mute_channel, 1, true, false},
        {"solo 0", orb_stream_solo_channel, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Samples out[2];
        for (int k = 0; k < 2; ++k) {
            orb_engine* engine = orb_engine_new(nullptr);
            orb_stream* stream = nullptr;
            const std::string bytes = k == 0 ? TwoChannels(true, true) : TwoChannels(c.first, c.second);
            ASSERT_EQ(orb_stream_open_memory(engine, bytes.data(), bytes.size(), &stream), ORB_RESULT_OK);
            if (k == 0) {
                ASSERT_EQ(c.set(stream, c.channel, 1), ORB_RESULT_OK);
            }
            out[k] = Buffers(engine, 300);
            orb_engine_free(engine);
        }
        EXPECT_FALSE(Silent(out[1]));
        EXPECT_TRUE(out[0] == out[1]);
    }
}

TEST(ChannelMute, NotAvailableForSamples) {
    orb_engine* engine = orb_engine_new(nullptr);
    orb_stream* stream = nullptr;
    const std::string bytes = test::WavRamp(22050, 100);
    ASSERT_EQ(orb_stream_open_memory(engine, bytes.data(), bytes.size(), &stream), ORB_RESULT_OK);
    EXPECT_EQ(orb_stream_mute_channel(stream, 0, 1), ORB_ERR_NOT_AVAILABLE);
    EXPECT_EQ(orb_stream_solo_channel(stream, 3, 1), ORB_ERR_NOT_AVAILABLE);
    orb_engine_free(engine);
}

}  // namespace
}  // namespace orb
