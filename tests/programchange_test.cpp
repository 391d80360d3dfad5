// Program change through the bank's maps with its fallbacks, and the key a
// note-on searches with after coarse tuning.
#include <gtest/gtest.h>

#include "tests/voice_fixture.h"

namespace orb::test {
namespace {

using ProgramChange = VoiceTest;

// Each case resets the channels, sends bank select MSB (controller 0) and LSB (controller 32)
// where given, clears the changed flag and then sends the program change, so the expected region,
// program and rhythm flag come from SynthProgramChange alone.
TEST_F(ProgramChange, BankLookupWithFallbacks) {
    struct Case {
        const char* name;
        uint8_t channel;
        int msb, lsb;  // -1: not sent
        uint8_t program;
        uint16_t region;
        bool rhythm;
    };
    const Case cases[] = {
        {"melodic program", 0, 121, 0, 3, 3, false},
        {"unknown LSB falls back to the melodic bank", 0, 121, 1, 3, 3, false},
        {"program missing from the bank falls back to program 0", 0, 121, 0, 100, kPlain, false},
        {"bank 120 makes a rhythm channel", 0, 120, -1, 0, kDrum36, true},
        {"missing drum program falls back to the kit", 0, 120, -1, 5, kDrum36, true},
        {"bank 121 ends the rhythm channel", 9, 121, -1, 1, 1, false},
        {"another bank keeps channel 9 rhythmic", 9, 0, -1, 2, kDrum36, true},
        {"another bank keeps a melodic channel melodic", 4, 7, -1, 2, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SynthResetChannels(synth);
        if (c.msb >= 0) SynthControlChange(vm, synth, c.channel, 0, static_cast<uint8_t>(c.msb));
        if (c.lsb >= 0) SynthControlChange(vm, synth, c.channel, 32, static_cast<uint8_t>(c.lsb));
        // Clearing CHANNEL_CHANGED here lets the check at the end of the loop show that the
        // program change itself sets the flag, not the bank-select controllers sent before it.
        synth->channels[c.channel].flags &= static_cast<uint8_t>(~CHANNEL_CHANGED);
        SynthProgramChange(synth, c.channel, c.program);
        const SynthChannel& ch = synth->channels[c.channel];
        EXPECT_EQ(ch.regionIndex, c.region);
        EXPECT_EQ(ch.program, c.program);
        EXPECT_EQ((ch.flags & CHANNEL_RHYTHM) != 0, c.rhythm);
        EXPECT_NE(ch.flags & CHANNEL_CHANGED, 0);
    }
    // Reset puts the drum kit back on channel 9 only.
    SynthResetChannels(synth);
    EXPECT_EQ(synth->channels[9].regionIndex, kDrum36);
    EXPECT_EQ(synth->channels[8].regionIndex, kPlain);
}

// With entryCount at zero every lookup in the bank fails, the kit fallback included, and the
// channel gets region 0.
TEST_F(ProgramChange, RegionZeroWhenEveryLookupFails) {
    SoundBank bank = kTestBank;
    bank.entryCount = 0;  // no drum kit at all
    synth->soundBank = &bank;
    SynthProgramChange(synth, 9, 7);
    EXPECT_EQ(synth->channels[9].regionIndex, 0);
    // The fixture's bank is put back because bank is a local that goes out of scope when the test
    // ends, while synth outlives it.
    synth->soundBank = &kTestBank;
}

using NoteOn = VoiceTest;

// Controllers 101 and 100 select registered parameter 0/2 and data entry (controller 6) sets it,
// so 76 is +12: note 120 becomes 132 and clamps to 127, and note 114 becomes 126. Rhythm value 66
// is +2, which turns key 36 into 38, where the kit has no region.
TEST_F(NoteOn, CoarseTuningMovesTheKeyForTheRegionSearch) {
    struct Case {
        const char* name;
        uint8_t channel;
        uint8_t coarseValue;  // data entry value, 64 is no shift
        uint8_t note;
        int32_t region;       // -1: no region, the note is dropped
    };
    const Case cases[] = {
        {"melodic +12 clamps to key 127", 0, 76, 120, kTopKey},
        {"melodic +12 below the top", 0, 76, 114, kLowKeys},
        {"melodic -64 clamps to key 0", 0, 0, 10, kLowKeys},
        {"melodic no shift", 0, 64, 127, kTopKey},
        {"rhythm +1 plays key 37", 9, 65, 36, kDrum37},
        {"rhythm no shift", 9, 64, 36, kDrum36},
        {"rhythm key without a region", 9, 64, 35, -1},
        {"rhythm shifted off the kit", 9, 66, 36, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SynthReset(vm, synth, true);
        // Melodic channels get program 5 before tuning, and channel 9 keeps the kit that the reset
        // put there.
        if (c.channel != 9) SynthProgramChange(synth, c.channel, 5);
        SynthControlChange(vm, synth, c.channel, 101, 0);
        SynthControlChange(vm, synth, c.channel, 100, 2);
        SynthControlChange(vm, synth, c.channel, 6, c.coarseValue);
        SynthNoteOn(vm, synth, c.channel, c.note, 90);
        if (c.region < 0) {
            EXPECT_EQ(InUse(), 0);
            continue;
        }
        ASSERT_EQ(InUse(), 1);
        EXPECT_EQ(Voice(0).regionIndex, c.region);
        EXPECT_EQ(Voice(0).note, c.note);  // the note is kept as received
        EXPECT_EQ(Voice(0).velocity, 90);
    }
}

}  // namespace
}  // namespace orb::test
