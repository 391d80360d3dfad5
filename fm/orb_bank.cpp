// Placeholder until the built-in bank is designed: a bank with the right
// magic and rate and no instruments.
#include "fm/orb_bank.h"

namespace orb {

const SoundBank kBuiltInSoundBank = {
    {'O', 'R', 'B', 0x01}, 48000u | (4u << 18), nullptr, nullptr, {}, nullptr, 0, 0, 0, 0, 0,
};

bool SoundBankFindProgram(const SoundBank*, uint16_t, uint8_t, uint16_t*) { return false; }
bool SoundBankFindRegion(const SoundBank*, uint16_t, uint8_t, uint16_t*) { return false; }

}  // namespace orb
