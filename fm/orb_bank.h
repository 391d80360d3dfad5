// The built-in FM sound bank: a root record pointing at the bank/program maps,
// the program entries and the 40-byte instrument regions.
#pragma once

#include "engine/orb_types.h"

namespace orb {

// Region flags (FMRegion::flags).
inline constexpr uint16_t FM_ALGORITHM = 0x0007;         // routing algorithm 0..5
inline constexpr uint16_t FM_ONE_SHOT = 0x0008;          // attack, decay, release; note-off ignored
inline constexpr uint16_t FM_LFO_SQUARE = 0x0010;        // square LFO, else triangle
inline constexpr uint16_t FM_NO_NOTE_LIMIT = 0x0040;     // no same-note voice limit
inline constexpr uint16_t FM_EXCLUSIVE_CLASS = 0x0F00;   // exclusive class, 0 = none
inline constexpr int FM_EXCLUSIVE_CLASS_SHIFT = 8;
inline constexpr uint16_t FM_LAST_REGION = 0x8000;       // last region of its program

// Operator flags (FMOperatorParams::flags).
inline constexpr uint8_t OP_FIXED_PITCH = 0x01;
inline constexpr uint8_t OP_NO_VIBRATO = 0x02;
inline constexpr uint8_t OP_NOISE = 0x04;
inline constexpr uint8_t OP_LINEAR_VELOCITY = 0x08;

// 8 bytes per operator; byte offsets in the comments.
struct FMOperatorParams {
    int16_t pitchOffset;  // 0: cents added to the operator pitch
    uint8_t rates;        // 2: attack rate (bits 4-7), decay rate (bits 0-3)
    uint8_t velRelease;   // 3: velocity sensitivity (bits 4-7, used as & 0xF0), release rate (bits 0-3)
    uint8_t keyScaling;   // 4: rate key scaling (bits 4-7), level key scaling (bits 0-3)
    uint8_t sustain;      // 5: sustain level in bits 2-7
    uint8_t outputLevel;  // 6: output level in bits 2-7; zero bits 2-7 = silent operator
    uint8_t flags;        // 7: OP_ flags
};
static_assert(sizeof(FMOperatorParams) == 8);

// One complete four-operator instrument with its key range, 40 bytes.
struct FMRegion {
    uint16_t flags;       // 0: FM_ flags
    uint8_t lowKey;       // 2
    uint8_t highKey;      // 3
    uint8_t lfoDepths;    // 4: vibrato depth (bits 4-7), tremolo depth (bits 0-3)
    uint8_t lfoTiming;    // 5: LFO rate (bits 4-7), LFO delay (bits 0-3)
    uint8_t feedback;     // 6: operator 1 (bits 4-7), operator 3 (bits 0-3)
    int8_t panOffset;     // 7
    FMOperatorParams ops[4];  // 8, 16, 24, 32: operators 1 to 4
};
static_assert(sizeof(FMRegion) == 40);

// 258 bytes: a bank number and the first region of each program, 0xFFFF where
// the bank lacks the program.
#pragma pack(push, 1)
struct BankProgramMap {
    uint16_t bank;  // MSB << 8 | LSB
    uint16_t regions[128];
};
#pragma pack(pop)
static_assert(sizeof(BankProgramMap) == 258);

inline constexpr uint16_t kNoProgram = 0xFFFF;

// The banks a MIDI channel selects (MSB << 8 | LSB): the melodic programs at
// MSB 121, and the drum kit at MSB 120, the default of the rhythm channel.
inline constexpr uint16_t kMelodicBank = 0x7900;
inline constexpr uint16_t kDrumBank = 0x7800;

struct ProgramEntry {
    uint32_t key;          // bank << 8 | program
    uint16_t regionIndex;  // first region of the program
    uint16_t reserved;
};
static_assert(sizeof(ProgramEntry) == 8);

// The root record. Its byte layout (52 bytes) holds on 32-bit targets; on
// wider ones the pointers grow and only the field order is kept.
struct SoundBank {
    uint8_t magic[4];   // "ORB" 0x01
    uint32_t rateWord;  // bits 0-17 sample rate, bits 18-31 flags nobody reads
    const BankProgramMap* maps;
    const ProgramEntry* entries;
    const void* reserved[5];
    const FMRegion* regions;
    uint16_t mapCount;
    uint16_t entryCount;
    uint32_t reserved2;
    uint16_t reserved3;
    uint16_t regionCount;  // regions in the array; no search or index goes beyond it
};
static_assert(sizeof(void*) != 4 || sizeof(SoundBank) == 52);

inline constexpr uint32_t kBankRateMask = 0x3FFFF;

extern const SoundBank kBuiltInSoundBank;

// First region of (bank, program); false leaves *outRegion unchanged.
bool SoundBankFindProgram(const SoundBank* bank, uint16_t bankNumber, uint8_t program, uint16_t* outRegion);
// Region for key starting at firstRegion; false when none answers. The walk
// stops at FM_LAST_REGION and at the region count.
bool SoundBankFindRegion(const SoundBank* bank, uint16_t firstRegion, uint8_t key, uint16_t* outRegion);
// True when every index the bank holds stays inside its regions: each map
// entry and program entry names a region below the count, and the last
// region carries FM_LAST_REGION, so that every walk ends inside the array.
bool SoundBankIndicesValid(const SoundBank* bank);

}  // namespace orb
