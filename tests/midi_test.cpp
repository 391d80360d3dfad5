#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "engine/orb_engine.h"
#include "midi/orb_midi.h"
#include "midi/orb_synth.h"

namespace orb {
namespace {

// An engine whose only part is a voice manager set up as the engine sets
// it up, and a synth record in its first slot with every channel at its reset
// values and no change pending, so that a test sees what the bytes changed.
struct BareMidi {
    std::unique_ptr<VoiceManager> vm = std::make_unique<VoiceManager>();
    EngineInstance engine{};
    SynthRecord synth{};
    MIDIParserState state{};

    BareMidi() {
        vm->soundBank = &kBuiltInSoundBank;
        vm->maxVoices = kMaxVoices;
        for (SynthVoice& voice : vm->voices) SynthVoiceSetFree(&voice);
        engine.voiceManager = vm.get();
        synth.soundBank = &kBuiltInSoundBank;
        synth.gain = 32767;
        synth.groupLimits[0] = kMaxVoices;
        SynthResetChannels(&synth);
        for (SynthChannel& channel : synth.channels) channel.flags &= uint8_t(~CHANNEL_CHANGED);
        vm->synths[0] = &synth;
    }

    void Feed(std::initializer_list<int> bytes, int32_t mode = PARSE_MODE_PLAY) {
        for (int byte : bytes) ASSERT_EQ(MIDIStreamByte(&engine, &synth, &state, uint8_t(byte), mode), RESULT_OK);
    }
};

struct AssemblyCase {
    const char* name;
    std::vector<int> bytes;
    uint8_t messageInProgress;
    uint8_t runningStatus;
    uint8_t expectSecondByte;
    bool noteOn;  // PARSER_NOTE_ON raised
};

// messageInProgress is what a caller relies on to find the end of an event,
// so it must hold after every kind of message, complete or not.
TEST(MidiAssembly, MessageBoundariesAndRunningStatus) {
    const AssemblyCase cases[] = {
        {"note on", {0x90, 0x3C, 0x40}, 0, 0x90, 0, true},
        {"note on velocity 0 is a note off", {0x90, 0x3C, 0x00}, 0, 0x90, 0, false},
        {"half a note on", {0x90, 0x3C}, 1, 0x90, 1, false},
        {"running status starts a new note", {0x80, 0x3C, 0x00, 0x3C}, 1, 0x80, 1, false},
        {"running status note on", {0x80, 0x3C, 0x00, 0x3D, 0x50}, 0, 0x80, 0, false},
        {"real-time byte inside a note on", {0x90, 0x3C, 0xF8, 0x40}, 0, 0x90, 0, true},
        {"real-time bytes only", {0xFA, 0xFE, 0xFF}, 0, 0, 0, false},
        {"status byte abandons the note on", {0x90, 0x3C, 0xB0}, 1, 0xB0, 0, false},
        {"abandoned note then a controller", {0x90, 0x3C, 0xB0, 0x07, 0x64}, 0, 0xB0, 0, false},
        {"program change is one data byte", {0xC5, 0x10}, 0, 0xC5, 0, false},
        {"channel pressure is one data byte", {0xD0, 0x10, 0x11}, 0, 0xD0, 0, false},
        {"data byte without running status", {0x3C}, 0, 0, 0, false},
        {"time code quarter frame", {0xF1, 0x10}, 0, 0, 0, false},
        {"data after a quarter frame is dropped", {0xF1, 0x10, 0x20}, 0, 0, 0, false},
        {"song position takes two bytes", {0xF2, 0x01}, 1, 0, 1, false},
        {"song position complete", {0xF2, 0x01, 0x02}, 0, 0, 0, false},
        {"song select", {0xF3, 0x05}, 0, 0, 0, false},
        {"tune request keeps the message state", {0x90, 0x3C, 0xF6}, 1, 0xF6, 0, false},
        {"undefined F4 keeps the message state", {0xF4}, 0, 0xF4, 0, false},
        {"system exclusive keeps running status F0", {0xF0, 0x7E, 0x7F}, 0, 0xF0, 0, false},
        {"end of exclusive", {0xF0, 0x43, 0xF7}, 0, 0xF7, 0, false},
        {"data after end of exclusive is dropped", {0xF0, 0x43, 0xF7, 0x10}, 0, 0, 0, false},
        {"note on after an exclusive", {0xF0, 0x43, 0xF7, 0x90, 0x3C, 0x40}, 0, 0x90, 0, true},
    };
    for (const AssemblyCase& c : cases) {
        for (int32_t mode : {PARSE_MODE_PLAY, PARSE_MODE_DURATION}) {
            SCOPED_TRACE(testing::Message() << c.name << (mode == PARSE_MODE_PLAY ? " (play)" : " (duration)"));
            BareMidi m;
            for (int byte : c.bytes) m.Feed({byte}, mode);
            EXPECT_EQ(m.state.messageInProgress, c.messageInProgress);
            EXPECT_EQ(m.state.runningStatus, c.runningStatus);
            EXPECT_EQ(m.state.expectSecondByte, c.expectSecondByte);
            // Duration mode delivers nothing, so it raises no flag either.
            const bool noteOn = c.noteOn && mode == PARSE_MODE_PLAY;
            EXPECT_EQ((m.state.flags & PARSER_NOTE_ON) != 0, noteOn);
        }
    }
}

TEST(MidiAssembly, AssemblesDataBytesInOrder) {
    BareMidi m;
    m.Feed({0x93, 0x3C, 0x40});
    EXPECT_EQ(m.state.status, 0x93);
    EXPECT_EQ(m.state.data1, 0x3C);
    EXPECT_EQ(m.state.data2, 0x40);
    m.Feed({0x3E, 0x41});  // running status
    EXPECT_EQ(m.state.status, 0x93);
    EXPECT_EQ(m.state.data1, 0x3E);
    EXPECT_EQ(m.state.data2, 0x41);
}

TEST(MidiDispatch, PitchBendAndChannelPressureWriteTheChannel) {
    BareMidi m;
    m.Feed({0xE3, 0x7F, 0x7F});
    EXPECT_EQ(m.synth.channels[3].pitchBend, 0x3FFF);
    EXPECT_TRUE(m.synth.channels[3].flags & CHANNEL_CHANGED);
    m.Feed({0x01, 0x40});  // running status: LSB first, then MSB
    EXPECT_EQ(m.synth.channels[3].pitchBend, 0x2001);
    m.Feed({0xDA, 0x55});
    EXPECT_EQ(m.synth.channels[10].channelPressure, 0x55);
    EXPECT_TRUE(m.synth.channels[10].flags & CHANNEL_CHANGED);
    m.Feed({0x22});
    EXPECT_EQ(m.synth.channels[10].channelPressure, 0x22);
    // Nothing else was touched.
    EXPECT_EQ(m.synth.channels[0].flags & CHANNEL_CHANGED, 0);
    EXPECT_EQ(m.synth.channels[0].pitchBend, m.synth.channels[1].pitchBend);
}

TEST(MidiDispatch, DurationModeWritesNothing) {
    BareMidi m;
    const SynthRecord before = m.synth;
    m.Feed({0xE0, 0x00, 0x50, 0xD0, 0x10, 0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x40, 0xF7}, PARSE_MODE_DURATION);
    EXPECT_EQ(std::memcmp(&before, &m.synth, sizeof(SynthRecord)), 0);
    EXPECT_EQ(m.state.messageInProgress, 0);
}

struct SysexCase {
    const char* name;
    std::vector<int> bytes;
    int gain;     // -1: unchanged
    bool gmOn;    // PARSER_GM_ON raised
};

TEST(MidiSysex, RecognisesOnlyTheKnownMessagesForAllDevices) {
    const SysexCase cases[] = {
        {"master volume full", {0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x7F, 0x7F, 0xF7}, 32764, false},
        {"master volume half", {0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x40, 0xF7}, 8192, false},
        {"master volume zero", {0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x00, 0xF7}, 0, false},
        {"master volume LSB counts", {0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x7F, 0x3F, 0xF7}, (2 * 0x1FFF) * (2 * 0x1FFF) >> 15,
         false},
        {"master volume without F7", {0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x40}, 8192, false},
        {"master volume, real-time bytes inside", {0xF0, 0x7F, 0xF8, 0x7F, 0x04, 0xFE, 0x01, 0x00, 0x40, 0xF7}, 8192,
         false},
        {"master volume for device 0x10", {0xF0, 0x7F, 0x10, 0x04, 0x01, 0x00, 0x40, 0xF7}, -1, false},
        {"master volume cut short", {0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0xF7}, -1, false},
        {"master balance", {0xF0, 0x7F, 0x7F, 0x04, 0x02, 0x00, 0x40, 0xF7}, -1, false},
        {"master volume interrupted by a note", {0xF0, 0x7F, 0x7F, 0x04, 0x90, 0x01, 0x00, 0x40, 0xF7}, -1, false},
        {"extra bytes after master volume", {0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x40, 0x00, 0x20, 0xF7}, 8192, false},
        {"manufacturer message", {0xF0, 0x43, 0x7F, 0x04, 0x01, 0x00, 0x40, 0xF7}, -1, false},
        {"GM System On", {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, -1, true},
        {"GM2 System On", {0xF0, 0x7E, 0x7F, 0x09, 0x03, 0xF7}, -1, true},
        {"GM System Off", {0xF0, 0x7E, 0x7F, 0x09, 0x02, 0xF7}, -1, false},
        {"GM System On for device 0x10", {0xF0, 0x7E, 0x10, 0x09, 0x01, 0xF7}, -1, false},
        {"GM System On as a real-time message", {0xF0, 0x7F, 0x7F, 0x09, 0x01, 0xF7}, -1, false},
        {"GM System On after an aborted one", {0xF0, 0x7E, 0x7F, 0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, -1, true},
        {"GM System On split by a status byte", {0xF0, 0x7E, 0x7F, 0xF7, 0x09, 0x01}, -1, false},
    };
    for (const SysexCase& c : cases) {
        SCOPED_TRACE(c.name);
        BareMidi m;
        m.synth.gain = 1234;
        m.synth.flags = 0;
        for (int byte : c.bytes) m.Feed({byte});
        EXPECT_EQ(m.synth.gain, c.gain < 0 ? 1234 : c.gain);
        EXPECT_EQ((m.synth.flags & SYNTH_CHANGED) != 0, c.gain >= 0);
        EXPECT_EQ((m.state.flags & PARSER_GM_ON) != 0, c.gmOn);

        // The same bytes measured for their timing act on nothing.
        BareMidi d;
        d.synth.gain = 1234;
        d.synth.flags = 0;
        for (int byte : c.bytes) d.Feed({byte}, PARSE_MODE_DURATION);
        EXPECT_EQ(d.synth.gain, 1234);
        EXPECT_EQ(d.state.flags, 0);
        EXPECT_EQ(d.state.messageInProgress, m.state.messageInProgress);
        EXPECT_EQ(d.state.runningStatus, m.state.runningStatus);
    }
}

// Between the first pair and the application, a listed channel's mipGroup
// holds its position in the message.
TEST(MidiSysex, SpMidiPairsLandOnTheirChannels) {
    BareMidi m;
    m.Feed({0xF0, 0x7F, 0x7F, 0x0B, 0x01, 0x09, 0x04, 0x00, 0x06, 0x03, 0x08});
    EXPECT_EQ(m.synth.channels[9].mipGroup, 0);
    EXPECT_EQ(m.synth.channels[9].mipValue, 4);
    EXPECT_EQ(m.synth.channels[0].mipGroup, 1);
    EXPECT_EQ(m.synth.channels[0].mipValue, 6);
    EXPECT_EQ(m.synth.channels[3].mipGroup, 2);
    EXPECT_EQ(m.synth.channels[3].mipValue, 8);

    // A channel byte of 16 or more ends the message: later pairs are not stored.
    BareMidi bad;
    bad.Feed({0xF0, 0x7F, 0x7F, 0x0B, 0x01, 0x10, 0x04, 0x02, 0x05, 0xF7});
    EXPECT_EQ(bad.synth.channels[2].mipValue, 0);
    // Another device id is ignored whole.
    BareMidi other;
    other.Feed({0xF0, 0x7F, 0x00, 0x0B, 0x01, 0x02, 0x05, 0xF7});
    EXPECT_EQ(other.synth.channels[2].mipValue, 0);
}

}  // namespace
}  // namespace orb
