// Placeholders until the PCM stream engine exists.
#include "pcm/orb_pcm.h"

namespace orb {

// No decoder type has an interface here, so every slot reads as unavailable.
const DecoderInterface* const kDecoderTable[kDecoderTypes] = {nullptr, nullptr, nullptr, nullptr};

// The caller's pointer is cleared before the failure is returned.
ResultCode PCMStreamOpen(EngineInstance*, const PCMOpenParams*, PCMStream** outStream) { *outStream = nullptr; return ERR_NOT_AVAILABLE; }
ResultCode PCMStreamReset(EngineInstance*, PCMStream*) { return RESULT_OK; }
ResultCode PCMStreamRender(EngineInstance*, PCMStream*, int32_t) { return RESULT_OK; }

}  // namespace orb
