/*
 * Tests the engine's fixed output configuration and the instance lifecycle: what a fresh instance
 * holds, that a failed allocation during init reports out of memory and leaves the out pointer
 * null, and that shutdown closes streams still open. The shutdown test installs the scripted
 * parser list after init, so each open goes through a scripted parser whose close result the test
 * chooses.
 */
#include <gtest/gtest.h>

#include "engine/orb_engine.h"
#include "engine/orb_memory.h"
#include "fm/orb_bank.h"
#include "host/orb_hostmm.h"
#include "midi/orb_synth.h"
#include "pcm/orb_pcm.h"
#include "tests/scripted_parser.h"

namespace orb {
namespace {

using test::Log;
using test::NextScript;
using test::TempDir;
using test::WriteFile;

TEST(EngineConfig, DescribesTheOutputFormat) {
    EXPECT_EQ(kEngineConfig.version, 0x03060A0Eu);
    EXPECT_EQ(kEngineConfig.maxVoices, 64u);
    EXPECT_EQ(kEngineConfig.numChannels, 2u);
    EXPECT_EQ(kEngineConfig.sampleRate, 48000u);
    EXPECT_EQ(kEngineConfig.framesPerBuffer, 256u);
    EXPECT_EQ(std::string(kEngineConfig.buildId).size(), 36u);
}

TEST(EngineLifecycle, FreshInstance) {
    EngineInstance* engine = nullptr;
    ASSERT_EQ(EngineInit(&engine), RESULT_OK);
    EXPECT_EQ(engine->masterVolume, 90);
    EXPECT_EQ(engine->masterGain, 3273);
    for (const StreamSlot& slot : engine->streams) EXPECT_EQ(slot.parserData, nullptr);
    for (int32_t i = 0; i < HOST_FILE_COUNT; ++i) EXPECT_EQ(engine->hostFiles[i].data, nullptr);
    for (int32_t i = 0; i < kPCMStreamCount; ++i) EXPECT_EQ(engine->pcmStreams[i].file, nullptr);
    const VoiceManager* vm = engine->voiceManager;
    EXPECT_EQ(vm->soundBank, &kBuiltInSoundBank);
    EXPECT_EQ(vm->maxVoices, 64);
    EXPECT_EQ(vm->activeVoices, 0);
    for (const SynthVoice& voice : vm->voices) {
        EXPECT_EQ(voice.state, VOICE_FREE);
        EXPECT_EQ(voice.channel, kNoChannel);
        EXPECT_EQ(voice.note, 105);
        EXPECT_EQ(voice.velocity, 100);
        EXPECT_EQ(voice.pendingChannel, kNoChannel);
        EXPECT_EQ(voice.pendingNote, 105);
        EXPECT_EQ(voice.pendingVelocity, 100);
    }
    EXPECT_EQ(EngineShutdown(engine), RESULT_OK);
}

TEST(EngineLifecycle, EveryAllocationFailureIsOutOfMemory) {
    for (long n = 0; n < 5; ++n) {
        SCOPED_TRACE(n);
        // Starts the out pointer at a non-null address, so the null check after a failed init
        // shows that init itself cleared it.
        EngineInstance* engine = reinterpret_cast<EngineInstance*>(&n);
        OrbSetAllocationFailure(n);
        EXPECT_EQ(EngineInit(&engine), ERR_OUT_OF_MEMORY);
        OrbSetAllocationFailure(-1);
        EXPECT_EQ(engine, nullptr);  // and nothing leaks (sanitizer build)
    }
}

TEST(EngineLifecycle, ShutdownClosesOpenStreamsAndReturnsTheLaterFailure) {
    test::ResetScript();
    TempDir dir("shutdown");
    WriteFile(dir / "a", "SCRP");
    EngineInstance* engine = nullptr;
    ASSERT_EQ(EngineInit(&engine), RESULT_OK);
    // Set after init and before any open, so the file whose content is "SCRP" is handled by the
    // scripted parser.
    engine->parsers = test::kScriptedList;
    // Three streams close with these results in open order; shutdown should report
    // ERR_INVALID_STATE, the later failure, over the earlier ERR_FILE_FORMAT, and the OK close
    // between them clears neither.
    const ResultCode closeResults[] = {ERR_FILE_FORMAT, RESULT_OK, ERR_INVALID_STATE};
    for (ResultCode closeResult : closeResults) {
        // Set before each open, so each of the three streams is opened with its own close result.
        NextScript().closeResult = closeResult;
        StreamSlot* slot = nullptr;
        ASSERT_EQ(EngineOpenFile(engine, (dir / "a").c_str(), &slot), RESULT_OK);
    }
    EXPECT_EQ(EngineShutdown(engine), ERR_INVALID_STATE);
    EXPECT_EQ(Log().closes, 3);  // and every file released (sanitizer build)
}

}  // namespace
}  // namespace orb
