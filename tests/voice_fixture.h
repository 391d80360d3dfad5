// The engine's voice manager around a scripted voice synthesizer, so the
// voice manager's decisions can be checked without the FM sound: a muted voice
// finishes at its next render, a released one after kReleaseBuffers renders,
// and the pedal catches any voice still releasing.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/orb_engine.h"
#include "engine/orb_memory.h"
#include "midi/orb_synth.h"

namespace orb::test {

// Regions of the test bank.
inline constexpr uint16_t kPlain = 0;          // keys 0-127
inline constexpr uint16_t kNoLimit = 1;        // FM_NO_NOTE_LIMIT
inline constexpr uint16_t kHiHatClosed = 2;    // exclusive class 1
inline constexpr uint16_t kHiHatOpen = 3;      // exclusive class 1
inline constexpr uint16_t kOneShot = 4;        // FM_ONE_SHOT
inline constexpr uint16_t kDrum36 = 5;         // drum kit: key 36
inline constexpr uint16_t kDrum37 = 6;         //           key 37, last
inline constexpr uint16_t kLowKeys = 7;        // program 5: keys 0-126
inline constexpr uint16_t kTopKey = 8;         //            key 127, last

inline FMRegion TestRegion(uint16_t flags, uint8_t low, uint8_t high) {
    FMRegion r{};
    r.flags = flags;
    r.lowKey = low;
    r.highKey = high;
    return r;
}

inline const FMRegion kTestRegions[] = {
    TestRegion(FM_LAST_REGION, 0, 127),
    TestRegion(FM_LAST_REGION | FM_NO_NOTE_LIMIT, 0, 127),
    TestRegion(FM_LAST_REGION | (1 << FM_EXCLUSIVE_CLASS_SHIFT), 0, 127),
    TestRegion(FM_LAST_REGION | (1 << FM_EXCLUSIVE_CLASS_SHIFT), 0, 127),
    TestRegion(FM_LAST_REGION | FM_ONE_SHOT, 0, 127),
    TestRegion(0, 36, 36),
    TestRegion(FM_LAST_REGION, 37, 37),
    TestRegion(0, 0, 126),
    TestRegion(FM_LAST_REGION, 127, 127),
};

// Bank 0x7900 has programs 0 to 4 on regions 0 to 4 and the two-region
// program 5; bank 0x7800 program 0 is the two-key drum kit.
inline BankProgramMap MakeTestMap() {
    BankProgramMap map{};
    map.bank = 0x7900;
    for (uint16_t& r : map.regions) r = kNoProgram;
    for (uint16_t p = 0; p < 5; ++p) map.regions[p] = p;
    map.regions[5] = kLowKeys;
    return map;
}
inline const BankProgramMap kTestMap = MakeTestMap();
inline const ProgramEntry kTestEntries[] = {{0x7800u << 8, kDrum36, 0}};

inline const SoundBank kTestBank = {
    {'O', 'R', 'B', 0x01}, 48000u | (4u << 18), &kTestMap, kTestEntries, {}, kTestRegions, 1, 1, 0, 0,
    static_cast<uint16_t>(sizeof(kTestRegions) / sizeof(kTestRegions[0])),
};

// The scripted synthesizer.
inline constexpr int32_t kReleaseBuffers = 2;
struct ScriptedVoice {
    bool muted;
    int32_t releaseLeft;  // -1: not releasing
    int16_t level;        // level reported by each render
};
struct Script {
    ScriptedVoice voices[kMaxVoices];
    std::vector<std::string> log;
    int32_t channelUpdates;
};
inline Script script;

inline void Log(const char* op, int32_t index) { script.log.push_back(std::string(op) + " " + std::to_string(index)); }

// Position of an entry in the log, -1 when absent.
inline int32_t LogIndex(const std::string& entry) {
    for (size_t i = 0; i < script.log.size(); ++i) {
        if (script.log[i] == entry) return static_cast<int32_t>(i);
    }
    return -1;
}

inline ResultCode ScriptInit(VoiceManager*) { return RESULT_OK; }
inline void ScriptChannelUpdate(VoiceManager*, SynthRecord* synth, int32_t channel) {
    synth->channels[channel].flags &= static_cast<uint8_t>(~CHANNEL_CHANGED);
    ++script.channelUpdates;
}
inline ResultCode ScriptStart(VoiceManager* vm, SynthRecord* synth, SynthVoice* voice, int32_t index, uint16_t region) {
    voice->regionIndex = region;
    voice->flags = VOICE_NEW;
    if ((synth->channels[voice->channel & 0x0F].flags & CHANNEL_CHANGED) != 0) {
        ScriptChannelUpdate(vm, synth, voice->channel & 0x0F);
    }
    script.voices[index].muted = false;
    script.voices[index].releaseLeft = -1;
    Log("start", index);
    return RESULT_OK;
}
inline int32_t ScriptRender(VoiceManager*, SynthRecord*, SynthVoice* voice, int32_t index, int32_t* mix, int32_t) {
    ScriptedVoice& s = script.voices[index];
    voice->flags &= static_cast<uint8_t>(~VOICE_NEW);
    mix[0] += 1;  // proves the voice reached the mix
    Log("render", index);
    if (s.muted || s.releaseLeft == 0) {
        voice->level = 0;
        return 1;
    }
    if (s.releaseLeft > 0) --s.releaseLeft;
    voice->level = s.level;
    return 0;
}
inline void ScriptRelease(VoiceManager*, SynthRecord* synth, SynthVoice* voice, int32_t index) {
    Log("release", index);
    if ((synth->soundBank->regions[voice->regionIndex].flags & FM_ONE_SHOT) != 0) return;
    script.voices[index].releaseLeft = kReleaseBuffers;
}
inline void ScriptMute(VoiceManager*, SynthRecord*, SynthVoice* voice, int32_t index) {
    Log("mute", index);
    voice->flags &= static_cast<uint8_t>(~(VOICE_HELD | VOICE_DEFERRED_RELEASE | VOICE_DEFERRED_MUTE));
    script.voices[index].muted = true;
}
inline void ScriptSustain(VoiceManager*, SynthRecord*, SynthVoice* voice, int32_t index) {
    Log("sustain", index);
    ScriptedVoice& s = script.voices[index];
    if (s.muted) return;
    s.releaseLeft = -1;
    voice->flags |= VOICE_HELD;
    voice->state = VOICE_PLAY;
}
inline const SynthVoiceInterface kScriptedSynth = {
    ScriptInit, ScriptStart, ScriptRender, ScriptRelease, ScriptMute, ScriptSustain, ScriptChannelUpdate, nullptr, nullptr,
};

// An engine whose voice manager uses the test bank and the scripted
// synthesizer, with one synth record in slot 0.
class VoiceTest : public testing::Test {
protected:
    void SetUp() override {
        script = Script{};
        for (ScriptedVoice& v : script.voices) v = {false, -1, 16384};
        ASSERT_EQ(EngineInit(&engine), RESULT_OK);
        vm = engine->voiceManager;
        vm->synthInterface = &kScriptedSynth;
        vm->soundBank = &kTestBank;
        ASSERT_EQ(SynthCreate(engine, &synth), RESULT_OK);
    }
    void TearDown() override {
        if (engine != nullptr) {
            for (SynthRecord* s : vm->synths) {
                if (s != nullptr) SynthRelease(engine, s);
            }
            (void)EngineShutdown(engine);
        }
    }

    void Render(int32_t buffers = 1) {
        for (int32_t b = 0; b < buffers; ++b) {
            std::memset(mix, 0, sizeof(mix));
            ASSERT_EQ(VoiceManagerRender(vm, mix), RESULT_OK);
        }
    }
    // Starts a note on a known region, bypassing the bank's key search.
    void Start(uint8_t channel, uint8_t note, uint16_t region = kPlain, uint8_t velocity = 100,
               SynthRecord* s = nullptr) {
        SynthStartVoice(vm, s != nullptr ? s : synth, channel, note, velocity, region);
    }
    // Notes 0 to 63 on one channel take every voice.
    void FillVoices(uint8_t channel, SynthRecord* s = nullptr) {
        for (int n = 0; n < kMaxVoices; ++n) Start(channel, static_cast<uint8_t>(n), kPlain, 100, s);
    }
    SynthVoice& Voice(int32_t i) { return vm->voices[i]; }
    SynthRecord* SecondSynth() {
        SynthRecord* other = nullptr;
        EXPECT_EQ(SynthCreate(engine, &other), RESULT_OK);
        return other;
    }
    int32_t CountState(uint8_t state) const {
        int32_t n = 0;
        for (const SynthVoice& v : vm->voices) n += v.state == state;
        return n;
    }
    int32_t InUse() const { return kMaxVoices - CountState(VOICE_FREE); }

    EngineInstance* engine = nullptr;
    VoiceManager* vm = nullptr;
    SynthRecord* synth = nullptr;
    int32_t mix[kFramesPerBuffer * 2] = {};
};

}  // namespace orb::test
