// An engine instance with the scripted parsers installed, and a helper that
// opens a scripted file.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engine/orb_engine.h"
#include "host/orb_hostmm.h"
#include "tests/scripted_parser.h"

namespace orb::test {

class EngineFixture : public testing::Test {
protected:
    void SetUp() override {
        ResetScript();
        WriteFile(dir / "song.scrp", "SCRP");
        ASSERT_EQ(EngineInit(&engine), RESULT_OK);
        engine->parsers = kScriptedList;
    }
    void TearDown() override { EXPECT_EQ(EngineShutdown(engine), RESULT_OK); }

    // Opens a file that plays script; null when the open fails.
    StreamSlot* Open(const ParserScript& script) {
        NextScript() = script;
        StreamSlot* slot = nullptr;
        EXPECT_EQ(EngineOpenFile(engine, (dir / "song.scrp").c_str(), &slot), RESULT_OK);
        return slot;
    }
    StreamSlot* OpenPrepared(const ParserScript& script) {
        StreamSlot* slot = Open(script);
        if (slot != nullptr) {
            EXPECT_EQ(EnginePrepare(engine, slot), RESULT_OK);
        }
        return slot;
    }
    int32_t UsedHostFiles() const {
        int32_t used = 0;
        for (int32_t i = 0; i < HOST_FILE_COUNT; ++i) used += engine->hostFiles[i].data != nullptr;
        return used;
    }

    TempDir dir{"engine"};
    EngineInstance* engine = nullptr;
};

}  // namespace orb::test
