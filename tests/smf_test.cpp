/*
 * Tests the standard MIDI file parser through kSmfParser's function table, on byte images built in
 * memory by small helpers for chunks, variable-length deltas and events. The fixture writes each
 * image to its own file in a temporary directory, opens it through the engine's host file table
 * and runs Recognize and Prepare; TearDown closes any stream still held and checks that every host
 * file handle came back. Metadata arrives through a callback that records each item with the
 * stream time at delivery, so order and timing are checked in milliseconds computed with
 * TickUnits.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/orb_engine.h"
#include "host/orb_hostmm.h"
#include "midi/orb_synth.h"
#include "parsers/orb_parsers.h"
#include "parsers/orb_smf.h"
#include "tests/scripted_parser.h"
#include "tests/voice_fixture.h"

namespace orb {
namespace {

using Bytes = std::vector<uint8_t>;

// Taking the left side by value lets a chain of + extend one vector.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Seven bits per byte, most significant group first, with 0x80 on every byte but the last: 200
// gives 0x81 0x48, and 0 gives a single 0x00.
Bytes VarLen(uint32_t value) {
    Bytes out{uint8_t(value & 0x7F)};
    while (value >>= 7) out.insert(out.begin(), uint8_t(0x80 | (value & 0x7F)));
    return out;
}

Bytes Be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

// The format word is always 1; passing another length builds a header chunk whose stated size does
// not match its six bytes.
Bytes Header(uint16_t trackCount, uint16_t division, uint32_t length = 6) {
    Bytes out = Bytes{'M', 'T', 'h', 'd'} + Be32(length);
    return out + Bytes{0, 1, uint8_t(trackCount >> 8), uint8_t(trackCount), uint8_t(division >> 8), uint8_t(division)};
}

// The four id characters are copied without a terminator, and the length is taken from the body.
Bytes Chunk(const char* id, const Bytes& body) {
    return Bytes(id, id + 4) + Be32(uint32_t(body.size())) + body;
}

Bytes Track(const Bytes& events) { return Chunk("MTrk", events); }

Bytes Meta(uint32_t delta, uint8_t type, const std::string& text) {
    return VarLen(delta) + Bytes{0xFF, type} + VarLen(uint32_t(text.size())) + Bytes(text.begin(), text.end());
}
Bytes Text(uint32_t delta, const std::string& text) { return Meta(delta, 0x01, text); }
Bytes End(uint32_t delta = 0) { return VarLen(delta) + Bytes{0xFF, 0x2F, 0x00}; }
// The tempo field has three bytes, so only the low 24 bits of us are written.
Bytes Tempo(uint32_t delta, uint32_t us) {
    return VarLen(delta) + Bytes{0xFF, 0x51, 0x03, uint8_t(us >> 16), uint8_t(us >> 8), uint8_t(us)};
}
Bytes TimeSignature(uint32_t delta) { return VarLen(delta) + Bytes{0xFF, 0x58, 0x04, 4, 2, 24, 8}; }
// A system exclusive event whose length 5 covers the 7E 7F 09 01 F7 that follow.
Bytes GmOn(uint32_t delta) { return VarLen(delta) + Bytes{0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7}; }
Bytes Midi(uint32_t delta, const Bytes& message) { return VarLen(delta) + message; }

// Stream time (1/256 ms) that one advance of n ticks adds, and its milliseconds.
uint32_t TickUnits(uint32_t ticks, uint32_t tickDuration) {
    // Gives ticks * tickDuration / 4 units, so the tick length counts 1/1024 ms; only the part
    // below 1024 ticks is rounded down by the shift. For 96 ticks at 5333: 96 * 5333 = 511968, >>
    // 2 = 127992 units, and 127992 >> 8 = 499 ms.
    return (ticks >> 10) * tickDuration * 256 + (((ticks & 1023) * tickDuration) >> 2);
}
int32_t TicksToMs(uint32_t ticks, uint32_t tickDuration) { return int32_t(TickUnits(ticks, tickDuration) >> 8); }

std::string TrackLabel(int i) {
    std::string label = "T";
    label += std::to_string(i);
    return label;
}

// timeMs is the stream time at the moment of delivery, in whole milliseconds.
struct Delivered {
    int32_t type;
    std::string text;
    int32_t timeMs;
};

class Smf : public testing::Test {
protected:
    EngineInstance* engine = nullptr;
    SmfStream* stream = nullptr;
    std::vector<Delivered> delivered;
    // Handed to the parser as the buffer that receives each metadata item.
    char text[64] = {};
    // Numbers each image file, so a new one never overwrites a file an open stream still reads.
    int files = 0;
    test::TempDir dir{"smf"};

    // The voice manager plays the test bank through the scripted synthesizer,
    // so voices come and go predictably.
    void SetUp() override {
        test::script = test::Script{};
        // Every scripted voice starts from the same values in each test.
        for (test::ScriptedVoice& v : test::script.voices) v = {false, -1, 16384};
        ASSERT_EQ(EngineInit(&engine), RESULT_OK);
        engine->voiceManager->synthInterface = &test::kScriptedSynth;
        engine->voiceManager->soundBank = &test::kTestBank;
    }

    void TearDown() override {
        // Tests that close their stream themselves set stream to null, so it is not closed twice
        // here.
        if (stream != nullptr) {
            EXPECT_EQ(kSmfParser.Close(engine, stream), RESULT_OK);
        }
        if (engine != nullptr) {
            // Close gave every host file handle back.
            for (int i = 0; i < HOST_FILE_COUNT; i++) EXPECT_EQ(engine->hostFiles[i].data, nullptr) << "handle " << i;
            EXPECT_EQ(EngineShutdown(engine), RESULT_OK);
        }
    }

    std::string WriteFile(const Bytes& bytes) {
        std::string path = dir / (std::to_string(files++) + ".mid");
        FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f != nullptr) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        return path;
    }

    // Loads the bytes and offers them to the parser; the result of Recognize.
    ResultCode Recognize(const Bytes& bytes) {
        HostFile* file = nullptr;
        ResultCode result = HostFileOpen(engine->hostFiles, WriteFile(bytes).c_str(), &file);
        EXPECT_EQ(result, RESULT_OK);
        void* data = nullptr;
        result = kSmfParser.Recognize(engine, file, &data, 0);
        stream = static_cast<SmfStream*>(data);
        // An unclaimed file has no stream to close it, so the test releases the handle itself; a
        // claimed one is released by the stream's Close.
        if (stream == nullptr) (void)HostFileClose(engine->hostFiles, file);
        return result;
    }

    ResultCode Open(const Bytes& bytes) {
        EXPECT_EQ(Recognize(bytes), RESULT_OK);
        // After a failed Prepare stream stays set, so TearDown still closes it.
        if (stream == nullptr) return ERR_UNRECOGNIZED_FORMAT;
        return kSmfParser.Prepare(engine, stream);
    }

    int32_t State() {
        int32_t state = -1;
        EXPECT_EQ(kSmfParser.GetState(engine, stream, &state), RESULT_OK);
        return state;
    }

    int32_t TimeMs() {
        int32_t ms = -1;
        EXPECT_EQ(kSmfParser.GetTime(engine, stream, &ms), RESULT_OK);
        return ms;
    }

    // The stream time, in 1/256 ms, is shifted down to milliseconds as the item arrives.
    static int32_t Collect(int32_t type, char* text, void* user) {
        auto* self = static_cast<Smf*>(user);
        self->delivered.push_back({type, text, int32_t(self->stream->time) >> 8});
        return 0;
    }

    void CollectMetadata(int32_t bufferSize = sizeof(text)) {
        // bufferSize lets a test announce less than the 64 bytes of text to check truncation.
        MetadataCallback callback{Collect, text, this, bufferSize};
        ASSERT_EQ(kSmfParser.SetParam(engine, stream, PARAM_METADATA_CALLBACK, reinterpret_cast<intptr_t>(&callback)),
                  RESULT_OK);
    }

    // Delivers events until the data ends; the result of the last call.
    ResultCode ParseAll(int32_t mode = PARSE_MODE_PLAY) {
        for (int calls = 0; calls < 100000; calls++) {
            const int32_t state = State();
            // The loop ends as soon as the stream leaves READY and PLAY, so STOPPING with voices
            // still sounding counts as the end of the data, like STOPPED and ERROR.
            if (state != STATE_READY && state != STATE_PLAY) return RESULT_OK;
            ResultCode result = kSmfParser.ParseEvents(engine, stream, mode);
            if (result != RESULT_OK) return result;
        }
        ADD_FAILURE() << "the stream never ended";
        return ERR_FAILURE;
    }

    std::vector<std::string> Texts() {
        std::vector<std::string> out;
        for (const Delivered& d : delivered) out.push_back(d.text);
        return out;
    }

    const VoiceManager& Voices() { return *engine->voiceManager; }
};

// --- recognition and header ---------------------------------------------------

TEST_F(Smf, RecognisesOnlyAHeaderAtTheStart) {
    // Only the four id bytes at offset 0 are checked: "just the id" is recognised, three bytes end
    // the data, and the same header one byte later is not claimed.
    struct Case {
        const char* name;
        Bytes bytes;
        ResultCode result;
        bool recognised;
    } cases[] = {
        {"header", Header(0, 96), RESULT_OK, true},
        {"just the id", {'M', 'T', 'h', 'd'}, RESULT_OK, true},
        {"one byte", {'M'}, RESULT_END_OF_DATA, false},
        {"three bytes", {'M', 'T', 'h'}, RESULT_END_OF_DATA, false},
        {"header later in the file", Bytes{0} + Header(1, 96), RESULT_OK, false},
        {"RIFF", {'R', 'I', 'F', 'F', 0, 0, 0, 0}, RESULT_OK, false},
        {"lower case", {'m', 'T', 'h', 'd', 0, 0, 0, 6}, RESULT_OK, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Recognize(c.bytes), c.result);
        EXPECT_EQ(stream != nullptr, c.recognised);
        // Each recognised stream is closed at once and forgotten, so the next case starts clean
        // and TearDown closes nothing twice.
        if (stream != nullptr) {
            EXPECT_EQ(State(), STATE_OPEN);
            EXPECT_EQ(kSmfParser.Close(engine, stream), RESULT_OK);
            stream = nullptr;
        }
    }
}

// Prepare fails without leaving STATE_OPEN, and the stream owns what it set up until Close. A
// length pointing past the file fails with ERR_FILE_POSITION when the seek fails, while a length
// that wraps to a step backwards, like 0xFFFFFFF8, is a format error.
TEST_F(Smf, MalformedHeadersFailPrepareAndStayOpen) {
    const Bytes track = Track(Text(0, "a") + End());
    struct Case {
        const char* name;
        Bytes bytes;
        ResultCode result;
    } cases[] = {
        {"header length missing", {'M', 'T', 'h', 'd', 0, 0}, ERR_FILE_FORMAT},
        {"file ends before the track count", {'M', 'T', 'h', 'd', 0, 0, 0, 6}, ERR_FILE_POSITION},
        {"track count cut", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0}, ERR_FILE_FORMAT},
        {"division missing", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1}, ERR_FILE_FORMAT},
        {"division cut", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1, 0}, ERR_FILE_FORMAT},
        // Division 0 would divide by zero.
        {"division 0", Header(1, 0) + track, ERR_FILE_FORMAT},
        {"no track chunk", Header(1, 96), ERR_FILE_FORMAT},
        {"fewer tracks than counted", Header(2, 96) + track, ERR_FILE_FORMAT},
        {"chunk header cut", Header(1, 96) + Bytes{'M', 'T', 'r', 'k', 0, 0}, ERR_FILE_FORMAT},
        {"header length beyond the file", Header(1, 96, 1000) + track, ERR_FILE_POSITION},
        {"header length wraps around", Header(1, 96, 0xFFFFFFF8) + track, ERR_FILE_FORMAT},
        {"chunk length beyond the file", Header(2, 96) + Bytes{'M', 'T', 'r', 'k'} + Be32(100) + Bytes{0},
         ERR_FILE_POSITION},
        {"chunk length wraps around",
         Header(2, 96) + Bytes{'J', 'u', 'n', 'k', 0xFF, 0xFF, 0xFF, 0xF8} + track, ERR_FILE_FORMAT},
        // Wrapped in 32 bits these lengths step the walk 1 to 7 bytes forward,
        // into the header of the chunk they should skip.
        {"chunk length wraps to a step forward",
         Header(2, 96) + Bytes{'J', 'u', 'n', 'k', 0xFF, 0xFF, 0xFF, 0xFF} + track, ERR_FILE_FORMAT},
        {"header length wraps to a step forward", Header(1, 96, 0xFFFFFFF9) + track, ERR_FILE_FORMAT},
        {"first delta missing", Header(1, 96) + Track({}), ERR_FILE_FORMAT},
        {"first delta cut", Header(1, 96) + Track({0x81}), ERR_FILE_FORMAT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Open(c.bytes), c.result);
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(State(), STATE_OPEN);
        // Nothing plays, and Close releases what was set up.
        EXPECT_EQ(kSmfParser.ParseEvents(engine, stream, PARSE_MODE_PLAY), RESULT_OK);
        EXPECT_EQ(kSmfParser.Close(engine, stream), RESULT_OK);
        stream = nullptr;
        // After Close no host file and no synth slot of the voice manager is held.
        for (int i = 0; i < HOST_FILE_COUNT; i++) EXPECT_EQ(engine->hostFiles[i].data, nullptr);
        for (SynthRecord* synth : Voices().synths) EXPECT_EQ(synth, nullptr);
    }
}

// The expected ticks are 512000 / division rounded to the nearest and capped at 65535, i.e. 500 ms
// per quarter in 1/1024 ms: 96 gives 5333, 480 gives 1067, 8 gives 64000, and 7 would give 73143.
TEST_F(Smf, DivisionGivesTheDefaultTempoTick) {
    struct Case {
        uint16_t word;
        uint16_t division;
        uint16_t tickDuration;
    } cases[] = {
        {96, 96, 5333}, {192, 192, 2667}, {480, 480, 1067}, {960, 960, 533}, {0x7FFF, 0x7FFF, 16},
        // Time-code divisions are all taken as 192 ticks per quarter note.
        {0xE728, 192, 2667}, {0xE278, 192, 2667}, {0x8000, 192, 2667},
        // A tick too long for 16 bits keeps the longest that fits instead of wrapping.
        {8, 8, 64000}, {7, 7, 65535}, {1, 1, 65535},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        ASSERT_EQ(Open(Header(1, c.word) + Track(Text(0, "a") + End())), RESULT_OK);
        EXPECT_EQ(stream->division, c.division);
        EXPECT_EQ(stream->tickDuration, c.tickDuration);
        EXPECT_EQ(kSmfParser.Close(engine, stream), RESULT_OK);
        stream = nullptr;
    }
}

// Of 40 counted tracks only the first 32 are played, and the Junk chunk before the fourth is
// passed over without counting. Track i puts its label at tick i, so time order is track order and
// exactly T0 to T31 arrive.
TEST_F(Smf, PlaysAtMost32TracksAndSkipsOtherChunks) {
    Bytes file = Header(40, 96);
    for (int i = 0; i < 40; i++) {
        if (i == 3) file = file + Chunk("Junk", Bytes{1, 2, 3});
        file = file + Track(Text(uint32_t(i), TrackLabel(i)) + End());
    }
    ASSERT_EQ(Open(file), RESULT_OK);
    EXPECT_EQ(stream->trackCount, 32);
    CollectMetadata();
    ASSERT_EQ(ParseAll(), RESULT_OK);
    ASSERT_EQ(delivered.size(), 32u);
    for (int i = 0; i < 32; i++) EXPECT_EQ(delivered[size_t(i)].text, TrackLabel(i));
}

TEST_F(Smf, ATrackNeedsAFileHandle) {
    // 32 tracks take all 32 handles; with one handle in use elsewhere they run out.
    Bytes file = Header(32, 96);
    for (int i = 0; i < 32; i++) file = file + Track(End());
    HostFile* other = nullptr;
    ASSERT_EQ(HostFileOpen(engine->hostFiles, WriteFile({1}).c_str(), &other), RESULT_OK);
    // The stream from a failed Prepare still has to be closed to give back the handles it took.
    EXPECT_EQ(Open(file), ERR_TOO_MANY_FILES);
    EXPECT_EQ(kSmfParser.Close(engine, stream), RESULT_OK);
    stream = nullptr;
    ASSERT_EQ(HostFileClose(engine->hostFiles, other), RESULT_OK);
    // This stream is left for TearDown to close.
    EXPECT_EQ(Open(file), RESULT_OK);
}

// A single track is reported as FILE_TYPE_SMF_SINGLE; the stream offers its own synth record but
// answers neither volume offset nor gain.
TEST_F(Smf, FileTypeAndParameters) {
    intptr_t value = 0;
    ASSERT_EQ(Open(Header(1, 96) + Track(End())), RESULT_OK);
    EXPECT_EQ(kSmfParser.GetParam(engine, stream, PARAM_FILE_TYPE, &value), RESULT_OK);
    EXPECT_EQ(value, FILE_TYPE_SMF_SINGLE);
    EXPECT_EQ(kSmfParser.GetParam(engine, stream, PARAM_SYNTH, &value), RESULT_OK);
    EXPECT_EQ(reinterpret_cast<SynthRecord*>(value), stream->synth);
    EXPECT_NE(stream->synth, nullptr);
    EXPECT_EQ(kSmfParser.GetParam(engine, stream, PARAM_VOLUME_OFFSET, &value), ERR_INVALID_PARAMETER);
    EXPECT_EQ(kSmfParser.SetParam(engine, stream, PARAM_GAIN, 100), ERR_INVALID_PARAMETER);
    EXPECT_EQ(kSmfParser.Close(engine, stream), RESULT_OK);
    stream = nullptr;

    // The track count of the header, not the format word, decides.
    for (uint16_t count : {0, 2}) {
        Bytes file = Header(count, 96);
        for (int i = 0; i < count; i++) file = file + Track(End());
        // A header counting no tracks and followed by no chunk still prepares.
        ASSERT_EQ(Open(file), RESULT_OK);
        EXPECT_EQ(kSmfParser.GetParam(engine, stream, PARAM_FILE_TYPE, &value), RESULT_OK);
        EXPECT_EQ(value, FILE_TYPE_SMF_MULTI);
        EXPECT_EQ(kSmfParser.Close(engine, stream), RESULT_OK);
        stream = nullptr;
    }
}

// --- merging and timing -----------------------------------------------------------

TEST_F(Smf, TracksMergeInTimeOrderWithTiesToTheLowerTrack) {
    // Track a ends at tick 192, c at 144 and b at 96 + 200 = 296. At tick 0 both of a's events go
    // before b0; at tick 96 a's come first, then b's, then c's, each track keeping its own order.
    const Bytes file = Header(3, 96) +
                       Track(Text(0, "a0") + Text(0, "a0'") + Text(96, "a96") + Text(0, "a96'") + End(96)) +
                       Track(Text(0, "b0") + Text(96, "b96") + Text(0, "b96'") + Text(0, "b96''") + End(200)) +
                       Track(Text(96, "c96") + Text(48, "c144") + End());
    ASSERT_EQ(Open(file), RESULT_OK);
    CollectMetadata();
    ASSERT_EQ(ParseAll(), RESULT_OK);
    const std::vector<std::string> order = {"a0",  "a0'", "b0",    "a96",  "a96'",
                                            "b96", "b96'", "b96''", "c96", "c144"};
    EXPECT_EQ(Texts(), order);
    // 96 ticks at 5333 is 499 ms.
    const int32_t at96 = TicksToMs(96, 5333);
    EXPECT_EQ(delivered[3].timeMs, at96);
    EXPECT_EQ(delivered[8].timeMs, at96);
    EXPECT_EQ(delivered[9].timeMs, TicksToMs(144, 5333));
    // The data ends with the last end of track, at tick 296.
    EXPECT_EQ(State(), STATE_STOPPED);
    EXPECT_EQ(TimeMs(), TicksToMs(296, 5333));
}

// After Prepare the stream already points at track 1, whose first event at tick 96 is the
// earliest, and its time starts there: 499 ms. x then comes at tick 192, 999 ms.
TEST_F(Smf, PrepareStartsAtTheFirstEventAndResetAtZero) {
    const Bytes file = Header(2, 96) + Track(Text(192, "x") + End(96)) + Track(Text(96, "y") + End());
    ASSERT_EQ(Open(file), RESULT_OK);
    EXPECT_EQ(State(), STATE_READY);
    EXPECT_EQ(stream->currentTrack, &stream->tracks[1]);
    EXPECT_EQ(TimeMs(), TicksToMs(96, 5333));
    CollectMetadata();
    ASSERT_EQ(ParseAll(), RESULT_OK);
    ASSERT_EQ(Texts(), (std::vector<std::string>{"y", "x"}));
    EXPECT_EQ(delivered[1].timeMs, TicksToMs(192, 5333));

    // intended: after a Reset the first event comes at time 0, without the silence before it.
    delivered.clear();
    // After Reset every time shifts back by those 96 ticks: y at 0, x at 96 ticks, and the last
    // end of track at 192 ticks.
    ASSERT_EQ(kSmfParser.Reset(engine, stream), RESULT_OK);
    EXPECT_EQ(State(), STATE_READY);
    EXPECT_EQ(TimeMs(), 0);
    ASSERT_EQ(ParseAll(), RESULT_OK);
    ASSERT_EQ(Texts(), (std::vector<std::string>{"y", "x"}));
    EXPECT_EQ(delivered[0].timeMs, 0);
    EXPECT_EQ(delivered[1].timeMs, TicksToMs(96, 5333));
    EXPECT_EQ(TimeMs(), TicksToMs(192, 5333));
}

// Expected ticks are tempoUs * 1.024 / division rounded: 250000 at 96 gives 2666.7, so 2667, and
// 1000000 at 96 gives 10667.
TEST_F(Smf, TempoEventsChangeTheTick) {
    struct Case {
        const char* name;
        uint16_t division;
        uint32_t tempoUs;
        uint16_t tickDuration;
        uint16_t defaultTick;
    } cases[] = {
        {"250000 at 96", 96, 250000, 2667, 5333},
        {"500000 at 480", 480, 500000, 1067, 1067},
        {"1000000 at 96", 96, 1000000, 10667, 5333},
        {"tempo 0", 96, 0, 0, 5333},
        // Longer than 16 bits can hold: the longest tick that fits, not the low 16 bits.
        {"0xFFFFFF at 96", 96, 0xFFFFFF, 65535, 5333},
        {"0xFFFFFF at 1", 1, 0xFFFFFF, 65535, 65535},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Open(Header(1, c.division) + Track(Tempo(0, c.tempoUs) + Text(96, "x") + End(96))), RESULT_OK);
        CollectMetadata();
        // The first call applies the tempo at tick 0 and moves the stream time to the text at tick
        // 96, measured with the new tick; with tempo 0 ticks take no time, so the time stays 0.
        ASSERT_EQ(kSmfParser.ParseEvents(engine, stream, PARSE_MODE_PLAY), RESULT_OK);
        EXPECT_EQ(stream->tickDuration, c.tickDuration);
        EXPECT_EQ(TimeMs(), TicksToMs(96, c.tickDuration));
        ASSERT_EQ(ParseAll(), RESULT_OK);
        // 192 ticks: the text at 96 and the end of track 96 later.
        EXPECT_EQ(TimeMs(), TicksToMs(192, c.tickDuration));
        // A Reset goes back to the default tempo.
        ASSERT_EQ(kSmfParser.Reset(engine, stream), RESULT_OK);
        EXPECT_EQ(stream->tickDuration, c.defaultTick);
        EXPECT_EQ(kSmfParser.Close(engine, stream), RESULT_OK);
        stream = nullptr;
    }
    // 96 ticks at 250000 us per quarter note take about 250 ms.
    EXPECT_EQ(TicksToMs(96, 2667), 250);
}

// A time past 2^31 - 1 would read as a negative time that never comes due.
TEST_F(Smf, StreamTimeStopsAtItsLatestInsteadOfWrapping) {
    // At division 1 each tick is 65535 / 4 units, so 200000 ticks alone pass 0x7FFFFFFF. The time
    // stays there, 0x7FFFFFFF >> 8 = 8388607 ms, and the later event c is still delivered.
    ASSERT_EQ(Open(Header(1, 1) + Track(Text(0, "a") + Text(200000, "b") + Text(1000, "c") + End())), RESULT_OK);
    CollectMetadata();
    ASSERT_EQ(ParseAll(PARSE_MODE_DURATION), RESULT_OK);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(stream->time, 0x7FFFFFFFu);
    EXPECT_EQ(TimeMs(), 8388607);
}

// A delta that takes the track past the tick limit ends it. Summed in 32
// bits, 0x20 + 0xFFFFFFF0 wrapped to tick 0x10, before the current event, and
// the stream time leapt forward by nearly 2^32 ticks to its latest.
TEST_F(Smf, ADeltaPastTheTickLimitEndsTheTrack) {
    const uint32_t kHuge = 0xFFFFFFF0;
    ASSERT_EQ(Open(Header(1, 96) + Track(Text(0, "a") + Text(0x20, "b") + Text(kHuge, "c") + End())), RESULT_OK);
    CollectMetadata();
    ASSERT_EQ(ParseAll(PARSE_MODE_DURATION), RESULT_OK);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"a", "b"}));
    // The track ended at b, 0x20 ticks in: 32 * 5333 = 170656, >> 2 = 42664, >> 8 = 166 ms.
    EXPECT_EQ(TimeMs(), TicksToMs(0x20, 5333));
    EXPECT_EQ(State(), STATE_STOPPED);
}

// Only GM System On together with tempo and time signature makes the first note come at time 0.
// With either missing it comes after the 1920 ticks: 1 * 5333 * 256 + (896 * 5333 >> 2) = 2559840
// units, about 9999 ms.
TEST_F(Smf, LeadInSkipsTheSilenceBeforeTheFirstNoteAfterGmSystemOn) {
    // Set-up events at tick 0, the first note at tick 1920.
    const Bytes setUp = Tempo(0, 500000) + TimeSignature(0);
    const Bytes song = Midi(1920, {0x90, 0x3C, 0x40}) + Midi(96, {0x80, 0x3C, 0x40}) + End();
    struct Case {
        const char* name;
        Bytes track;
        uint32_t noteTime;  // 1/256 ms
    } cases[] = {
        {"GM System On, tempo, time signature", GmOn(0) + setUp + song, 0},
        {"tempo and time signature only", setUp + song, TickUnits(1920, 5333)},
        {"GM System On and tempo only", GmOn(0) + Tempo(0, 500000) + song, TickUnits(1920, 5333)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Open(Header(1, 96) + Track(c.track)), RESULT_OK);
        // Played from the start after a Reset; the stream time before the call that raises
        // PARSER_NOTE_ON on track 0 is the note's time.
        ASSERT_EQ(kSmfParser.Reset(engine, stream), RESULT_OK);
        // Stays all ones if no note starts within ten calls.
        uint32_t noteTime = 0xFFFFFFFF;
        for (int i = 0; i < 10; i++) {
            const uint32_t before = stream->time;
            ASSERT_EQ(kSmfParser.ParseEvents(engine, stream, PARSE_MODE_PLAY), RESULT_OK);
            if (stream->tracks[0].midiState.flags & PARSER_NOTE_ON) {
                noteTime = before;
                break;
            }
        }
        EXPECT_EQ(noteTime, c.noteTime);
        // Time runs normally from the first note on.
        EXPECT_EQ(stream->flags & SMF_HOLD_TIME, 0);
        ASSERT_EQ(ParseAll(), RESULT_OK);
        // The note-off follows 96 ticks after the note, whether or not the lead-in was skipped.
        EXPECT_EQ(stream->time, c.noteTime + TickUnits(96, 5333));
        EXPECT_EQ(kSmfParser.Close(engine, stream), RESULT_OK);
        stream = nullptr;
    }
}

TEST_F(Smf, LeadInCountsInTheMeasuredLength) {
    // Measuring acts on no System On, so the length includes the silence.
    const Bytes file = Header(1, 96) + Track(GmOn(0) + Tempo(0, 500000) + TimeSignature(0) +
                                             Midi(1920, {0x90, 0x3C, 0x40}) + Midi(96, {0x80, 0x3C, 0x40}) + End());
    ASSERT_EQ(Open(file), RESULT_OK);
    ASSERT_EQ(kSmfParser.Reset(engine, stream), RESULT_OK);
    ASSERT_EQ(ParseAll(PARSE_MODE_DURATION), RESULT_OK);
    // 1920 + 96 ticks at the default tick.
    EXPECT_EQ(stream->time, TickUnits(1920, 5333) + TickUnits(96, 5333));
}

// --- events -------------------------------------------------------------------------

TEST_F(Smf, DurationModeLeavesEveryVoiceUntouched) {
    // Track 0 holds GM System On, a program change, a note, a running-status note, a controller
    // and a note-off; track 1 holds a drum note and a pitch bend. Measuring thus passes every kind
    // of channel event.
    const Bytes file = Header(2, 96) +
                       Track(GmOn(0) + Midi(0, {0xC0, 0x10}) + Midi(0, {0x90, 0x3C, 0x64}) + Midi(0, {0x40, 0x64}) +
                             Midi(0, {0xB0, 0x07, 0x20}) + Midi(96, {0x80, 0x3C, 0x00}) + End()) +
                       Track(Midi(0, {0x99, 0x24, 0x64}) + Midi(0, {0xE0, 0x00, 0x50}) + End(96));
    ASSERT_EQ(Open(file), RESULT_OK);
    // Copies taken before measuring, compared byte by byte afterwards.
    const VoiceManager before = Voices();
    const SynthRecord synth = *stream->synth;
    ASSERT_EQ(ParseAll(PARSE_MODE_DURATION), RESULT_OK);
    EXPECT_EQ(std::memcmp(&before.voices, &Voices().voices, sizeof(before.voices)), 0);
    EXPECT_EQ(Voices().activeVoices, 0);
    EXPECT_EQ(std::memcmp(&synth.channels, &stream->synth->channels, sizeof(synth.channels)), 0);
    EXPECT_EQ(stream->flags & SMF_SEEN_GM_ON, 0);
    EXPECT_EQ(stream->tracks[0].midiState.flags, 0);

    // Played, the same file starts its notes.
    ASSERT_EQ(kSmfParser.Reset(engine, stream), RESULT_OK);
    // Ties go to the lower track, so the four calls play track 0's System On, program change, note
    // 0x3C and running-status note 0x40, starting two voices.
    for (int i = 0; i < 4; i++) ASSERT_EQ(kSmfParser.ParseEvents(engine, stream, PARSE_MODE_PLAY), RESULT_OK);
    EXPECT_EQ(stream->synth->activeVoices, 2);
    EXPECT_EQ(stream->synth->channels[0].program, 0x10);
    EXPECT_TRUE(stream->flags & SMF_SEEN_GM_ON);
}

TEST_F(Smf, RunningStatusAndRealTimeBytesWithinEvents) {
    // One event per call: a running-status note, a real-time byte inside a message,
    // and a system exclusive escape (0xF7) whose bytes are fed raw.
    const Bytes file = Header(1, 96) +
                       Track(Midi(0, {0x90, 0x3C, 0x40}) + Midi(0, {0x3E, 0x40}) + Midi(0, {0x40, 0xF8, 0x41}) +
                             Midi(0, {0xF7, 0x03, 0x90, 0x43, 0x44}) + Midi(0, {0x45, 0x46}) + End());
    ASSERT_EQ(Open(file), RESULT_OK);
    // The third event puts 0xF8 between key 0x40 and its velocity. The escape feeds 90 43 44 as a
    // whole note, and the 45 46 after it plays with that status.
    const uint8_t expectedKeys[] = {0x3C, 0x3E, 0x40, 0x43, 0x45};
    for (uint8_t key : expectedKeys) {
        ASSERT_EQ(kSmfParser.ParseEvents(engine, stream, PARSE_MODE_PLAY), RESULT_OK);
        EXPECT_EQ(stream->tracks[0].midiState.data1, key);
        // After each call the message is complete, with no byte left pending.
        EXPECT_EQ(stream->tracks[0].midiState.messageInProgress, 0);
    }
    EXPECT_EQ(stream->synth->activeVoices, 5);
    ASSERT_EQ(ParseAll(), RESULT_OK);
    EXPECT_EQ(State(), STATE_STOPPING);  // the voices still sound
}

// The second track is cut short in each way listed and ends at its cut. The first still delivers a
// at 0 and b at tick 20, later than anything the cut track delivers, so b arrives last and the
// stream stops.
TEST_F(Smf, TruncatedTracksEndAndTheOthersGoOn) {
    struct Case {
        const char* name;
        Bytes cut;  // the whole of the last track chunk's events
    } cases[] = {
        {"inside a note", Midi(10, {0x90, 0x3C})},
        {"inside a delta", Text(10, "cut") + Bytes{0x81}},
        {"inside a system exclusive event", Midi(10, {0xF0, 0x05, 0x7E, 0x7F})},
        {"inside a tempo", Midi(10, {0xFF, 0x51, 0x03, 0x07})},
        {"inside a meta length", Midi(10, {0xFF, 0x01, 0x81})},
        {"inside the end of track", Midi(10, {0xFF, 0x2F})},
        {"no end of track", Text(10, "cut")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = Header(2, 96) + Track(Text(0, "a") + Text(20, "b") + End()) + Track(c.cut);
        ASSERT_EQ(Open(file), RESULT_OK);
        CollectMetadata();
        EXPECT_EQ(ParseAll(), RESULT_OK);
        EXPECT_EQ(State(), STATE_STOPPED);
        EXPECT_EQ(delivered.back().text, "b");
        EXPECT_EQ(kSmfParser.Close(engine, stream), RESULT_OK);
        stream = nullptr;
        delivered.clear();
    }
}

// Whether the parser skips or reads the bytes decides the outcome. Text without a callback and
// other skipped meta events seek past the end and put the stream in error; a tempo, or text read
// by a callback, just ends the track. No item is delivered in any case.
TEST_F(Smf, MetaEventsRunningPastTheEndOfTheFile) {
    struct Case {
        const char* name;
        Bytes event;
        bool callback;
        ResultCode result;
        int32_t state;
    } cases[] = {
        // Skipped bytes: the seek past the end fails and the stream stays in error.
        {"text", Midi(0, {0xFF, 0x01, 0x20, 'a'}), false, ERR_FILE_POSITION, STATE_ERROR},
        {"end of track", Midi(0, {0xFF, 0x2F, 0x05}), false, ERR_FILE_POSITION, STATE_ERROR},
        {"sequencer specific", Midi(0, {0xFF, 0x7F, 0x8F, 0xFF, 0xFF, 0x7F}), false, ERR_FILE_POSITION, STATE_ERROR},
        {"huge length", Midi(0, {0xFF, 0x7F, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F}), false, ERR_FILE_POSITION, STATE_ERROR},
        // Read bytes: the track just ends.
        {"tempo", Midi(0, {0xFF, 0x51, 0x20, 0x07}), false, RESULT_OK, STATE_STOPPED},
        {"text read by a callback", Midi(0, {0xFF, 0x01, 0x20, 'a'}), true, RESULT_OK, STATE_STOPPED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Open(Header(1, 96) + Track(c.event)), RESULT_OK);
        if (c.callback) CollectMetadata();
        EXPECT_EQ(ParseAll(), c.result);
        EXPECT_EQ(State(), c.state);
        EXPECT_TRUE(delivered.empty());
        // A stream in error delivers nothing more.
        EXPECT_EQ(kSmfParser.ParseEvents(engine, stream, PARSE_MODE_PLAY), RESULT_OK);
        EXPECT_EQ(State(), c.state);
        EXPECT_EQ(kSmfParser.Close(engine, stream), RESULT_OK);
        stream = nullptr;
    }
}

// With an 8-byte buffer items are cut to 7 characters and a terminator, so "1234567" fits whole.
// The instrument name (0x04) and the marker (0x06) are not delivered, while the empty text is.
TEST_F(Smf, MetadataItemsAreTruncatedToTheBuffer) {
    const Bytes file = Header(1, 96) + Track(Meta(0, 0x03, "A track name of 20 c") + Meta(0, 0x02, "(c)") +
                                             Meta(0, 0x05, "la") + Meta(0, 0x01, "1234567") + Meta(0, 0x04, "piano") +
                                             Meta(0, 0x06, "marker") + Meta(0, 0x01, "") + Text(0, "after") + End());
    ASSERT_EQ(Open(file), RESULT_OK);
    CollectMetadata(8);
    ASSERT_EQ(ParseAll(), RESULT_OK);
    ASSERT_EQ(delivered.size(), 6u);
    EXPECT_EQ(delivered[0].type, METADATA_TITLE);
    EXPECT_EQ(delivered[0].text, "A track");
    EXPECT_EQ(delivered[1].type, METADATA_COPYRIGHT);
    EXPECT_EQ(delivered[1].text, "(c)");
    EXPECT_EQ(delivered[2].type, METADATA_LYRIC);
    EXPECT_EQ(delivered[3].type, METADATA_TEXT);
    EXPECT_EQ(delivered[3].text, "1234567");
    EXPECT_EQ(delivered[4].text, "");
    // The rest of a cut item is skipped: the next event is read whole.
    EXPECT_EQ(delivered[5].text, "after");
}

// After the data ends the stream stays STOPPING while the note still sounds, because the track
// never turns it off.
TEST_F(Smf, PauseResumeAndTheEndOfTheStream) {
    ASSERT_EQ(Open(Header(1, 96) + Track(Midi(0, {0x90, 0x3C, 0x40}) + End(10))), RESULT_OK);
    ASSERT_EQ(kSmfParser.ParseEvents(engine, stream, PARSE_MODE_PLAY), RESULT_OK);
    EXPECT_EQ(State(), STATE_PLAY);
    ASSERT_EQ(kSmfParser.Pause(engine, stream), RESULT_OK);
    EXPECT_EQ(State(), STATE_PAUSING);  // the muted voice is still fading
    ASSERT_EQ(kSmfParser.Resume(engine, stream), RESULT_OK);
    EXPECT_EQ(State(), STATE_PLAY);
    ASSERT_EQ(ParseAll(), RESULT_OK);
    EXPECT_EQ(State(), STATE_STOPPING);
    // Once the last voice is gone the stream has stopped, and pause and resume are refused.
    for (int i = 0; i < 2000 && State() == STATE_STOPPING; i++) {
        // Each render advances the voices; 2000 blocks bound the wait for the last one to end.
        ASSERT_EQ(VoiceManagerRender(engine->voiceManager, engine->mixBuffer), RESULT_OK);
    }
    EXPECT_EQ(State(), STATE_STOPPED);
    EXPECT_EQ(kSmfParser.Pause(engine, stream), ERR_STREAM_STOPPED);
    EXPECT_EQ(kSmfParser.Resume(engine, stream), ERR_STREAM_STOPPED);
    EXPECT_EQ(State(), STATE_STOPPED);
}

// With no tracks, Prepare still gives READY, and the first ParseEvents finds nothing to deliver.
TEST_F(Smf, AFileWithoutTracksStopsAtOnce) {
    ASSERT_EQ(Open(Header(0, 96)), RESULT_OK);
    EXPECT_EQ(State(), STATE_READY);
    ASSERT_EQ(kSmfParser.ParseEvents(engine, stream, PARSE_MODE_PLAY), RESULT_OK);
    EXPECT_EQ(State(), STATE_STOPPED);
    EXPECT_EQ(TimeMs(), 0);
}

}  // namespace
}  // namespace orb
