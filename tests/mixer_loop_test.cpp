// Loop markers: with a loop count, a MIDI file's section from controller 111
// or a "loopStart" marker up to a "loopEnd" marker or the end of the data
// plays again without a gap; the events' times show it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/orb.h"
#include "tests/mixer_inputs.h"

namespace orb {
namespace {

using test::Meta;
using test::Smf;

// Text events A to D at 0, 499, 999 and 1499 ms (96 ticks apart at 120 bpm,
// 499.97 ms)
// with the given loop events before B and before D.
std::string Marked(std::vector<uint8_t> start, std::vector<uint8_t> end) {
    test::MidiTrack track = {{0, Meta(0x01, "A")}, {0, {0x90, 60, 100}}, {96, start}, {0, Meta(0x01, "B")},
                                {96, Meta(0x01, "C")}};
    if (!end.empty()) track.push_back({96, end});
    track.push_back({end.empty() ? 96u : 0u, Meta(0x01, "D")});
    track.push_back({96, {0x80, 60, 0}});
    return Smf({track});
}

// The text events of a whole play, as "text@ms".
std::vector<std::string> TextsOfAPlay(const std::string& bytes, int loops, long* lengthMs) {
    orb_engine* engine = orb_engine_new(nullptr);
    orb_stream* stream = nullptr;
    EXPECT_EQ(orb_stream_open_memory(engine, bytes.data(), bytes.size(), &stream), ORB_RESULT_OK);
    *lengthMs = orb_stream_length_ms(stream);
    EXPECT_EQ(orb_stream_set_loop(stream, loops), ORB_RESULT_OK);
    std::vector<int16_t> frames(2 * 256);
    std::vector<std::string> texts;
    for (int i = 0; i < 5000 && orb_stream_state(stream) != ORB_STREAM_STOPPED; ++i) {
        orb_engine_render(engine, frames.data(), 256);
        orb_text text;
        while (orb_stream_next_text(stream, &text)) texts.push_back(std::string(text.text) + "@" + std::to_string(text.time_ms));
    }
    EXPECT_EQ(orb_stream_state(stream), ORB_STREAM_STOPPED);
    orb_engine_free(engine);
    return texts;
}

TEST(MixerLoop, MarkersLoopTheirSectionWithoutAGap) {
    const std::vector<uint8_t> cc111 = {0xB0, 111, 0};
    const std::vector<uint8_t> loopStart = Meta(0x06, "loopStart");
    const std::vector<uint8_t> loopEnd = Meta(0x06, "loopEnd");
    using Texts = std::vector<std::string>;
    const Texts toTheEnd = {"A@0",    "B@499",  "C@999", "D@1499", "B@1999", "C@2499",
                            "D@2999", "B@3499", "C@3999", "D@4499"};
    const Texts toLoopEnd = {"A@0", "B@499", "C@999", "B@1499", "C@1999", "B@2499", "C@2999", "D@3499"};
    struct Case {
        const char* name;
        std::string bytes;
        int loops;
        Texts expected;
    } cases[] = {
        {"controller 111 to the end", Marked(cc111, {}), 2, toTheEnd},
        {"loopStart to the end", Marked(loopStart, {}), 2, toTheEnd},
        {"controller 111 to loopEnd", Marked(cc111, loopEnd), 2, toLoopEnd},
        {"loopStart to loopEnd, in other case", Marked(Meta(0x06, "LOOPSTART"), Meta(0x06, "LoopEnd")), 2, toLoopEnd},
        {"no loop count", Marked(loopStart, loopEnd), 0, {"A@0", "B@499", "C@999", "D@1499"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        long length = 0;
        EXPECT_EQ(TextsOfAPlay(c.bytes, c.loops, &length), c.expected);
        EXPECT_EQ(length, 1999);  // the length is one pass through the file
    }
}

// Without markers a loop count repeats the whole file from its start.
TEST(MixerLoop, WithoutMarkersTheWholeFileRepeats) {
    long length = 0;
    const std::string bytes = Marked({0xB0, 7, 100}, {});
    EXPECT_EQ(TextsOfAPlay(bytes, 1, &length),
              (std::vector<std::string>{"A@0", "B@499", "C@999", "D@1499", "A@0", "B@499", "C@999", "D@1499"}));
}

TEST(MixerLoop, ASectionOfNoTimePlaysOnce) {
    // Start and end at one time: looping it forever never moves the time
    // on, so it must play once instead of holding a render for ever.
    const test::MidiTrack track = {{0, Meta(0x01, "A")}, {0, {0x90, 60, 100}}, {96, {0xB0, 111, 0}},
                                   {0, {0x80, 60, 0}},   {0, Meta(0x06, "loopEnd")}, {96, Meta(0x01, "B")}};
    long lengthMs = 0;
    const std::vector<std::string> texts = TextsOfAPlay(Smf({track}), -1, &lengthMs);
    EXPECT_EQ(texts, (std::vector<std::string>{"A@0", "B@999"}));
}

}  // namespace
}  // namespace orb
