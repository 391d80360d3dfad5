#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "parsers/orb_parsers.h"
#include "parsers/orb_ringtone.h"
#include "parsers/orb_rtttl.h"
#include "tests/ringtone_driver.h"

namespace orb {
namespace {

using test::NoteEvent;
using test::PlayRun;
using test::TitleLog;

class RtttlTest : public test::RingtoneTest {
protected:
    RtttlStream* Prepared(const std::string& text) { return RingtoneTest::Prepared<RtttlStream>(kRtttlParser, text); }
    PlayRun Play(RtttlStream* s, int32_t mode = PARSE_MODE_PLAY, int32_t maxCalls = 100000) {
        return RingtoneTest::Play(kRtttlParser, s, mode, maxCalls);
    }
};

// Note events of a tune in normal style from (note or 0 for a pause, length)
// pairs: each note sounds for 15/16 of its length.
std::vector<NoteEvent> NormalStyle(const std::vector<std::pair<int32_t, int32_t>>& notes, int32_t* endTime) {
    std::vector<NoteEvent> events;
    int32_t time = 0;
    for (auto [note, length] : notes) {
        if (note != 0) events.push_back({time, note, length - (length >> 4)});
        time += length;
    }
    *endTime = time;
    return events;
}

TEST_F(RtttlTest, HeaderDecidesRecognition) {
    const std::string name31(31, 'n');
    const struct {
        std::string text;
        bool recognised;
    } cases[] = {
        {"x:d=4,o=5,b=120:c", true},
        {name31 + ":d=4:c", true},
        {name31 + "n:d=4:c", false},  // 32 bytes before the ':'
        {":d=4:c", true},             // an empty name
        {"x::c", false},              // the second ':' is read as a key
        {"x: :d=4:c", false},
        {"x:d=4,o=5,b=120", false},   // the file ends in the defaults
        {"x:d=4", false},
        {"x:d4:c", false},
        {"x:d=4;o=5:c", false},
        {"x:b=25:", true},
        {"x:b=900:", true},
        {"x:b=24:", false},
        {"x:b=901:", false},
        {"x:b=63bpm:c", false},
        {"x:b=slow:c", false},
        {"x:b=99999999999999999999999999:c", false},  // a long number is out of range, not wrapped
        {"x:d=32:", true},
        {"x:d=5:", false},
        {"x:d=64:", false},
        {"x:o=3:", false},
        {"x:o=8:", false},
        {"x:l=15:", true},
        {"x:l=16:", false},
        {"x:s=c:", true},
        {"x:s=x:", false},
        {"x:q=1:", false},
        {"x: D = 1 6 , O = 6 :c", true},  // white space, upper case, "1 6" reads 16
        {"no colon at all", false},
    };
    for (const auto& c : cases) {
        ResultCode result = ERR_FAILURE;
        auto* s = Open<RtttlStream>(kRtttlParser, c.text, &result);
        EXPECT_EQ(result, RESULT_OK) << c.text;
        EXPECT_EQ(s != nullptr, c.recognised) << c.text;
        if (s != nullptr) {
            EXPECT_EQ(s->state, STATE_OPEN);
        }
        CloseAll();
    }
}

TEST_F(RtttlTest, HeaderValuesApply) {
    const std::string text = "X: D = 16 , O = 6 , B = 240, L=3, S=S :c";
    auto* s = Prepared(text);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->state, STATE_READY);
    EXPECT_EQ(s->unitTime, 8000);  // 1920000 / 240
    EXPECT_EQ(s->duration, 2);
    EXPECT_EQ(s->octave, 72);
    EXPECT_EQ(s->loopCount, 3);
    EXPECT_EQ(s->style, 's');
    EXPECT_EQ(s->notesStart, static_cast<int32_t>(text.rfind(':') + 1));
    // A repeated key: the last value counts.
    auto* r = Prepared("x:o=4,o=7,b=100,b=63:c");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->octave, 84);
    EXPECT_EQ(r->unitTime, kRtttlDefaultUnitTime);
}

// The tune of the documentation: quarter notes at 120 bpm.
TEST_F(RtttlTest, ExampleAt120BpmHasExactNoteTimes) {
    auto* s = Prepared("x:d=4,o=5,b=120:c,e,g");
    ASSERT_NE(s, nullptr);
    const PlayRun run = Play(s);
    EXPECT_EQ(run.result, RESULT_OK);
    const std::vector<NoteEvent> expected = {{0, 72, 120000}, {128000, 76, 120000}, {256000, 79, 120000}};
    EXPECT_EQ(run.notes, expected);
    EXPECT_EQ(run.endTime, 384000);
    EXPECT_EQ(run.state, STATE_STOPPING);
    int32_t ms = 0;
    EXPECT_EQ(kRtttlParser.GetTime(engine_, s, &ms), RESULT_OK);
    EXPECT_EQ(ms, 1500);
    // note-on, note-off with its rest, for each note, and the end
    EXPECT_EQ(run.calls, 7);
}

TEST_F(RtttlTest, NotesDurationsOctavesAndDots) {
    constexpr int32_t q = 128000;  // a quarter at 120 bpm
    const struct {
        std::string notes;
        std::vector<std::pair<int32_t, int32_t>> expected;  // note (0 pause), length
    } cases[] = {
        {"c", {{72, q}}},
        {"a4", {{69, q}}},
        {"c7", {{96, q}}},
        {"8b5", {{83, q / 2}}},         // 'b' with an octave is the note b
        {"b", {{83, q}}},               // 'b' at the end of the file
        {"b.", {{83, q * 3 / 2}}},
        {"h", {{83, q}}},
        {"F#5", {{78, q}}},
        {"f#5", {{78, q}}},
        {"4a.5", {{81, q * 3 / 2}}},    // a dot before the octave
        {"4a5.", {{81, q * 3 / 2}}},    // and after it
        {"4.c", {{72, q * 3 / 2}}},
        {".4c", {{72, q}}},             // a dot before the duration is lost
        {"c..", {{72, q * 9 / 4}}},
        {"16c.5", {{72, q / 4 * 3 / 2}}},
        {"32c", {{72, q / 8}}},
        {"1c", {{72, q * 4}}},
        {"8db", {{83, q / 2}}},         // the later letter replaces the earlier one
        {"2fc", {{72, q * 2}}},
        {"8#f", {{77, q / 2}}},         // a sharp before the letter does nothing
        {"dd##", {{76, q}}},
        {"c_", {{73, q}}},              // '_' is a sharp, as converters write it
        {"8f_6", {{90, q / 2}}},
        {"_c", {{72, q}}},              // and like '#' does nothing before the letter
        {"c r", {{72, q}}},
        {"c,,,e", {{72, q}, {76, q}}},  // empty notes are skipped
        {"c,4,e", {{72, q}, {76, q}}},
        {"8,e", {{76, q / 2}}},         // a duration-only note lends its length
        {"p,c", {{0, q}, {72, q}}},
        {"8p4,c", {{0, q / 2}, {72, q}}},  // a digit after 'p' is an octave
        {"o6,c,c", {{72, q}, {84, q}}},    // 'o' sets the default for later notes
        {"c,e,g, \r\n", {{72, q}, {76, q}, {79, q}}},
        {"c,e,g,", {{72, q}, {76, q}, {79, q}}},
    };
    for (const auto& c : cases) {
        auto* s = Prepared("x:d=4,o=5,b=120:" + c.notes);
        ASSERT_NE(s, nullptr) << c.notes;
        const PlayRun run = Play(s);
        int32_t end = 0;
        const std::vector<NoteEvent> expected = NormalStyle(c.expected, &end);
        EXPECT_EQ(run.result, RESULT_OK) << c.notes;
        EXPECT_EQ(run.notes, expected) << c.notes;
        EXPECT_EQ(run.endTime, end) << c.notes;
        EXPECT_EQ(run.state, STATE_STOPPING) << c.notes;
        CloseAll();
    }
}

TEST_F(RtttlTest, WithoutDurationDefaultNotesAreEighths) {
    auto* s = Prepared("x:b=120:c");
    ASSERT_NE(s, nullptr);
    const PlayRun run = Play(s);
    ASSERT_EQ(run.notes.size(), 1u);
    EXPECT_EQ(run.endTime, 64000);
}

// "b<bpm>" in the notes changes the tempo: the note being read keeps the
// length computed before, later durations use the new tempo.
TEST_F(RtttlTest, TempoChangeInTheNotes) {
    auto* s = Prepared("x:d=4,b=63:b120,c,d");
    ASSERT_NE(s, nullptr);
    const PlayRun run = Play(s);
    int32_t end = 0;
    EXPECT_EQ(run.notes, NormalStyle({{72, 8 * 30476}, {74, 8 * 16000}}, &end));
    EXPECT_EQ(run.endTime, end);
}

TEST_F(RtttlTest, FormatErrorsInTheNotes) {
    const char* cases[] = {
        "b3", "b16", "b901", "c8", "c3", "c0", "0p", "5c", "64c", "sx", "ox", "o8", "c,o",
        "c99999999999999999999999999", "99999999999999999999999999c", "b99999999999999999999999999",
    };
    for (const char* notes : cases) {
        auto* s = Prepared(std::string("x:d=4,o=5,b=120:") + notes);
        ASSERT_NE(s, nullptr) << notes;
        const uint8_t stateBefore = s->state;
        PlayRun run = Play(s);
        if (std::string(notes) == "c,o") {
            // 'o' at the end of the file ends the tune like the end itself
            EXPECT_EQ(run.result, RESULT_OK);
            EXPECT_EQ(run.state, STATE_STOPPING);
        } else {
            EXPECT_EQ(run.result, ERR_FILE_FORMAT) << notes;
            EXPECT_EQ(run.calls, 1) << notes;
            EXPECT_EQ(s->state, stateBefore) << notes;  // the stream keeps its state
        }
        CloseAll();
    }
}

TEST_F(RtttlTest, StylesSetTheRest) {
    constexpr int32_t q = 128000;
    const struct {
        std::string text;
        std::vector<NoteEvent> expected;
        int32_t calls;
    } cases[] = {
        {"x:d=4,o=5,b=120,s=n:c,e", {{0, 72, q - q / 16}, {q, 76, q - q / 16}}, 5},
        {"x:d=4,o=5,b=120,s=s:c,e", {{0, 72, q / 2}, {q, 76, q / 2}}, 5},
        // continuous: the note-off and the next note-on share one call
        {"x:d=4,o=5,b=120,s=c:c,e", {{0, 72, q}, {q, 76, q}}, 3},
        {"x:d=4,o=5,b=120:c,sc,e", {{0, 72, q - q / 16}, {q, 76, q}}, 4},
    };
    for (const auto& c : cases) {
        auto* s = Prepared(c.text);
        ASSERT_NE(s, nullptr) << c.text;
        const PlayRun run = Play(s);
        EXPECT_EQ(run.notes, c.expected) << c.text;
        EXPECT_EQ(run.endTime, 2 * q) << c.text;
        EXPECT_EQ(run.calls, c.calls) << c.text;
        CloseAll();
    }
}

TEST_F(RtttlTest, LoopCounts) {
    const struct {
        std::string text;
        int32_t mode;
        bool endless;
        int32_t passes;  // -1: still playing after the run
    } cases[] = {
        {"x:d=4,b=120:c", PARSE_MODE_PLAY, false, 1},
        {"x:d=4,b=120,l=2:c", PARSE_MODE_PLAY, false, 3},
        {"x:d=4,b=120,l=2:c", PARSE_MODE_DURATION, false, 3},
        {"x:d=4,b=120,l=15:c", PARSE_MODE_DURATION, false, 1},
        {"x:d=4,b=120,l=15:c", PARSE_MODE_DURATION, true, 1},
        // the renderer's default: l=15 plays once through, as it is measured
        {"x:d=4,b=120,l=15:c", PARSE_MODE_PLAY, false, 1},
        // a host that wants a ringing phone
        {"x:d=4,b=120,l=15:c", PARSE_MODE_PLAY, true, -1},
    };
    for (const auto& c : cases) {
        auto* s = Prepared(c.text);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(kRtttlParser.SetParam(engine_, s, PARAM_ENDLESS_REPEAT, c.endless), RESULT_OK);
        const PlayRun run = Play(s, c.mode, 200);
        EXPECT_EQ(run.result, RESULT_OK);
        if (c.passes < 0) {
            EXPECT_EQ(run.state, STATE_PLAY) << c.text;
            EXPECT_EQ(run.notes.size(), 100u) << c.text;
            EXPECT_EQ(run.notes.back().time, 99 * 128000) << c.text;
        } else {
            EXPECT_EQ(run.state, STATE_STOPPING) << c.text;
            EXPECT_EQ(run.notes.size(), static_cast<size_t>(c.passes)) << c.text;
            EXPECT_EQ(run.endTime, c.passes * 128000) << c.text;
        }
        CloseAll();
    }
}

// A pass over the notes that takes no time is not repeated, whatever its
// loop count: no single call (and so no render) can run for ever.
TEST_F(RtttlTest, RepeatOfNoNotesEnds) {
    const char* cases[] = {
        "x:l=15:",
        "x:l=15:\r\n",
        "x:l=15:,,, ,\r\n",
        "x:l=15:o6,sc,b120,#,.,",
        "x:l=14:,",
    };
    for (const char* text : cases) {
        auto* s = Prepared(text);
        ASSERT_NE(s, nullptr) << text;
        ASSERT_EQ(kRtttlParser.SetParam(engine_, s, PARAM_ENDLESS_REPEAT, 1), RESULT_OK);
        const PlayRun run = Play(s, PARSE_MODE_PLAY, 10);
        EXPECT_EQ(run.result, RESULT_OK) << text;
        EXPECT_EQ(run.calls, 1) << text;
        EXPECT_EQ(run.state, STATE_STOPPING) << text;
        EXPECT_EQ(run.endTime, 0) << text;
        CloseAll();
    }
}

// Time saturates one ms below the measuring target instead of overflowing,
// so a tune of absurd length still ends, even when it repeats without end.
TEST_F(RtttlTest, TimeSaturatesAndTheTuneStillEnds) {
    const std::string dots(80, '.');
    for (const char* loop : {"0", "15"}) {
        auto* s = Prepared(std::string("x:d=1,b=25,l=") + loop + ":1p" + dots + ",c,1c" + dots + ",e");
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(kRtttlParser.SetParam(engine_, s, PARAM_ENDLESS_REPEAT, 1), RESULT_OK);
        const PlayRun run = Play(s, PARSE_MODE_PLAY, 1000);
        EXPECT_EQ(run.result, RESULT_OK);
        EXPECT_EQ(run.state, STATE_STOPPING) << loop;
        EXPECT_EQ(run.endTime, kRingtoneTimeLimit);
        int32_t ms = 0;
        ASSERT_EQ(kRtttlParser.GetTime(engine_, s, &ms), RESULT_OK);
        EXPECT_EQ(ms, (0x7FFFFFFF >> 8) - 1);
        CloseAll();
    }
}

TEST_F(RtttlTest, DurationModeSendsNoNoteOn) {
    auto* s = Prepared("x:d=4,o=5,b=120:c,e");
    ASSERT_NE(s, nullptr);
    // Program 80 and full volume are sent in both modes, before the first note.
    ASSERT_EQ(kRtttlParser.ParseEvents(engine_, s, PARSE_MODE_DURATION), RESULT_OK);
    EXPECT_EQ(s->synth->channels[0].program, 80);
    EXPECT_EQ(s->synth->channels[0].volume, 127);
    EXPECT_EQ(s->note, 72);
    EXPECT_TRUE(SoundingNotes().empty());
    const PlayRun run = Play(s, PARSE_MODE_DURATION);
    EXPECT_EQ(run.state, STATE_STOPPING);
    EXPECT_TRUE(SoundingNotes().empty());

    ASSERT_EQ(kRtttlParser.Reset(engine_, s), RESULT_OK);
    ASSERT_EQ(kRtttlParser.ParseEvents(engine_, s, PARSE_MODE_PLAY), RESULT_OK);
    EXPECT_EQ(SoundingNotes(), std::vector<int32_t>{72});
}

TEST_F(RtttlTest, ResetRestoresTheHeaderAndReportsTheTitle) {
    TitleLog log;
    auto* s = Open<RtttlStream>(kRtttlParser, std::string("A rather long tune name:d=4,b=120:o6,sc,c,e"));
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(kRtttlParser.SetParam(engine_, s, PARAM_METADATA_CALLBACK, reinterpret_cast<intptr_t>(&log.callback)),
              RESULT_OK);
    ASSERT_EQ(kRtttlParser.Prepare(engine_, s), RESULT_OK);
    EXPECT_EQ(kRtttlParser.Prepare(engine_, s), ERR_INVALID_STATE);
    Play(s, PARSE_MODE_PLAY, 3);
    EXPECT_EQ(s->octave, 72);
    EXPECT_EQ(s->style, 'c');
    ASSERT_EQ(kRtttlParser.Reset(engine_, s), RESULT_OK);
    EXPECT_EQ(s->state, STATE_READY);
    EXPECT_EQ(s->time, 0);
    EXPECT_EQ(s->octave, 60);
    EXPECT_EQ(s->style, 'n');
    const PlayRun run = Play(s);
    ASSERT_FALSE(run.notes.empty());
    EXPECT_EQ(run.notes[0].note, 72);  // the default octave again for the first note
    // Reported at Prepare and at Reset, cut to the buffer.
    EXPECT_EQ(log.titles, (std::vector<std::string>{"A rather long t", "A rather long t"}));
}

TEST_F(RtttlTest, ParametersStateAndPause) {
    auto* s = Prepared("x:d=4:c");
    ASSERT_NE(s, nullptr);
    intptr_t value = 0;
    EXPECT_EQ(kRtttlParser.GetParam(engine_, s, PARAM_FILE_TYPE, &value), RESULT_OK);
    EXPECT_EQ(value, FILE_TYPE_RTTTL);
    EXPECT_EQ(kRtttlParser.GetParam(engine_, s, PARAM_VOLUME_OFFSET, &value), RESULT_OK);
    EXPECT_EQ(value, 8);
    EXPECT_EQ(kRtttlParser.GetParam(engine_, s, PARAM_SYNTH, &value), RESULT_OK);
    EXPECT_EQ(reinterpret_cast<SynthRecord*>(value), s->synth);
    EXPECT_EQ(kRtttlParser.GetParam(engine_, s, PARAM_ENDLESS_REPEAT, &value), RESULT_OK);
    EXPECT_EQ(value, 0);  // off unless a host asks for it
    EXPECT_EQ(kRtttlParser.GetParam(engine_, s, PARAM_RATE, &value), ERR_INVALID_PARAMETER);
    EXPECT_EQ(kRtttlParser.SetParam(engine_, s, PARAM_GAIN, 100), ERR_INVALID_PARAMETER);

    int32_t state = -1;
    EXPECT_EQ(kRtttlParser.Pause(engine_, s), RESULT_OK);
    EXPECT_EQ(kRtttlParser.GetState(engine_, s, &state), RESULT_OK);
    EXPECT_EQ(state, STATE_PAUSED);  // no voice was sounding
    EXPECT_EQ(kRtttlParser.Resume(engine_, s), RESULT_OK);
    EXPECT_EQ(s->state, STATE_PLAY);
    Play(s, PARSE_MODE_DURATION);
    EXPECT_EQ(kRtttlParser.GetState(engine_, s, &state), RESULT_OK);
    EXPECT_EQ(state, STATE_STOPPED);  // measured: no voice was started
    EXPECT_EQ(kRtttlParser.Pause(engine_, s), ERR_STREAM_STOPPED);
    EXPECT_EQ(kRtttlParser.Resume(engine_, s), ERR_STREAM_STOPPED);
    EXPECT_EQ(s->state, STATE_STOPPED);
}

}  // namespace
}  // namespace orb
