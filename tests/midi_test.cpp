#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "engine/orb_engine.h"
#include "midi/orb_midi.h"
#include "midi/orb_synth.h"
#include "tests/voice_fixture.h"

namespace orb {
namespace {

// The engine's voice manager with the test bank and the scripted voice
// synthesizer, one synth record, and a parser state. Every channel starts
// with no change pending, so a test sees what the bytes changed.
class Midi : public test::VoiceTest {
protected:
    MIDIParserState state{};

    void SetUp() override {
        test::VoiceTest::SetUp();
        for (SynthChannel& channel : synth->channels) channel.flags &= uint8_t(~CHANNEL_CHANGED);
        synth->flags = 0;
    }

    void Feed(std::initializer_list<int> bytes, int32_t mode = PARSE_MODE_PLAY) {
        for (int byte : bytes) ASSERT_EQ(MIDIStreamByte(engine, synth, &state, uint8_t(byte), mode), RESULT_OK);
    }

    // The voice playing note on channel, or null.
    const SynthVoice* Playing(uint8_t channel, uint8_t note) const {
        for (const SynthVoice& v : vm->voices) {
            if (v.state != VOICE_FREE && v.channel == (synth->index << 4 | channel) && v.note == note) return &v;
        }
        return nullptr;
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
TEST_F(Midi, MessageBoundariesAndRunningStatus) {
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
            state = MIDIParserState{};
            for (int byte : c.bytes) Feed({byte}, mode);
            EXPECT_EQ(state.messageInProgress, c.messageInProgress);
            EXPECT_EQ(state.runningStatus, c.runningStatus);
            EXPECT_EQ(state.expectSecondByte, c.expectSecondByte);
            // Duration mode delivers nothing, so it raises no flag either.
            const bool noteOn = c.noteOn && mode == PARSE_MODE_PLAY;
            EXPECT_EQ((state.flags & PARSER_NOTE_ON) != 0, noteOn);
        }
    }
}

TEST_F(Midi, AssemblesDataBytesInOrder) {
    Feed({0x93, 0x3C, 0x40});
    EXPECT_EQ(state.status, 0x93);
    EXPECT_EQ(state.data1, 0x3C);
    EXPECT_EQ(state.data2, 0x40);
    Feed({0x3E, 0x41});  // running status
    EXPECT_EQ(state.status, 0x93);
    EXPECT_EQ(state.data1, 0x3E);
    EXPECT_EQ(state.data2, 0x41);
}

TEST_F(Midi, NotesStartAndEndVoicesUnderRunningStatus) {
    // Note on, then by running status the same key with velocity 0: a note off.
    Feed({0x90, 0x3C, 0x40});
    const SynthVoice* voice = Playing(0, 0x3C);
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(voice->velocity, 0x40);
    EXPECT_EQ(synth->activeVoices, 1);
    Render();
    Feed({0x3C, 0x00});
    EXPECT_EQ(voice->state, VOICE_RELEASE);

    // A real-time byte inside the message changes nothing.
    Feed({0x95, 0x40, 0xF8, 0x41});
    ASSERT_NE(Playing(5, 0x40), nullptr);
    EXPECT_EQ(Playing(5, 0x40)->velocity, 0x41);
    // A status byte abandons a half message: no note starts.
    Feed({0x96, 0x3C, 0xB6, 0x07, 0x20});
    EXPECT_EQ(Playing(6, 0x3C), nullptr);
    EXPECT_EQ(synth->channels[6].volume, 0x20);
    // Note off with its release velocity ignored.
    Render();
    Feed({0x85, 0x40, 0x7F});
    EXPECT_EQ(Playing(5, 0x40)->state, VOICE_RELEASE);
    // Polyphonic key pressure does nothing.
    Feed({0xA5, 0x40, 0x10});
    EXPECT_EQ(Playing(5, 0x40)->state, VOICE_RELEASE);
}

TEST_F(Midi, ControllersAndProgramsReachTheChannel) {
    // Controllers and programs, each followed by one under running status.
    Feed({0xB2, 0x07, 0x20, 0x0A, 0x10, 0xC5, 0x10, 0x11});
    EXPECT_EQ(synth->channels[2].volume, 0x20);
    EXPECT_EQ(synth->channels[2].pan, 0x10);
    EXPECT_TRUE(synth->channels[2].flags & CHANNEL_CHANGED);
    EXPECT_EQ(synth->channels[5].program, 0x11);
    EXPECT_EQ(synth->channels[0].flags & CHANNEL_CHANGED, 0);
}

TEST_F(Midi, PitchBendAndChannelPressureWriteTheChannel) {
    Feed({0xE3, 0x7F, 0x7F});
    EXPECT_EQ(synth->channels[3].pitchBend, 0x3FFF);
    EXPECT_TRUE(synth->channels[3].flags & CHANNEL_CHANGED);
    Feed({0x01, 0x40});  // running status: LSB first, then MSB
    EXPECT_EQ(synth->channels[3].pitchBend, 0x2001);
    Feed({0xDA, 0x55});
    EXPECT_EQ(synth->channels[10].channelPressure, 0x55);
    EXPECT_TRUE(synth->channels[10].flags & CHANNEL_CHANGED);
    Feed({0x22});
    EXPECT_EQ(synth->channels[10].channelPressure, 0x22);
    // Nothing else was touched.
    EXPECT_EQ(synth->channels[0].flags & CHANNEL_CHANGED, 0);
    EXPECT_EQ(synth->channels[0].pitchBend, 0x2000);
}

TEST_F(Midi, DurationModeChangesNoVoiceAndNoChannel) {
    Feed({0xB0, 0x07, 0x30});
    const SynthRecord before = *synth;
    std::vector<SynthVoice> voices(vm->voices, vm->voices + kMaxVoices);
    Feed({0x90, 0x3C, 0x40, 0xC0, 0x05, 0xB0, 0x07, 0x7F, 0xE0, 0x00, 0x50, 0xD0, 0x10,
          0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x40, 0xF7,
          0xF0, 0x7F, 0x7F, 0x0B, 0x01, 0x00, 0x10, 0xF7},
         PARSE_MODE_DURATION);
    EXPECT_EQ(std::memcmp(&before, synth, sizeof(SynthRecord)), 0);
    EXPECT_EQ(std::memcmp(voices.data(), vm->voices, sizeof(vm->voices)), 0);
    EXPECT_EQ(state.flags, 0);
    EXPECT_EQ(state.messageInProgress, 0);
}

struct SysexCase {
    const char* name;
    std::vector<int> bytes;
    int gain;     // -1: unchanged
    bool gmOn;    // PARSER_GM_ON raised
};

TEST_F(Midi, RecognisesOnlyTheKnownMessagesForAllDevices) {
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
        for (int32_t mode : {PARSE_MODE_PLAY, PARSE_MODE_DURATION}) {
            SCOPED_TRACE(testing::Message() << c.name << (mode == PARSE_MODE_PLAY ? " (play)" : " (duration)"));
            state = MIDIParserState{};
            synth->gain = 1234;
            synth->flags = 0;
            synth->channels[4].volume = 20;
            for (int byte : c.bytes) Feed({byte}, mode);
            // The same bytes measured for their timing act on nothing.
            const bool play = mode == PARSE_MODE_PLAY;
            EXPECT_EQ(synth->gain, c.gain >= 0 && play ? c.gain : 1234);
            EXPECT_EQ((synth->flags & SYNTH_CHANGED) != 0, c.gain >= 0 && play);
            EXPECT_EQ((state.flags & PARSER_GM_ON) != 0, c.gmOn && play);
            // System On resets the channels (at once here, with no voice sounding).
            EXPECT_EQ(synth->channels[4].volume, c.gmOn && play ? 100 : 20);
        }
    }
}

TEST_F(Midi, SystemOnWaitsForSoundingVoicesBeforeTheReset) {
    Feed({0xB0, 0x07, 0x20, 0x90, 0x3C, 0x40});
    Render();
    Feed({0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
    ASSERT_NE(Playing(0, 0x3C), nullptr);
    EXPECT_EQ(Playing(0, 0x3C)->state, VOICE_MUTE);
    EXPECT_TRUE(synth->flags & SYNTH_RESET_PENDING);
    EXPECT_EQ(synth->channels[0].volume, 0x20);
    Render();
    EXPECT_EQ(synth->channels[0].volume, 100);
}

// Between the first pair and the application, a listed channel's mipGroup
// holds its position in the message.
TEST_F(Midi, SpMidiPairsLandOnTheirChannelsAndApplyAtTheEnd) {
    Feed({0xF0, 0x7F, 0x7F, 0x0B, 0x01, 0x09, 0x04, 0x00, 0x06, 0x03, 0x08});
    EXPECT_EQ(synth->channels[9].mipGroup, 0);
    EXPECT_EQ(synth->channels[9].mipValue, 4);
    EXPECT_EQ(synth->channels[0].mipGroup, 1);
    EXPECT_EQ(synth->channels[0].mipValue, 6);
    EXPECT_EQ(synth->channels[3].mipGroup, 2);
    EXPECT_EQ(synth->channels[3].mipValue, 8);
    EXPECT_EQ(synth->flags & SYNTH_MIP_ACTIVE, 0);
    // Three pairs: applied at the F7. Groups of 4, 2 and 2 voices.
    Feed({0xF7});
    EXPECT_TRUE(synth->flags & SYNTH_MIP_ACTIVE);
    EXPECT_EQ(synth->channels[0].mipGroup, 1);
    EXPECT_EQ(synth->groupLimits[0], 4);
    EXPECT_EQ(synth->groupLimits[1], 2);
    EXPECT_TRUE(synth->channels[5].flags & CHANNEL_MIP_MUTED);  // not named: MIP value 0

    // Sixteen pairs: applied on the sixteenth value; the F7 applies nothing more.
    std::vector<int> message = {0xF0, 0x7F, 0x7F, 0x0B, 0x01};
    for (int channel = 0; channel < 16; channel++) {
        message.push_back(channel);
        message.push_back(2 * channel + 2);
    }
    synth->flags = 0;
    for (int byte : message) Feed({byte});
    EXPECT_TRUE(synth->flags & SYNTH_MIP_ACTIVE);
    EXPECT_EQ(synth->channels[15].mipGroup, 15);
    EXPECT_EQ(synth->groupLimits[15], 2);
    synth->flags = 0;
    Feed({0xF7});
    EXPECT_EQ(synth->flags & SYNTH_MIP_ACTIVE, 0);

    // A channel byte of 16 or more clears the message and ignores the rest.
    synth->flags = SYNTH_MIP_ACTIVE;
    Feed({0xF0, 0x7F, 0x7F, 0x0B, 0x01, 0x02, 0x05, 0x10, 0x04, 0x03, 0x05, 0xF7});
    EXPECT_EQ(synth->flags & SYNTH_MIP_ACTIVE, 0);
    EXPECT_EQ(synth->channels[2].mipValue, 0);
    EXPECT_EQ(synth->channels[3].mipValue, 0);
    // Another device id is ignored whole.
    Feed({0xF0, 0x7F, 0x00, 0x0B, 0x01, 0x02, 0x05, 0xF7});
    EXPECT_EQ(synth->channels[2].mipValue, 0);
    EXPECT_EQ(synth->flags & SYNTH_MIP_ACTIVE, 0);
}

}  // namespace
}  // namespace orb
