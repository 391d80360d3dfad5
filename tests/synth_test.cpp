// Synth records: creation, channel reset values, controllers, registered
// parameters and SP-MIDI groups.
#include <gtest/gtest.h>

#include "tests/voice_fixture.h"

namespace orb::test {
namespace {

using SynthCreation = VoiceTest;

// The values that reset all controllers (121) restores.
void ExpectControllersReset(const SynthChannel& ch) {
    // Volume, pan, bank and program are left out because reset all controllers keeps them; the
    // creation test checks their start values on its own.
    EXPECT_EQ(ch.modulation, 0);
    EXPECT_EQ(ch.expression, 127);
    EXPECT_EQ(ch.fineTuning, 0);
    EXPECT_EQ(ch.coarseTuning, 0);
    EXPECT_EQ(ch.channelPressure, 0);
    // 0x2000 is 8192, the centre of the 14-bit pitch bend range 0 to 0x3FFF, so a reset channel
    // has no bend.
    EXPECT_EQ(ch.pitchBend, 0x2000);
    // The range is in cents: the data entry test turns 12 semitones into 1200, so 200 here is two
    // semitones.
    EXPECT_EQ(ch.pitchBendRange, 200);
    // 0x3FFF means no registered parameter is selected; with it a data entry changes nothing, as
    // the no parameter selected case shows.
    EXPECT_EQ(ch.registeredParameter, 0x3FFF);
}

TEST_F(SynthCreation, NewRecordHasResetChannels) {
    EXPECT_EQ(synth->gain, 32767);
    EXPECT_EQ(synth->flags, SYNTH_CHANGED);
    // Before any SP-MIDI message, group 0 may use all 64 voices, the number FillVoices needs to
    // take every voice.
    EXPECT_EQ(synth->groupLimits[0], 64);
    EXPECT_EQ(synth->soundBank, &kTestBank);
    // The fixture's record is the first one created, so it takes slot 0.
    EXPECT_EQ(vm->synths[0], synth);
    for (int c = 0; c < kMidiChannels; ++c) {
        SCOPED_TRACE(c);
        const SynthChannel& ch = synth->channels[c];
        ExpectControllersReset(ch);
        EXPECT_EQ(ch.volume, 100);
        EXPECT_EQ(ch.pan, 64);
        EXPECT_EQ(ch.program, 0);
        // Channel 9, the tenth, starts in bank 0x7800, whose program 0 is the test drum kit; every
        // other channel starts in the melodic bank 0x7900.
        EXPECT_EQ(ch.bank, c == 9 ? 0x7800 : 0x7900);
        // Only the rhythm channel carries CHANNEL_RHYTHM; every channel starts with
        // CHANNEL_CHANGED, which makes the scripted start call the channel update on its first
        // note.
        EXPECT_EQ(ch.flags, c == 9 ? (CHANNEL_CHANGED | CHANNEL_RHYTHM) : CHANNEL_CHANGED);
    }
}

TEST_F(SynthCreation, SlotsRunOutAfterFour) {
    SynthRecord* more[3] = {};
    // The fixture already holds slot 0, so three more creations fill slots 1 to 3, and each
    // record's index is its slot.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(SynthCreate(engine, &more[i]), RESULT_OK);
        EXPECT_EQ(more[i]->index, i + 1);
    }
    // Preset to a non-null value so the check below proves that a failed creation writes nullptr
    // rather than leaving the pointer alone.
    SynthRecord* fifth = reinterpret_cast<SynthRecord*>(1);
    EXPECT_EQ(SynthCreate(engine, &fifth), ERR_NO_FREE_SYNTH);
    EXPECT_EQ(fifth, nullptr);
    // A released slot is reused.
    SynthRelease(engine, more[1]);
    // more[1] has index 2, and releasing it empties exactly that slot of the voice manager's
    // table.
    EXPECT_EQ(vm->synths[2], nullptr);
    // The freed slot 2 is the only empty one, so the next creation lands there.
    ASSERT_EQ(SynthCreate(engine, &fifth), RESULT_OK);
    EXPECT_EQ(fifth->index, 2);
}

TEST_F(SynthCreation, BankIsCheckedByMagicAndRate) {
    struct Case {
        const char* name;
        uint8_t magic[4];
        uint32_t rateWord;
        ResultCode expected;
    };
    // Bits 18 and up of rateWord are ignored, so the first case passes even with all of them set;
    // any other rate, or any difference in the four magic bytes including the version byte 1, is
    // refused.
    const Case cases[] = {
        {"flags bits are ignored", {'O', 'R', 'B', 1}, 48000u | (0x3FFFu << 18), RESULT_OK},
        {"wrong rate", {'O', 'R', 'B', 1}, 44100u | (4u << 18), ERR_SOUND_BANK_MISMATCH},
        {"rate in flag bits", {'O', 'R', 'B', 1}, 48000u << 1, ERR_SOUND_BANK_MISMATCH},
        {"wrong version byte", {'O', 'R', 'B', 2}, 48000u, ERR_SOUND_BANK_MISMATCH},
        {"wrong magic", {'B', 'R', 'O', 1}, 48000u, ERR_SOUND_BANK_MISMATCH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy, because kTestBank is const and the other tests rely on it unchanged.
        SoundBank bank = kTestBank;
        std::memcpy(bank.magic, c.magic, 4);
        bank.rateWord = c.rateWord;
        vm->soundBank = &bank;
        SynthRecord* s = nullptr;
        EXPECT_EQ(SynthCreate(engine, &s), c.expected);
        // Releasing a record that was created frees slot 1 again, so each case is judged on an
        // empty slot.
        if (s != nullptr) SynthRelease(engine, s);
        // Slot 0 belongs to the fixture's record, so slot 1 is where a new record would go.
        EXPECT_EQ(vm->synths[1], nullptr);  // a failure leaves the slot empty
    }
    // The loop left vm->soundBank pointing at a loop-local copy that no longer exists; pointing it
    // back keeps later code off that dead object.
    vm->soundBank = &kTestBank;
}

// Copies of the built-in bank whose numbers lead out of the region array:
// synth creation refuses them before any note can walk past the array.
TEST_F(SynthCreation, BankWhoseIndicesLeaveItsRegionsIsRefused) {
    const SoundBank& builtIn = kBuiltInSoundBank;
    // Local copies of the first map and the drum entry, because the built-in bank's arrays are
    // const; the bank copy is pointed at them below.
    BankProgramMap map = builtIn.maps[0];
    ProgramEntry entry = builtIn.entries[0];
    struct Case {
        const char* name;
        uint16_t regionCount;
        uint16_t mapRegion42;  // program 42's first region in the melodic map
        uint16_t drumRegion;   // the drum kit's first region
        ResultCode expected;
    };
    // Program 42 starts at region 42 and the drum kit at region 128 of 175. The drum kit's walk
    // reaches past region 150, so counts of 150, 128 and 0 fail. An index equal to the count is
    // already outside the array, and kNoProgram is read as no program rather than as an index.
    const Case cases[] = {
        {"the built-in bank", 175, 42, 128, RESULT_OK},
        {"a program the map leaves undefined", 175, kNoProgram, 128, RESULT_OK},
        {"count cuts the drum walk short", 150, 42, 128, ERR_SOUND_BANK_MISMATCH},
        {"count ends before the drum kit", 128, 42, 128, ERR_SOUND_BANK_MISMATCH},
        {"count of zero", 0, 42, 128, ERR_SOUND_BANK_MISMATCH},
        {"map entry at the count", 175, 175, 128, ERR_SOUND_BANK_MISMATCH},
        {"map entry far out", 175, 0xFFFE, 128, ERR_SOUND_BANK_MISMATCH},
        {"drum entry out of range", 175, 42, 175, ERR_SOUND_BANK_MISMATCH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoundBank bank = builtIn;
        bank.regionCount = c.regionCount;
        // map and entry are shared across cases, so each case sets both fields again and no value
        // leaks from the case before.
        map.regions[42] = c.mapRegion42;
        entry.regionIndex = c.drumRegion;
        bank.maps = &map;
        bank.entries = &entry;
        vm->soundBank = &bank;
        SynthRecord* s = nullptr;
        EXPECT_EQ(SynthCreate(engine, &s), c.expected);
        if (s != nullptr) SynthRelease(engine, s);
        EXPECT_EQ(vm->synths[1], nullptr);
    }
    // Same restore as in the magic and rate test, for the same dead local.
    vm->soundBank = &kTestBank;
}

TEST_F(SynthCreation, AllocationFailureIsReported) {
    // Allocation failure is set just around the creation and turned off with -1 before any
    // expectation runs, so TearDown's allocations and releases are unaffected even if a check
    // fails.
    OrbSetAllocationFailure(0);
    SynthRecord* s = nullptr;
    EXPECT_EQ(SynthCreate(engine, &s), ERR_OUT_OF_MEMORY);
    OrbSetAllocationFailure(-1);
    // A failed creation leaves the out pointer null and slot 1 empty.
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(vm->synths[1], nullptr);
}

TEST_F(SynthCreation, ReleaseFreesItsVoicesAndCounts) {
    // other takes slot 1, so its voices carry 0x10 in their channel byte: the bits above the low
    // four, which hold the MIDI channel, hold the record's index.
    SynthRecord* other = SecondSynth();
    ASSERT_NE(other, nullptr);
    Start(0, 60);
    Start(1, 62);
    Start(0, 64, kPlain, 100, other);
    // Voices 0 and 1 belong to synth, voice 2 to other.
    ASSERT_EQ(vm->activeVoices, 3);
    SynthRelease(engine, synth);
    synth = nullptr;
    EXPECT_EQ(vm->synths[0], nullptr);
    // Releasing synth freed its two voices at once and took them off the manager's count, leaving
    // only other's voice.
    EXPECT_EQ(vm->activeVoices, 1);
    EXPECT_EQ(InUse(), 1);
    EXPECT_EQ(Voice(2).channel, 0x10);  // the other synth's voice is untouched
    // Only the three start entries are logged: the release frees voices without calling the
    // synthesizer's release or mute.
    EXPECT_EQ(script.log.size(), 3u) << "no FM operation beyond the starts";
}

using Controllers = VoiceTest;

TEST_F(Controllers, RegisteredParametersAndDataEntry) {
    struct Step {
        uint8_t controller, value;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        int16_t bendRange;
        int8_t fine, coarse;
    };
    // Controllers 101 and 100 select the registered parameter as MSB and LSB, and 6 writes its
    // value. Parameter 0 sets the bend range in semitones times 100; parameter 2 sets coarse
    // tuning as value minus 64, so 76 gives 12 and 0 gives -64. Selecting with 98 or 99 stops data
    // entry reaching the registered parameter, and MSB 1 with LSB 0 is parameter 0x80, which
    // nothing handles.
    const Case cases[] = {
        {"bend range 12 semitones", {{101, 0}, {100, 0}, {6, 12}}, 1200, 0, 0},
        {"fine tuning lowest", {{101, 0}, {100, 1}, {6, 0}}, 200, -100, 0},
        {"coarse +12", {{101, 0}, {100, 2}, {6, 76}}, 200, 0, 12},
        {"coarse -64", {{101, 0}, {100, 2}, {6, 0}}, 200, 0, -64},
        {"LSB before MSB", {{100, 2}, {101, 0}, {6, 65}}, 200, 0, 1},
        {"NRPN LSB cancels", {{101, 0}, {100, 0}, {98, 5}, {6, 12}}, 200, 0, 0},
        {"NRPN MSB cancels", {{101, 0}, {100, 0}, {99, 5}, {6, 12}}, 200, 0, 0},
        {"parameter 0x80 is unknown", {{101, 1}, {100, 0}, {6, 12}}, 200, 0, 0},
        {"no parameter selected", {{6, 12}}, 200, 0, 0},
        {"data entry LSB does nothing", {{101, 0}, {100, 0}, {38, 12}}, 200, 0, 0},
        {"entry repeats on the same parameter", {{101, 0}, {100, 0}, {6, 2}, {6, 24}}, 2400, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This also resets the selected parameter, so one case's selection can't carry into the
        // next.
        SynthResetChannels(synth);
        // All steps go to channel 3, the only channel checked.
        for (const Step& s : c.steps) SynthControlChange(vm, synth, 3, s.controller, s.value);
        const SynthChannel& ch = synth->channels[3];
        EXPECT_EQ(ch.pitchBendRange, c.bendRange);
        EXPECT_EQ(ch.fineTuning, c.fine);
        EXPECT_EQ(ch.coarseTuning, c.coarse);
    }
}

TEST_F(Controllers, FineTuningScale) {
    // Fine tuning is (value - 64) * 100 / 64 rounded down: 1 gives -6300 / 64 = -98.4, stored as
    // -99, 63 gives -1.6, stored as -2, and 127 gives 98.4, stored as 98.
    const int8_t expected[][2] = {{0, -100}, {1, -99}, {32, -50}, {63, -2}, {64, 0}, {65, 1}, {96, 50}, {127, 98}};
    // Parameter 1 is selected once; every data entry below writes to it, since the selection stays
    // until changed.
    SynthControlChange(vm, synth, 0, 101, 0);
    SynthControlChange(vm, synth, 0, 100, 1);
    for (const auto& e : expected) {
        SynthControlChange(vm, synth, 0, 6, static_cast<uint8_t>(e[0]));
        EXPECT_EQ(synth->channels[0].fineTuning, e[1]) << "value " << int(e[0]);
    }
}

TEST_F(Controllers, EveryControllerMarksTheChannel) {
    for (int controller = 0; controller < 128; ++controller) {
        // Flags are cleared first so each pass shows that this controller, known or not, set
        // CHANNEL_CHANGED.
        synth->channels[5].flags = 0;
        SynthControlChange(vm, synth, 5, static_cast<uint8_t>(controller), 0);
        EXPECT_NE(synth->channels[5].flags & CHANNEL_CHANGED, 0) << controller;
    }
}

TEST_F(Controllers, PlainValuesAndBankSelect) {
    SynthControlChange(vm, synth, 2, 1, 33);
    SynthControlChange(vm, synth, 2, 7, 30);
    SynthControlChange(vm, synth, 2, 10, 10);
    SynthControlChange(vm, synth, 2, 11, 90);
    // bank keeps the MSB in the high byte and the LSB in the low byte: LSB 5 on the start value
    // 0x7900 gives 0x7905, then MSB 120 (0x78) gives 0x7800.
    SynthControlChange(vm, synth, 2, 32, 5);
    EXPECT_EQ(synth->channels[2].bank, 0x7905);
    SynthControlChange(vm, synth, 2, 0, 120);  // the MSB clears the LSB
    EXPECT_EQ(synth->channels[2].bank, 0x7800);
    const SynthChannel& ch = synth->channels[2];
    EXPECT_EQ(ch.modulation, 33);
    EXPECT_EQ(ch.volume, 30);
    EXPECT_EQ(ch.pan, 10);
    EXPECT_EQ(ch.expression, 90);
}

TEST_F(Controllers, ResetAllControllersKeepsVolumePanBankAndProgram) {
    SynthChannel& ch = synth->channels[1];
    SynthControlChange(vm, synth, 1, 7, 30);
    SynthControlChange(vm, synth, 1, 10, 10);
    SynthControlChange(vm, synth, 1, 11, 5);
    SynthControlChange(vm, synth, 1, 1, 99);
    // Bank select MSB 0 makes the bank 0, which the reset must keep.
    SynthControlChange(vm, synth, 1, 0, 0);
    SynthControlChange(vm, synth, 1, 101, 0);
    SynthControlChange(vm, synth, 1, 100, 2);
    // Coarse tuning becomes 6 and parameter 2 stays selected; the reset must undo both.
    SynthControlChange(vm, synth, 1, 6, 70);
    // Pedal down, so the test can check that the reset clears CHANNEL_SUSTAIN.
    SynthControlChange(vm, synth, 1, 64, 127);
    // Pitch bend, pressure and program are written directly, since no control change sets them.
    ch.pitchBend = 0;
    ch.channelPressure = 50;
    ch.program = 7;
    SynthControlChange(vm, synth, 1, 121, 0);
    EXPECT_EQ(ch.volume, 30);
    EXPECT_EQ(ch.pan, 10);
    EXPECT_EQ(ch.bank, 0);
    EXPECT_EQ(ch.program, 7);
    ExpectControllersReset(ch);
    EXPECT_EQ(ch.flags & CHANNEL_SUSTAIN, 0);
}

using SpMidi = VoiceTest;

// Stores a MIP message the way the message parser does, then applies it.
void SendMip(VoiceManager* vm, SynthRecord* synth, const std::vector<std::pair<uint8_t, uint8_t>>& pairs) {
    // Clearing first drops any earlier message's positions and values.
    SynthClearMIP(synth);
    uint8_t position = 0;
    for (auto [channel, value] : pairs) {
        // mipGroup holds the pair's position in the message until SynthApplyMIP turns positions
        // into groups; a channel named twice keeps its last position.
        synth->channels[channel].mipGroup = position++;
        synth->channels[channel].mipValue = value;
    }
    SynthApplyMIP(vm, synth);
}

TEST_F(SpMidi, CumulativeValuesFormGroupsWithBudgets) {
    // Channels named 15 down to 0 with MIP values 2, 4, 4, 6, 8, ..., 66.
    std::vector<std::pair<uint8_t, uint8_t>> pairs;
    // MIP values are cumulative voice counts, and a group's budget is its value minus the one
    // before: 2 gives group 0 two voices, the equal values 4 and 4 share group 1 with 4 - 2 = 2,
    // 64 gives group 13 64 - 26 = 38, and group 14 gets 66 - 64 = 2, but its channel is muted
    // because 66 exceeds the 64 voices.
    const uint8_t values[16] = {2, 4, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 64, 66};
    // The i-th value goes to channel 15 - i, so channel 0 carries 66.
    for (int i = 0; i < 16; ++i) pairs.push_back({static_cast<uint8_t>(15 - i), values[i]});
    SendMip(vm, synth, pairs);
    EXPECT_NE(synth->flags & SYNTH_MIP_ACTIVE, 0);
    const uint8_t groups[16] = {0, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        const SynthChannel& ch = synth->channels[15 - i];
        EXPECT_EQ(ch.mipGroup, groups[i]);
        EXPECT_EQ((ch.flags & CHANNEL_MIP_MUTED) != 0, values[i] > 64);
    }
    EXPECT_EQ(synth->groupLimits[0], 2);
    EXPECT_EQ(synth->groupLimits[1], 2);
    EXPECT_EQ(synth->groupLimits[2], 2);
    EXPECT_EQ(synth->groupLimits[13], 38);
    EXPECT_EQ(synth->groupLimits[14], 2);

    // The muted channel (0, value 66) ignores note-ons even when voices are full.
    for (int n = 0; n < 64; ++n) Start(1, static_cast<uint8_t>(n));
    script.log.clear();
    // With every voice taken, a note-on would normally steal; the mute stops it before any start
    // or steal.
    SynthNoteOn(vm, synth, 0, 60, 100);
    EXPECT_TRUE(script.log.empty());
    EXPECT_EQ(CountState(VOICE_STOLEN), 0);
}

TEST_F(SpMidi, DecreasingValuesGiveEightBitBudgets) {
    // Channel 1's value 0 is below channel 0's 8, so its budget wraps below zero. The equal values
    // 4 and 4 on channels 2 and 3 share group 2, which leaves channel 15 in group 14.
    SendMip(vm, synth, {{0, 8}, {1, 0}, {2, 4}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8},
                        {8, 9}, {9, 10}, {10, 11}, {11, 12}, {12, 13}, {13, 14}, {14, 15}, {15, 16}});
    EXPECT_EQ(synth->channels[1].mipGroup, 1);
    EXPECT_EQ(synth->groupLimits[1], 248);  // 0 - 8 in 8 bits
    EXPECT_EQ(synth->channels[2].mipGroup, 2);
    EXPECT_EQ(synth->channels[3].mipGroup, 2);
    EXPECT_EQ(synth->channels[15].mipGroup, 14);
    // Channel 1, whose budget wrapped, is muted.
    EXPECT_NE(synth->channels[1].flags & CHANNEL_MIP_MUTED, 0);
}

// Chosen behaviour for short messages: channels the message does not name
// share group 0 with the first named channel and are muted; a leading MIP
// value of 0 joins group 0 without opening it.
TEST_F(SpMidi, ShortMessagesAndLeadingZeros) {
    struct Case {
        const char* name;
        std::vector<std::pair<uint8_t, uint8_t>> pairs;
        uint8_t groups[16];
        uint8_t limits[3];
        uint16_t muted;  // bit per channel
    };
    // In the three pairs case, channel 5 opens group 0 with 3 voices, and channels 2 and 9 share
    // group 1 with 5 - 3 = 2. Every channel but 2, 5 and 9 is muted, so the mask is 0xFFFF less
    // 0x224, which is 0xFDDB. A channel named twice keeps only its second pair, so channel 2 at
    // position 1 opens group 0 with 6, and channel 1 takes group 1 with 8 - 6 = 2.
    const Case cases[] = {
        {"three pairs", {{5, 3}, {2, 5}, {9, 5}},
         {0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}, {3, 2, 0}, 0xFDDB},
        {"leading zero", {{4, 0}, {6, 2}, {7, 6}},
         {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}, {2, 4, 0}, 0xFF3F},
        {"one pair on channel 0", {{0, 10}},
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {10, 0, 0}, 0xFFFE},
        {"all zeros", {{3, 0}, {4, 0}},
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {64, 0, 0}, 0xFFFF},
        {"channel named twice keeps its last place", {{1, 4}, {2, 6}, {1, 8}},
         {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {6, 2, 0}, 0xFFF9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The limits are set back to the starting 64 and zeros on each pass, so no case can pass
        // on a limit left by the one before; the all zeros case expects group 0 to keep that 64.
        for (uint8_t& l : synth->groupLimits) l = 0;
        synth->groupLimits[0] = 64;
        SendMip(vm, synth, c.pairs);
        for (int ch = 0; ch < 16; ++ch) {
            SCOPED_TRACE(ch);
            EXPECT_EQ(synth->channels[ch].mipGroup, c.groups[ch]);
            EXPECT_EQ((synth->channels[ch].flags & CHANNEL_MIP_MUTED) != 0, ((c.muted >> ch) & 1) != 0);
        }
        for (int g = 0; g < 3; ++g) EXPECT_EQ(synth->groupLimits[g], c.limits[g]) << "group " << g;
    }
}

TEST_F(SpMidi, UpdateRecountsAndSilencesMutedChannels) {
    Start(0, 60);  // voice 0: sounding on a channel about to be muted
    Start(0, 61);  // voice 1: releasing
    Start(1, 62);  // voice 2: channel 1 stays
    Start(2, 63);  // voice 3: already muted
    Render();
    SynthNoteOff(vm, synth, 0, 61);
    SynthControlChange(vm, synth, 2, 123, 0);
    Start(0, 64);  // voice 4: not rendered yet
    // Only channel 1 is named, so every other channel is muted. Their voices that are still
    // sounding or not yet rendered go to release, the one already releasing stays there, and the
    // one muted by controller 123 stays muted.
    SendMip(vm, synth, {{1, 4}});
    EXPECT_EQ(Voice(0).state, VOICE_RELEASE);
    EXPECT_EQ(Voice(1).state, VOICE_RELEASE);
    EXPECT_EQ(Voice(2).state, VOICE_PLAY);
    EXPECT_EQ(Voice(3).state, VOICE_MUTE);
    EXPECT_EQ(Voice(4).state, VOICE_RELEASE);
    EXPECT_EQ(synth->groupVoices[0], 4);  // the muted voice is not counted
}

TEST_F(SpMidi, StolenVoiceOfMutedChannelDropsItsNote) {
    for (int n = 0; n < 64; ++n) Start(1, static_cast<uint8_t>(n));
    Render();
    Start(0, 100);  // steals for channel 0
    int stolen = -1;
    // The stolen voice is found by its state, since the choice depends on ages and levels.
    for (int i = 0; i < 64; ++i) {
        if (Voice(i).state == VOICE_STOLEN) stolen = i;
    }
    ASSERT_GE(stolen, 0);
    // Channel 0 is named with value 0, so it joins group 0 without opening it and is muted, as in
    // the leading zero case; the note waiting on the stolen voice is dropped, and that voice is
    // just muted.
    SendMip(vm, synth, {{1, 64}, {0, 0}});
    EXPECT_EQ(Voice(stolen).state, VOICE_MUTE);
    // The stolen voice no longer counts: 64 - 1 = 63.
    EXPECT_EQ(synth->groupVoices[0], 63);
    Render(2);
    EXPECT_EQ(Voice(stolen).state, VOICE_FREE);
    // Both the manager's count and the synth's count lose the dropped note.
    EXPECT_EQ(vm->activeVoices, 63);
    EXPECT_EQ(synth->activeVoices, 63);
}

TEST_F(SpMidi, ClearKeepsMutesAndResetsPositions) {
    // Channel 1's value 100 is above 64, so it is muted.
    SendMip(vm, synth, {{0, 2}, {1, 100}});
    SynthClearMIP(synth);
    EXPECT_EQ(synth->flags & SYNTH_MIP_ACTIVE, 0);
    EXPECT_NE(synth->channels[1].flags & CHANNEL_MIP_MUTED, 0);
    for (const SynthChannel& ch : synth->channels) {
        EXPECT_EQ(ch.mipGroup, 0);
        EXPECT_EQ(ch.mipValue, 0);
    }
}

TEST_F(SpMidi, OverBudgetGroupIsStolenFirst) {
    // Group 0 (channel 0) may hold 2 voices, group 1 (channel 1) 62.
    SendMip(vm, synth, {{0, 2}, {1, 64}});
    // Four voices in group 0, twice its budget of 2.
    for (int n = 0; n < 4; ++n) Start(0, static_cast<uint8_t>(40 + n));   // voices 0-3, over budget
    for (int n = 0; n < 60; ++n) Start(1, static_cast<uint8_t>(n));      // voices 4-63
    ASSERT_EQ(synth->groupVoices[0], 4);
    Render();
    // Make the group 1 voices the obvious choice without SP-MIDI: quietest and newest.
    for (int i = 0; i < 4; ++i) script.voices[i].level = 32000;
    for (int i = 4; i < 64; ++i) script.voices[i].level = 0;
    Render();
    Start(1, 100);
    EXPECT_EQ(Voice(3).state, VOICE_STOLEN);  // the most recent voice of the over-budget group
    // The stolen voice moves to group 1 at once: group 0 drops to 3, and group 1 holds its 60
    // voices plus the waiting note.
    EXPECT_EQ(synth->groupVoices[0], 3);
    EXPECT_EQ(synth->groupVoices[1], 61);
}

}  // namespace
}  // namespace orb::test
