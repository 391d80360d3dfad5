// Constant tables of the FM synthesizer: rate and level scales used at control
// rate, and the sine table of the operators.
#pragma once

#include <cstdint>

namespace orb {

inline constexpr int32_t kFMSineSize = 2048;  // addressed by the top 11 bits of a 32-bit phase
inline constexpr int kFMSineShift = 21;       // 32 - 11

// The noise operator's generator: seed = seed * kFMNoiseMul + kFMNoiseAdd
// each frame, its output the seed's bits 15..30.
inline constexpr uint32_t kFMNoiseMul = 214013u;
inline constexpr uint32_t kFMNoiseAdd = 2531011u;

// A 4-bit parameter to a scale factor (depths, key scaling, feedback).
extern const uint8_t kNibbleScaleTable[16];
// Rate nibbles to EnvelopeRateTable positions (times 128 before key scaling).
extern const uint8_t kDecayRateTable[16];
extern const uint8_t kReleaseRateTable[16];
// A 0..127 MIDI value to a log gain (1024 units per octave, 0 = full scale),
// as the square of the value: 2048 units are a factor of 4.
extern const int16_t kLogGainTable[128];
// Per-buffer envelope multipliers, Q15.
extern const uint16_t kEnvelopeRateTable[128];
// Added to the envelope level per buffer during the attack.
extern const uint16_t kAttackStepTable[16];
// One sine cycle, Q15.
extern const int16_t kFMSineTable[kFMSineSize];

}  // namespace orb
