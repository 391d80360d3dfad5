// Notes played on a synth record through the engine's voice manager, the
// built-in bank and the FM synthesizer: what reaches the mix, and when.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/orb_engine.h"
#include "midi/orb_synth.h"

namespace orb {
namespace {

class VoiceSound : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(EngineInit(&engine), RESULT_OK);
        vm = engine->voiceManager;
        ASSERT_EQ(SynthCreate(engine, &synth), RESULT_OK);
    }
    void TearDown() override {
        if (synth != nullptr) SynthRelease(engine, synth);
        (void)EngineShutdown(engine);
    }
    // Renders one buffer; returns the sum of absolute sample values.
    int64_t Render() {
        for (int32_t& s : mix) s = 0;
        EXPECT_EQ(VoiceManagerRender(vm, mix), RESULT_OK);
        int64_t energy = 0;
        for (int32_t s : mix) energy += std::abs(s);
        return energy;
    }
    // Renders until no voice is in use; returns the buffers rendered, or -1.
    int32_t RenderUntilSilent(int32_t limit) {
        for (int32_t b = 1; b <= limit; ++b) {
            Render();
            if (vm->activeVoices == 0) return b;
        }
        return -1;
    }
    int32_t CountState(uint8_t state) const {
        int32_t n = 0;
        for (const SynthVoice& v : vm->voices) n += v.state == state;
        return n;
    }

    EngineInstance* engine = nullptr;
    VoiceManager* vm = nullptr;
    SynthRecord* synth = nullptr;
    int32_t mix[kFramesPerBuffer * 2] = {};
};

TEST_F(VoiceSound, BuiltInBankPrograms) {
    EXPECT_EQ(synth->channels[9].regionIndex, 128);
    EXPECT_EQ(synth->channels[0].regionIndex, 0);
    // Bank 120 with a program the kit lacks: a rhythm channel on the kit.
    SynthControlChange(vm, synth, 0, 0, 120);
    SynthProgramChange(synth, 0, 5);
    EXPECT_NE(synth->channels[0].flags & CHANNEL_RHYTHM, 0);
    EXPECT_EQ(synth->channels[0].regionIndex, 128);
    // Bank 0x7901 has no map: bank 0x7900 program 3.
    SynthControlChange(vm, synth, 1, 0, 121);
    SynthControlChange(vm, synth, 1, 32, 1);
    SynthProgramChange(synth, 1, 3);
    EXPECT_EQ(synth->channels[1].regionIndex, 3);
    // On the kit, coarse tuning +1 plays note 36 with the region of key 37.
    SynthControlChange(vm, synth, 9, 101, 0);
    SynthControlChange(vm, synth, 9, 100, 2);
    SynthControlChange(vm, synth, 9, 6, 65);
    SynthNoteOn(vm, synth, 9, 36, 100);
    EXPECT_EQ(vm->voices[0].regionIndex, 130);
    EXPECT_EQ(vm->voices[0].note, 36);
    SynthNoteOn(vm, synth, 9, 81, 100);  // key 82: no drum
    EXPECT_EQ(vm->activeVoices, 1);
}

TEST_F(VoiceSound, NoteOnAndOffInOneBufferStillSounds) {
    SynthNoteOn(vm, synth, 0, 60, 100);
    SynthNoteOff(vm, synth, 0, 60);
    EXPECT_GT(Render(), 0);
    EXPECT_EQ(vm->voices[0].state, VOICE_RELEASE);
    EXPECT_GT(vm->voices[0].level, 0);
    EXPECT_GT(RenderUntilSilent(2000), 0);
    EXPECT_EQ(synth->activeVoices, 0);
}

TEST_F(VoiceSound, SixtyFifthNoteFadesOneVoiceThenSounds) {
    for (int n = 0; n < kMaxVoices; ++n) SynthNoteOn(vm, synth, 0, static_cast<uint8_t>(30 + n), 100);
    Render();
    Render();
    SynthNoteOn(vm, synth, 1, 100, 100);
    ASSERT_EQ(CountState(VOICE_STOLEN), 1);
    int32_t taken = 0;
    while (vm->voices[taken].state != VOICE_STOLEN) ++taken;
    Render();  // the taken voice fades across this buffer
    EXPECT_EQ(vm->voices[taken].state, VOICE_STOLEN);
    EXPECT_EQ(vm->voices[taken].level, 0);
    Render();
    EXPECT_EQ(vm->voices[taken].state, VOICE_PLAY);
    EXPECT_EQ(vm->voices[taken].note, 100);
    EXPECT_GT(vm->voices[taken].level, 0);
    EXPECT_EQ(vm->activeVoices, 64);
}

TEST_F(VoiceSound, AllNotesOffSilencesTheChannelWithinOneBuffer) {
    SynthNoteOn(vm, synth, 0, 60, 100);
    SynthNoteOn(vm, synth, 0, 64, 100);
    SynthNoteOn(vm, synth, 1, 67, 100);
    Render();
    SynthControlChange(vm, synth, 1, 7, 0);  // channel 1 silent, still playing
    SynthControlChange(vm, synth, 0, 123, 0);
    EXPECT_GT(Render(), 0);  // the fade
    EXPECT_EQ(vm->activeVoices, 1);
    EXPECT_EQ(Render(), 0);
    EXPECT_EQ(vm->voices[2].state, VOICE_PLAY);
}

TEST_F(VoiceSound, PauseSilencesWithinOneBufferAndEndOfStreamReleases) {
    SynthControlChange(vm, synth, 0, 64, 127);
    SynthNoteOn(vm, synth, 0, 60, 100);
    SynthNoteOn(vm, synth, 0, 62, 100);
    Render();
    SynthNoteOff(vm, synth, 0, 60);
    Render();
    EXPECT_EQ(vm->voices[0].state, VOICE_PLAY);
    EXPECT_NE(vm->voices[0].flags & VOICE_HELD, 0);
    SynthReleaseAll(vm, synth);
    EXPECT_EQ(CountState(VOICE_RELEASE), 2);
    Render();
    EXPECT_EQ(vm->activeVoices, 2);  // a release takes its time
    SynthMuteAll(vm, synth);
    Render();
    EXPECT_EQ(vm->activeVoices, 0);
    EXPECT_EQ(Render(), 0);
}

TEST_F(VoiceSound, GeneralMidiResetWaitsForTheFade) {
    SynthNoteOn(vm, synth, 0, 60, 100);
    SynthControlChange(vm, synth, 0, 7, 20);
    SynthControlChange(vm, synth, 0, 10, 0);
    Render();
    SynthReset(vm, synth, false);
    EXPECT_NE(synth->flags & SYNTH_RESET_PENDING, 0);
    Render();
    EXPECT_EQ(synth->flags & SYNTH_RESET_PENDING, 0);
    EXPECT_EQ(synth->channels[0].volume, 100);
    EXPECT_EQ(synth->channels[0].pan, 64);
    // The first note after the reset uses the reset channel.
    SynthNoteOn(vm, synth, 0, 60, 100);
    Render();
    EXPECT_EQ(synth->channels[0].gain, -706);  // volume 100, expression 127
    EXPECT_EQ(vm->fm.voices[0].pan, 0);
}

}  // namespace
}  // namespace orb
