/*
 * Tests of EngineRender on a fixture engine whose streams are driven by a scripted parser. They
 * cover the buffer-size check, silence with no stream, mix-down with master gain and clipping, how
 * many scripted events one render delivers, slot flags, repeat counts and parser errors. Each test
 * renders through Render into one buffer of kFramesPerBuffer interleaved frames. It then checks
 * the samples, the frame count and the parser's logged events and calls.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "engine/orb_engine.h"
#include "tests/engine_fixture.h"

namespace orb {
namespace {

using test::Log;
using test::ParserScript;

class RenderTest : public test::EngineFixture {
protected:
    // Sets frames to -1 first, so a test can see whether EngineRender wrote it.
    ResultCode Render() {
        frames = -1;
        return EngineRender(engine, output.data(), kFramesPerBuffer, &frames);
    }
    bool Silent() const {
        return std::all_of(output.begin(), output.end(), [](int16_t s) { return s == 0; });
    }

    std::array<int16_t, kFramesPerBuffer * kOutputChannels> output{};
    int32_t frames = -1;
};

TEST_F(RenderTest, WrongFrameCountLeavesTheOutputAlone) {
    for (int32_t count : {255, 512, 0, -256}) {
        SCOPED_TRACE(count);
        // 0x5555 is a sentinel: finding it still at both ends shows that the rejected call wrote
        // nothing.
        output.fill(0x5555);
        frames = -1;
        EXPECT_EQ(EngineRender(engine, output.data(), count, &frames), ERR_BUFFER_SIZE);
        // Even on rejection the frame count is set to 0, not left at -1.
        EXPECT_EQ(frames, 0);
        EXPECT_EQ(output[0], 0x5555);
        EXPECT_EQ(output.back(), 0x5555);
    }
}

TEST_F(RenderTest, NoStreamRendersSilence) {
    // Unlike a rejected count, a valid render with no stream overwrites the sentinel with zeros
    // and reports 256 frames.
    output.fill(0x5555);
    EXPECT_EQ(Render(), RESULT_OK);
    EXPECT_EQ(frames, 256);
    EXPECT_TRUE(Silent());
}

TEST_F(RenderTest, ZeroMasterGainSilencesEverything) {
    ParserScript script;
    script.eventTimesMs = {0};
    // The mixes are near or beyond full scale, so a silent buffer shows that the volume setting,
    // not a quiet mix, zeroed the output.
    script.mixOnDelivery = {1 << 30, -(1 << 30), 12345678};
    OpenPrepared(script);
    ASSERT_EQ(EngineSetVolume(engine, nullptr, 10), RESULT_OK);
    EXPECT_EQ(Render(), RESULT_OK);
    EXPECT_EQ(Log().events.size(), 1u);
    EXPECT_TRUE(Silent());
}

TEST_F(RenderTest, MixDownScalesAndClips) {
    // v = ((m >> 7) * (gain >> 4)) >> 9, clipped to 16 bits. The last rows
    // are loud enough to overflow a 32-bit product: they clip, not wrap.
    struct Case {
        int32_t mix;
        uint16_t gain;
        int16_t expected;
    } cases[] = {
        {1 << 26, 32767, 32767},       // 2096128 before clipping
        {-(1 << 26), 32767, -32768},
        {65536, 32767, 2047},
        {-65536, 32767, -2047},
        {-1, 32767, -4},               // shifts round toward minus infinity
        {127, 32767, 0},
        {65536, 3273, 204},
        {1 << 20, 32767, 32752},       // just below full scale
        {(1 << 20) + 8192, 32767, 32767},
        {INT32_MAX, 32767, 32767},     // (m >> 7) * 2047 needs more than 31 bits
        {INT32_MIN, 32767, -32768},
        {1 << 28, 3273, 32767},
        {-(1 << 29), 10351, -32768},
    };
    ParserScript script;
    script.eventTimesMs = {0};
    script.markEvents = false;
    // Case i's mix is delivered as the i-th sample, so its expected value is checked at output[i].
    for (const Case& c : cases) script.mixOnDelivery.push_back(c.mix);
    OpenPrepared(script);
    engine->masterGain = 32767;
    // The gain is read once per render, so each gain needs its own render.
    for (uint16_t gain : {uint16_t{32767}, uint16_t{3273}, uint16_t{10351}}) {
        SCOPED_TRACE(gain);
        engine->masterGain = gain;
        // Clearing the flags and time and resetting the parser rewinds the stream, so the next
        // render delivers the event at 0 ms again.
        engine->streams[0].flags = 0;
        engine->streams[0].streamTime = 0;
        ASSERT_EQ(engine->streams[0].parser->Reset(engine, engine->streams[0].parserData), RESULT_OK);
        ASSERT_EQ(Render(), RESULT_OK);
        for (size_t i = 0; i < std::size(cases); ++i) {
            // Only rows for this gain are checked. For example, {65536, 3273}: 65536 >> 7 = 512,
            // 3273 >> 4 = 204, 512 * 204 = 104448, and >> 9 gives 204.
            if (cases[i].gain != gain) continue;
            EXPECT_EQ(output[i], cases[i].expected) << "mix " << cases[i].mix;
        }
    }
}

TEST_F(RenderTest, EachRenderDeliversTheEventsOfOneBuffer) {
    ParserScript script;
    script.eventTimesMs = {0, 4, 5, 9, 10, 14, 15, 20, 21};
    StreamSlot* slot = OpenPrepared(script);
    // Targets 1365, 2730, 4095 and 5460 (1/256 ms): below 5, 10, 15 and 21 ms.
    const size_t deliveredAfter[] = {2, 4, 6, 8, 9};
    // The render that delivers the last event leaves the time where it was.
    const uint32_t timeAfter[] = {1365, 2730, 4095, 5460, 5460};
    int32_t firstEvent = 1;
    for (size_t render = 0; render < std::size(deliveredAfter); ++render) {
        SCOPED_TRACE(render);
        const size_t before = Log().events.size();
        ASSERT_EQ(Render(), RESULT_OK);
        EXPECT_EQ(Log().events.size(), deliveredAfter[render]);
        EXPECT_EQ(slot->streamTime, timeAfter[render]);
        EXPECT_EQ(slot->flags & SLOT_PARSED, 0);
        // The markers of the events delivered land in this buffer's first sample.
        int32_t markers = 0;
        // Event k, counted from 1 across renders, adds k to output[0]. Render 1 delivers events 3
        // and 4, so it expects 204 * 7 = 1428.
        for (size_t e = before; e < Log().events.size(); ++e) markers += firstEvent++;
        EXPECT_EQ(output[0], 204 * markers);
    }
}

TEST_F(RenderTest, ParsedSlotSkipsOneBuffer) {
    ParserScript script;
    script.eventTimesMs = {0, 6};
    StreamSlot* slot = OpenPrepared(script);
    // With SLOT_PARSED set, the first render delivers nothing, keeps the stream time at 0 and
    // clears the flag. The event at 0 ms comes in the second render.
    slot->flags |= SLOT_PARSED;
    ASSERT_EQ(Render(), RESULT_OK);
    EXPECT_TRUE(Log().events.empty());
    EXPECT_EQ(slot->streamTime, 0u);
    EXPECT_EQ(slot->flags & SLOT_PARSED, 0);
    ASSERT_EQ(Render(), RESULT_OK);
    EXPECT_EQ(Log().events.size(), 1u);
}

TEST_F(RenderTest, RepeatCounts) {
    struct Case {
        int32_t repeatCount;
        size_t deliveries;  // of the single event, in 10 renders
        int32_t repeatCountAfter;
    } cases[] = {{0, 1, 0}, {2, 3, 0}, {-1, 10, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.repeatCount);
        ParserScript script;
        script.eventTimesMs = {0};
        // The log is cleared and the slot closed for each case, so counts do not carry over
        // between cases.
        Log() = {};
        StreamSlot* slot = OpenPrepared(script);
        slot->repeatCount = c.repeatCount;
        for (int i = 0; i < 10; ++i) ASSERT_EQ(Render(), RESULT_OK);
        EXPECT_EQ(Log().events.size(), c.deliveries);
        EXPECT_EQ(slot->repeatCount, c.repeatCountAfter);
        EXPECT_EQ(EngineCloseFile(engine, slot), RESULT_OK);
    }
}

TEST_F(RenderTest, PendingPauseAndResumeAreServed) {
    ParserScript script;
    script.eventTimesMs = {0, 100};
    StreamSlot* slot = OpenPrepared(script);
    // With both flags set, one render calls Pause and then Resume, in that order, and clears every
    // flag.
    slot->flags |= SLOT_PAUSE_PENDING | SLOT_RESUME_PENDING;
    Log().calls.clear();
    ASSERT_EQ(Render(), RESULT_OK);
    EXPECT_EQ(Log().calls, (std::vector<std::string>{"Pause", "Resume"}));
    EXPECT_EQ(slot->flags, 0);
}

TEST_F(RenderTest, ParserErrorAbandonsTheBuffer) {
    ParserScript script;
    script.eventTimesMs = {0, 1};
    script.failParseEventsAt = 1;
    OpenPrepared(script);
    output.fill(0x5555);
    // The render returns the parser's error, reports 0 frames and leaves the sentinel untouched.
    EXPECT_EQ(Render(), ERR_FILE_FORMAT);
    EXPECT_EQ(frames, 0);
    EXPECT_EQ(output[0], 0x5555);
}

}  // namespace
}  // namespace orb
