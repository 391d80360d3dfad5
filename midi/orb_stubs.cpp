// Placeholders until the synth records and the voice manager exist.
#include "midi/orb_midi.h"
#include "midi/orb_synth.h"

namespace orb {

// Leaves level and pendingRegionIndex as they are; note 105 and velocity 100 are the values a free
// voice holds, and channel 0x10 (kNoChannel) names no channel.
void SynthVoiceSetFree(SynthVoice* voice) {
    voice->state = VOICE_FREE;
    voice->flags = 0;
    voice->regionIndex = 0;
    voice->age = 0;
    voice->channel = kNoChannel;
    voice->note = 105;
    voice->velocity = 100;
    voice->pendingChannel = kNoChannel;
    voice->pendingNote = 105;
    voice->pendingVelocity = 100;
}
// Always fails with ERR_NOT_AVAILABLE after nulling the out pointer, so no synth record is ever
// created or placed in a slot.
ResultCode SynthCreate(EngineInstance*, SynthRecord** outSynth) { *outSynth = nullptr; return ERR_NOT_AVAILABLE; }
// These calls do nothing: channel settings, MIP groups and voices stay exactly as they were.
void SynthRelease(EngineInstance*, SynthRecord*) {}
void SynthResetChannels(SynthRecord*) {}
void SynthReset(VoiceManager*, SynthRecord*, bool) {}
void SynthControlChange(VoiceManager*, SynthRecord*, uint8_t, uint8_t, uint8_t) {}
void SynthProgramChange(SynthRecord*, uint8_t, uint8_t) {}
void SynthClearMIP(SynthRecord*) {}
void SynthApplyMIP(VoiceManager*, SynthRecord*) {}
void SynthUpdateMIP(VoiceManager*, SynthRecord*) {}
void SynthNoteOn(VoiceManager*, SynthRecord*, uint8_t, uint8_t, uint8_t) {}
void SynthNoteOff(VoiceManager*, SynthRecord*, uint8_t, uint8_t) {}
void SynthSustainOff(VoiceManager*, SynthRecord*, uint8_t) {}
void SynthMuteAll(VoiceManager*, SynthRecord*) {}
void SynthReleaseAll(VoiceManager*, SynthRecord*) {}
void SynthKillVoices(VoiceManager*, uint8_t) {}
// Reports success without writing anything to mixBuffer.
ResultCode VoiceManagerRender(VoiceManager*, int32_t*) { return RESULT_OK; }

}  // namespace orb
