// Hands out frames of a rendered buffer to a caller that asks for any count:
// the player and the mixer render whole buffers of 256 frames and keep what
// the caller has not taken yet for its next call.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/orb_types.h"

namespace orb {

// Copies up to wanted frames from buffer (its frames from *start on, *left of
// them) to out, moves *start and *left past them and returns how many.
inline int32_t HandOutFrames(const int16_t* buffer, int32_t* start, int32_t* left, int16_t* out, int32_t wanted) {
    const int32_t n = *left < wanted ? *left : wanted;
    std::memcpy(out, buffer + kOutputChannels * *start, sizeof(int16_t) * kOutputChannels * static_cast<size_t>(n));
    *start += n;
    *left -= n;
    return n;
}

}  // namespace orb
