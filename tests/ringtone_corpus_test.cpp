// Every ring tone of the corpus is opened, prepared and measured the way the
// renderer does before it renders, and the outcome is compared with the one
// its INDEX.tsv expects.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/orb_engine.h"
#include "parsers/orb_parsers.h"

namespace orb {
namespace {

struct CorpusEntry {
    std::string path;
    std::string outcome;
};

std::vector<CorpusEntry> ReadIndex(const std::string& folder) {
    std::vector<CorpusEntry> entries;
    std::ifstream index(std::string(ORB_CORPUS_DIR) + "/" + folder + "/INDEX.tsv");
    std::string line;
    std::getline(index, line);  // the column names
    while (std::getline(index, line)) {
        std::istringstream fields(line);
        CorpusEntry entry;
        std::getline(fields, entry.path, '\t');
        std::getline(fields, entry.outcome, '\t');
        entry.path = std::string(ORB_CORPUS_DIR) + "/" + folder + "/" + entry.path;
        entries.push_back(entry);
    }
    return entries;
}

// Open, prepare, reset and parse to the end in duration mode: the first
// result that is not RESULT_OK, and the play length in ms.
ResultCode Measure(EngineInstance* engine, const std::string& path, uint32_t* lengthMs) {
    StreamSlot* slot = nullptr;
    ResultCode result = EngineOpenFile(engine, path.c_str(), &slot);
    if (result != RESULT_OK) return result;
    result = EnginePrepare(engine, slot);
    if (result == RESULT_OK) result = slot->parser->Reset(engine, slot->parserData);
    if (result == RESULT_OK) {
        slot->streamTime = 0;
        result = EngineParseTo(engine, slot, 0x7FFFFFFF, PARSE_MODE_DURATION);
    }
    if (result == RESULT_OK) result = EngineGetLocation(engine, slot, lengthMs);
    EXPECT_EQ(EngineCloseFile(engine, slot), RESULT_OK);
    return result;
}

ResultCode ExpectedResult(const std::string& outcome) {
    if (outcome == "accepted") return RESULT_OK;
    if (outcome == "not-recognised") return ERR_UNRECOGNIZED_FORMAT;
    if (outcome == "format-error") return ERR_FILE_FORMAT;
    if (outcome == "file-read-error") return ERR_FILE_READ;
    return ERR_FAILURE;
}

TEST(RingtoneCorpus, EveryFileHasItsExpectedOutcome) {
    const std::filesystem::path corpus(ORB_CORPUS_DIR);
    if (!std::filesystem::exists(corpus / "rtttl" / "INDEX.tsv")) GTEST_SKIP() << "no corpus at " << corpus;
    EngineInstance* engine = nullptr;
    ASSERT_EQ(EngineInit(&engine), RESULT_OK);
    int32_t checked = 0;
    for (const char* folder : {"rtttl", "ota"}) {
        for (const CorpusEntry& entry : ReadIndex(folder)) {
            uint32_t length = 0;
            const ResultCode result = Measure(engine, entry.path, &length);
            EXPECT_EQ(result, ExpectedResult(entry.outcome)) << entry.path;
            if (result == RESULT_OK) {
                EXPECT_LT(length, 3600000u) << entry.path;  // an hour: no tune measures that long
            }
            ++checked;
        }
    }
    EXPECT_EQ(checked, 153 + 44);
    EXPECT_EQ(EngineShutdown(engine), RESULT_OK);
}

}  // namespace
}  // namespace orb
