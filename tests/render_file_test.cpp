/*
 * Runs the file renderer end to end against a scripted parser: each test queues a ParserScript
 * with NextScript, renders into the fixture's temporary directory and inspects the WAV bytes, the
 * captured reports, the parser's call log and the engine's stream slots. The script's counts of
 * GetState calls decide when a stream stops or fails, so several tests depend on the exact
 * sequence of calls the render loop makes. RenderFileWith takes a WavSink, which lets
 * FailingOutput stand in for the file and fail at chosen points. Every test expects all stream
 * slots to be freed and the WAV header to describe exactly the bytes written.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/orb_wavwriter.h"
#include "cli/orb_report.h"
#include "tests/engine_fixture.h"

namespace orb {
namespace {

using test::CapturedReports;
using test::Log;
using test::NextScript;
using test::ParserScript;
using test::ReadFile;
using test::WriteFile;

// The cases sit on both sides of the length limit: 251 a's and a dot become 255 characters and are
// accepted, 252 a's and a dot fail, 251 a's plus ".wav" is 255 and accepted, and 252 a's plus
// ".wav" would be 256 and fails.
TEST(OutputName, DerivedFromTheInputName) {
    const std::string dotted252 = std::string(251, 'a') + ".";
    const std::string long300 = "abcde." + std::string(294, 'x');
    struct Case {
        std::string input;
        ResultCode result;
        std::string output;
    } cases[] = {
        {"song.mid", RESULT_OK, "song.wav"},
        {"song", RESULT_OK, "song.wav"},
        {"a.b.c", RESULT_OK, "a.b.wav"},
        {"song.", RESULT_OK, "song.wav"},
        {"dir.x/song", RESULT_OK, "dir.wav"},  // intended: the last dot anywhere in the path
        {"song.wav", RESULT_OK, "song.wav"},
        {dotted252, RESULT_OK, dotted252 + "wav"},
        {std::string(252, 'a') + ".", ERR_FAILURE, ""},
        {std::string(251, 'a'), RESULT_OK, std::string(251, 'a') + ".wav"},
        {std::string(252, 'a'), ERR_FAILURE, ""},
        {long300, RESULT_OK, "abcde.wav"},  // only the first 255 characters count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        // The sentinel shows that a failed derivation leaves the output string untouched.
        std::string output = "unchanged";
        EXPECT_EQ(DeriveOutputName(c.input.c_str(), &output), c.result);
        EXPECT_EQ(output, c.result == RESULT_OK ? c.output : "unchanged");
    }
}

// Little-endian read; the top byte is widened to uint32_t before its 24-bit shift so that a byte
// above 0x7F does not shift into the sign bit of int.
uint32_t LE32(const std::string& bytes, size_t at) {
    return static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8 |
           static_cast<uint8_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
}

// The index counts 16-bit samples after the header, so each stereo frame takes two indices.
int16_t Sample(const std::string& wav, size_t index) {
    const size_t at = kWavHeaderBytes + index * 2;
    return static_cast<int16_t>(static_cast<uint8_t>(wav[at]) | static_cast<uint8_t>(wav[at + 1]) << 8);
}

// A batch is the 8192-byte buffer handed to RenderFile, which is 4096 samples, and a block is one
// 256-frame stereo buffer of 512 samples, so a batch holds eight blocks.
inline constexpr size_t kBatchBytes = 8192;
inline constexpr size_t kBlockSamples = 512;

class RenderFileTest : public test::EngineFixture {
protected:
    void TearDown() override {
        // Without this reset, a limit set by one test would cut off the renders of every test
        // after it.
        RenderSetDataLimitForTesting(0);
        test::EngineFixture::TearDown();
    }

    // A null output makes RenderFile derive the name from the input, so song.scrp is written to
    // song.wav, the output member.
    ResultCode Render(const ParserScript& script, const char* output = nullptr) {
        NextScript() = script;
        return RenderFile(engine, input.c_str(), output, kEngineConfig, buffer.data(), 8192);
    }

    // The header must describe exactly the data that follows it.
    void ExpectConsistentHeader(const std::string& wav, size_t batches) {
        // Offset 4 holds the RIFF size, which is the file size minus 8, and offset 40 holds the
        // data size, which is the file size minus the 44-byte header.
        ASSERT_GE(wav.size(), 44u);
        EXPECT_EQ(wav.size(), 44 + batches * kBatchBytes);
        EXPECT_EQ(LE32(wav, 4), wav.size() - 8);
        EXPECT_EQ(LE32(wav, 40), wav.size() - 44);
    }

    bool Exists(const std::string& path) const { return access(path.c_str(), F_OK) == 0; }

    std::string input = dir / "song.scrp";
    std::string output = dir / "song.wav";
    std::vector<int16_t> buffer = std::vector<int16_t>(4096);
    CapturedReports reports;
};

// Events at 0, 6 and 12 ms give a play length of 0.012 s, and the whole output fits in one batch.
TEST_F(RenderFileTest, TimedStreamStartsWithASilentBuffer) {
    ParserScript script;
    script.eventTimesMs = {0, 6, 12};
    ASSERT_EQ(Render(script), RESULT_OK);
    EXPECT_EQ(reports.Text(), "orb_main[106]: Play length: 0.012 (secs)\n");
    const std::string wav = ReadFile(output);
    ExpectConsistentHeader(wav, 1);
    // The play-length pass leaves the stream parsed: its first buffer is
    // silent and every event sounds one buffer after its time.
    const int16_t firstSamples[8] = {0, 204, 408, 612, 0, 0, 0, 0};
    for (size_t block = 0; block < 8; ++block) EXPECT_EQ(Sample(wav, block * kBlockSamples), firstSamples[block]) << block;
    size_t nonZero = 0;
    // Only three samples in the batch are not zero, one at the start of each of blocks 1 to 3.
    for (size_t i = 0; i < 8 * kBlockSamples; ++i) nonZero += Sample(wav, i) != 0;
    EXPECT_EQ(nonZero, 3u);
    // Measured in duration mode, then rewound and played.
    EXPECT_EQ(Log().events.size(), 6u);
    EXPECT_EQ(Log().events[0].mode, PARSE_MODE_DURATION);
    EXPECT_EQ(Log().events[3].mode, PARSE_MODE_PLAY);
    EXPECT_EQ(Log().closes, 1);
}

// A script with no events still writes a header; all 44 bytes are compared against fixed values.
TEST_F(RenderFileTest, HeaderBytes) {
    ASSERT_EQ(Render({}), RESULT_OK);
    const std::string wav = ReadFile(output);
    const unsigned char expected[44] = {
        'R', 'I', 'F', 'F', 0x24, 0x20, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0,
        0x80, 0xBB, 0, 0, 0x00, 0xEE, 0x02, 0, 4, 0, 16, 0, 'd', 'a', 't', 'a', 0x00, 0x20, 0, 0};
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(std::memcmp(wav.data(), expected, 44), 0);
}

TEST_F(RenderFileTest, RendersUntilTheVoicesHaveDiedAway) {
    struct Case {
        int32_t stoppingStates;
        size_t batches;
    } cases[] = {{0, 1}, {19, 1}, {20, 2}, {44, 2}, {45, 3}};
    // GetState calls in STOPPING: from the second render of the first batch
    // three per render (the loop's, the render's and EngineParseTo's) and one
    // after each batch: 20 in the first batch, 25 in each further one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stoppingStates);
        ParserScript script;
        script.eventTimesMs = {0};
        // The first batch takes 20 calls and each further batch takes 25, so 19 stays in one
        // batch, 20 and 44 need a second (20 + 25 = 45 is the first count that needs more), and 45
        // needs a third.
        script.stoppingStates = c.stoppingStates;
        ASSERT_EQ(Render(script), RESULT_OK);
        ExpectConsistentHeader(ReadFile(output), c.batches);
    }
}

TEST_F(RenderFileTest, UntimedStreamIsMeasuredByItsMetadata) {
    // An untimed stream gets no duration pass: its length comes from the metadata (83456 ms is
    // printed as 83.456), and forcing STOPPED at the sixth GetState call ends the render after one
    // batch.
    ParserScript script;
    script.timed = false;
    script.metadataLengthMs = 83456;
    script.forceStateAt = 6;
    script.forcedState = STATE_STOPPED;
    ASSERT_EQ(Render(script), RESULT_OK);
    EXPECT_EQ(reports.Text(), "orb_main[106]: Play length: 83.456 (secs)\n");
    ExpectConsistentHeader(ReadFile(output), 1);
    // No Reset call means the stream was never rewound, since it was never measured.
    for (const std::string& call : Log().calls) EXPECT_NE(call, "Reset");
}

// When prepare fails and leaves the stream OPEN, RenderFile returns ERR_INVALID_STATE rather than
// prepare's own code, prints no length, creates no file and leaves the stream open.
TEST_F(RenderFileTest, PrepareFailureInOpenStateLeavesTheStreamToShutdown) {
    ParserScript script;
    script.prepareResult = ERR_FILE_FORMAT;
    script.stateAfterFailedPrepare = STATE_OPEN;
    EXPECT_EQ(Render(script), ERR_INVALID_STATE);
    EXPECT_EQ(reports.Text(), "");
    EXPECT_FALSE(Exists(output));
    EXPECT_EQ(Log().closes, 0);
    EXPECT_NE(engine->streams[0].parserData, nullptr);  // closed by EngineShutdown
}

// When the stream is READY after a failed prepare, the length has already been printed, prepare's
// own code is returned and the stream is closed exactly once.
TEST_F(RenderFileTest, PrepareFailureAfterAMeasuredLengthClosesTheStream) {
    ParserScript script;
    script.eventTimesMs = {0, 1500};
    script.prepareResult = ERR_NO_FREE_SYNTH;
    script.stateAfterFailedPrepare = STATE_READY;
    EXPECT_EQ(Render(script), ERR_NO_FREE_SYNTH);
    EXPECT_EQ(reports.Text(), "orb_main[106]: Play length: 1.500 (secs)\n");
    EXPECT_FALSE(Exists(output));
    EXPECT_EQ(Log().closes, 1);
}

TEST_F(RenderFileTest, ErrorsInTheRenderLoopKeepTheBatchesWritten) {
    // One event at 0 ms, and voices that never die away. GetState calls:
    // 1-2 prepare, 3-6 the play-length pass; then per render the loop's, the
    // render's and (from the second render) EngineParseTo's, the delivering
    // render one more: renders 1-8 are calls 7-30, the check after the first
    // batch is 31, the ninth render 32-34, the tenth 35-37.
    struct Case {
        const char* name;
        int32_t forceStateAt;
        int32_t forcedState;
        int32_t failGetStateAt;
        ResultCode expected;
    } cases[] = {
        {"bad state before the tenth render", 35, STATE_OPEN, 0, ERR_INVALID_STATE},
        {"GetState fails before the ninth render", 0, 0, 32, ERR_INVALID_STATE},
        {"the ninth render fails", 0, 0, 33, ERR_FILE_FORMAT},
        {"a failed render outranks a later bad state", 35, STATE_OPEN, 33, ERR_FILE_FORMAT},
        {"GetState fails after the first batch", 0, 0, 31, ERR_FILE_FORMAT},
        {"an error state ends the loop normally", 31, STATE_ERROR, 0, RESULT_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParserScript script;
        script.eventTimesMs = {0};
        // With -1 the voices never die away, so only the forced states and failures chosen in each
        // case end the loop.
        script.stoppingStates = -1;
        script.forceStateAt = c.forceStateAt;
        script.forcedState = c.forcedState;
        script.failGetStateAt = c.failGetStateAt;
        EXPECT_EQ(Render(script), c.expected);
        // The first batch is complete by call 31 in every case, so each failure still leaves one
        // batch and a header that matches it.
        ExpectConsistentHeader(ReadFile(output), 1);
        // Each path out of the loop, whether an error or a normal end, frees every stream slot.
        for (const StreamSlot& slot : engine->streams) EXPECT_EQ(slot.parserData, nullptr);
    }
}

TEST_F(RenderFileTest, EndlessStreamStopsAtTheDataLimit) {
    ParserScript script;
    script.eventTimesMs = {0};
    script.stoppingStates = -1;  // its voices never die away
    // The limit is one byte short of four batches, so a fourth batch would pass it: three batches
    // stay on disk with a matching header, and the render reports ERR_FAILURE.
    RenderSetDataLimitForTesting(3 * kBatchBytes + kBatchBytes - 1);
    EXPECT_EQ(Render(script), ERR_FAILURE);
    ExpectConsistentHeader(ReadFile(output), 3);
    EXPECT_EQ(Log().closes, 1);
}

TEST_F(RenderFileTest, NeverWritesOverTheInput) {
    // A WAV input's derived name is its own name; a given name may spell the
    // input differently, or be a link to it.
    const std::string wavInput = dir / "tone.wav";
    WriteFile(wavInput, "SCRP 0 5");
    ASSERT_EQ(symlink(wavInput.c_str(), (dir / "link.wav").c_str()), 0);
    ASSERT_EQ(link(wavInput.c_str(), (dir / "hard.wav").c_str()), 0);
    // An empty string stands for no name, so the name is derived from the input and comes out as
    // the input's own path; the other entries reach the same file by a different spelling, a
    // symbolic link or a hard link.
    const std::string outputs[] = {"", wavInput, dir.path() + "/./tone.wav", dir / "link.wav", dir / "hard.wav"};
    for (const std::string& out : outputs) {
        SCOPED_TRACE(out);
        EXPECT_EQ(RenderFile(engine, wavInput.c_str(), out.empty() ? nullptr : out.c_str(), kEngineConfig, buffer.data(),
                             8192),
                  ERR_FAILURE);
        EXPECT_EQ(ReadFile(wavInput), "SCRP 0 5");
        EXPECT_TRUE(Log().calls.empty());  // refused before the input is opened
    }
}

TEST_F(RenderFileTest, OutputFailures) {
    const std::string unwritable = dir / "no/such/dir/out.wav";
    // The input is opened before the output is created, so a missing directory still leaves one
    // close in the log.
    EXPECT_EQ(Render({}, unwritable.c_str()), ERR_FAILURE);
    EXPECT_EQ(Log().closes, 1);
    // An empty given name ("-o" with its value in the next argument).
    EXPECT_EQ(Render({}, ""), ERR_FAILURE);
    EXPECT_EQ(Log().closes, 2);
    // A derived name that is too long opens nothing.
    const std::string longInput = dir / std::string(252, 'a');
    WriteFile(longInput, "SCRP");
    const size_t callsBefore = Log().calls.size();
    EXPECT_EQ(RenderFile(engine, longInput.c_str(), nullptr, kEngineConfig, buffer.data(), 8192), ERR_FAILURE);
    EXPECT_EQ(Log().calls.size(), callsBefore);
    for (const StreamSlot& slot : engine->streams) EXPECT_EQ(slot.parserData, nullptr);
}

TEST_F(RenderFileTest, OpenErrorsCreateNoOutput) {
    // Each open error returns its own code, creates no output file and prints no play length.
    WriteFile(dir / "text.txt", "not a song\n");
    WriteFile(dir / "empty.mid", "");
    const struct {
        std::string name;
        ResultCode expected;
        std::string output;
    } cases[] = {{"missing.mid", ERR_FILE_OPEN, "missing.wav"},
                 {"text.txt", ERR_UNRECOGNIZED_FORMAT, "text.wav"},
                 {"empty.mid", ERR_FILE_READ, "empty.wav"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RenderFile(engine, (dir / c.name).c_str(), nullptr, kEngineConfig, buffer.data(), 8192), c.expected);
        EXPECT_FALSE(Exists(dir / c.output));
    }
    EXPECT_EQ(reports.Text(), "");
}

// An output that takes bytes up to a chosen offset and refuses the rest, as
// a disk that fills there; rewinding and closing can be made to fail too.
struct FailingOutput {
    // Writes succeed up to this byte offset and are refused from there on; SIZE_MAX never refuses.
    size_t failAt = SIZE_MAX;
    bool rewindWorks = true;
    bool closeWorks = true;
    std::string bytes;
    size_t position = 0;
    int rewinds = 0;
    bool closed = false;

    static size_t Write(void* context, const void* data, size_t count) {
        auto* out = static_cast<FailingOutput*>(context);
        const char* from = static_cast<const char*>(data);
        size_t written = 0;
        // After a rewind the position is behind the end, so bytes overwrite the header in place
        // instead of being appended, which is how a rewritten header replaces the first 44 bytes.
        while (written < count && out->position < out->failAt) {
            if (out->position == out->bytes.size()) out->bytes.push_back(from[written]);
            else out->bytes[out->position] = from[written];
            ++out->position, ++written;
        }
        // errno is set only on a short write, so a render that fails anywhere else reports no
        // system error.
        if (written < count) errno = ENOSPC;
        return written;
    }
    static bool Rewind(void* context) {
        auto* out = static_cast<FailingOutput*>(context);
        ++out->rewinds;
        // A failed rewind leaves the position where it was, so nothing after it can overwrite the
        // header.
        if (out->rewindWorks) out->position = 0;
        return out->rewindWorks;
    }
    static bool Close(void* context) {
        auto* out = static_cast<FailingOutput*>(context);
        out->closed = true;
        return out->closeWorks;
    }
    WavSink Sink() { return {this, Write, Rewind, Close}; }
};

TEST_F(RenderFileTest, EveryWriteTheRewriteAndTheCloseAreChecked) {
    // The script's 45 stopping states give three batches, as in RendersUntilTheVoicesHaveDiedAway.
    const size_t full = 44 + 3 * kBatchBytes;  // what the script renders
    const struct {
        const char* name;
        size_t failAt;
        bool rewindWorks;
        bool closeWorks;
        ResultCode expected;
        RenderStep step;
        size_t size;  // bytes that reach the output
    } cases[] = {
        {"all goes well", SIZE_MAX, true, true, RESULT_OK, RenderStep::kNone, full},
        {"nothing can be written", 0, true, true, ERR_FAILURE, RenderStep::kCreateOutput, 0},
        {"the first header is cut", 30, true, true, ERR_FAILURE, RenderStep::kCreateOutput, 30},
        {"the first batch is cut", 44 + 100, true, true, ERR_FAILURE, RenderStep::kWrite, 144},
        {"the second batch is cut", 44 + kBatchBytes + 5000, true, true, ERR_FAILURE, RenderStep::kWrite,
         44 + kBatchBytes + 5000},
        {"the output cannot rewind", SIZE_MAX, false, true, ERR_FAILURE, RenderStep::kFinish, full},
        {"the close fails", SIZE_MAX, true, false, ERR_FAILURE, RenderStep::kFinish, full},
        {"a full disk outranks a failing close", 44 + 100, true, false, ERR_FAILURE, RenderStep::kWrite, 144},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FailingOutput out;
        out.failAt = c.failAt;
        out.rewindWorks = c.rewindWorks;
        out.closeWorks = c.closeWorks;
        const WavSink sink = out.Sink();
        RenderOptions options;
        options.sink = &sink;
        RenderFailure failure;
        ParserScript script;
        script.stoppingStates = 45;  // three batches
        NextScript() = script;
        EXPECT_EQ(RenderFileWith(engine, input.c_str(), nullptr, kEngineConfig, buffer.data(), 8192, options, &failure),
                  c.expected);
        EXPECT_EQ(failure.step, c.step);
        // Only the cases where a write is refused report ENOSPC; failures to rewind or close carry
        // a system error of 0.
        EXPECT_EQ(failure.systemError, c.failAt != SIZE_MAX ? ENOSPC : 0);
        // The sink is closed in every case, including after a failed write.
        EXPECT_TRUE(out.closed);
        EXPECT_EQ(out.bytes.size(), c.size);
        // Wherever the header can be rewritten, it describes the bytes that
        // reached the output, however few.
        if (c.rewindWorks && c.size >= 44) {
            EXPECT_EQ(out.rewinds, 1);
            EXPECT_EQ(LE32(out.bytes, 4), c.size - 8);
            EXPECT_EQ(LE32(out.bytes, 40), c.size - 44);
        }
        // Each kind of sink failure still frees every stream slot.
        for (const StreamSlot& slot : engine->streams) EXPECT_EQ(slot.parserData, nullptr);
    }
}

TEST_F(RenderFileTest, AFullDeviceIsAFailure) {
    // Every write to /dev/full fails with ENOSPC, so a three-batch render fails while it is
    // writing.
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    ParserScript script;
    script.stoppingStates = 45;
    EXPECT_EQ(Render(script, "/dev/full"), ERR_FAILURE);
    // A render that fits the stream's buffer fails only when it is flushed.
    EXPECT_EQ(Render({}, "/dev/full"), ERR_FAILURE);
}

TEST_F(RenderFileTest, AStreamingOutputCarriesUnknownSizes) {
    ParserScript script;
    script.stoppingStates = 45;
    ASSERT_EQ(Render(script), RESULT_OK);
    const std::string file = ReadFile(output);

    FailingOutput out;
    // Because the header cannot be rewritten, a streaming render must never call Rewind.
    out.rewindWorks = false;  // a pipe
    const WavSink sink = out.Sink();
    RenderOptions options;
    options.sink = &sink;
    options.streaming = true;
    NextScript() = script;
    ASSERT_EQ(RenderFileWith(engine, input.c_str(), nullptr, kEngineConfig, buffer.data(), 8192, options, nullptr),
              RESULT_OK);
    EXPECT_EQ(out.rewinds, 0);
    ASSERT_EQ(out.bytes.size(), file.size());
    // The RIFF size is the data size plus 36, as in ExpectConsistentHeader, but both sizes come
    // from the fixed streaming value instead of the bytes written.
    EXPECT_EQ(LE32(out.bytes, 4), kStreamingDataBytes + 36);
    EXPECT_EQ(LE32(out.bytes, 40), kStreamingDataBytes);
    // Past the header, the streamed bytes are identical to the file render.
    EXPECT_EQ(out.bytes.substr(44), file.substr(44));
}

TEST_F(RenderFileTest, GainIsRoundedAndSaturatedAndThePeakMeasured) {
    // Mix sums that come out near +-20000, 100 and -3 (a mix unit of 65536
    // gives 204 at the default master gain).
    ParserScript script;
    script.eventTimesMs = {0};
    script.markEvents = false;
    // About 321 mix units make one output unit (65536 / 204), so these sums land near 20000,
    // -20000, 100 and -3.
    script.mixOnDelivery = {321 * 20000, -321 * 20000, 321 * 100, -321 * 3};
    ASSERT_EQ(Render(script), RESULT_OK);
    const std::string plain = ReadFile(output);
    int32_t plainPeak = 0;
    // The peak is the largest absolute sample, taken from the render at the default gain.
    for (size_t i = 0; (i + 1) * 2 + 44 <= plain.size(); ++i) plainPeak = std::max(plainPeak, std::abs(int32_t{Sample(plain, i)}));
    ASSERT_GT(plainPeak, 19000);

    const struct {
        double gain;
        bool measureOnly;
    } cases[] = {{1.0, false}, {2.0, false}, {0.5, false}, {2.0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gain);
        std::remove(output.c_str());
        RenderOptions options;
        options.gain = c.gain;
        options.measureOnly = c.measureOnly;
        int32_t peak = 0;
        options.outPeak = &peak;
        NextScript() = script;
        ASSERT_EQ(RenderFileWith(engine, input.c_str(), nullptr, kEngineConfig, buffer.data(), 8192, options, nullptr),
                  RESULT_OK);
        // The peak is capped at 32768, the size of the most negative sample: at gain 2.0 a sample
        // near 20000 would be about 40000, so it saturates, and the peak is 32768.
        EXPECT_EQ(peak, std::min(32768, static_cast<int32_t>(std::nearbyint(plainPeak * c.gain))));
        if (c.measureOnly) {
            EXPECT_FALSE(Exists(output));
            continue;
        }
        const std::string scaled = ReadFile(output);
        ASSERT_EQ(scaled.size(), plain.size());
        // At gain 1.0 the file must be byte for byte the same as the plain render.
        if (c.gain == 1.0) {
            EXPECT_EQ(scaled, plain);
        }
        for (size_t i = 0; (i + 1) * 2 + 44 <= plain.size(); ++i) {
            // Each sample is scaled and rounded to the nearest value, then clamped to the 16-bit
            // range, so at gain 2.0 a sample of -20000 becomes -32768.
            const double expected = std::clamp(std::nearbyint(Sample(plain, i) * c.gain), -32768.0, 32767.0);
            ASSERT_EQ(Sample(scaled, i), expected) << i;
        }
    }
    // Each of the five renders, the four cases and the plain one, prints one play-length line of
    // 0.000 seconds for its single event at 0 ms.
    EXPECT_EQ(reports.Text().size(), 5 * std::string("orb_main[106]: Play length: 0.000 (secs)\n").size());
}

}  // namespace
}  // namespace orb
