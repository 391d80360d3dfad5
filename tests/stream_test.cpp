/*
 * Exercises the engine's stream-slot calls through a fixture whose scripted parsers log each
 * request and return what a ParserScript tells them to. Most tests open a slot with Open or
 * OpenPrepared and drive it through EngineParseTo, EngineSetVolume, EngineGetLocation or
 * EngineStreamEnded. They then close it again, checking both the returned codes and the slot
 * fields the engine wrote. Log() records the calls, events and gains the engine passed to the
 * parsers, so a test can see what the engine asked for as well as what it returned.
 */
#include <gtest/gtest.h>

#include "engine/orb_engine.h"
#include "midi/orb_synth.h"
#include "tests/engine_fixture.h"

namespace orb {
namespace {

using test::Log;
using test::NextScript;
using test::ParserScript;
using test::WriteFile;

// Adds nothing to the fixture; it only groups these tests under one name.
class StreamTest : public test::EngineFixture {};

TEST_F(StreamTest, OpenFillsTheFirstFreeSlot) {
    // With a default script the timed scripted parser claims the file, and the slot's defaults are
    // checked straight after the open, before any prepare.
    StreamSlot* slot = Open({});
    ASSERT_EQ(slot, &engine->streams[0]);
    EXPECT_EQ(slot->parser, &test::kScriptedParser);
    EXPECT_EQ(slot->streamTime, 0u);
    EXPECT_EQ(slot->timeStep, 1365u);
    EXPECT_EQ(slot->repeatCount, 0);
    EXPECT_EQ(slot->volume, 100);
    // The first slot stays taken, so the next open moves on to index 1.
    EXPECT_EQ(Open({}), &engine->streams[1]);
}

TEST_F(StreamTest, EachParserReadsFromTheStart) {
    // The untimed parser is asked second; it sees the magic only if the file
    // was rewound after the first parser's miss.
    ParserScript script;
    script.timed = false;
    StreamSlot* slot = Open(script);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->parser, &test::kUntimedScriptedParser);
}

TEST_F(StreamTest, FailedOpensLeaveNothingBehind) {
    WriteFile(dir / "text.txt", "hello, world\n");
    WriteFile(dir / "empty", "");
    // The out-parameter starts pointing at a real slot, so the test can see that a failed open
    // writes nullptr back instead of leaving it alone.
    StreamSlot* slot = &engine->streams[2];
    EXPECT_EQ(EngineOpenFile(engine, (dir / "text.txt").c_str(), &slot), ERR_UNRECOGNIZED_FORMAT);
    EXPECT_EQ(slot, nullptr);
    // An empty file fails at the read and a missing one at the open, each with its own code; a
    // count of zero afterwards shows none of the three failures kept a host file.
    EXPECT_EQ(EngineOpenFile(engine, (dir / "empty").c_str(), &slot), ERR_FILE_READ);
    EXPECT_EQ(EngineOpenFile(engine, (dir / "missing").c_str(), &slot), ERR_FILE_OPEN);
    EXPECT_EQ(UsedHostFiles(), 0);

    // An error from Recognize ends the search: the second parser is not asked.
    NextScript().recognizeResult = RESULT_END_OF_DATA;
    // Clearing the log first means the single recorded call must come from this open.
    Log().calls.clear();
    EXPECT_EQ(EngineOpenFile(engine, (dir / "song.scrp").c_str(), &slot), RESULT_END_OF_DATA);
    EXPECT_EQ(Log().calls, std::vector<std::string>{"Recognize"});
    EXPECT_EQ(UsedHostFiles(), 0);
    // The failed Recognize leaves no parser data in any slot.
    for (const StreamSlot& s : engine->streams) EXPECT_EQ(s.parserData, nullptr);
}

TEST_F(StreamTest, MemoryOpenFindsTheParserAsAFileOpenDoes) {
    const std::string text = "hello, world\n";
    StreamSlot* slot = &engine->streams[2];
    // The memory path gives the same codes as the file path: unknown bytes give
    // ERR_UNRECOGNIZED_FORMAT, and a zero length gives ERR_FILE_READ like the empty file.
    EXPECT_EQ(EngineOpenMemory(engine, text.data(), text.size(), &slot), ERR_UNRECOGNIZED_FORMAT);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(EngineOpenMemory(engine, text.data(), 0, &slot), ERR_FILE_READ);
    EXPECT_EQ(UsedHostFiles(), 0);

    // The untimed parser is asked second, so the block was rewound after the first one's miss.
    ParserScript script;
    script.timed = false;
    NextScript() = script;
    // The block holds just the magic the scripted parsers look for.
    const std::string magic = "SCRP";
    ASSERT_EQ(EngineOpenMemory(engine, magic.data(), magic.size(), &slot), RESULT_OK);
    EXPECT_EQ(slot, &engine->streams[0]);
    EXPECT_EQ(slot->parser, &test::kUntimedScriptedParser);
}

TEST_F(StreamTest, FifthOpenFindsNoSlot) {
    // Each successful open holds one host file, which UsedHostFiles then counts.
    for (int i = 0; i < kStreamSlotCount; ++i) ASSERT_NE(Open({}), nullptr);
    StreamSlot* slot = nullptr;
    // The refused open must not keep a host file, so the count stays at one per slot.
    EXPECT_EQ(EngineOpenFile(engine, (dir / "song.scrp").c_str(), &slot), ERR_TOO_MANY_STREAMS);
    EXPECT_EQ(UsedHostFiles(), kStreamSlotCount);
    // Closing frees the slot for the next open.
    EXPECT_EQ(EngineCloseFile(engine, &engine->streams[1]), RESULT_OK);
    EXPECT_EQ(Open({}), &engine->streams[1]);
    // Every slot is open at this point, so each close is expected to succeed.
    for (StreamSlot& s : engine->streams) EXPECT_EQ(EngineCloseFile(engine, &s), RESULT_OK);
}

TEST_F(StreamTest, PrepareOnlyFromOpenAndPassesErrorsOn) {
    // A slot that is already prepared is no longer in the opened state, so preparing it again is
    // refused.
    StreamSlot* slot = OpenPrepared({});
    EXPECT_EQ(EnginePrepare(engine, slot), ERR_INVALID_STATE);
    EXPECT_EQ(EngineCloseFile(engine, slot), RESULT_OK);

    ParserScript failing;
    failing.prepareResult = ERR_FILE_FORMAT;
    // The parser's own Prepare error comes back unchanged.
    slot = Open(failing);
    EXPECT_EQ(EnginePrepare(engine, slot), ERR_FILE_FORMAT);
    EXPECT_EQ(EngineCloseFile(engine, slot), RESULT_OK);

    // A zeroed slot has no parser: prepare answers ERR_NOT_AVAILABLE, while closing it still
    // succeeds.
    StreamSlot empty{};
    EXPECT_EQ(EnginePrepare(engine, &empty), ERR_NOT_AVAILABLE);
    EXPECT_EQ(EngineCloseFile(engine, &empty), RESULT_OK);
}

TEST_F(StreamTest, StreamVolumeGoesThroughTheCurveWithTheParserOffset) {
    // Each case sets the offset the parser reports and whether it takes the gain as a parameter or
    // through its synth record; the gain is checked right after prepare.
    struct Case {
        int32_t offset;        // -1: the parser has none
        bool takesGainParam;   // else the gain lands in its synth record
        int32_t expectedGain;
    } cases[] = {{-1, false, 10351}, {8, false, 26006}, {6, true, 20654}, {30, false, 32767}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        ParserScript script;
        script.volumeOffset = c.offset;
        script.takesGainParam = c.takesGainParam;
        Log() = {};
        StreamSlot* slot = OpenPrepared(script);
        if (c.takesGainParam) {
            EXPECT_EQ(Log().gainParam, c.expectedGain);
        } else {
            EXPECT_EQ(Log().synth.gain, c.expectedGain);
            EXPECT_TRUE(Log().synth.flags & SYNTH_CHANGED);
        }
        EXPECT_EQ(slot->volume, 100);  // the offset counts for the curve only
        // Once prepared, the stream volume may be set, and it is stored exactly as given.
        EXPECT_EQ(EngineSetVolume(engine, slot, 50), RESULT_OK);
        EXPECT_EQ(slot->volume, 50);
        EXPECT_EQ(EngineCloseFile(engine, slot), RESULT_OK);
    }
}

TEST_F(StreamTest, VolumeRangeAndState) {
    struct Case {
        int32_t volume;
        ResultCode expected;
        uint16_t masterGain;
    } cases[] = {{90, RESULT_OK, 3273}, {10, RESULT_OK, 0}, {101, ERR_PARAMETER_RANGE, 0},
                 {-1, ERR_PARAMETER_RANGE, 0}, {100, RESULT_OK, 10351}};
    // A null slot sets the engine-wide volume, seen in masterGain; a refused value keeps whatever
    // the previous case set (0 after volume 10), so the cases must run in this order.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volume);
        EXPECT_EQ(EngineSetVolume(engine, nullptr, c.volume), c.expected);
        EXPECT_EQ(engine->masterGain, c.masterGain);
    }
    // Not prepared yet: volume and location are refused, nothing changes.
    StreamSlot* slot = Open({});
    // 77 is a sentinel: a refused location call must leave it untouched.
    uint32_t ms = 77;
    EXPECT_EQ(EngineSetVolume(engine, slot, 40), ERR_INVALID_STATE);
    EXPECT_EQ(slot->volume, 100);
    EXPECT_EQ(EngineGetLocation(engine, slot, &ms), ERR_INVALID_STATE);
    EXPECT_EQ(ms, 77u);
    // The range check comes before the state check: an out-of-range volume on an unprepared slot
    // gives ERR_PARAMETER_RANGE, not ERR_INVALID_STATE.
    EXPECT_EQ(EngineSetVolume(engine, slot, 101), ERR_PARAMETER_RANGE);
    EXPECT_EQ(EngineCloseFile(engine, slot), RESULT_OK);
}

TEST_F(StreamTest, DurationParseEndsAtTheLastEventTime) {
    ParserScript script;
    script.eventTimesMs = {0, 100, 2500};
    StreamSlot* slot = OpenPrepared(script);
    // streamTime counts 1/256 ms, so the last event at 2500 ms leaves 2500 * 256, and GetLocation
    // divides back to 2500.
    ASSERT_EQ(EngineParseTo(engine, slot, 0x7FFFFFFF, PARSE_MODE_DURATION), RESULT_OK);
    EXPECT_EQ(slot->streamTime, 2500u * 256);
    EXPECT_TRUE(slot->flags & SLOT_PARSED);
    ASSERT_EQ(Log().events.size(), 3u);
    for (const auto& e : Log().events) EXPECT_EQ(e.mode, PARSE_MODE_DURATION);
    uint32_t ms = 0;
    EXPECT_EQ(EngineGetLocation(engine, slot, &ms), RESULT_OK);
    EXPECT_EQ(ms, 2500u);

    // In play mode a stream that has stopped keeps its time.
    slot->streamTime = 1234;
    EXPECT_EQ(EngineParseTo(engine, slot, 999999, PARSE_MODE_PLAY), RESULT_OK);
    EXPECT_EQ(slot->streamTime, 1234u);
    EXPECT_EQ(EngineCloseFile(engine, slot), RESULT_OK);
}

TEST_F(StreamTest, ParseStopsBelowTheTarget) {
    ParserScript script;
    script.eventTimesMs = {3, 9, 10, 40};
    StreamSlot* slot = OpenPrepared(script);
    // The target 10 * 256 is 10 ms; only events before it run (3 and 9), and streamTime is set to
    // the target itself.
    ASSERT_EQ(EngineParseTo(engine, slot, 10 * 256, PARSE_MODE_PLAY), RESULT_OK);
    EXPECT_EQ(Log().events.size(), 2u);  // 3 and 9, not 10
    EXPECT_EQ(slot->streamTime, 10u * 256);
    // 10 ms plus 255/256 still does not reach the event at 10.
    ASSERT_EQ(EngineParseTo(engine, slot, 10 * 256 + 255, PARSE_MODE_PLAY), RESULT_OK);
    EXPECT_EQ(Log().events.size(), 2u);  // the target counts in whole ms
    EXPECT_EQ(EngineCloseFile(engine, slot), RESULT_OK);
}

TEST_F(StreamTest, UntimedParserFollowsTheBuffers) {
    ParserScript script;
    script.timed = false;
    script.forceStateAt = 4;  // GetState calls: Prepare, SetVolume, ParseTo, then stopped
    script.forcedState = STATE_STOPPED;
    StreamSlot* slot = OpenPrepared(script);
    // For an untimed parser the target is not used: one call advances streamTime by one timeStep,
    // the 1365 set at open.
    ASSERT_EQ(EngineParseTo(engine, slot, 0, PARSE_MODE_PLAY), RESULT_OK);
    EXPECT_EQ(slot->streamTime, 1365u);
    EXPECT_TRUE(slot->flags & SLOT_PARSED);
    // GetState now reports stopped, so this call leaves the time where it was.
    ASSERT_EQ(EngineParseTo(engine, slot, 0, PARSE_MODE_PLAY), RESULT_OK);
    EXPECT_EQ(slot->streamTime, 1365u);
    EXPECT_EQ(EngineCloseFile(engine, slot), RESULT_OK);
}

TEST_F(StreamTest, ParserErrorsArePassedOn) {
    ParserScript script;
    script.eventTimesMs = {0, 1, 2};
    script.failParseEventsAt = 2;
    StreamSlot* slot = OpenPrepared(script);
    // The scripted ParseEvents failure comes back from EngineParseTo as ERR_FILE_FORMAT.
    EXPECT_EQ(EngineParseTo(engine, slot, 0x7FFFFFFF, PARSE_MODE_PLAY), ERR_FILE_FORMAT);
    ParserScript closing;
    closing.closeResult = ERR_INVALID_STATE;
    StreamSlot* other = Open(closing);
    // A failing Close is passed on, yet the slot's parser and parserData are cleared anyway.
    EXPECT_EQ(EngineCloseFile(engine, other), ERR_INVALID_STATE);
    EXPECT_EQ(other->parserData, nullptr);
    EXPECT_EQ(other->parser, nullptr);
    EXPECT_EQ(EngineCloseFile(engine, slot), RESULT_OK);
}

// The one test of "has this input ended" that every renderer stops on: a
// stopped stream that will repeat has not, since the next render rewinds it.
TEST_F(StreamTest, AnInputEndsWhenItFailsOrStopsForGood) {
    // STATE_ERROR ends the input whatever the repeat count; a stopped stream ends only with a
    // repeat count of zero, and both 2 and -1 keep it going.
    const struct Case {
        int32_t state;
        int32_t repeatCount;
        bool ended;
    } cases[] = {
        {STATE_PLAY, 0, false},   {STATE_STOPPING, 0, false}, {STATE_STOPPED, 0, true},
        {STATE_STOPPED, 2, false}, {STATE_STOPPED, -1, false}, {STATE_ERROR, 0, true},
        {STATE_ERROR, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << c.state << ", repeats " << c.repeatCount);
        ParserScript script;
        script.forceStateAt = 1;  // no GetState before the one asked here
        script.forcedState = c.state;
        script.stoppingStates = -1;  // a stopping stream stays so
        StreamSlot* slot = Open(script);
        slot->repeatCount = c.repeatCount;
        // Starting from the opposite answer makes a call that never writes ended fail the check.
        bool ended = !c.ended;
        EXPECT_EQ(EngineStreamEnded(engine, slot, &ended), RESULT_OK);
        EXPECT_EQ(ended, c.ended);
        EXPECT_EQ(EngineCloseFile(engine, slot), RESULT_OK);
    }
    // A failing GetState is passed on and leaves the answer alone.
    ParserScript failing;
    failing.failGetStateAt = 1;
    StreamSlot* slot = Open(failing);
    bool ended = false;
    EXPECT_EQ(EngineStreamEnded(engine, slot, &ended), ERR_FILE_FORMAT);
    EXPECT_FALSE(ended);
    EXPECT_EQ(EngineCloseFile(engine, slot), RESULT_OK);
    StreamSlot empty{};
    // A slot with no parser gets ERR_INVALID_STATE here, unlike the ERR_NOT_AVAILABLE that prepare
    // gives.
    EXPECT_EQ(EngineStreamEnded(engine, &empty, &ended), ERR_INVALID_STATE);
}

// Preparing and measuring run as one sequence; the measurement runs even
// after a failed preparation, and fails in its wake.
TEST_F(StreamTest, PrepareAndMeasureReportsBothResults) {
    ParserScript script;
    script.eventTimesMs = {0, 250, 1500};
    StreamSlot* slot = Open(script);
    int32_t lengthMs = -1;
    ResultCode prepared = ERR_FAILURE;
    // The call returns RESULT_OK overall, reports Prepare's own result through prepared, and
    // measures the length up to the last event at 1500 ms.
    EXPECT_EQ(EnginePrepareAndMeasure(engine, slot, &lengthMs, &prepared), RESULT_OK);
    EXPECT_EQ(prepared, RESULT_OK);
    EXPECT_EQ(lengthMs, 1500);
    EXPECT_EQ(EngineCloseFile(engine, slot), RESULT_OK);

    ParserScript failing;
    failing.prepareResult = ERR_NO_FREE_SYNTH;
    slot = Open(failing);
    Log().calls.clear();
    // Prepare's failure comes back through prepared, while the sequence itself returns
    // ERR_INVALID_STATE because measuring then meets an unprepared slot; Prepare is still the
    // first call the parser sees.
    EXPECT_EQ(EnginePrepareAndMeasure(engine, slot, &lengthMs, &prepared), ERR_INVALID_STATE);
    EXPECT_EQ(prepared, ERR_NO_FREE_SYNTH);
    EXPECT_EQ(Log().calls.front(), "Prepare");
    EXPECT_EQ(EngineCloseFile(engine, slot), RESULT_OK);
}

}  // namespace
}  // namespace orb
