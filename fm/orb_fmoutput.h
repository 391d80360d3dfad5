// Audio-rate state of an FM voice, carried from buffer to buffer.
#pragma once

#include <cstdint>

namespace orb {

inline constexpr int32_t kFMVoices = 64;

struct FMOscillator {
    uint32_t phase;        // 2^32 per cycle; a noise operator's generator seed
    uint16_t gain;         // Q15, where the next buffer's ramp starts
    uint16_t outputLevel;  // Q15
};

struct FMVoiceOutput {
    FMOscillator osc[4];   // operators 1 to 4
    int16_t feedback1;     // operator 1's last output (sine) or smoothed noise
    int16_t feedback3;     // the same for operator 3
    uint16_t voiceGain;    // Q15, where the next buffer's ramp starts
    uint16_t leftGain;     // Q15 pan gains, fixed for the note
    uint16_t rightGain;
    uint8_t algorithm;     // bits 0-2 algorithm; bit 4 + k set when operator k + 1 is noise
    uint8_t feedback;      // region feedback byte: operator 1 in bits 4-7, operator 3 in bits 0-3
};

}  // namespace orb
