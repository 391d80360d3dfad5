// The built-in FM sound bank and its two lookups.
//
// The instrument data lives in tools/bank/orb_bank.txt, one readable row per
// region; tools/bank/gen_bank.py turns it into orb_bank_regions.inc.
#include "fm/orb_bank.h"

namespace orb {
namespace {

constexpr uint16_t kDrumKitFirstRegion = 128;
constexpr uint16_t kRegionCount = 175;

const FMRegion kRegions[kRegionCount] = {
#include "fm/orb_bank_regions.inc"
};

// Every program P of the melodic bank starts at region P.
constexpr BankProgramMap MakeMelodicMap() {
    BankProgramMap map{};
    map.bank = kMelodicBank;
    for (uint16_t program = 0; program < 128; ++program) map.regions[program] = program;
    return map;
}

const BankProgramMap kMaps[1] = {MakeMelodicMap()};

// The drum kit is reached through the entry table only: bank 0x7800, program 0.
const ProgramEntry kEntries[1] = {
    {static_cast<uint32_t>(kDrumBank) << 8, kDrumKitFirstRegion, 0},
};

}  // namespace

const SoundBank kBuiltInSoundBank = {
    {'O', 'R', 'B', 0x01},
    48000u | (4u << 18),  // sample rate; bits 18-31 are flags nobody reads
    kMaps,
    kEntries,
    {nullptr, nullptr, nullptr, nullptr, nullptr},
    kRegions,
    1,
    1,
    0,
    0,
    kRegionCount,
};

bool SoundBankFindProgram(const SoundBank* bank, uint16_t bankNumber, uint8_t program, uint16_t* outRegion) {
    const uint8_t p = program & 0x7F;
    for (uint16_t m = 0; m < bank->mapCount; ++m) {
        const BankProgramMap& map = bank->maps[m];
        if (map.bank != bankNumber) continue;
        const uint16_t region = map.regions[p];
        if (region != kNoProgram) {
            *outRegion = region;
            return true;
        }
        // intended: only the first map with this bank number is consulted.
        break;
    }
    const uint32_t key = (static_cast<uint32_t>(bankNumber) << 8) | p;
    for (uint16_t e = 0; e < bank->entryCount; ++e) {
        if (bank->entries[e].key == key) {
            *outRegion = bank->entries[e].regionIndex;
            return true;
        }
    }
    return false;
}

bool SoundBankFindRegion(const SoundBank* bank, uint16_t firstRegion, uint8_t key, uint16_t* outRegion) {
    // The walk ends at FM_LAST_REGION or at the region count, whichever comes
    // first, so a bank whose flags are wrong cannot send it past its array.
    // The key range of the last region is tested before its flag, so it can match.
    for (uint32_t r = firstRegion; r < bank->regionCount; ++r) {
        const FMRegion& region = bank->regions[r];
        if (region.lowKey <= key && region.highKey >= key) {
            *outRegion = static_cast<uint16_t>(r);
            return true;
        }
        if (region.flags & FM_LAST_REGION) return false;
    }
    return false;
}

bool SoundBankIndicesValid(const SoundBank* bank) {
    if (bank->regions == nullptr || bank->regionCount == 0) return false;
    // Every region walk then meets FM_LAST_REGION inside the array.
    if ((bank->regions[bank->regionCount - 1].flags & FM_LAST_REGION) == 0) return false;
    if (bank->mapCount != 0 && bank->maps == nullptr) return false;
    for (uint16_t m = 0; m < bank->mapCount; ++m) {
        for (uint16_t region : bank->maps[m].regions) {
            if (region != kNoProgram && region >= bank->regionCount) return false;
        }
    }
    if (bank->entryCount != 0 && bank->entries == nullptr) return false;
    for (uint16_t e = 0; e < bank->entryCount; ++e) {
        if (bank->entries[e].regionIndex >= bank->regionCount) return false;
    }
    return true;
}

}  // namespace orb
