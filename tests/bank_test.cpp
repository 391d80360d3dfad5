#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "fm/orb_bank.h"
#include "tools/bank/orb_bank_rows.h"

namespace orb {
namespace {

const SoundBank& Bank() { return kBuiltInSoundBank; }
const FMRegion& Region(int index) { return Bank().regions[index]; }

std::string Hex(const std::array<uint8_t, 40>& bytes) {
    std::string out;
    char cell[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(cell, sizeof cell, i ? " %02X" : "%02X", bytes[i]);
        out += cell;
    }
    return out;
}

// The four regions the bank format documents byte for byte.
TEST(BuiltInBank, DocumentedRegionsAreStoredExactly) {
    const struct {
        int region;
        const char* bytes;
    } kRows[] = {
        {0, "05 80 00 7F 00 FF 08 00 02 02 EF 2F 61 00 B8 03 01 00 F4 59 72 00 F8 02 "
            "2A 0D F4 31 4C 28 C0 02 FF FF E3 61 33 A0 D4 02"},
        {56, "05 80 00 7F 00 84 E9 00 00 00 C3 5F 40 F0 D0 00 00 00 E1 5E 40 F8 F0 00 "
             "00 00 FE 7F 00 04 C4 04 6E 07 E4 5F 01 F8 C8 00"},
        {128, "05 00 23 23 00 FF 67 00 03 00 D7 44 41 00 CC 02 5C F9 F9 5F B1 00 FC 02 "
              "FE 14 EC 90 CC 00 B0 03 72 00 FD 90 B3 00 C8 03"},
        {130, "1A 00 25 25 F0 80 D8 00 DC 0A FF 10 00 70 C8 03 D8 0E FF 20 00 00 F0 03 "
              "C5 09 FB 30 00 30 F0 03 BF 0A FE 30 00 00 F4 03"},
    };
    for (const auto& row : kRows) {
        EXPECT_EQ(Hex(RegionBytes(Region(row.region))), row.bytes) << "region " << row.region;
    }
    // Read through the record, region 0's first operator is a fixed +514 cent knock.
    EXPECT_EQ(Region(0).ops[0].pitchOffset, 514);
    EXPECT_EQ(Region(0).ops[3].pitchOffset, -1);
    EXPECT_EQ(Region(128).ops[1].pitchOffset, -1700);
}

TEST(BuiltInBank, RootMapAndEntryHoldTheBuiltInValues) {
    const SoundBank& bank = Bank();
    EXPECT_EQ(std::memcmp(bank.magic, "ORB\x01", 4), 0);
    EXPECT_EQ(bank.rateWord & kBankRateMask, 48000u);
    EXPECT_EQ(bank.rateWord >> 18, 4u);
    EXPECT_EQ(bank.mapCount, 1);
    EXPECT_EQ(bank.entryCount, 1);
    EXPECT_EQ(bank.regionCount, 175);
    EXPECT_EQ(bank.reserved2, 0u);
    EXPECT_EQ(bank.reserved3, 0);
    for (const void* p : bank.reserved) EXPECT_EQ(p, nullptr);

    EXPECT_EQ(bank.maps[0].bank, 0x7900);
    for (int p = 0; p < 128; ++p) EXPECT_EQ(bank.maps[0].regions[p], p);

    EXPECT_EQ(bank.entries[0].key, 0x780000u);
    EXPECT_EQ(bank.entries[0].regionIndex, 128);
    EXPECT_EQ(bank.entries[0].reserved, 0);
}

TEST(BuiltInBank, KeyRangesAndLastRegionFlags) {
    for (int r = 0; r < 175; ++r) {
        const FMRegion& region = Region(r);
        const bool last = (region.flags & FM_LAST_REGION) != 0;
        if (r < 128) {
            EXPECT_EQ(region.lowKey, 0) << r;
            EXPECT_EQ(region.highKey, 127) << r;
            EXPECT_TRUE(last) << r;
        } else {
            EXPECT_EQ(region.lowKey, r - 128 + 35) << r;
            EXPECT_EQ(region.highKey, r - 128 + 35) << r;
            EXPECT_EQ(last, r == 174) << r;
        }
    }
}

// The bank's contents as a whole: the counted features of the built-in set.
TEST(BuiltInBank, FeatureTotals) {
    int algorithms[8] = {};
    std::set<int> oneShot;
    int square = 0, noNoteLimit = 0, exclusive = 0, reservedFlagBits = 0;
    int noise = 0, noiseOnOp4 = 0, noiseOnOp2 = 0, fixed = 0, noVibrato = 0, linear = 0;
    int silentOps = 0, lowBitsSet = 0, opReservedBits = 0;
    int panned = 0, pannedMelodic = 0, panOutOfRange = 0;
    for (int r = 0; r < 175; ++r) {
        const FMRegion& region = Region(r);
        ++algorithms[region.flags & FM_ALGORITHM];
        if (region.flags & FM_ONE_SHOT) oneShot.insert(r);
        if (region.flags & FM_LFO_SQUARE) ++square;
        if (region.flags & FM_NO_NOTE_LIMIT) ++noNoteLimit;
        if (region.flags & FM_EXCLUSIVE_CLASS) ++exclusive;
        if (region.flags & 0x70A0) ++reservedFlagBits;  // bits 5, 7 and 12-14
        if (region.panOffset != 0) {
            ++panned;
            if (r < 128) ++pannedMelodic;
            if (region.panOffset < -40 || region.panOffset > 40) ++panOutOfRange;
        }
        for (int k = 0; k < 4; ++k) {
            const FMOperatorParams& op = region.ops[k];
            if (op.flags & OP_NOISE) {
                ++noise;
                if (k == 3) ++noiseOnOp4;
                if (k == 1) ++noiseOnOp2;
            }
            if (op.flags & OP_FIXED_PITCH) ++fixed;
            if (op.flags & OP_NO_VIBRATO) ++noVibrato;
            if (op.flags & OP_LINEAR_VELOCITY) ++linear;
            if ((op.outputLevel & 0xFC) == 0) ++silentOps;
            if ((op.outputLevel & 3) || (op.sustain & 3)) ++lowBitsSet;
            if (op.flags & 0xF0) ++opReservedBits;
        }
    }
    EXPECT_EQ(algorithms[0], 0);
    EXPECT_EQ(algorithms[1], 5);
    EXPECT_EQ(algorithms[2], 60);
    EXPECT_EQ(algorithms[3], 6);
    EXPECT_EQ(algorithms[4], 5);
    EXPECT_EQ(algorithms[5], 99);
    EXPECT_EQ(algorithms[6] + algorithms[7], 0);

    EXPECT_EQ(oneShot.size(), 41u);
    EXPECT_TRUE(oneShot.count(31) && oneShot.count(55));
    int drumOneShots = 0;
    for (int r : oneShot) drumOneShots += r >= 128;
    EXPECT_EQ(drumOneShots, 39);

    EXPECT_EQ(square, 18);
    EXPECT_EQ(noNoteLimit, 0);
    EXPECT_EQ(exclusive, 0);
    EXPECT_EQ(reservedFlagBits, 0);

    EXPECT_EQ(noise, 20);
    EXPECT_EQ(noiseOnOp4, 1);
    EXPECT_EQ(noiseOnOp2, 0);
    EXPECT_EQ(fixed, 216);
    EXPECT_EQ(noVibrato, 479);
    EXPECT_EQ(linear, 0);
    EXPECT_EQ(silentOps, 0);
    EXPECT_EQ(lowBitsSet, 0);
    EXPECT_EQ(opReservedBits, 0);

    EXPECT_EQ(panned, 42);
    EXPECT_EQ(pannedMelodic, 0);
    EXPECT_EQ(panOutOfRange, 0);
}

TEST(BuiltInBank, DrumOperatorsAreFixedPitchAndNoTwoProgramsAreAlike) {
    // Drums sound the same whatever the key, except the documented kick of
    // key 35, whose operators 1 and 2 follow the note.
    for (int r = 128; r < 175; ++r) {
        for (int k = 0; k < 4; ++k) {
            const bool fixed = (Region(r).ops[k].flags & OP_FIXED_PITCH) != 0;
            EXPECT_EQ(fixed, r != 128 || k >= 2) << r << " op " << k + 1;
        }
    }
    std::set<std::array<uint8_t, 40>> seen;
    for (int p = 0; p < 128; ++p) EXPECT_TRUE(seen.insert(RegionBytes(Region(p))).second) << "program " << p;
}

// A voice holds the render open until its carriers reach zero, so a release
// must end in reasonable time even at the low end of the keyboard, where rate
// key scaling slows it. The multiplier index is
// (scale[rate key nibble] * (note - 64) + rate * 128) >> 8; index 7 and above
// falls at 5 dB/s or faster. A one-shot carrier without sustain reaches zero
// through its decay, so there the decay rate counts.
TEST(BuiltInBank, ReleasesEndAtTheLowEndOfTheKeyboard) {
    static const int kNibbleScale[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 96, 128, 160, 192, 255};
    static const int kReleaseRate[16] = {10, 15, 20, 25, 30, 35, 40, 45, 50, 60, 70, 80, 90, 100, 113, 127};
    static const int kDecayRate[16] = {4, 7, 10, 15, 20, 25, 30, 35, 40, 50, 60, 70, 80, 90, 100, 127};
    static const uint8_t kCarriers[8] = {0xF, 0xE, 0xA, 0x6, 0x2, 0x2, 0, 0};  // bit k = operator k+1
    for (int r = 0; r < 175; ++r) {
        const FMRegion& region = Region(r);
        const int note = r < 128 ? 24 : region.lowKey;
        for (int k = 0; k < 4; ++k) {
            if (!(kCarriers[region.flags & FM_ALGORITHM] & (1 << k))) continue;
            const FMOperatorParams& op = region.ops[k];
            const bool decaysToZero = (region.flags & FM_ONE_SHOT) && (op.sustain & 0xFC) == 0;
            const int rate = decaysToZero ? kDecayRate[op.rates & 15] : kReleaseRate[op.velRelease & 15];
            const int s = kNibbleScale[op.keyScaling >> 4] * (note - 64) + rate * 128;
            EXPECT_GE(s >> 8, 7) << "region " << r << " operator " << k + 1;
        }
    }
}

// Lookup cases: the arguments, whether the lookup succeeds and with which
// region; a failed lookup must leave the caller's variable unchanged.
struct ProgramCase {
    uint16_t bank;
    uint8_t program;
    bool found;
    uint16_t region;
};

struct RegionCase {
    uint16_t first;
    uint8_t key;
    bool found;
    uint16_t region;
};

constexpr uint16_t kUntouched = 0xABCD;

template <size_t N>
void CheckProgramCases(const SoundBank& bank, const ProgramCase (&cases)[N]) {
    for (const ProgramCase& c : cases) {
        uint16_t region = kUntouched;
        EXPECT_EQ(SoundBankFindProgram(&bank, c.bank, c.program, &region), c.found) << c.bank << "/" << +c.program;
        EXPECT_EQ(region, c.found ? c.region : kUntouched) << c.bank << "/" << +c.program;
    }
}

template <size_t N>
void CheckRegionCases(const SoundBank& bank, const RegionCase (&cases)[N]) {
    for (const RegionCase& c : cases) {
        uint16_t region = kUntouched;
        EXPECT_EQ(SoundBankFindRegion(&bank, c.first, c.key, &region), c.found) << c.first << ":" << +c.key;
        EXPECT_EQ(region, c.found ? c.region : kUntouched) << c.first << ":" << +c.key;
    }
}

// Program lookups on the built-in bank: the melodic map, the drum entry and
// the failures that leave the result alone.
TEST(SoundBankFindProgram, BuiltInBank) {
    for (int p = 0; p < 128; ++p) {
        uint16_t region = kUntouched;
        ASSERT_TRUE(SoundBankFindProgram(&Bank(), 0x7900, static_cast<uint8_t>(p), &region));
        EXPECT_EQ(region, p);
    }
    const ProgramCase kCases[] = {
        {0x7800, 0, true, 128},
        {0x7800, 1, false, 0},
        {0x7800, 127, false, 0},
        {0x0000, 0, false, 0},
        {0x7901, 5, false, 0},
        {0x0079, 0, false, 0},
    };
    CheckProgramCases(Bank(), kCases);
}

TEST(SoundBankFindRegion, BuiltInBank) {
    const RegionCase kCases[] = {
        {128, 35, true, 128}, {128, 36, true, 129}, {128, 60, true, 153}, {128, 81, true, 174},
        {128, 34, false, 0},  {128, 82, false, 0},  {128, 0, false, 0},   {128, 127, false, 0},
    };
    CheckRegionCases(Bank(), kCases);
    for (int p = 0; p < 128; p += 9) {
        for (int key = 0; key < 128; ++key) {
            uint16_t region = kUntouched;
            ASSERT_TRUE(SoundBankFindRegion(&Bank(), static_cast<uint16_t>(p), static_cast<uint8_t>(key), &region));
            EXPECT_EQ(region, p);
        }
    }
}

// A small bank built in the test for the orderings the built-in one cannot
// show: a second map with the same bank number, an undefined program, entries
// checked in order, and a region chain whose last region matches by range.
struct FixtureBank {
    BankProgramMap maps[3]{};
    ProgramEntry entries[3]{};
    FMRegion regions[6]{};
    SoundBank bank{};

    FixtureBank() {
        for (auto& map : maps) {
            for (auto& r : map.regions) r = kNoProgram;
        }
        maps[0].bank = 0x0100;
        maps[0].regions[3] = 1;
        maps[1].bank = 0x0200;
        maps[1].regions[3] = kNoProgram;  // undefined in the first 0x0200 map
        maps[1].regions[4] = 2;
        maps[2].bank = 0x0200;
        maps[2].regions[3] = 5;  // never consulted
        entries[0] = {(0x0200u << 8) | 3, 4, 0};
        entries[1] = {(0x0300u << 8) | 7, 3, 0};
        entries[2] = {(0x0300u << 8) | 7, 5, 0};  // shadowed by the first equal key
        // Program chain from region 0: keys 0-39, 40-59, last 60-79; region 3
        // after the last flag would match 80-127 but must never be reached.
        const struct {
            uint8_t lo, hi;
            bool last;
        } kChain[] = {{0, 39, false}, {40, 59, false}, {60, 79, true}, {80, 127, true}, {0, 127, true}, {0, 127, true}};
        for (int i = 0; i < 6; ++i) {
            regions[i].lowKey = kChain[i].lo;
            regions[i].highKey = kChain[i].hi;
            regions[i].flags = static_cast<uint16_t>(5 | (kChain[i].last ? FM_LAST_REGION : 0));
        }
        bank.maps = maps;
        bank.mapCount = 3;
        bank.entries = entries;
        bank.entryCount = 3;
        bank.regions = regions;
        bank.regionCount = 6;
    }
};

TEST(SoundBankFindProgram, MapsThenEntriesInOrder) {
    FixtureBank f;
    const ProgramCase kCases[] = {
        {0x0100, 3, true, 1},   // first map
        {0x0200, 4, true, 2},   // first map with the bank number
        {0x0200, 3, true, 4},   // 0xFFFF stops the map walk; the entry table answers
        {0x0300, 7, true, 3},   // no map; the first equal entry key wins
        {0x0100, 4, false, 0},  // undefined, no entry
        {0x0200, 5, false, 0},  // the second 0x0200 map is not consulted either
        {0x0400, 3, false, 0},
    };
    CheckProgramCases(f.bank, kCases);
}

TEST(SoundBankFindRegion, WalksToTheLastRegionAndStops) {
    FixtureBank f;
    const RegionCase kCases[] = {
        {0, 0, true, 0},  {0, 39, true, 0}, {0, 40, true, 1},  {0, 59, true, 1},
        {0, 60, true, 2},  // the last region matches by its range before its flag ends the walk
        {0, 79, true, 2}, {0, 80, false, 0}, {0, 127, false, 0},
        {1, 10, false, 0},  // starting later skips earlier regions
        {3, 100, true, 3}, {3, 10, false, 0},
    };
    CheckRegionCases(f.bank, kCases);
}

// The drum kit without its last region, in an array of exactly that size:
// no region carries FM_LAST_REGION, so only the count ends the walk. Under
// AddressSanitizer a walk past the array is reported as a heap overflow.
TEST(SoundBankFindRegion, StopsAtTheRegionCount) {
    std::vector<FMRegion> drums(Bank().regions + 128, Bank().regions + 174);
    SoundBank bank = Bank();
    bank.regions = drums.data();
    bank.regionCount = static_cast<uint16_t>(drums.size());
    const RegionCase kCases[] = {
        {0, 35, true, 0}, {0, 80, true, 45},
        {0, 81, false, 0},   // the key of the missing region: the walk runs into the count
        {45, 34, false, 0},  // from the last region in the array
        {46, 60, false, 0},  // a first region at the count
    };
    CheckRegionCases(bank, kCases);
    EXPECT_FALSE(SoundBankIndicesValid(&bank));
    EXPECT_TRUE(SoundBankIndicesValid(&Bank()));
}

}  // namespace
}  // namespace orb
