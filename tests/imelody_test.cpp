// The iMelody parser: recognition, the header, each melody element against
// hand-worked note times, the three styles, volume, repeat blocks, metadata,
// malformed texts, and gammu's iMelody renders of corpus RTTTL tunes against
// their sources.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "midi/orb_synth.h"
#include "parsers/orb_imelody.h"
#include "parsers/orb_parsers.h"
#include "parsers/orb_ringtone.h"
#include "parsers/orb_rtttl.h"
#include "tests/ringtone_driver.h"

namespace orb {
namespace {

using test::NoteEvent;
using test::PlayRun;

// A quarter note at 120 BPM is 500 ms, and 500 × 256 = 128000. The header tests give other BEATs
// the c2 length 8 × (1920000 / BEAT).
constexpr int32_t q = 128000;  // a quarter note (duration 2) at 120 beats per minute, 1/256 ms

// Wraps a melody in a CRLF-ended iMelody text: fixed version and format lines, the given header
// (BEAT 120 by default), the MELODY line and the END line.
std::string Imy(const std::string& melody, const std::string& header = "BEAT:120\r\n") {
    return "BEGIN:IMELODY\r\nVERSION:1.2\r\nFORMAT:CLASS1.0\r\n" + header + "MELODY:" + melody + "\r\nEND:IMELODY\r\n";
}

class ImelodyTest : public test::RingtoneTest {
protected:
    ImelodyStream* Prepared(const std::string& text) { return RingtoneTest::Prepared<ImelodyStream>(kImelodyParser, text); }
    PlayRun Play(ImelodyStream* s, int32_t mode = PARSE_MODE_PLAY) { return RingtoneTest::Play(kImelodyParser, s, mode); }
    uint8_t ChannelVolume(ImelodyStream* s) const { return s->synth->channels[0].volume; }
};

// Note events from (note or 0 for a rest, length) pairs; each note sounds
// for its length less the style's silence (length >> shift, none for 0).
std::vector<NoteEvent> Events(const std::vector<std::pair<int32_t, int32_t>>& notes, int32_t shift, int32_t* endTime) {
    // For example, with shift 4 a c2 of 128000 sounds for 128000 − 8000 = 120000, which is 15/16
    // of its length. With shift 1 it sounds for half, and with shift 0 for all of it. Rests only
    // advance time, and endTime is the sum of all lengths.
    std::vector<NoteEvent> events;
    int32_t time = 0;
    for (auto [note, length] : notes) {
        if (note != 0) events.push_back({time, note, length - (shift == 0 ? 0 : length >> shift)});
        time += length;
    }
    *endTime = time;
    return events;
}

// Recognition passes over a full byte-order mark, blank lines and leading spaces, and ignores
// case. It refuses extra characters after the word, a partial mark, and a first line with no line
// end.
TEST_F(ImelodyTest, RecognisedByItsFirstLine) {
    const struct {
        const char* name;
        std::string text;
        bool taken;
    } cases[] = {
        {"plain", Imy("c2"), true},
        {"LF line ends", "BEGIN:IMELODY\nMELODY:c2\nEND:IMELODY\n", true},
        {"a byte-order mark and blank lines first", "\xEF\xBB\xBF\r\n\r\n  BEGIN:IMELODY\r\nMELODY:c2\r\n", true},
        {"lower case", "begin:imelody\nmelody:c2\n", true},
        {"a malformed header is still iMelody", "BEGIN:IMELODY\nBEAT:7\nMELODY:c2\n", true},
        {"something after the word", "BEGIN:IMELODYX\nMELODY:c2\n", false},
        {"a half mark", "\xEF\xBB" "BEGIN:IMELODY\nMELODY:c2\n", false},
        {"another vCard-like text", "BEGIN:VCARD\nEND:VCARD\n", false},
        {"only the first line", "BEGIN:IMELODY", false},
    };
    for (const auto& c : cases) {
        auto* s = Open<ImelodyStream>(kImelodyParser, c.text);
        EXPECT_EQ(s != nullptr, c.taken) << c.name;
        if (s != nullptr) {
            EXPECT_EQ(s->state, STATE_OPEN) << c.name;
        }
        CloseAll();
    }
}

// Each element of the melody at 120 beats per minute in style S0, where a
// note sounds for 15/16 of its length.
TEST_F(ImelodyTest, MelodyElementsHaveHandWorkedTimes) {
    // Octaves are 12 apart from c = 72 at octave 4: *5c 84, *0c 24. *8g is 127, and *8#g would be
    // 128, so it becomes a rest. Each duration step halves, from c0 = 4q. The "." suffix adds
    // half, ":" adds three quarters, and ";" gives two thirds rounded down: 128000 × 2 / 3 =
    // 85333. (…@n) plays its block n times, and @0 plays it once unless endless repeat is set.
    const struct {
        std::string melody;
        std::vector<std::pair<int32_t, int32_t>> expected;  // note (0 a rest), length
    } cases[] = {
        {"c2", {{72, q}}},                  // octave 4 is the default: *4c is RTTTL's c5
        {"a2", {{81, q}}},
        {"*5c2", {{84, q}}},
        {"*0c2", {{24, q}}},
        {"*8g2", {{127, q}}},
        {"*8#g2", {{0, q}}},                // above MIDI's range: a rest of its length
        {"*5c2d2", {{84, q}, {74, q}}},     // the prefix is the note's own
        {"#c2", {{73, q}}},
        {"&d2", {{73, q}}},
        {"&c2", {{71, q}}},
        {"*3#a2", {{70, q}}},
        {"c0", {{72, 4 * q}}},
        {"c1", {{72, 2 * q}}},
        {"c3", {{72, q / 2}}},
        {"c4", {{72, q / 4}}},
        {"c5", {{72, q / 8}}},
        {"c2.", {{72, q * 3 / 2}}},
        {"c2:", {{72, q * 7 / 4}}},
        {"c2;", {{72, q * 2 / 3}}},         // 85333, rounded down
        {"c4;", {{72, q / 4 * 2 / 3}}},
        {"r2c2", {{0, q}, {72, q}}},
        {"r3.", {{0, q * 3 / 4}}},
        {"(c2@3)", {{72, q}, {72, q}, {72, q}}},
        {"(c2d3@2)e2", {{72, q}, {74, q / 2}, {72, q}, {74, q / 2}, {76, q}}},
        {"(c2@1)", {{72, q}}},
        {"(c2@0)d2", {{72, q}, {74, q}}},   // endless: once, as the other ring tones
        {"(c2@2V+)", {{72, q}, {72, q}}},
        {"c2ledonvibeonbackonledoffvibeoffbackoffd2", {{72, q}, {74, q}}},
        {"V+c2V-d2V12e2", {{72, q}, {74, q}, {76, q}}},
        {"C2 D2", {{72, q}, {74, q}}},
        {"c2\r\n d2\r\n\te2", {{72, q}, {74, q}, {76, q}}},  // folded lines
        {"", {}},
    };
    for (const auto& c : cases) {
        auto* s = Prepared(Imy(c.melody));
        ASSERT_NE(s, nullptr) << c.melody;
        const PlayRun run = Play(s);
        int32_t end = 0;
        EXPECT_EQ(run.result, RESULT_OK) << c.melody;
        // Shift 4 is S0's 15/16. After the last note the stream is STOPPING, and the empty melody
        // gives no events with an end time of 0.
        EXPECT_EQ(run.notes, Events(c.expected, 4, &end)) << c.melody;
        EXPECT_EQ(run.endTime, end) << c.melody;
        EXPECT_EQ(run.state, STATE_STOPPING) << c.melody;
        CloseAll();
    }
}

// Worked lengths: BEAT 60 gives 256000 = 2q, and BEAT 25 gives 8 × 76800 = 614400. BEAT 900 gives
// 8 × 2133 = 17064, not 17066, so the per-beat figure is truncated before it is multiplied. S0
// silences 1/16, S1 nothing and S2 half, and the style letter may be lower case. Unknown keys are
// skipped, and the last BEAT wins even with trailing spaces.
TEST_F(ImelodyTest, HeaderBeatStyleAndDefaults) {
    const struct {
        const char* name;
        std::string header;
        int32_t length;  // of c2
        int32_t shift;   // the style's silence, 0 for none
    } cases[] = {
        {"BEAT 120, S0", "BEAT:120\r\nSTYLE:S0\r\n", q, 4},
        {"without BEAT: 120", "", q, 4},
        {"BEAT 60", "BEAT:60\n", 2 * q, 4},
        {"BEAT 25", "BEAT:25\n", 4 * 1920000 / 25 * 2, 4},
        {"BEAT 900", "BEAT:900\n", 8 * (1920000 / 900), 4},
        {"S1 continuous", "BEAT:120\nSTYLE:S1\n", q, 0},
        {"S2 staccato", "BEAT:120\nSTYLE:s2\n", q, 1},
        {"unknown keys are passed over", "X-SOMETHING:1\nBEAT:120\nNOTE:x\n", q, 4},
        {"the last BEAT counts", "BEAT:60\nBEAT:120  \n", q, 4},
    };
    for (const auto& c : cases) {
        auto* s = Prepared(Imy("c2r2c2", c.header));
        ASSERT_NE(s, nullptr) << c.name;
        const PlayRun run = Play(s);
        int32_t end = 0;
        EXPECT_EQ(run.notes, Events({{72, c.length}, {0, c.length}, {72, c.length}}, c.shift, &end)) << c.name;
        EXPECT_EQ(run.endTime, end) << c.name;
        CloseAll();
    }
}

// Levels run 0 to 15, starting at 7. V+ and V- step and stop at the ends, and Vn sets the level
// directly: V+ V+ V- goes 7, 8, 9, 8. A V+ after the count in (c2@3V+) applies at each repeat,
// twice over three passes: 7 + 2 = 9.
TEST_F(ImelodyTest, VolumeSetsTheChannelVolume) {
    const struct {
        const char* name;
        std::string header, melody;
        uint8_t level;  // 0..15 after the melody
    } cases[] = {
        {"default 7", "", "c2", 7},
        {"header V15", "VOLUME:V15\n", "c2", 15},
        {"header V0", "VOLUME:V0\n", "c2", 0},
        {"V+ and V- step", "", "V+c2V+c2V-c2", 8},
        {"V+ stops at 15", "VOLUME:V15\n", "V+c2", 15},
        {"V- stops at 0", "VOLUME:V0\n", "V-c2", 0},
        {"V12 in the melody", "", "c2V12d2", 12},
        {"a repeat's step at each repeat", "", "(c2@3V+)", 9},
    };
    for (const auto& c : cases) {
        auto* s = Prepared(Imy(c.melody, c.header));
        ASSERT_NE(s, nullptr) << c.name;
        EXPECT_EQ(Play(s).result, RESULT_OK) << c.name;
        EXPECT_EQ(s->volume, c.level) << c.name;
        // The channel volume is looked up from kImelodyVolumeLevels by level, and channel 0 also
        // gets kRingtoneProgram.
        EXPECT_EQ(ChannelVolume(s), kImelodyVolumeLevels[c.level]) << c.name;
        EXPECT_EQ(s->synth->channels[0].program, kRingtoneProgram) << c.name;
        CloseAll();
    }
}

TEST_F(ImelodyTest, EndlessRepeatsWhenAskedWhilePlaying) {
    auto* s = Prepared(Imy("(c2@0)"));
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(kImelodyParser.SetParam(engine_, s, PARAM_ENDLESS_REPEAT, 1), RESULT_OK);
    // With endless repeat set, (c2@0) never ends: the run is cut off at 40 calls, which is 20
    // notes, and the stream is still in PLAY.
    const PlayRun run = RingtoneTest::Play(kImelodyParser, s, PARSE_MODE_PLAY, 40);
    EXPECT_EQ(run.notes.size(), 20u);  // a note-on and a note-off call for each, for ever
    EXPECT_EQ(run.state, STATE_PLAY);
    // The play-length pass counts one pass.
    ASSERT_EQ(kImelodyParser.Reset(engine_, s), RESULT_OK);
    EXPECT_EQ(Play(s, PARSE_MODE_DURATION).endTime, q);
    // An endless block that takes no time ends.
    CloseAll();
    // A block that never advances time is not looped for ever: play moves on to the c2 and ends
    // after one quarter.
    auto* empty = Prepared(Imy("(ledon@0)c2"));
    ASSERT_EQ(kImelodyParser.SetParam(engine_, empty, PARAM_ENDLESS_REPEAT, 1), RESULT_OK);
    EXPECT_EQ(Play(empty).endTime, q);
}

TEST_F(ImelodyTest, NameAndComposerReachTheMetadataCallback) {
    std::vector<std::pair<int32_t, std::string>> items;
    char text[8];
    struct Log {
        static int32_t Record(int32_t type, char* t, void* user) {
            static_cast<std::vector<std::pair<int32_t, std::string>>*>(user)->emplace_back(type, t);
            return 0;
        }
    };
    // The buffer holds 8 bytes, so each value is cut to 7 characters plus the terminator: "Ode to
    // " and "Beethov". The callback runs during Prepare, so it must be set before that.
    const MetadataCallback callback{Log::Record, text, &items, sizeof(text)};
    auto* s = Open<ImelodyStream>(kImelodyParser, Imy("c2", "NAME:Ode to joy\r\nCOMPOSER:Beethoven\r\nBEAT:120\r\n"));
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(kImelodyParser.SetParam(engine_, s, PARAM_METADATA_CALLBACK, reinterpret_cast<intptr_t>(&callback)), RESULT_OK);
    ASSERT_EQ(kImelodyParser.Prepare(engine_, s), RESULT_OK);
    const std::vector<std::pair<int32_t, std::string>> expected = {{METADATA_TITLE, "Ode to "}, {METADATA_AUTHOR, "Beethov"}};
    EXPECT_EQ(items, expected);
    intptr_t type = 0;
    EXPECT_EQ(kImelodyParser.GetParam(engine_, s, PARAM_FILE_TYPE, &type), RESULT_OK);
    EXPECT_EQ(type, FILE_TYPE_IMELODY);
}

TEST_F(ImelodyTest, MalformedTextsAreFormatErrors) {
    const struct {
        const char* name;
        std::string text;
        // Header faults fail Prepare with ERR_FILE_FORMAT and leave the stream in ERROR. Melody
        // faults pass Prepare and only fail during play. Together with the earlier tests, these
        // bound BEAT to 25–900, VOLUME to V0–V15, octaves to 0–8 and durations to 0–5.
        bool inHeader;  // Prepare fails; else ParseEvents
    } cases[] = {
        {"no melody", "BEGIN:IMELODY\nBEAT:120\nEND:IMELODY\n", true},
        {"the file ends in the header", "BEGIN:IMELODY\nBEAT:120\n", true},
        {"a line without a colon", "BEGIN:IMELODY\nBEAT 120\nMELODY:c2\n", true},
        {"BEAT 24", Imy("c2", "BEAT:24\n"), true},
        {"BEAT 901", Imy("c2", "BEAT:901\n"), true},
        {"BEAT not a number", Imy("c2", "BEAT:fast\n"), true},
        {"STYLE S3", Imy("c2", "STYLE:S3\n"), true},
        {"VOLUME V16", Imy("c2", "VOLUME:V16\n"), true},
        {"VOLUME without V", Imy("c2", "VOLUME:7\n"), true},
        {"a duration of 6", Imy("c6"), false},
        {"a note without a duration", Imy("c"), false},
        {"an octave of 9", Imy("*9c2"), false},
        {"an octave without a note", Imy("*4"), false},
        {"a sharp before a rest", Imy("#r2"), false},
        {"two accidentals", Imy("##c2"), false},
        {"an unknown letter", Imy("x2"), false},
        {"h is no iMelody note", Imy("h2"), false},
        {"a block left open", Imy("(c2"), false},
        {"nested blocks", Imy("((c2@2)@2)"), false},
        {"@ outside a block", Imy("c2@2"), false},
        {"a block without its count", Imy("(c2@)"), false},
        {"a block without its )", Imy("(c2@2"), false},
        {"V16", Imy("V16c2"), false},
        {"a misspelt command", Imy("ledof c2"), false},
        {"vibe cut short", Imy("vib"), false},
    };
    for (const auto& c : cases) {
        ResultCode recognized = RESULT_OK;
        // Every case begins with BEGIN:IMELODY, so each must still be recognised before its fault
        // is found.
        auto* s = Open<ImelodyStream>(kImelodyParser, c.text, &recognized);
        ASSERT_NE(s, nullptr) << c.name;
        const ResultCode prepared = kImelodyParser.Prepare(engine_, s);
        if (c.inHeader) {
            EXPECT_EQ(prepared, ERR_FILE_FORMAT) << c.name;
            EXPECT_EQ(s->state, STATE_ERROR) << c.name;
        } else {
            ASSERT_EQ(prepared, RESULT_OK) << c.name;
            const PlayRun run = Play(s);
            EXPECT_EQ(run.result, ERR_FILE_FORMAT) << c.name;
        }
        CloseAll();
    }
}

std::string ReadText(const std::filesystem::path& path) {
    // Binary mode keeps the bytes, CRLF line ends included, exactly as stored.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// gammu's iMelody renders of corpus RTTTL tunes (tests/data/imelody, listed
// with their sources in its README) play the notes of their sources at the
// same times, in play and in duration mode.
TEST_F(ImelodyTest, GammuRendersPlayAsTheirRtttlSources) {
    const std::filesystem::path folder = std::filesystem::path(ORB_SOURCE_DIR) / "tests" / "data" / "imelody";
    const std::filesystem::path corpus = std::filesystem::path(ORB_CORPUS_DIR) / "rtttl";
    // The bundled .imy files live under the source tree, while their RTTTL sources come from the
    // corpus; without the corpus the test is skipped.
    if (!std::filesystem::exists(corpus)) GTEST_SKIP() << "no corpus";
    int32_t compared = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".imy") continue;
        const std::string name = entry.path().stem().string();
        for (const int32_t mode : {PARSE_MODE_PLAY, PARSE_MODE_DURATION}) {
            // Both streams are prepared afresh for each mode because CloseAll discards them after
            // every comparison.
            auto* tone = RingtoneTest::Prepared<RtttlStream>(kRtttlParser, ReadText(corpus / (name + ".rtttl")));
            auto* imy = RingtoneTest::Prepared<ImelodyStream>(kImelodyParser, ReadText(entry.path()));
            ASSERT_NE(tone, nullptr) << name;
            ASSERT_NE(imy, nullptr) << name;
            const PlayRun expected = RingtoneTest::Play(kRtttlParser, tone, mode);
            const PlayRun actual = Play(imy, mode);
            ASSERT_EQ(expected.result, RESULT_OK) << name;
            EXPECT_EQ(actual.result, RESULT_OK) << name;
            EXPECT_FALSE(actual.notes.empty()) << name;
            // Notes and end time must match exactly, so the iMelody timing must round as the RTTTL
            // parser does for the same tune.
            EXPECT_EQ(actual.notes, expected.notes) << name;
            EXPECT_EQ(actual.endTime, expected.endTime) << name;
            CloseAll();
        }
        ++compared;
    }
    // The count is of files, each compared in both modes.
    EXPECT_GE(compared, 20);
}

}  // namespace
}  // namespace orb
