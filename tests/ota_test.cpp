/*
 * Tests the OTA ringing-tone parser by building songs bit by bit with OtaWriter and driving them
 * through kOtaParser's entry points with the RingtoneTest fixture. Each test writes a song header,
 * patterns and instructions, opens and prepares an OtaStream, then checks its fields or the notes,
 * end time, state and result that a PlayRun collects. Expected times are built from
 * kOtaDefaultUnitTime and kOtaTempoTable, so a note of duration 2 at the default tempo lasts
 * kQuarter. Tests that loop over cases call CloseAll before the next case opens its own stream.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "parsers/orb_ota.h"
#include "parsers/orb_parsers.h"
#include "tests/ringtone_driver.h"

namespace orb {
namespace {

using test::NoteEvent;
using test::PlayRun;
using test::TitleLog;

// Writes bit fields most significant bit first; the last byte is padded
// with zero bits.
class OtaWriter {
public:
    // A new zero byte is pushed whenever bits_ reaches a byte boundary, so bytes_ always holds
    // bits_ rounded up to whole bytes, and the unused low bits of the last byte stay zero.
    OtaWriter& Bits(uint32_t value, int32_t count) {
        for (int32_t i = count - 1; i >= 0; --i) {
            if (bits_ % 8 == 0) bytes_.push_back(0);
            // bits_ % 8 is the position inside the current byte, counted from its high bit; for
            // example at bits_ = 10 a set bit ORs 0x20 into the second byte.
            if ((value >> i) & 1) bytes_.back() = static_cast<uint8_t>(bytes_.back() | 0x80 >> (bits_ % 8));
            ++bits_;
        }
        return *this;
    }
    // Command count, ringing-tone programming, Unicode when asked, sound; the
    // song type, title and song sequence length follow the sound command's
    // seven bits directly.
    OtaWriter& Song(int32_t patterns, int32_t songType = 2, const std::string& title = "", bool unicode = false) {
        // The command count is 2, or 3 when the Unicode command 34 is added; each 7-bit command
        // code is followed here by one zero filler bit, except the sound code, which the song type
        // follows directly.
        Bits(unicode ? 3 : 2, 8).Bits(37, 7).Bits(0, 1);
        if (unicode) Bits(34, 7).Bits(0, 1);
        // The sound code's 7 bits followed by the 3-bit song type straddle a byte boundary, as the
        // 02 4A 3A 80 40 example below shows.
        Bits(29, 7).Bits(static_cast<uint32_t>(songType), 3);
        // Only song type 1 carries a title: a 4-bit length, so at most 15 characters, then 8 bits
        // per character, or 16 in Unicode form with a zero high byte.
        if (songType == 1) {
            Bits(static_cast<uint32_t>(title.size()), 4);
            for (char c : title) {
                if (unicode) Bits(0, 8);
                Bits(static_cast<uint8_t>(c), 8);
            }
        }
        // Song sequence length in 8 bits; Song(0) gives the empty sequence that
        // MalformedHeadersAndPatterns expects Prepare to refuse.
        return Bits(static_cast<uint32_t>(patterns), 8);
    }
    // Header id 3 bits, which the parser expects to be 0, then a 2-bit pattern id, a 4-bit loop
    // value and an 8-bit instruction count; a count of 0 replays the pattern already defined under
    // that id.
    OtaWriter& Pattern(int32_t id, int32_t loop, int32_t count, int32_t headerId = 0) {
        return Bits(headerId, 3).Bits(id, 2).Bits(loop, 4).Bits(count, 8);
    }
    // Instruction code 1 in 3 bits; by the tests below value 0 is a pause and value v otherwise
    // plays MIDI note octave + v, so 60 for value 1 at the default octave 59.
    OtaWriter& Note(int32_t value, int32_t duration, int32_t specifier = 0) {
        return Bits(1, 3).Bits(value, 4).Bits(duration, 3).Bits(specifier, 2);
    }
    // Codes 2 to 5 each take one short operand; tests write codes 0, 6 and 7 raw with Bits to
    // build malformed input.
    OtaWriter& Scale(int32_t s) { return Bits(2, 3).Bits(s, 2); }
    OtaWriter& Style(int32_t s) { return Bits(3, 3).Bits(s, 2); }
    OtaWriter& Tempo(int32_t t) { return Bits(4, 3).Bits(t, 5); }
    OtaWriter& Volume(int32_t v) { return Bits(5, 3).Bits(v, 4); }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }
    // Unlike Bytes().size(), the bit count shows whether the last byte is only partly used.
    int32_t BitCount() const { return bits_; }

private:
    std::vector<uint8_t> bytes_;
    int32_t bits_ = 0;
};

// A quarter note is eight units; the default unit is 1920000 / 63 rounded, 30476, so 8 × 30476.
constexpr int32_t kQuarter = 8 * kOtaDefaultUnitTime;  // 243808

class OtaTest : public test::RingtoneTest {
protected:
    OtaStream* Prepared(const OtaWriter& w) { return RingtoneTest::Prepared<OtaStream>(kOtaParser, w.Bytes()); }
    // maxCalls caps the number of parser calls, which keeps an endlessly repeating song from
    // running forever.
    PlayRun Play(OtaStream* s, int32_t mode = PARSE_MODE_PLAY, int32_t maxCalls = 100000) {
        return RingtoneTest::Play(kOtaParser, s, mode, maxCalls);
    }
};

TEST(OtaTempoTable, EntriesAreRoundedUnitTimesOfTheTempoList) {
    for (int32_t t = 0; t < 32; ++t) {
        // floor(x + 0.5) rounds the positive quotient half up; for entry 0 at 25 bpm, 1920000 / 25
        // = 76800 exactly.
        EXPECT_EQ(kOtaTempoTable[t], static_cast<int32_t>(std::floor(1920000.0 / kOtaTempoBpm[t] + 0.5))) << t;
        if (t > 0) {
            // Rising tempos in bpm mean falling unit times, so entry 31 is the shortest.
            EXPECT_GT(kOtaTempoBpm[t], kOtaTempoBpm[t - 1]);
        }
    }
    EXPECT_EQ(kOtaTempoBpm[0], 25);
    EXPECT_EQ(kOtaTempoBpm[31], 900);
    EXPECT_EQ(kOtaTempoTable[8], kOtaDefaultUnitTime);  // 63 bpm
}

TEST_F(OtaTest, RecognitionByCommandBytes) {
    const struct {
        std::vector<uint8_t> bytes;
        ResultCode result;
        bool recognised;
    } cases[] = {
        {{0x02, 0x4A, 0x3A}, RESULT_OK, true},
        {{0x02, 0x4B, 0x3B}, RESULT_OK, true},  // only the top seven bits are the code
        {{0x03, 0x4A, 0x44, 0x3A}, RESULT_OK, true},
        {{0x04, 0x4A, 0x44, 0x44, 0x3A}, RESULT_OK, true},
        {{0x00, 0x4A, 0x3A}, RESULT_OK, false},
        {{0x02, 0x4A, 0x44}, RESULT_OK, false},  // the count runs out before the sound command
        {{0x02, 0x3A, 0x4A}, RESULT_OK, false},  // ringing-tone programming must come first
        {{0x02, 0x4A, 0x4A}, RESULT_OK, false},
        {{0x02, 0x4A, 0x42}, RESULT_OK, false},
        {{'x', ':', 'd', '=', '4', ':', 'c'}, RESULT_OK, false},
        {{0x02, 0x4A}, RESULT_END_OF_DATA, false},  // ends the engine's search
        {{0x05, 0x4A, 0x44, 0x44}, RESULT_END_OF_DATA, false},
    };
    // A null stream means two different things: with RESULT_OK the bytes were judged not to be
    // OTA, with RESULT_END_OF_DATA they ran out before the header could be judged.
    for (const auto& c : cases) {
        ResultCode result = ERR_FAILURE;
        auto* s = Open<OtaStream>(kOtaParser, c.bytes, &result);
        EXPECT_EQ(result, c.result) << testing::PrintToString(c.bytes);
        EXPECT_EQ(s != nullptr, c.recognised) << testing::PrintToString(c.bytes);
        if (s != nullptr) {
            EXPECT_EQ(s->state, STATE_OPEN);
        }
        CloseAll();
    }
}

// 02 4A 3A: count 2, codes 37 and 29; the song type (2, temporary) starts in
// the low bit of 0x3A, then the song sequence length 1.
TEST_F(OtaTest, CommandByteExample) {
    // 0x02 is the count, 0x4A is 37 shifted left one, 0x3A is 29 shifted left with the song type's
    // first bit 0, 0x80 holds the type's last bits 10 and six zero bits of the length, 0x40 ends
    // the length 00000001 and pads.
    const std::vector<uint8_t> bytes = {0x02, 0x4A, 0x3A, 0x80, 0x40};
    EXPECT_EQ(OtaWriter().Song(1).Bytes(), bytes);
    auto* s = RingtoneTest::Prepared<OtaStream>(kOtaParser, bytes);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->state, STATE_READY);
    EXPECT_EQ(s->patternsLeft, 1);
    EXPECT_EQ(s->flags, 0);
    // Velocity 95 and octave 59 are the values in force before any Volume or Scale instruction.
    EXPECT_EQ(s->velocity, 95);
    EXPECT_EQ(s->octave, 59);
    EXPECT_EQ(s->unitTime, kOtaDefaultUnitTime);
}

TEST_F(OtaTest, TitlesInEightBitAndUnicodeForm) {
    for (bool unicode : {false, true}) {
        TitleLog log;
        const OtaWriter w = OtaWriter().Song(1, 1, "Hi", unicode).Pattern(0, 0, 1).Note(10, 2);
        auto* s = Open<OtaStream>(kOtaParser, w.Bytes());
        ASSERT_NE(s, nullptr);
        // The callback is set between Open and Prepare because the title is reported while
        // preparing.
        ASSERT_EQ(kOtaParser.SetParam(engine_, s, PARAM_METADATA_CALLBACK, reinterpret_cast<intptr_t>(&log.callback)),
                  RESULT_OK);
        ASSERT_EQ(kOtaParser.Prepare(engine_, s), RESULT_OK);
        EXPECT_EQ(s->flags, unicode ? OTA_FLAG_UNICODE : 0);
        ASSERT_EQ(log.titles.size(), 1u);
        // Unicode titles arrive as raw bytes, high byte first.
        const std::vector<char> expected =
            unicode ? std::vector<char>{0, 'H', 0, 'i', 0} : std::vector<char>{'H', 'i', 0, 0, 0};
        EXPECT_EQ(std::vector<char>(log.buffer, log.buffer + 5), expected);
        // Twice as many bytes were read: the note after the title is intact.
        const PlayRun run = Play(s);
        ASSERT_EQ(run.notes.size(), 1u);
        EXPECT_EQ(run.notes[0].note, 69);
        // Reset reports the title a second time, so the log grows to two entries.
        ASSERT_EQ(kOtaParser.Reset(engine_, s), RESULT_OK);
        EXPECT_EQ(log.titles.size(), 2u);  // reported again at each Reset
        CloseAll();
    }
}

TEST_F(OtaTest, TitleIsCutToTheBuffer) {
    TitleLog log;
    // Four bytes of buffer leave room for three characters and the terminating zero, hence "Rin".
    log.callback.bufferSize = 4;
    auto* s = Open<OtaStream>(kOtaParser, OtaWriter().Song(1, 1, "Ringing tone").Pattern(0, 0, 1).Note(1, 2).Bytes());
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(kOtaParser.SetParam(engine_, s, PARAM_METADATA_CALLBACK, reinterpret_cast<intptr_t>(&log.callback)), RESULT_OK);
    ASSERT_EQ(kOtaParser.Prepare(engine_, s), RESULT_OK);
    EXPECT_EQ(log.titles, std::vector<std::string>{"Rin"});
}

// Value 10, quarter, no specifier, default scale and tempo.
TEST_F(OtaTest, NoteLengthExample) {
    auto* s = Prepared(OtaWriter().Song(1).Pattern(0, 0, 1).Note(10, 2));
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(kOtaParser.ParseEvents(engine_, s, PARSE_MODE_PLAY), RESULT_OK);
    EXPECT_EQ(s->note, 69);
    // restTime is the quarter shifted right four, 243808 >> 4 = 15238, the silent tail; time has
    // moved on to 243808 − 15238 = 228570, where the note ends.
    EXPECT_EQ(s->restTime, 15238);
    EXPECT_EQ(s->time, 228570);
    EXPECT_EQ(s->state, STATE_READY);  // playing does not change the state
    const PlayRun run = Play(s);
    EXPECT_EQ(run.endTime, kQuarter);
    EXPECT_EQ(run.state, STATE_STOPPING);
}

TEST_F(OtaTest, DurationsAndSpecifiers) {
    const struct {
        int32_t duration;
        int32_t specifier;
        int32_t length;
    } cases[] = {
        {0, 0, 32 * kOtaDefaultUnitTime}, {2, 0, kQuarter},
        {2, 1, kQuarter + kQuarter / 2},  {2, 2, kQuarter + kQuarter / 2 + kQuarter / 4},
        {2, 3, 162618},                   {5, 0, kOtaDefaultUnitTime},
        {5, 3, 20327},                    {6, 0, 0},
        {7, 1, 0},
    };
    // Duration d lasts 32 >> d units: 0 is 32 units, 2 is 8 (a quarter), 5 is one unit, while 6
    // and 7 take no time; specifier 1 adds half the length and 2 adds a half and a quarter.
    for (const auto& c : cases) {
        for (int32_t value : {0, 1}) {  // a pause and a note
            auto* s = Prepared(OtaWriter().Song(1).Pattern(0, 0, 1).Note(value, c.duration, c.specifier));
            ASSERT_NE(s, nullptr);
            const PlayRun run = Play(s);
            EXPECT_EQ(run.endTime, c.length) << c.duration << "/" << c.specifier;
            if (value == 0) {
                EXPECT_TRUE(run.notes.empty());
            } else {
                // Every note sounds for its length minus length >> 4 and is silent for the rest,
                // as in NoteLengthExample.
                EXPECT_EQ(run.notes, (std::vector<NoteEvent>{{0, 60, c.length - (c.length >> 4)}}));
            }
            CloseAll();
        }
    }
}

// Scale, style, tempo and volume take one call each and no time, and carry
// over into the notes after them.
TEST_F(OtaTest, InstructionsThatTakeNoTime) {
    auto* s = Prepared(
        OtaWriter().Song(1).Pattern(0, 0, 5).Scale(1).Style(2).Tempo(31).Volume(15).Note(10, 2));
    ASSERT_NE(s, nullptr);
    // Each of the four leading instructions takes one call, moves neither time nor note, and
    // counts instructionsLeft down from the pattern's 5.
    for (int32_t call = 0; call < 4; ++call) {
        ASSERT_EQ(kOtaParser.ParseEvents(engine_, s, PARSE_MODE_PLAY), RESULT_OK);
        EXPECT_EQ(s->time, 0);
        EXPECT_EQ(s->note, 0);
        EXPECT_EQ(s->current.instructionsLeft, 4 - call);
    }
    // Scale(1) puts the octave 12 above the default 59, Tempo(31) selects kOtaTempoTable[31] and
    // Volume(15) gives full velocity.
    EXPECT_EQ(s->octave, 71);
    EXPECT_EQ(s->style, 2);
    EXPECT_EQ(s->unitTime, 2133);
    EXPECT_EQ(s->velocity, 127);
    const PlayRun run = Play(s);
    // staccato: the second half of the note is silent
    EXPECT_EQ(run.notes, (std::vector<NoteEvent>{{0, 81, 8532}}));
    EXPECT_EQ(run.endTime, 8 * 2133);
}

TEST_F(OtaTest, VolumeAndTempoValues) {
    const struct {
        int32_t volume;  // -1: none
        int32_t velocity;
    } volumes[] = {{-1, 95}, {0, 0}, {1, 71}, {8, 99}, {15, 127}};
    for (const auto& c : volumes) {
        OtaWriter w;
        w.Song(1).Pattern(0, 0, c.volume < 0 ? 1 : 2);
        if (c.volume >= 0) w.Volume(c.volume);
        auto* s = Prepared(w.Note(1, 2));
        ASSERT_NE(s, nullptr);
        // The run is cut to one call per instruction, so velocity is read straight after the
        // Volume instruction and the note's first call.
        Play(s, PARSE_MODE_PLAY, c.volume < 0 ? 1 : 2);
        EXPECT_EQ(s->velocity, c.velocity) << c.volume;
        CloseAll();
    }
    for (int32_t t : {0, 8, 31}) {
        auto* s = Prepared(OtaWriter().Song(1).Pattern(0, 0, 2).Tempo(t).Note(0, 2));
        ASSERT_NE(s, nullptr);
        const PlayRun run = Play(s);
        // A duration-2 pause lasts eight units of whichever tempo entry is in force.
        EXPECT_EQ(run.endTime, 8 * kOtaTempoTable[t]) << t;
        CloseAll();
    }
    EXPECT_EQ(kOtaTempoTable[0], 76800);
    EXPECT_EQ(kOtaTempoTable[31], 2133);
}

TEST_F(OtaTest, PatternLoops) {
    const struct {
        int32_t loop;
        int32_t mode;
        bool endless;
        int32_t plays;  // -1: still playing after the run
    } cases[] = {
        {0, PARSE_MODE_PLAY, false, 1},
        {2, PARSE_MODE_PLAY, false, 3},
        {2, PARSE_MODE_DURATION, false, 3},
        {15, PARSE_MODE_DURATION, true, 1},
        {15, PARSE_MODE_PLAY, false, 1},  // the renderer's default: once through, as measured
        {15, PARSE_MODE_PLAY, true, -1},  // a ringing phone
    };
    for (const auto& c : cases) {
        auto* s = Prepared(OtaWriter().Song(1).Pattern(0, c.loop, 1).Note(10, 2));
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(kOtaParser.SetParam(engine_, s, PARAM_ENDLESS_REPEAT, c.endless), RESULT_OK);
        // With 200 calls, an endless repeat produces exactly 100 notes, two calls each.
        const PlayRun run = Play(s, c.mode, 200);
        EXPECT_EQ(run.result, RESULT_OK);
        if (c.plays < 0) {
            // The endless case never stops: its state is still READY and the last of the 100 notes
            // starts 99 quarters in.
            EXPECT_EQ(run.state, STATE_READY);
            EXPECT_EQ(run.notes.size(), 100u);
            EXPECT_EQ(run.notes.back().time, 99 * kQuarter);
        } else {
            EXPECT_EQ(run.state, STATE_STOPPING) << c.loop;
            EXPECT_EQ(run.endTime, c.plays * kQuarter) << c.loop;
            if (c.mode == PARSE_MODE_PLAY) {
                EXPECT_EQ(run.notes.size(), static_cast<size_t>(c.plays));
            }
        }
        CloseAll();
    }
}

std::vector<int32_t> NotesOf(const PlayRun& run) {
    std::vector<int32_t> notes;
    for (const NoteEvent& e : run.notes) notes.push_back(e.note);
    return notes;
}

// A header with 0 instructions replays the pattern defined under its id,
// with its own loop value, then goes on after that header.
TEST_F(OtaTest, PatternReplays) {
    // Four patterns: pattern 0 with notes 60 to 63, pattern 1 with 64, a replay of pattern 0 using
    // replayLoop, then pattern 2 with 65; duration 3 makes each note an eighth.
    const auto song = [](int32_t replayLoop) {
        return OtaWriter()
            .Song(4)
            .Pattern(0, 0, 4).Note(1, 3).Note(2, 3).Note(3, 3).Note(4, 3)
            .Pattern(1, 0, 1).Note(5, 3)
            .Pattern(0, replayLoop, 0)
            .Pattern(2, 0, 1).Note(6, 3);
    };
    auto* s = Prepared(song(0));
    ASSERT_NE(s, nullptr);
    PlayRun run = Play(s);
    EXPECT_EQ(run.result, RESULT_OK);
    EXPECT_EQ(NotesOf(run), (std::vector<int32_t>{60, 61, 62, 63, 64, 60, 61, 62, 63, 65}));
    // Ten eighths at kQuarter / 2 each.
    EXPECT_EQ(run.endTime, 10 * kQuarter / 2);
    CloseAll();

    s = Prepared(song(1));
    ASSERT_NE(s, nullptr);
    run = Play(s);
    // With loop value 1 the replayed pattern plays twice, adding one more run of 60 to 63.
    EXPECT_EQ(NotesOf(run), (std::vector<int32_t>{60, 61, 62, 63, 64, 60, 61, 62, 63, 60, 61, 62, 63, 65}));
}

// Scale, style, tempo and volume belong to the stream: they carry into later
// patterns and repeats.
TEST_F(OtaTest, SettingsCarryAcrossPatterns) {
    auto* s = Prepared(OtaWriter().Song(2).Pattern(0, 1, 2).Note(1, 3).Scale(2).Pattern(1, 0, 1).Note(1, 3));
    ASSERT_NE(s, nullptr);
    // Pattern 0 loops once: the first pass plays 60, Scale(2) then raises the octave by 24, so the
    // repeat and pattern 1 both play 84.
    EXPECT_EQ(NotesOf(Play(s)), (std::vector<int32_t>{60, 84, 84}));
}

// A pattern that takes no time is not repeated, whatever its loop value:
// every render returns.
TEST_F(OtaTest, RepeatsThatTakeNoTimeEnd) {
    const OtaWriter cases[] = {
        OtaWriter().Song(1).Pattern(0, 15, 3).Note(5, 6).Note(6, 7).Note(0, 6),  // zero-length notes
        OtaWriter().Song(1).Pattern(0, 15, 2).Scale(1).Tempo(3),                 // no notes
        OtaWriter().Song(2).Pattern(0, 0, 1).Volume(3).Pattern(0, 15, 0),        // a replay of one
        OtaWriter().Song(1).Pattern(0, 14, 1).Style(1),
    };
    for (const OtaWriter& w : cases) {
        auto* s = Prepared(w);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(kOtaParser.SetParam(engine_, s, PARAM_ENDLESS_REPEAT, 1), RESULT_OK);
        // Through the engine, as one render would.
        StreamSlot slot{&kOtaParser, 0, kTimeStepPerBuffer, 0, s, 100, 0};
        EXPECT_EQ(EngineParseTo(engine_, &slot, kTimeStepPerBuffer, PARSE_MODE_PLAY), RESULT_OK);
        EXPECT_TRUE(s->state == STATE_STOPPING || s->state == STATE_STOPPED);
        // time stays 0 yet the stream stopped or is stopping, so the zero-time repeat was not
        // taken despite the endless flag.
        EXPECT_EQ(s->time, 0);
        CloseAll();
    }
}

TEST_F(OtaTest, MalformedHeadersAndPatterns) {
    const struct {
        const char* what;
        OtaWriter song;
        ResultCode prepare;
        ResultCode parse;
    } cases[] = {
        {"song type 3", OtaWriter().Song(1, 3), ERR_FILE_FORMAT, RESULT_OK},
        {"song type 0", OtaWriter().Song(1, 0), ERR_FILE_FORMAT, RESULT_OK},
        {"empty song sequence", OtaWriter().Song(0).Pattern(0, 0, 1).Note(1, 2), ERR_FILE_FORMAT, RESULT_OK},
        {"title cut short", OtaWriter().Bits(2, 8).Bits(37, 7).Bits(0, 1).Bits(29, 7).Bits(1, 3).Bits(15, 4),
         RESULT_END_OF_DATA, RESULT_OK},
        {"header id 1", OtaWriter().Song(1).Pattern(0, 0, 1, 1).Note(1, 2), RESULT_OK, ERR_FILE_FORMAT},
        {"replay of an undefined pattern", OtaWriter().Song(2).Pattern(0, 0, 1).Note(1, 2).Pattern(3, 0, 0),
         RESULT_OK, ERR_FILE_FORMAT},
        {"instruction 0", OtaWriter().Song(1).Pattern(0, 0, 1).Bits(0, 3).Bits(0xFF, 8), RESULT_OK, ERR_FILE_FORMAT},
        {"instruction 6", OtaWriter().Song(1).Pattern(0, 0, 1).Bits(6, 3), RESULT_OK, ERR_FILE_FORMAT},
        {"instruction 7", OtaWriter().Song(1).Pattern(0, 0, 1).Bits(7, 3), RESULT_OK, ERR_FILE_FORMAT},
        {"more patterns declared than present", OtaWriter().Song(2).Pattern(0, 0, 1).Note(1, 2).Bits(0, 7),
         RESULT_OK, RESULT_END_OF_DATA},
    };
    for (const auto& c : cases) {
        auto* s = Open<OtaStream>(kOtaParser, c.song.Bytes());
        ASSERT_NE(s, nullptr) << c.what;
        // Header faults surface from Prepare and leave the stream in STATE_ERROR; pattern and
        // instruction faults only appear while playing.
        EXPECT_EQ(kOtaParser.Prepare(engine_, s), c.prepare) << c.what;
        if (c.prepare != RESULT_OK) {
            EXPECT_EQ(s->state, STATE_ERROR) << c.what;
        } else {
            EXPECT_EQ(Play(s).result, c.parse) << c.what;
        }
        CloseAll();
    }
}

// A song cut off anywhere inside its last note ends with RESULT_END_OF_DATA.
TEST_F(OtaTest, TruncatedSongEndsWithEndOfData) {
    OtaWriter w;
    w.Song(1).Pattern(0, 0, 2).Note(1, 2).Note(2, 2);
    ASSERT_GT(w.BitCount() % 8, 0);  // the last byte holds the end of the last note
    std::vector<uint8_t> bytes = w.Bytes();
    // Dropping the last byte removes the tail of the second note's bits, so only note 60 plays
    // before RESULT_END_OF_DATA.
    bytes.pop_back();
    auto* s = RingtoneTest::Prepared<OtaStream>(kOtaParser, bytes);
    ASSERT_NE(s, nullptr);
    const PlayRun run = Play(s);
    EXPECT_EQ(run.result, RESULT_END_OF_DATA);
    EXPECT_EQ(NotesOf(run), std::vector<int32_t>{60});
}

TEST_F(OtaTest, DurationModeSendsOnlyNoteOffs) {
    auto* s = Prepared(OtaWriter().Song(1).Pattern(0, 0, 2).Note(1, 2).Note(2, 2));
    ASSERT_NE(s, nullptr);
    // The program is recorded before the run and must differ from 80, the program that play mode
    // sets, so the later comparisons tell the modes apart.
    const uint8_t program = s->synth->channels[0].program;
    ASSERT_NE(program, 80);
    const PlayRun run = Play(s, PARSE_MODE_DURATION);
    EXPECT_EQ(run.endTime, 2 * kQuarter);
    // A duration-mode run leaves the channel's program unchanged and no note sounding.
    EXPECT_EQ(s->synth->channels[0].program, program);
    EXPECT_TRUE(SoundingNotes().empty());

    // After Reset the first play-mode call sets program 80 and volume 127 and starts note 60.
    ASSERT_EQ(kOtaParser.Reset(engine_, s), RESULT_OK);
    ASSERT_EQ(kOtaParser.ParseEvents(engine_, s, PARSE_MODE_PLAY), RESULT_OK);
    EXPECT_EQ(s->synth->channels[0].program, 80);
    EXPECT_EQ(s->synth->channels[0].volume, 127);
    EXPECT_EQ(SoundingNotes(), std::vector<int32_t>{60});
}

TEST_F(OtaTest, ParametersAndPause) {
    auto* s = Prepared(OtaWriter().Song(1).Pattern(0, 0, 1).Note(1, 2));
    ASSERT_NE(s, nullptr);
    intptr_t value = 0;
    EXPECT_EQ(kOtaParser.GetParam(engine_, s, PARAM_FILE_TYPE, &value), RESULT_OK);
    EXPECT_EQ(value, FILE_TYPE_OTA);
    EXPECT_EQ(kOtaParser.GetParam(engine_, s, PARAM_VOLUME_OFFSET, &value), RESULT_OK);
    EXPECT_EQ(value, 8);
    EXPECT_EQ(kOtaParser.GetParam(engine_, s, PARAM_GAIN, &value), ERR_INVALID_PARAMETER);
    EXPECT_EQ(kOtaParser.SetParam(engine_, s, PARAM_RATE, 1), ERR_INVALID_PARAMETER);
    // The stream is already prepared, so a second Prepare is refused.
    EXPECT_EQ(kOtaParser.Prepare(engine_, s), ERR_INVALID_STATE);
    // A duration-mode run to the end leaves the stream STATE_STOPPED, after which pause and resume
    // report ERR_STREAM_STOPPED.
    Play(s, PARSE_MODE_DURATION);
    int32_t state = -1;
    EXPECT_EQ(kOtaParser.GetState(engine_, s, &state), RESULT_OK);
    EXPECT_EQ(state, STATE_STOPPED);
    EXPECT_EQ(kOtaParser.Pause(engine_, s), ERR_STREAM_STOPPED);
    EXPECT_EQ(kOtaParser.Resume(engine_, s), ERR_STREAM_STOPPED);
}

}  // namespace
}  // namespace orb
