// A region as its 40 stored bytes: flags and pitch offsets little-endian,
// every other field one byte, in record order. Shared by the dump tool and
// the bank tests, which compare regions with byte rows.
#pragma once

#include <array>
#include <cstdint>

#include "fm/orb_bank.h"

namespace orb {

inline std::array<uint8_t, 40> RegionBytes(const FMRegion& region) {
    std::array<uint8_t, 40> b{};
    b[0] = static_cast<uint8_t>(region.flags & 0xFF);
    b[1] = static_cast<uint8_t>(region.flags >> 8);
    b[2] = region.lowKey;
    b[3] = region.highKey;
    b[4] = region.lfoDepths;
    b[5] = region.lfoTiming;
    b[6] = region.feedback;
    b[7] = static_cast<uint8_t>(region.panOffset);
    for (int k = 0; k < 4; ++k) {
        const FMOperatorParams& op = region.ops[k];
        uint8_t* o = &b[8 + 8 * k];
        const uint16_t pitch = static_cast<uint16_t>(op.pitchOffset);
        o[0] = static_cast<uint8_t>(pitch & 0xFF);
        o[1] = static_cast<uint8_t>(pitch >> 8);
        o[2] = op.rates;
        o[3] = op.velRelease;
        o[4] = op.keyScaling;
        o[5] = op.sustain;
        o[6] = op.outputLevel;
        o[7] = op.flags;
    }
    return b;
}

}  // namespace orb
