#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/orb_main.h"
#include "cli/orb_report.h"
#include "tests/scripted_parser.h"

namespace orb {
namespace {

using testing::CapturedReports;
using testing::ReadFile;
using testing::WriteFile;

// Runs the renderer in a fresh working directory with the scripted parsers.
class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::ResetScript();
        ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
    }
    void TearDown() override {
        ASSERT_EQ(chdir(previous), 0);
        ReportSetDebugLevel(kDefaultDebugLevel);
    }

    int32_t Run(std::vector<std::string> args) {
        args.insert(args.begin(), "orb");
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        return OrbMain(static_cast<int>(args.size()), argv.data(), testing::kScriptedList);
    }

    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    testing::TempDir dir{"cli"};
    CapturedReports reports;
    char previous[4096] = {};
};

using Names = std::vector<std::string>;

TEST_F(CliTest, OptionsMayStandAnywhere) {
    WriteFile("a.scrp", "SCRP 0 1200");
    EXPECT_EQ(Run({"a.scrp", "-oout.wav", "-p0"}), RESULT_OK);
    EXPECT_EQ(Files(), (Names{"a.scrp", "out.wav"}));
    EXPECT_EQ(reports.Text(), "orb_main[106]: Play length: 1.200 (secs)\n");
}

TEST_F(CliTest, SeparateOptionValueIsAnInput) {
    // "-o out.wav": the output name is empty and out.wav is an input.
    EXPECT_EQ(Run({"-o", "out.wav"}), ERR_FILE_OPEN);
    WriteFile("out.wav", "SCRP 0");
    EXPECT_EQ(Run({"-o", "out.wav"}), ERR_FAILURE);  // an empty name cannot be opened
    EXPECT_EQ(ReadFile("out.wav"), "SCRP 0");
    EXPECT_EQ(Files(), (Names{"out.wav"}));
}

TEST_F(CliTest, NoArgumentsRendersTestMid) {
    EXPECT_EQ(Run({}), ERR_FILE_OPEN);
    EXPECT_TRUE(Files().empty());
    WriteFile("test.mid", "SCRP 0");
    EXPECT_EQ(Run({}), RESULT_OK);
    EXPECT_EQ(Files(), (Names{"test.mid", "test.wav"}));
}

TEST_F(CliTest, OnlyOptionsRenderNothing) {
    WriteFile("test.mid", "SCRP 0");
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
    EXPECT_NE(shortWav, longWav);
    EXPECT_EQ(ReadFile("all.wav"), longWav);
}

TEST_F(CliTest, LogFile) {
    WriteFile("a.scrp", "SCRP 0 2500");
    EXPECT_EQ(Run({"-flog.txt", "a.scrp"}), RESULT_OK);
    EXPECT_EQ(ReadFile("log.txt"), "orb_main[106]: Play length: 2.500 (secs)\n");
    EXPECT_EQ(reports.Text(), "");
    EXPECT_EQ(ReportLogFile(), nullptr);  // closed at the end of the run
    // A -f file that cannot be opened changes nothing; the last one that opens wins.
    EXPECT_EQ(Run({"-fno/such/dir/log.txt", "a.scrp"}), RESULT_OK);
    EXPECT_EQ(reports.Text(), "orb_main[106]: Play length: 2.500 (secs)\n");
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

TEST(ReportMessage, TableLookupLevelsAndUnknownMessages) {
    CapturedReports reports;
    ReportSetDebugLevel(0);
    ReportMessage(0, kMainHashCode, kPlayLengthSerial, 83, 456);
    ReportMessage(1, kMainHashCode, kPlayLengthSerial, 1, 2);  // above the level: dropped
    EXPECT_EQ(reports.Text(), "orb_main[106]: Play length: 83.456 (secs)\n");

    // Unknown messages go to standard output even while a log file is open.
    FILE* log = std::tmpfile();
    ASSERT_NE(log, nullptr);
    ReportSetLogFile(log, true);
    ReportMessage(-3, kMainHashCode, 6);
    ReportMessage(0, 0xFFFFFFFF, 5);
    ReportSetLogFile(nullptr, false);
    std::fclose(log);
    ReportSetDebugLevel(kDefaultDebugLevel);
    EXPECT_EQ(reports.Text(),
              "orb_main[106]: Play length: 83.456 (secs)\n"
              "Unrecognized error: Severity=-3; HashCode=3861181657; SerialNum=6\n"
              "Unrecognized error: Severity=0; HashCode=4294967295; SerialNum=5\n");
}

}  // namespace
}  // namespace orb
