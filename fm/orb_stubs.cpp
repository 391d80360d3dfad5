// Placeholders until the FM synthesizer exists.
#include "fm/orb_fm.h"

namespace orb {

// Each entry point accepts its arguments without reading them; init and start report RESULT_OK, so
// callers carry on normally.
ResultCode FMSynthInit(VoiceManager*) { return RESULT_OK; }
ResultCode FMVoiceStart(VoiceManager*, SynthRecord*, SynthVoice*, int32_t, uint16_t) { return RESULT_OK; }
// Returns 1 and writes nothing into the sample buffer.
int32_t FMVoiceRender(VoiceManager*, SynthRecord*, SynthVoice*, int32_t, int32_t*, int32_t) { return 1; }
void FMVoiceRelease(VoiceManager*, SynthRecord*, SynthVoice*, int32_t) {}
void FMVoiceMute(VoiceManager*, SynthRecord*, SynthVoice*, int32_t) {}
void FMVoiceSustain(VoiceManager*, SynthRecord*, SynthVoice*, int32_t) {}
void FMChannelUpdate(VoiceManager*, SynthRecord*, int32_t) {}
// Yields 0 for every input.
int32_t FMLogToLinear(int32_t) { return 0; }

// Entries are positional, so their order must match the interface's member order.
const SynthVoiceInterface kFMSynthInterface = {
    FMSynthInit, FMVoiceStart, FMVoiceRender, FMVoiceRelease, FMVoiceMute, FMVoiceSustain, FMChannelUpdate,
};

}  // namespace orb
