/*
 * Tests the command-line renderer by calling OrbRun with a made-up argv and console streams that
 * write to temporary files, from a fresh working directory per test. CliRun passes a null parser
 * list so the engine's own parsers read real MIDI, RTTTL and WAV data. CliTest passes the scripted
 * parsers, which take short "SCRP" texts. Each test checks the exit status, which files the run
 * leaves behind, the play-length lines captured from the reporter and what reached standard output
 * and standard error. Process-wide state is restored after every test: the working directory and
 * the report debug level.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/orb_main.h"
#include "cli/orb_report.h"
#include "engine/orb_engine.h"
#include "tests/mixer_inputs.h"
#include "tests/scripted_parser.h"
#include "orb_version.h"

namespace orb {
namespace {

using test::CapturedReports;
using test::ReadFile;
using test::WriteFile;

// What the renderer writes to one of its console streams.
class CapturedStream {
public:
    CapturedStream() : file_(std::tmpfile()) {}
    ~CapturedStream() { std::fclose(file_); }
    CapturedStream(const CapturedStream&) = delete;
    CapturedStream& operator=(const CapturedStream&) = delete;
    FILE* file() const { return file_; }
    // Everything written since the last call.
    std::string Take() {
        // Flushing first makes buffered writes visible to the read; rewinding starts the read at
        // the beginning of the file.
        std::fflush(file_);
        std::rewind(file_);
        std::string text;
        for (int c; (c = std::fgetc(file_)) != EOF;) text += static_cast<char>(c);
        // Swapping in a new temporary file means the next Take returns only later output. It also
        // changes file(), so a Console has to be built after the call, as Run does on every run.
        std::fclose(file_);
        file_ = std::tmpfile();
        return text;
    }

private:
    FILE* file_;
};

// Runs the renderer in a fresh working directory with the real parsers.
class CliRun : public testing::Test {
protected:
    void SetUp() override {
        // Every test starts from a reset script. The working directory then moves to the test's
        // own temporary directory, so the relative names the tests write and check land there.
        test::ResetScript();
        ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
    }
    void TearDown() override {
        ASSERT_EQ(chdir(previous), 0);
        // Options such as -d change the process-wide debug level, so it is put back for the tests
        // that follow.
        ReportSetDebugLevel(kDefaultDebugLevel);
    }

    int32_t Run(std::vector<std::string> args) {
        // The program name fills argv[0], as a shell would supply it.
        args.insert(args.begin(), "orb");
        std::vector<char*> argv;
        // args is held by value, so these pointers into its strings stay valid for the whole
        // OrbRun call.
        for (std::string& arg : args) argv.push_back(arg.data());
        // The null entry ends argv as in a real main, and the argument count passed below leaves
        // it out.
        argv.push_back(nullptr);
        return OrbRun(static_cast<int>(args.size()), argv.data(), Console{out.file(), err.file()}, parsers);
    }

    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.push_back(entry.path().filename());
        // Sorting makes the comparisons independent of the order the directory is listed in.
        std::sort(names.begin(), names.end());
        return names;
    }

    const ParserInterface* const* parsers = nullptr;  // the engine's own
    test::TempDir dir{"cli"};
    CapturedReports reports;  // the play-length lines on standard output
    CapturedStream out;       // the renderer's own standard output
    CapturedStream err;
    char previous[4096] = {};
};

// The same with the scripted parsers.
class CliTest : public CliRun {
protected:
    // Set in the constructor, so the scripted list is already in place before SetUp and every Run.
    CliTest() { parsers = test::kScriptedList; }
};

using Names = std::vector<std::string>;

// Options may come before or after the input, and -o works with its path attached. With the
// scripted parsers, the number after "SCRP 0" comes back as the play length in milliseconds: 1200
// is reported as 1.200 secs.
TEST_F(CliTest, OptionsMayStandAnywhere) {
    WriteFile("a.scrp", "SCRP 0 1200");
    EXPECT_EQ(Run({"a.scrp", "-oout.wav", "-p0"}), RESULT_OK);
    EXPECT_EQ(Files(), (Names{"a.scrp", "out.wav"}));
    EXPECT_EQ(reports.Text(), "orb_main[106]: Play length: 1.200 (secs)\n");
}

// With no arguments at all, test.mid is the input and the output takes its name with .wav. While
// test.mid is absent the run fails to open it and creates nothing.
TEST_F(CliTest, NoArgumentsRendersTestMid) {
    EXPECT_EQ(Run({}), ERR_FILE_OPEN);
    EXPECT_TRUE(Files().empty());
    WriteFile("test.mid", "SCRP 0");
    EXPECT_EQ(Run({}), RESULT_OK);
    EXPECT_EQ(Files(), (Names{"test.mid", "test.wav"}));
}

TEST_F(CliTest, OnlyOptionsRenderNothing) {
    WriteFile("test.mid", "SCRP 0");
    // Each argument list holds only options, so nothing is rendered even though test.mid exists.
    // Non-numeric and negative -p values pass without an error.
    for (const Names& args : {Names{"-d5"}, Names{"-x", "-"}, Names{"-p1000", "-pabc", "-p-3"}}) {
        EXPECT_EQ(Run(args), RESULT_OK);
        EXPECT_EQ(Files(), (Names{"test.mid"}));
    }
    EXPECT_EQ(reports.Text(), "");
}

TEST_F(CliTest, StopsAtTheFirstFailingInput) {
    WriteFile("a.scrp", "SCRP 0");
    WriteFile("b.txt", "plain text");
    WriteFile("c.scrp", "SCRP 0");
    // Inputs are rendered in order. b.txt fails, so c.scrp is never rendered and the exit status
    // is b.txt's failure, while the a.wav already written stays.
    EXPECT_EQ(Run({"a.scrp", "b.txt", "c.scrp"}), ERR_UNRECOGNIZED_FORMAT);
    EXPECT_EQ(Files(), (Names{"a.scrp", "a.wav", "b.txt", "c.scrp"}));
}

TEST_F(CliTest, SharedOutputHoldsTheLastInput) {
    WriteFile("short.scrp", "SCRP 0");
    WriteFile("long.scrp", "SCRP 0 100");
    ASSERT_EQ(Run({"short.scrp", "-oall.wav"}), RESULT_OK);
    const std::string shortWav = ReadFile("all.wav");
    ASSERT_EQ(Run({"long.scrp", "-oall.wav"}), RESULT_OK);
    const std::string longWav = ReadFile("all.wav");
    ASSERT_EQ(Run({"short.scrp", "long.scrp", "-oall.wav"}), RESULT_OK);
    // This check shows the two reference renders differ, so the final equality proves the later
    // input overwrote the earlier one.
    EXPECT_NE(shortWav, longWav);
    EXPECT_EQ(ReadFile("all.wav"), longWav);
}

TEST_F(CliTest, LogFile) {
    WriteFile("a.scrp", "SCRP 0 2500");
    EXPECT_EQ(Run({"-flog.txt", "a.scrp"}), RESULT_OK);
    EXPECT_EQ(ReadFile("log.txt"), "orb_main[106]: Play length: 2.500 (secs)\n");
    EXPECT_EQ(reports.Text(), "");
    // The play length went to the log file instead of the captured standard output.
    EXPECT_EQ(ReportLogFile(), nullptr);  // closed at the end of the run
    // A -f file that cannot be opened changes nothing; the last one that opens wins.
    EXPECT_EQ(Run({"-fno/such/dir/log.txt", "a.scrp"}), RESULT_OK);
    EXPECT_EQ(reports.Text(), "orb_main[106]: Play length: 2.500 (secs)\n");
    // first.txt is created but stays empty because second.txt replaces it. third.txt cannot be
    // opened, so second.txt receives the line.
    EXPECT_EQ(Run({"-ffirst.txt", "-fsecond.txt", "-fno/dir/third.txt", "a.scrp"}), RESULT_OK);
    EXPECT_EQ(ReadFile("first.txt"), "");
    EXPECT_EQ(ReadFile("second.txt"), "orb_main[106]: Play length: 2.500 (secs)\n");
}

TEST_F(CliTest, DebugLevelIsTheCharacterCode) {
    WriteFile("a.scrp", "SCRP 0");
    struct Case {
        std::string option;
        int32_t level;
        bool printed;
    } cases[] = {{"-d3", 51, true}, {"-d", 0, true}, {"-d\xC8", -56, false}, {"-d\x7F", 127, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        const size_t before = reports.Text().size();
        EXPECT_EQ(Run({c.option, "a.scrp"}), RESULT_OK);
        EXPECT_EQ(ReportDebugLevel(), c.level);
        EXPECT_EQ(reports.Text().size() > before, c.printed);
    }
}

// The line a "SCRP 0 1200" input produces.
const std::string kLength = "orb_main[106]: Play length: 1.200 (secs)\n";

TEST_F(CliTest, OptionTable) {
    struct Case {
        Names args;
        ResultCode status;
        Names files;      // besides the input
        std::string out;  // the start of what goes to standard output besides the play length
        std::string reports;
        size_t errorLines;
    } cases[] = {
        {{"-o", "out.wav", "a.scrp"}, RESULT_OK, {"out.wav"}, "", kLength, 0},  // a bare -o takes the next argument
        {{"a.scrp", "-o", "out.wav"}, RESULT_OK, {"out.wav"}, "", kLength, 0},
        {{"-oout.wav", "a.scrp"}, RESULT_OK, {"out.wav"}, "", kLength, 0},
        {{"a.scrp", "-o"}, ERR_FAILURE, {}, "", kLength, 1},  // at the very end: an empty name, as before
        {{"-h", "a.scrp"}, RESULT_OK, {}, "Usage: orb [options] [input ...]\n", "", 0},
        {{"a.scrp", "--help", "--version"}, RESULT_OK, {}, "Usage: orb [options] [input ...]\n", "", 0},
        {{"--version", "a.scrp"}, RESULT_OK, {}, "orb " ORB_VERSION_STRING "\n", "", 0},
        {{"--gain=loud", "a.scrp"}, ERR_INVALID_PARAMETER, {}, "", "", 1},
        {{"a.scrp", "--gain="}, ERR_INVALID_PARAMETER, {}, "", "", 1},
        {{"--gain=inf", "a.scrp"}, ERR_INVALID_PARAMETER, {}, "", "", 1},
        {{"--gain=-6.5", "a.scrp"}, RESULT_OK, {"a.wav"}, "", kLength, 0},
        {{"--gain", "--colour", "-x", "a.scrp"}, RESULT_OK, {"a.wav"}, "", kLength, 0},  // unknown words are ignored
        {{"-k", "--keep-going", "a.scrp"}, RESULT_OK, {"a.wav"}, "", kLength, 0},
        {{"--normalize", "a.scrp"}, RESULT_OK, {"a.wav"}, "", kLength, 0},  // measured twice, reported once
    };
    // Each case starts from a directory holding only a.scrp. It compares only the new report
    // lines, a prefix of standard output and the number of lines on standard error. Help, version
    // and a refused --gain render nothing and report no play length. A trailing bare -o still
    // reports the length but fails with one error line and writes no file.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        for (const std::string& name : Files()) std::filesystem::remove(name);
        WriteFile("a.scrp", "SCRP 0 1200");
        // Captured reports build up over the whole test, so only the text after this offset
        // belongs to the case.
        const size_t before = reports.Text().size();
        EXPECT_EQ(Run(c.args), c.status);
        Names expected = c.files;
        expected.push_back("a.scrp");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Files(), expected);
        // Usage and version text is checked only up to the length of the expected start.
        EXPECT_EQ(out.Take().substr(0, c.out.size()), c.out);
        EXPECT_EQ(reports.Text().substr(before), c.reports);
        const std::string errors = err.Take();
        EXPECT_EQ(static_cast<size_t>(std::count(errors.begin(), errors.end(), '\n')), c.errorLines) << errors;
    }
}

// The usage text must mention every option form, the exit status and the manual page.
TEST_F(CliTest, UsageNamesEveryOption) {
    EXPECT_EQ(Run({"--help"}), RESULT_OK);
    const std::string usage = out.Take();
    for (const char* option : {"-oPATH", "-o PATH", "-o-", "-fPATH", "-dC", "-pN", "-k", "--keep-going", "--gain=DB",
                               "--normalize", "-h", "--help", "--version", "exit status", "man orb"}) {
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    }
}

TEST_F(CliTest, KeepGoingRendersEveryInputAndExitsWithTheFirstFailure) {
    WriteFile("a.scrp", "SCRP 0");
    WriteFile("b.txt", "plain text");
    WriteFile("d.scrp", "SCRP 0");
    // With -k, rendering goes on past failures, and the status is the first failure's (b.txt), not
    // missing.scrp's.
    EXPECT_EQ(Run({"-k", "a.scrp", "b.txt", "missing.scrp", "d.scrp"}), ERR_UNRECOGNIZED_FORMAT);
    EXPECT_EQ(Files(), (Names{"a.scrp", "a.wav", "b.txt", "d.scrp", "d.wav"}));
    const std::string errors = err.Take();
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 2);
    // Each failure writes one line prefixed "orb: NAME: ", in input order.
    EXPECT_EQ(errors.find("orb: b.txt: "), 0u);
    EXPECT_NE(errors.find("\norb: missing.scrp: "), std::string::npos);
}

TEST_F(CliTest, DashOWritesTheWavToStandardOutputAndMessagesToStandardError) {
    WriteFile("a.scrp", "SCRP 0 1200");
    // A render to a file first gives a reference to compare the standard-output WAV with.
    ASSERT_EQ(Run({"a.scrp"}), RESULT_OK);
    const std::string file = ReadFile("a.wav");
    std::filesystem::remove("a.wav");
    for (const Names& args : {Names{"-o-", "a.scrp"}, Names{"-o", "-", "a.scrp"}}) {
        SCOPED_TRACE(args[0]);
        reports.Text();
        const size_t before = reports.Text().size();
        ASSERT_EQ(Run(args), RESULT_OK);
        const std::string wav = out.Take();
        ASSERT_EQ(wav.size(), file.size());
        EXPECT_EQ(wav.substr(0, 4), "RIFF");
        // Bytes 40 to 43 hold the data chunk size field, which here differs from the one in the
        // file render.
        EXPECT_EQ(wav.substr(40, 4), std::string("\x00\xF0\xFF\x7F", 4));  // a length the readers take as unknown
        // The samples after the 44-byte header match the file render exactly.
        EXPECT_EQ(wav.substr(44), file.substr(44));
        EXPECT_EQ(reports.Text().size(), before);  // nothing but the WAV on standard output
        // When the WAV takes standard output, the play-length line goes to standard error instead.
        EXPECT_EQ(err.Take(), kLength);
        EXPECT_EQ(Files(), (Names{"a.scrp"}));
    }
}

// Builds a WAV file of the given sample width with a few frames of data.
std::string Wav(uint16_t bits, char tag = 1) {
    // The explicit length of 44 keeps the embedded NUL bytes, which would otherwise end the
    // string.
    std::string header("RIFF\0\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x22\x56\0\0\0\0\0\0\0\0\0\0data\x30\0\0\0", 44);
    // Byte 20 is the format tag, where 1 is linear PCM and 3 is IEEE floating point.
    header[20] = tag;
    // Byte 32 is the block alignment and byte 34 the bits per sample. For Wav(12), 12 / 8 gives an
    // alignment of 1.
    header[32] = static_cast<char>(bits / 8);
    header[34] = static_cast<char>(bits);
    // The RIFF size is the 36 header bytes after it plus 0x30 data bytes, 84 in all, which fits in
    // the low byte.
    header[4] = 36 + 0x30;
    return header + std::string(0x30, '\x10');
}

TEST_F(CliRun, EachFailureSaysWhatWentWrong) {
    const std::string tune = "t:d=4,o=5,b=120:c,e,g";
    const std::string example = ReadFile(std::string(ORB_SOURCE_DIR) + "/examples/test.mid");
    // The file must be longer than 100 bytes, or the 100-byte prefix below would not be cut short.
    ASSERT_GT(example.size(), 100u);
    const std::string length = "orb_main[106]: Play length: 1.500 (secs)\n";
    const struct {
        Names args;
        std::string file, content;  // made before the run when content is given
        ResultCode status;          // as it has always been
        std::string error;
        std::string reports;
    } cases[] = {
        {{"missing.mid"}, "", "", ERR_FILE_OPEN,
         "orb: missing.mid: cannot open the file: No such file or directory (ERR_FILE_OPEN)", ""},
        {{"folder.mid"}, "", "", ERR_FILE_OPEN, "orb: folder.mid: is a directory, not a file (ERR_FILE_OPEN)", ""},
        {{"empty.mid"}, "empty.mid", "", ERR_FILE_READ, "orb: empty.mid: the file is empty (ERR_FILE_READ)", ""},
        {{"a.txt"}, "a.txt", "hello\n", ERR_UNRECOGNIZED_FORMAT,
         "orb: a.txt: not a recognised MIDI, RTTTL, OTA or WAV file (ERR_UNRECOGNIZED_FORMAT)", ""},
        {{"two.mid"}, "two.mid", "MT", RESULT_END_OF_DATA,
         "orb: two.mid: the file is too short to be a MIDI, RTTTL, OTA or WAV file (RESULT_END_OF_DATA)", ""},
        {{"cut.mid"}, "cut.mid", example.substr(0, 100), ERR_INVALID_STATE,
         "orb: cut.mid: the MIDI file is cut short or its header is malformed (ERR_FILE_POSITION, exit status "
         "ERR_INVALID_STATE)",
         ""},
        {{"odd.wav", "-oodd-out.wav"}, "odd.wav", Wav(12), ERR_INVALID_STATE,
         "orb: odd.wav: a WAV file in a format that cannot be played; only linear PCM of 8, 16, 24 or 32 bits, "
         "32-bit floating point and IMA ADPCM can (ERR_UNRECOGNIZED_FORMAT, exit status ERR_INVALID_STATE)",
         ""},
        {{"double.wav", "-odouble-out.wav"}, "double.wav", Wav(64, 3), ERR_INVALID_STATE,
         "orb: double.wav: a WAV file of 64-bit floating-point samples, which cannot be played; 32-bit floating "
         "point can (ERR_SAMPLE_FORMAT, exit status ERR_INVALID_STATE)",
         ""},
        {{"tone.wav"}, "tone.wav", Wav(16), ERR_FAILURE,
         "orb: tone.wav: the output \"tone.wav\" is the input itself; name another output with -o (ERR_FAILURE)", ""},
        {{"-ono/such/dir.wav", "tune.txt"}, "tune.txt", tune, ERR_FAILURE,
         "orb: tune.txt: cannot create the output \"no/such/dir.wav\": No such file or directory (ERR_FAILURE)",
         length},
        {{"-o/dev/full", "tune.txt"}, "tune.txt", tune, ERR_FAILURE,
         "orb: tune.txt: writing the output \"/dev/full\" failed: No space left on device (ERR_FAILURE)", length},
        {{"bad.txt"}, "bad.txt", "t:d=4,o=5,b=120:c,8c9", ERR_FILE_FORMAT,
         "orb: bad.txt: the RTTTL ring tone is malformed or cut short (ERR_FILE_FORMAT)", ""},
    };
    // folder.mid is made a directory once, for the "is a directory" case. missing.mid is never
    // created.
    std::filesystem::create_directory("folder.mid");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        // An input is written only when a file name is given, and it stays for the later cases.
        if (!c.file.empty()) WriteFile(c.file, c.content);
        const size_t before = reports.Text().size();
        EXPECT_EQ(Run(c.args), c.status);
        EXPECT_EQ(err.Take(), c.error + "\n");
        EXPECT_EQ(reports.Text().substr(before), c.reports);
        EXPECT_EQ(out.Take(), "");
        // The level that silences the play length silences the message too.
        Names silenced = c.args;
        silenced.push_back("-d\xC8");
        EXPECT_EQ(Run(silenced), c.status);
        EXPECT_EQ(err.Take(), "");
    }
}

TEST_F(CliRun, KeepGoingFreesTheStreamsOfFailedInputs) {
    // A malformed MIDI header fails before the stream is rewound, which
    // leaves its stream open until the engine shuts down: more of them than
    // there are stream slots must not stop the inputs after them.
    WriteFile("bad.mid", std::string("MThd\0\0\0\x05\0\x01", 10));
    WriteFile("tune.txt", "t:d=4,o=5,b=120:c");
    Names args = {"-k"};
    // Two more copies than there are stream slots, so freeing the slots matters.
    for (int i = 0; i < kStreamSlotCount + 2; ++i) args.push_back("bad.mid");
    args.push_back("tune.txt");
    EXPECT_EQ(Run(args), ERR_INVALID_STATE);
    // tune.wav must hold samples beyond its header, so it was really rendered after all the failed
    // inputs.
    EXPECT_GT(ReadFile("tune.wav").size(), 44u);
    const std::string errors = err.Take();
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), kStreamSlotCount + 2) << errors;
}

int32_t Peak(const std::string& wav) {
    int32_t peak = 0;
    // Assumes 16-bit PCM after a 44-byte header. The bound skips a trailing odd byte.
    for (size_t at = 44; at + 1 < wav.size(); at += 2) {
        const int32_t sample = static_cast<int16_t>(static_cast<uint8_t>(wav[at]) | static_cast<uint8_t>(wav[at + 1]) << 8);
        // Taking abs in 32 bits lets a sample of -32768 give a peak of 32768.
        peak = std::max(peak, std::abs(sample));
    }
    return peak;
}

// Relative to full scale, 32768. For example, a peak of 29205 gives about -1.0 dB, and a peak of 0
// gives minus infinity.
double Decibels(int32_t peak) { return 20.0 * std::log10(peak / 32768.0); }

TEST_F(CliRun, GainAndNormalize) {
    WriteFile("tune.txt", "t:d=4,o=5,b=120:c,e,g");
    WriteFile("rest.txt", "t:d=4,o=5,b=120:p,p");
    WriteFile("example.mid", ReadFile(std::string(ORB_SOURCE_DIR) + "/examples/test.mid"));
    ASSERT_EQ(Run({"example.mid", "--normalize", "-onorm.wav"}), RESULT_OK);
    // --normalize brings the peak to about -1 dB of full scale.
    EXPECT_NEAR(Decibels(Peak(ReadFile("norm.wav"))), -1.0, 0.1);

    ASSERT_EQ(Run({"tune.txt", "-oplain.wav"}), RESULT_OK);
    const std::string plain = ReadFile("plain.wav");
    // The reports so far, so the check below counts only the lines from the next three renders.
    const std::string lines = reports.Text();
    ASSERT_EQ(Run({"tune.txt", "--gain=0", "-ozero.wav"}), RESULT_OK);
    EXPECT_EQ(ReadFile("zero.wav"), plain);

    ASSERT_EQ(Run({"tune.txt", "--normalize", "-onorm.wav"}), RESULT_OK);
    EXPECT_NEAR(Decibels(Peak(ReadFile("norm.wav"))), -1.0, 0.1);
    ASSERT_EQ(Run({"tune.txt", "--normalize", "--gain=-6", "-onorm6.wav"}), RESULT_OK);
    // The gain applies on top of normalization: -1 dB plus -6 dB gives about -7 dB.
    EXPECT_NEAR(Decibels(Peak(ReadFile("norm6.wav"))), -7.0, 0.1);
    // One play-length line per render, as without the options.
    const std::string line = "orb_main[106]: Play length: 1.500 (secs)\n";
    EXPECT_EQ(reports.Text(), lines + line + line + line);

    ASSERT_EQ(Run({"tune.txt", "--gain=6", "-oloud.wav"}), RESULT_OK);
    const std::string loud = ReadFile("loud.wav");
    ASSERT_EQ(loud.size(), plain.size());
    // The same length and a peak 6 dB higher show the gain scales the samples without changing the
    // timing.
    EXPECT_NEAR(Decibels(Peak(loud)) - Decibels(Peak(plain)), 6.0, 0.05);

    // Silence stays silent.
    ASSERT_EQ(Run({"rest.txt", "-oplain.wav"}), RESULT_OK);
    ASSERT_EQ(Run({"rest.txt", "--normalize", "-onorm.wav"}), RESULT_OK);
    EXPECT_EQ(Peak(ReadFile("norm.wav")), 0);
    // Normalizing silence leaves every byte as the plain render's.
    EXPECT_EQ(ReadFile("norm.wav"), ReadFile("plain.wav"));
}

TEST_F(CliRun, GainSaturates) {
    WriteFile("tune.txt", "t:d=4,o=5,b=120:c,e,g");
    ASSERT_EQ(Run({"tune.txt", "--gain=60"}), RESULT_OK);
    // A 60 dB gain drives some sample to -32768, the most negative 16-bit value.
    EXPECT_EQ(Peak(ReadFile("tune.wav")), 32768);
}

TEST(ReportMessage, TableLookupLevelsAndUnknownMessages) {
    CapturedReports reports;
    ReportSetDebugLevel(0);
    // The arguments 83 and 456 are printed as "83.456". A message prints only when its severity is
    // at most the level.
    ReportMessage(0, kMainHashCode, kPlayLengthSerial, 83, 456);
    ReportMessage(1, kMainHashCode, kPlayLengthSerial, 1, 2);  // above the level: dropped
    EXPECT_EQ(reports.Text(), "orb_main[106]: Play length: 83.456 (secs)\n");

    // Unknown messages go to standard output even while a log file is open.
    FILE* log = std::tmpfile();
    ASSERT_NE(log, nullptr);
    ReportSetLogFile(log, true);
    // Serial 6 is not a known message for this hash, and the next hash is unknown. Both fall back
    // to the "Unrecognized error" line, with the hash in unsigned decimal.
    ReportMessage(-3, kMainHashCode, 6);
    ReportMessage(0, 0xFFFFFFFF, 5);
    // The reporter lets go of the log before it is closed, so it never holds a closed FILE*.
    ReportSetLogFile(nullptr, false);
    std::fclose(log);
    // This test has no fixture to restore the level, so it does so itself.
    ReportSetDebugLevel(kDefaultDebugLevel);
    EXPECT_EQ(reports.Text(),
              "orb_main[106]: Play length: 83.456 (secs)\n"
              "Unrecognized error: Severity=-3; HashCode=3861181657; SerialNum=6\n"
              "Unrecognized error: Severity=0; HashCode=4294967295; SerialNum=5\n");
}

// The size of the canonical WAV header in front of the samples.
constexpr size_t kHeaderBytes = 44;

// The stream controls: each changes the output as its name says, and a
// value that cannot be used is refused before anything is rendered.
TEST_F(CliRun, StreamControlsShapeTheOutput) {
    WriteFile("tone.rtttl", test::kScale);
    WriteFile("song.mid", test::Smf({{{0, {0x90, 60, 100}}, {960, {0x80, 60, 0}}}}));  // 5 s
    // The plain render is the reference each stream control must change.
    ASSERT_EQ(Run({"-oplain.wav", "tone.rtttl"}), RESULT_OK);
    const std::string plain = ReadFile("plain.wav").substr(kHeaderBytes);
    struct Case {
        Names args;
        bool longer;  // than the plain render
    } cases[] = {
        {{"--loop=1"}, true},
        {{"--tempo=50"}, true},
        {{"--tempo=200"}, false},
        {{"--start=1.5"}, false},
        {{"--mix", "song.mid"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        Names args = {"-oout.wav", "tone.rtttl"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ASSERT_EQ(Run(args), RESULT_OK);
        const std::string data = ReadFile("out.wav").substr(kHeaderBytes);
        // --loop=1 and --tempo=50 lengthen the output, --tempo=200 and --start=1.5 shorten it, and
        // mixing in the 5 s song lengthens it.
        EXPECT_EQ(data.size() > plain.size(), c.longer) << data.size() << " against " << plain.size();
        EXPECT_NE(data, plain);
    }
    // A loop plays the same start again; the play-length line stays the input's.
    ASSERT_EQ(Run({"-oout.wav", "--loop=1", "tone.rtttl"}), RESULT_OK);
    // The looped output begins with the plain samples, compared here up to 8192 bytes short of the
    // plain length.
    EXPECT_EQ(ReadFile("out.wav").substr(kHeaderBytes, plain.size() - 8192), plain.substr(0, plain.size() - 8192));
    // --mix writes one output, named after the first input, and a play-length line for each.
    std::filesystem::remove("out.wav");
    std::filesystem::remove("plain.wav");
    ASSERT_EQ(Run({"--mix", "song.mid", "tone.rtttl"}), RESULT_OK);
    // With song.mid first, the single mixed output is song.wav and no tone.wav appears.
    EXPECT_EQ(Files(), (Names{"song.mid", "song.wav", "tone.rtttl"}));
}

TEST_F(CliRun, StreamControlRefusals) {
    WriteFile("tone.rtttl", test::kScale);
    WriteFile("ramp.wav", test::WavRamp(22050, 2000));
    struct Case {
        Names args;
        ResultCode status;
        const char* message;
    } cases[] = {
        {{"--loop=-1", "tone.rtttl"}, ERR_INVALID_PARAMETER, "--loop=-1: expected a count of repeats"},
        {{"--tempo=5", "tone.rtttl"}, ERR_INVALID_PARAMETER, "--tempo=5: expected a speed in percent"},
        {{"--start=x", "tone.rtttl"}, ERR_INVALID_PARAMETER, "--start=x: expected a position in seconds"},
        {{"--tempo=150", "-oout.wav", "ramp.wav"}, ERR_NOT_AVAILABLE, "cannot change its tempo"},
        {{"--start=100", "tone.rtttl"}, ERR_PARAMETER_RANGE, "the start lies beyond the end"},
        {{"--mix", "tone.rtttl", "tone.rtttl", "tone.rtttl", "tone.rtttl", "tone.rtttl"}, ERR_TOO_MANY_STREAMS, ""},
    };
    // Every refusal happens before rendering, so no output file appears. The message is matched as
    // a substring; an empty one checks only the status.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        EXPECT_EQ(Run(c.args), c.status);
        const std::string message = err.Take();
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        // The -oout.wav case is refused for the ramp.wav input, and no out.wav is left behind.
        EXPECT_EQ(Files(), (Names{"ramp.wav", "tone.rtttl"}));
    }
}

TEST_F(CliRun, InfoPrintsOneJsonLinePerInput) {
    WriteFile("tone.rtttl", test::kScale);
    WriteFile("song.mid", test::Smf({{{0, test::Meta(0x03, "Quote \"\x01\xE9")}, {0, test::Meta(0x02, "(c) me")},
                                      {96, {0x90, 60, 100}}},
                                     {{192, {0x80, 60, 0}}}}));
    WriteFile("notes.txt", "no music\n");
    // The failing input gets its own error object and the later input is still examined. The exit
    // status is that failure's.
    EXPECT_EQ(Run({"--info", "song.mid", "notes.txt", "tone.rtttl"}), ERR_UNRECOGNIZED_FORMAT);
    EXPECT_EQ(out.Take(),
              "{\"input\":\"song.mid\",\"format\":\"midi\",\"play_length_ms\":999,\"tracks\":2,"
              "\"title\":\"Quote \\\"\\u0001\\u00e9\",\"author\":\"\",\"copyright\":\"(c) me\"}\n"
              "{\"input\":\"notes.txt\",\"error\":\"ERR_UNRECOGNIZED_FORMAT\"}\n"
              "{\"input\":\"tone.rtttl\",\"format\":\"rtttl\",\"play_length_ms\":2400,\"tracks\":1,"
              "\"title\":\"Scale\",\"author\":\"\",\"copyright\":\"\"}\n");
    EXPECT_EQ(reports.Text(), "");  // no play-length lines, no outputs
    EXPECT_EQ(Files(), (Names{"notes.txt", "song.mid", "tone.rtttl"}));
}

}  // namespace
}  // namespace orb
