// The per-buffer voice pass: channel updates, the order of rendering, and the
// work left for after the render (deferred releases, mutes and resets).
#include <gtest/gtest.h>

#include "tests/voice_fixture.h"

namespace orb::test {
namespace {

using VoiceRender = VoiceTest;

// A render updates only channels marked CHANNEL_CHANGED and clears the mark. A new synth's
// SYNTH_CHANGED makes the first render visit all 16. Controllers 7 and 10 on channels 4 and 9 mark
// just those two, so the third render counts 2.
TEST_F(VoiceRender, ChannelUpdatesFollowTheFlags) {
    Render();
    EXPECT_EQ(script.channelUpdates, 16);  // a new synth updates every channel
    EXPECT_EQ(synth->flags & SYNTH_CHANGED, 0);
    // Zeroed so each later check counts only the renders after it.
    script.channelUpdates = 0;
    Render();
    EXPECT_EQ(script.channelUpdates, 0);
    SynthControlChange(vm, synth, 4, 7, 10);
    SynthControlChange(vm, synth, 9, 10, 10);
    Render();
    EXPECT_EQ(script.channelUpdates, 2);
    EXPECT_EQ(synth->channels[4].flags & CHANNEL_CHANGED, 0);
}

// A note-off that reaches a voice before its first render only sets VOICE_DEFERRED_RELEASE on the
// voice and SYNTH_DEFERRED_RELEASE on the synth. The voice stays in VOICE_START, so its attack
// sounds for one buffer before the release.
TEST_F(VoiceRender, NoteOffBeforeFirstRenderWaitsForIt) {
    Start(0, 60);
    SynthNoteOff(vm, synth, 0, 60);
    EXPECT_EQ(Voice(0).state, VOICE_START);
    EXPECT_NE(Voice(0).flags & VOICE_DEFERRED_RELEASE, 0);
    EXPECT_NE(synth->flags & SYNTH_DEFERRED_RELEASE, 0);
    EXPECT_EQ(LogIndex("release 0"), -1);
    Render();
    // Deferred work runs once the voices of the pass have rendered.
    EXPECT_LT(LogIndex("render 0"), LogIndex("release 0"));
    EXPECT_EQ(Voice(0).state, VOICE_RELEASE);
    EXPECT_EQ(Voice(0).flags, 0);
    EXPECT_EQ(synth->flags & SYNTH_DEFERRED_RELEASE, 0);
    EXPECT_NE(mix[0], 0);
}

// The pedal is checked when the deferred release runs, not at the note-off. Controller 64 at 127
// goes down after the note-off but before the render, so the voice ends up held instead of
// released.
TEST_F(VoiceRender, DeferredReleaseFindsThePedalDown) {
    Start(0, 60);
    SynthNoteOff(vm, synth, 0, 60);
    SynthControlChange(vm, synth, 0, 64, 127);
    Render();
    EXPECT_EQ(LogIndex("release 0"), -1);
    EXPECT_GT(LogIndex("sustain 0"), -1);
    EXPECT_EQ(Voice(0).state, VOICE_PLAY);
    EXPECT_EQ(Voice(0).flags, VOICE_HELD);
    // Lifting the pedal releases the held voice at once, with no render needed.
    SynthControlChange(vm, synth, 0, 64, 0);
    EXPECT_EQ(Voice(0).state, VOICE_RELEASE);
}

// With every voice busy, note 100 steals voice 63, which must fade for a buffer first. Its
// note-off marks the stolen voice, and the flag waits through the fade until the new note has
// rendered once.
TEST_F(VoiceRender, NoteOffForAWaitingNoteReleasesItAfterItsFirstBuffer) {
    FillVoices(0);
    Render();
    Start(1, 100);
    ASSERT_EQ(Voice(63).state, VOICE_STOLEN);
    SynthNoteOff(vm, synth, 1, 100);
    EXPECT_NE(Voice(63).flags & VOICE_DEFERRED_RELEASE, 0);
    Render();  // the fade; the flag waits with the note
    EXPECT_EQ(Voice(63).state, VOICE_STOLEN);
    EXPECT_NE(Voice(63).flags & VOICE_DEFERRED_RELEASE, 0);
    // Cleared so the order checks see only the render in which the waiting note starts.
    script.log.clear();
    Render();
    EXPECT_LT(LogIndex("start 63"), LogIndex("render 63"));
    EXPECT_LT(LogIndex("render 63"), LogIndex("release 63"));
    EXPECT_EQ(Voice(63).state, VOICE_RELEASE);
    EXPECT_EQ(Voice(63).note, 100);
    EXPECT_EQ(synth->flags & SYNTH_DEFERRED_RELEASE, 0);
}

// Two deferred releases at once: voice 63 holds its own note, and voice 62 holds a note waiting
// behind its fade. SYNTH_DEFERRED_RELEASE stays set until the last of them is done, one render
// after voice 63's.
TEST_F(VoiceRender, DeferredFlagStaysWhileAStolenVoiceHoldsIt) {
    for (int n = 0; n < kMaxVoices - 1; ++n) Start(0, static_cast<uint8_t>(n));
    Render();
    Start(0, 70);  // voice 63, not rendered yet
    SynthNoteOff(vm, synth, 0, 70);
    ASSERT_NE(synth->flags & SYNTH_DEFERRED_RELEASE, 0);
    Start(0, 80);  // steals voice 62: the unrendered voice 63 is taken last
    ASSERT_EQ(Voice(62).state, VOICE_STOLEN);
    SynthNoteOff(vm, synth, 0, 80);
    Render();
    EXPECT_EQ(Voice(63).state, VOICE_RELEASE);
    EXPECT_NE(synth->flags & SYNTH_DEFERRED_RELEASE, 0);  // the waiting note keeps it
    Render();
    EXPECT_EQ(Voice(62).state, VOICE_RELEASE);
    EXPECT_EQ(Voice(62).note, 80);
    EXPECT_EQ(synth->flags & SYNTH_DEFERRED_RELEASE, 0);
}

// With voices sounding, a reset mutes them and sets SYNTH_RESET_PENDING. Channel state is kept
// until the render in which the last voice ends, so notes and program changes made meanwhile still
// use and change the old state.
TEST_F(VoiceRender, GeneralMidiResetWaitsForTheLastVoice) {
    Start(0, 60);
    Start(1, 62);
    Render();
    SynthControlChange(vm, synth, 0, 7, 30);
    SynthReset(vm, synth, false);
    EXPECT_EQ(Voice(0).state, VOICE_MUTE);
    EXPECT_EQ(Voice(1).state, VOICE_MUTE);
    EXPECT_NE(synth->flags & SYNTH_RESET_PENDING, 0);
    EXPECT_EQ(synth->channels[0].volume, 30);  // new notes still play with it
    SynthProgramChange(synth, 0, 3);
    Start(0, 64);  // voice 2 delays the reset
    Render();
    EXPECT_EQ(synth->activeVoices, 1);
    EXPECT_NE(synth->flags & SYNTH_RESET_PENDING, 0);
    EXPECT_EQ(synth->channels[0].program, 3);
    SynthNoteOff(vm, synth, 0, 64);
    int renders = 0;
    // The cap of 10 stops a voice that never ends from looping forever; the count pins how many
    // renders the release takes.
    while (synth->activeVoices != 0 && renders < 10) {
        EXPECT_EQ(synth->channels[0].volume, 30);
        Render();
        ++renders;
    }
    EXPECT_EQ(renders, kReleaseBuffers + 1);
    // The reset happened at the end of the render in which voice 2 ended.
    EXPECT_EQ(synth->flags & SYNTH_RESET_PENDING, 0);
    EXPECT_EQ(synth->channels[0].volume, 100);
    EXPECT_EQ(synth->channels[0].program, 0);
    // The reset marks the channels changed, so the next render updates all 16.
    EXPECT_NE(synth->channels[0].flags & CHANNEL_CHANGED, 0);
    script.channelUpdates = 0;
    Render();
    EXPECT_EQ(script.channelUpdates, 16);
}

// With no voice to wait for, the reset runs inside SynthReset and nothing stays pending.
TEST_F(VoiceRender, ResetWithNoVoicesIsImmediate) {
    SynthControlChange(vm, synth, 0, 7, 30);
    SynthReset(vm, synth, false);
    EXPECT_EQ(synth->flags & SYNTH_RESET_PENDING, 0);
    EXPECT_EQ(synth->channels[0].volume, 100);
}

// Voices on two synths end after their release buffers, and every count drops back to zero: the
// manager's, each synth's, and each synth's groupVoices[0].
TEST_F(VoiceRender, FinishedVoicesLeaveEveryCount) {
    SynthRecord* other = SecondSynth();
    ASSERT_NE(other, nullptr);
    Start(0, 60);
    Start(0, 61, kPlain, 100, other);
    Render();
    SynthNoteOff(vm, synth, 0, 60);
    SynthNoteOff(vm, other, 0, 61);
    Render(kReleaseBuffers + 1);
    EXPECT_EQ(vm->activeVoices, 0);
    EXPECT_EQ(synth->activeVoices, 0);
    EXPECT_EQ(other->activeVoices, 0);
    EXPECT_EQ(synth->groupVoices[0], 0);
    EXPECT_EQ(other->groupVoices[0], 0);
    EXPECT_EQ(Voice(1).channel, kNoChannel);
    EXPECT_EQ(Voice(1).note, 105);
}

}  // namespace
}  // namespace orb::test
