// The voice manager: allocation, stealing, the same-note limit, exclusive
// classes, note-offs with the pedal, and silencing a synth's voices.
#include <gtest/gtest.h>

#include "tests/voice_fixture.h"

namespace orb::test {
namespace {

using VoiceAllocation = VoiceTest;

TEST_F(VoiceAllocation, FreeVoicesInIndexOrderWithCounts) {
    // Each start takes the lowest free voice, so channel 0 gets voice 0 and channel 3 gets voice
    // 1.
    Start(0, 60);
    Start(3, 60);
    EXPECT_EQ(Voice(0).channel, 0x00);
    EXPECT_EQ(Voice(1).channel, 0x03);
    EXPECT_EQ(Voice(1).state, VOICE_START);
    EXPECT_EQ(Voice(1).flags, VOICE_NEW);
    // Ages are stamped from ageCounter, which starts at 0 and goes up by one per start: voice 1
    // gets 1, and the counter ends at 2.
    EXPECT_EQ(Voice(1).age, 1);
    EXPECT_EQ(vm->ageCounter, 2);
    EXPECT_EQ(vm->activeVoices, 2);
    EXPECT_EQ(synth->activeVoices, 2);
    EXPECT_EQ(synth->groupVoices[0], 2);
    // The first render clears VOICE_NEW and moves the voice from start to play.
    Render();
    EXPECT_EQ(Voice(0).state, VOICE_PLAY);
    EXPECT_EQ(Voice(0).flags, 0);
}

TEST_F(VoiceAllocation, SixtyFifthNoteStealsAndSoundsFromTheNextBuffer) {
    FillVoices(0);
    Render();
    // Score: 384 + 2 * age - level / 256. The quiet voice 62 beats the newer
    // but loud voice 63.
    script.voices[62].level = 256;
    // With the other voices at 16384, which subtracts 64, voice 62 scores 384 + 124 - 1 = 507 and
    // voice 63 scores 384 + 126 - 127 = 383; voice 61 gets 384 + 122 - 64 = 442, so voice 62 has
    // the highest score and is taken.
    script.voices[63].level = 32767;
    Render();
    script.log.clear();
    // The steal only mutes the voice and stores the note as pending; nothing starts yet.
    Start(0, 100, kPlain, 90);
    EXPECT_EQ(Voice(62).state, VOICE_STOLEN);
    EXPECT_EQ(Voice(62).pendingNote, 100);
    EXPECT_EQ(Voice(62).pendingVelocity, 90);
    EXPECT_EQ(Voice(62).pendingChannel, 0x00);
    EXPECT_EQ(Voice(62).age, 64);
    EXPECT_EQ(Voice(0).age, 1);   // older stamps move up by one
    EXPECT_EQ(Voice(63).age, 63); // newer stamps stay
    EXPECT_EQ(script.log, std::vector<std::string>{"mute 62"});
    // The stolen voice still counts while it waits, so the totals stay at 64.
    EXPECT_EQ(vm->activeVoices, 64);
    EXPECT_EQ(synth->activeVoices, 64);
    EXPECT_EQ(synth->groupVoices[0], 64);

    Render();  // the fade
    EXPECT_EQ(Voice(62).state, VOICE_STOLEN);
    EXPECT_EQ(Voice(62).level, 0);
    EXPECT_EQ(LogIndex("start 62"), -1);

    script.log.clear();
    Render();  // the new note starts before its voice renders
    // Starts happen inside the render pass in voice order: after voice 61 renders and before voice
    // 62 does.
    EXPECT_LT(LogIndex("start 62"), LogIndex("render 62"));
    EXPECT_GT(LogIndex("render 61"), -1);
    EXPECT_LT(LogIndex("render 61"), LogIndex("start 62"));
    EXPECT_EQ(Voice(62).state, VOICE_PLAY);
    EXPECT_EQ(Voice(62).note, 100);
    EXPECT_EQ(Voice(62).velocity, 90);
    // Starting the pending note sets pendingChannel back to kNoChannel.
    EXPECT_EQ(Voice(62).pendingChannel, kNoChannel);
    EXPECT_EQ(vm->activeVoices, 64);
}

TEST_F(VoiceAllocation, SilentVoiceTakesItsNewNoteWithoutAFade) {
    FillVoices(0);
    // Voice 20 reports level 0 and scores 384 + 40 = 424, above voice 63's 384 + 126 - 127 = 383,
    // so it is taken; being silent, it skips the fade buffer, and its note starts at the very next
    // render.
    for (ScriptedVoice& v : script.voices) v.level = 32767;
    script.voices[20].level = 0;
    Render();
    Start(0, 100);
    ASSERT_EQ(Voice(20).state, VOICE_STOLEN);
    script.log.clear();
    Render();
    EXPECT_LT(LogIndex("start 20"), LogIndex("render 20"));
    EXPECT_EQ(Voice(20).note, 100);
}

TEST_F(VoiceAllocation, VoicesNotYetRenderedAreStolenLast) {
    FillVoices(0);
    Render();
    // With every level at 32767, each score is 257 + 2 * age, so voice 63 is taken first.
    for (int i = 0; i < kMaxVoices; ++i) script.voices[i].level = 32767;
    Render();
    // Voice 63 is taken and its replacement waits; the next steal must not
    // take a waiting voice while rendered ones remain.
    Start(1, 100);
    Start(1, 101);
    // Voice 63 would rank first again by age, but a voice waiting for its note is passed over, so
    // voice 62 goes next.
    EXPECT_EQ(Voice(63).pendingNote, 100);
    EXPECT_EQ(Voice(62).state, VOICE_STOLEN);
    EXPECT_EQ(Voice(62).pendingNote, 101);
}

TEST_F(VoiceAllocation, SameNoteOnSameChannelWinsTheSteal) {
    FillVoices(0);
    Render();
    Start(0, 5);  // voice 5 sounds note 5 on channel 0 and gets 128 more
    // Voice 5 scores 384 + 10 - 64 + 128 = 458, against 384 + 126 - 64 = 446 for voice 63.
    EXPECT_EQ(Voice(5).state, VOICE_STOLEN);
}

TEST_F(VoiceAllocation, AnotherSynthsVoicesCanBeStolen) {
    SynthRecord* other = SecondSynth();
    ASSERT_NE(other, nullptr);
    FillVoices(2, other);
    Render();
    // Voice 63, the newest of other's voices, is taken for synth's channel 4.
    Start(4, 70);
    EXPECT_EQ(Voice(63).state, VOICE_STOLEN);
    EXPECT_EQ(Voice(63).pendingChannel, 0x04);
    // Group counts move at the steal, but activeVoices moves only when the waiting note starts,
    // after the fade render and the start render.
    EXPECT_EQ(other->groupVoices[0], 63);
    EXPECT_EQ(synth->groupVoices[0], 1);
    EXPECT_EQ(other->activeVoices, 64);  // the share moves when the note starts
    EXPECT_EQ(synth->activeVoices, 0);
    Render(2);
    EXPECT_EQ(Voice(63).channel, 0x04);
    EXPECT_EQ(other->activeVoices, 63);
    EXPECT_EQ(synth->activeVoices, 1);
    EXPECT_EQ(vm->activeVoices, 64);
}

using SameNoteLimit = VoiceTest;

TEST_F(SameNoteLimit, ThirdNoteTakesTheOldestVoiceOfThatNote) {
    Start(0, 60);  // voice 0
    Render();
    SynthNoteOff(vm, synth, 0, 60);
    ASSERT_EQ(Voice(0).state, VOICE_RELEASE);
    Start(1, 60);  // another channel does not count
    Start(0, 60);  // voice 2
    Start(0, 60);  // third: takes voice 0, releasing or not
    // The third note on channel 0 goes past the limit of two, so it takes voice 0, the oldest
    // voice of note 60 on that channel, even though voice 3 is free.
    EXPECT_EQ(Voice(0).state, VOICE_STOLEN);
    EXPECT_EQ(Voice(3).state, VOICE_FREE);
    // The waiting note still counts, but only voice 2 can be taken now.
    Start(0, 60);
    EXPECT_EQ(Voice(2).state, VOICE_STOLEN);
    EXPECT_EQ(vm->activeVoices, 3);
    // Voices 0, 1 and 2 are in use; no new voice was taken for the fourth note.
    EXPECT_EQ(synth->groupVoices[0], 3);
}

TEST_F(SameNoteLimit, RegionWithoutLimitGetsAThirdVoice) {
    // kNoLimit regions are exempt, so three starts take three free voices.
    for (int i = 0; i < 3; ++i) Start(0, 60, kNoLimit);
    EXPECT_EQ(CountState(VOICE_START), 3);
    EXPECT_EQ(CountState(VOICE_STOLEN), 0);
}

using ExclusiveClass = VoiceTest;

TEST_F(ExclusiveClass, SilencesTheClassOnTheChannel) {
    Start(0, 42, kHiHatClosed);  // voice 0
    Start(1, 42, kHiHatClosed);  // voice 1, other channel
    Start(0, 50, kPlain);        // voice 2, no class
    Render();
    // The open hi-hat shares exclusive class 1 with the closed one, so only voice 0, on the same
    // channel and in the same class, is muted.
    Start(0, 46, kHiHatOpen);    // voice 3
    EXPECT_EQ(Voice(0).state, VOICE_MUTE);
    EXPECT_EQ(Voice(1).state, VOICE_PLAY);
    EXPECT_EQ(Voice(2).state, VOICE_PLAY);
    EXPECT_EQ(Voice(3).state, VOICE_START);
    // Voices 1, 2 and 3 count; the muted voice 0 no longer does.
    EXPECT_EQ(synth->groupVoices[0], 3);
}

TEST_F(ExclusiveClass, UnrenderedVoiceSoundsOneBufferFirst) {
    Start(0, 42, kHiHatClosed);
    Start(0, 46, kHiHatOpen);
    // Voice 0 has not rendered yet, so its mute is deferred: it stays in start with
    // VOICE_DEFERRED_MUTE set.
    EXPECT_EQ(Voice(0).state, VOICE_START);
    EXPECT_NE(Voice(0).flags & VOICE_DEFERRED_MUTE, 0);
    script.log.clear();
    Render();
    // The render plays the voice once, then mutes it and clears the deferred flag.
    EXPECT_LT(LogIndex("render 0"), LogIndex("mute 0"));
    EXPECT_EQ(Voice(0).state, VOICE_MUTE);
    EXPECT_EQ(Voice(0).flags & VOICE_DEFERRED_MUTE, 0);
    EXPECT_EQ(synth->groupVoices[0], 1);
    // A muted voice finishes at its next render and is freed.
    Render();
    EXPECT_EQ(Voice(0).state, VOICE_FREE);
    EXPECT_EQ(Voice(1).state, VOICE_PLAY);
    EXPECT_EQ(vm->activeVoices, 1);
}

using NoteOff = VoiceTest;

TEST_F(NoteOff, ReleasesEveryMatchingVoice) {
    Start(0, 60);
    Start(0, 60);
    Start(0, 61);
    Render();
    SynthNoteOff(vm, synth, 0, 60);
    EXPECT_EQ(Voice(0).state, VOICE_RELEASE);
    EXPECT_EQ(Voice(1).state, VOICE_RELEASE);
    EXPECT_EQ(Voice(2).state, VOICE_PLAY);
    // A release lasts kReleaseBuffers renders, here two, and the third render reports the voice
    // finished, so three renders free voices 0 and 1.
    Render(kReleaseBuffers + 1);
    EXPECT_EQ(Voice(0).state, VOICE_FREE);
    EXPECT_EQ(vm->activeVoices, 1);
    EXPECT_EQ(synth->activeVoices, 1);
    EXPECT_EQ(synth->groupVoices[0], 1);
}

TEST_F(NoteOff, PedalHoldsAndReleases) {
    // 127 holds the pedal down, so the note-off below only marks the voice VOICE_HELD.
    SynthControlChange(vm, synth, 0, 64, 127);
    Start(0, 60);
    Render();
    SynthNoteOff(vm, synth, 0, 60);
    EXPECT_EQ(Voice(0).state, VOICE_PLAY);
    EXPECT_EQ(Voice(0).flags, VOICE_HELD);
    Render(5);
    EXPECT_EQ(Voice(0).state, VOICE_PLAY);
    // 63 is below 64 and lifts the pedal, which releases the held voice and clears VOICE_HELD.
    SynthControlChange(vm, synth, 0, 64, 63);
    EXPECT_EQ(Voice(0).state, VOICE_RELEASE);
    EXPECT_EQ(Voice(0).flags, 0);
}

TEST_F(NoteOff, PedalDownCatchesReleasingVoices) {
    Start(0, 60);
    Start(1, 60);
    Render();
    SynthNoteOff(vm, synth, 0, 60);
    SynthNoteOff(vm, synth, 1, 60);
    script.log.clear();
    // 64 is the lowest value that counts as down; pressing the pedal brings back voice 0, still
    // releasing on channel 0, but not voice 1 on channel 1.
    SynthControlChange(vm, synth, 0, 64, 64);
    SynthControlChange(vm, synth, 0, 64, 127);  // already down: nothing more
    EXPECT_EQ(script.log, std::vector<std::string>{"sustain 0"});
    EXPECT_EQ(Voice(0).state, VOICE_PLAY);
    EXPECT_EQ(Voice(1).state, VOICE_RELEASE);
    SynthControlChange(vm, synth, 0, 64, 0);
    EXPECT_EQ(Voice(0).state, VOICE_RELEASE);
}

TEST_F(NoteOff, ResetAllControllersLeavesHeldVoicesHeld) {
    SynthControlChange(vm, synth, 0, 64, 127);
    Start(0, 60);
    Render();
    SynthNoteOff(vm, synth, 0, 60);
    // 121 clears the pedal flag without releasing the held voice.
    SynthControlChange(vm, synth, 0, 121, 0);
    EXPECT_EQ(synth->channels[0].flags & CHANNEL_SUSTAIN, 0);
    Render(5);
    EXPECT_EQ(Voice(0).state, VOICE_PLAY);
    EXPECT_EQ(Voice(0).flags, VOICE_HELD);
    SynthNoteOff(vm, synth, 0, 60);  // a further note-off ends it
    EXPECT_EQ(Voice(0).state, VOICE_RELEASE);
}

TEST_F(NoteOff, AllNotesOffFadesOnlyThatChannel) {
    SynthControlChange(vm, synth, 2, 64, 127);
    Start(2, 60);
    Start(2, 61);
    Start(3, 60);
    Render();
    SynthNoteOff(vm, synth, 2, 60);  // held by the pedal: no protection
    // Controllers 120 and 123 to 127 each mute every voice on channel 2, held ones included, and
    // clear their flags; later passes find the voices already muted and leave the counts as they
    // are.
    for (uint8_t controller : {120, 123, 124, 125, 126, 127}) {
        SCOPED_TRACE(int(controller));
        SynthControlChange(vm, synth, 2, controller, 0);
        EXPECT_EQ(Voice(0).state, VOICE_MUTE);
        EXPECT_EQ(Voice(0).flags, 0);
        EXPECT_EQ(Voice(1).state, VOICE_MUTE);
        EXPECT_EQ(Voice(2).state, VOICE_PLAY);
        // Only voice 2, on channel 3, still counts.
        EXPECT_EQ(synth->groupVoices[0], 1);
    }
    Render();
    EXPECT_EQ(InUse(), 1);
    EXPECT_EQ(vm->activeVoices, 1);
    EXPECT_EQ(synth->activeVoices, 1);
}

using SilenceSynth = VoiceTest;

TEST_F(SilenceSynth, MuteAllFadesEveryVoiceWithinOneBuffer) {
    SynthRecord* other = SecondSynth();
    ASSERT_NE(other, nullptr);
    Start(0, 60);
    Start(5, 61);
    Start(0, 62, kPlain, 100, other);
    // Mutes every voice of synth at once, rendered or not; voice 2 belongs to other and keeps
    // starting.
    SynthMuteAll(vm, synth);
    EXPECT_EQ(Voice(0).state, VOICE_MUTE);
    EXPECT_EQ(Voice(1).state, VOICE_MUTE);
    EXPECT_EQ(Voice(2).state, VOICE_START);
    EXPECT_EQ(synth->groupVoices[0], 0);
    Render();
    EXPECT_EQ(synth->activeVoices, 0);
    EXPECT_EQ(other->activeVoices, 1);
    EXPECT_EQ(vm->activeVoices, 1);
}

TEST_F(SilenceSynth, ReleaseAllReleasesHeldNotesAndDropsWaitingOnes) {
    SynthControlChange(vm, synth, 0, 64, 127);
    FillVoices(0);
    Render();
    // With the pedal down, the note-off leaves voice 10 held.
    SynthNoteOff(vm, synth, 0, 10);   // held
    Start(1, 100);                    // steals voice 63 for a waiting note
    ASSERT_EQ(Voice(63).state, VOICE_STOLEN);
    // Lifts the pedal, releases the held and playing voices, and mutes voice 63, dropping its
    // waiting note; the group count loses that voice at once.
    SynthReleaseAll(vm, synth);
    EXPECT_EQ(synth->channels[0].flags & CHANNEL_SUSTAIN, 0);
    EXPECT_EQ(Voice(10).state, VOICE_RELEASE);
    EXPECT_EQ(Voice(10).flags, 0);
    EXPECT_EQ(Voice(0).state, VOICE_RELEASE);
    EXPECT_EQ(Voice(63).state, VOICE_MUTE);
    EXPECT_EQ(synth->groupVoices[0], 63);
    // Three renders end the releases: two buffers of release and one to report the end.
    Render(kReleaseBuffers + 1);
    EXPECT_EQ(vm->activeVoices, 0);
    EXPECT_EQ(synth->activeVoices, 0);
    EXPECT_EQ(synth->groupVoices[0], 0);
}

TEST_F(SilenceSynth, ImmediateResetFreesAtOnce) {
    Start(0, 60);
    Start(1, 60);
    SynthControlChange(vm, synth, 0, 7, 30);
    script.log.clear();
    // true asks for an immediate reset: no synthesizer callback is logged, every voice is freed,
    // and the channels take their reset values at once, so volume is back to 100 and no reset is
    // left pending.
    SynthReset(vm, synth, true);
    EXPECT_TRUE(script.log.empty());
    EXPECT_EQ(InUse(), 0);
    EXPECT_EQ(vm->activeVoices, 0);
    EXPECT_EQ(synth->activeVoices, 0);
    EXPECT_EQ(synth->groupVoices[0], 0);
    EXPECT_EQ(synth->channels[0].volume, 100);
    EXPECT_EQ(synth->flags & SYNTH_RESET_PENDING, 0);
}

}  // namespace
}  // namespace orb::test
