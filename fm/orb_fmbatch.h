// The batch of voices whose audio is computed side by side, one voice per
// vector lane (see orb_fmbatch.cpp). Plain records, so that each engine's
// synthesizer owns its batch.
#pragma once

#include <cstdint>

#include "engine/orb_types.h"
#include "fm/orb_fmlanes.h"
#include "fm/orb_fmoutput.h"

namespace orb {

// A voice whose control work for the buffer is done, waiting for its audio.
struct FMBatchJob {
    int32_t voiceIndex;
    uint16_t gainTargets[4];
    int16_t pitches[4];
    uint16_t voiceGainTarget;
};

struct FMBatch {
    FMLaneRecord lanes;
    FMBatchJob jobs[kFMLaneCount];
    int32_t count;
    bool open;
    uint64_t voices;      // bit v set while voice v waits in the queue
    int32_t* mix;
    FMLanePath path;      // chosen when the first pass opens
};
static_assert(kFMVoices <= 64, "the queue marks its voices in one 64-bit word");

}  // namespace orb
