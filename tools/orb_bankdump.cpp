// Prints the built-in FM sound bank for review.
//
//   orb_bankdump          one region per line, every field decoded
//   orb_bankdump --json   the same as a JSON array
//   orb_bankdump --hex    index and the 40 stored bytes per region, grouped as
//                         the 8-byte header and the four 8-byte operators
#include <cstdio>
#include <cstring>

#include "fm/orb_bank.h"
#include "tools/bank/orb_bank_rows.h"

namespace {

using orb::FMOperatorParams;
using orb::FMRegion;

// Region names come from the included list, indexed by region number; kNameCount follows the
// list's length, and NameOf prints "?" for any region past it.
const char* const kNames[] = {
#include "tools/bank/orb_bank_names.inc"
};
constexpr int kNameCount = static_cast<int>(sizeof kNames / sizeof kNames[0]);

const char* NameOf(int region) { return region < kNameCount ? kNames[region] : "?"; }

// Region flags as letters: O one-shot, S square LFO, N no note limit, L last.
void RegionFlagText(uint16_t flags, char* out) {
    // Letters are written in a fixed order, and the exclusive class appears as X plus its number
    // in hex, so one-shot, class 3 and last give "OX3L"; no flags give "-".
    char* p = out;
    if (flags & orb::FM_ONE_SHOT) *p++ = 'O';
    if (flags & orb::FM_LFO_SQUARE) *p++ = 'S';
    if (flags & orb::FM_NO_NOTE_LIMIT) *p++ = 'N';
    if (flags & orb::FM_EXCLUSIVE_CLASS) p += std::sprintf(p, "X%X", (flags & orb::FM_EXCLUSIVE_CLASS) >> orb::FM_EXCLUSIVE_CLASS_SHIFT);
    if (flags & orb::FM_LAST_REGION) *p++ = 'L';
    if (p == out) *p++ = '-';
    *p = '\0';
}

// Operator flags as letters: F fixed pitch, V no vibrato, N noise, L linear velocity.
void OperatorFlagText(uint8_t flags, char* out) {
    // At most four letters plus the terminator, which fits the 8-byte buffer callers pass.
    char* p = out;
    if (flags & orb::OP_FIXED_PITCH) *p++ = 'F';
    if (flags & orb::OP_NO_VIBRATO) *p++ = 'V';
    if (flags & orb::OP_NOISE) *p++ = 'N';
    if (flags & orb::OP_LINEAR_VELOCITY) *p++ = 'L';
    if (p == out) *p++ = '-';
    *p = '\0';
}

void PrintText(int index, const FMRegion& r) {
    char flags[16];
    RegionFlagText(r.flags, flags);
    // Several stored bytes pack two 4-bit fields, split as high then low nibble: lfoDepths 0x52
    // prints vib 5 trem 2, and feedback prints as high/low.
    std::printf("%3d %-26s alg %d %-3s keys %3d-%-3d vib %2d trem %2d rate %2d delay %2d fb %2d/%-2d pan %+3d", index,
                NameOf(index), r.flags & orb::FM_ALGORITHM, flags, r.lowKey, r.highKey, r.lfoDepths >> 4,
                r.lfoDepths & 15, r.lfoTiming >> 4, r.lfoTiming & 15, r.feedback >> 4, r.feedback & 15, r.panOffset);
    for (int k = 0; k < 4; ++k) {
        const FMOperatorParams& op = r.ops[k];
        char opFlags[8];
        OperatorFlagText(op.flags, opFlags);
        // In each operator, rates holds attack (high nibble) and decay (low), and velRelease holds
        // release in its low nibble and velocity in its high nibble, printed in hex.
        std::printf(" | op%d %+6d c a%-2d d%-2d s%02X r%-2d v%X rk%-2d lk%-2d o%02X %s", k + 1, op.pitchOffset,
                    op.rates >> 4, op.rates & 15, op.sustain, op.velRelease & 15, op.velRelease >> 4,
                    op.keyScaling >> 4, op.keyScaling & 15, op.outputLevel, opFlags);
    }
    std::printf("\n");
}

// Only quote and backslash get escaped, each by a preceding backslash.
void PrintJsonString(const char* text) {
    std::putchar('"');
    for (const char* c = text; *c; ++c) {
        if (*c == '"' || *c == '\\') std::putchar('\\');
        std::putchar(*c);
    }
    std::putchar('"');
}

// last drops the trailing comma so that the enclosing array main prints is valid JSON.
void PrintJson(int index, const FMRegion& r, bool last) {
    std::printf("  {\"index\": %d, \"name\": ", index);
    PrintJsonString(NameOf(index));
    std::printf(
        ", \"algorithm\": %d, \"oneShot\": %s, \"squareLfo\": %s, \"noNoteLimit\": %s, \"exclusiveClass\": %d, "
        "\"lastRegion\": %s, \"lowKey\": %d, \"highKey\": %d, \"vibratoDepth\": %d, \"tremoloDepth\": %d, "
        "\"lfoRate\": %d, \"lfoDelay\": %d, \"feedback1\": %d, \"feedback3\": %d, \"pan\": %d, \"operators\": [",
        r.flags & orb::FM_ALGORITHM, (r.flags & orb::FM_ONE_SHOT) ? "true" : "false",
        (r.flags & orb::FM_LFO_SQUARE) ? "true" : "false", (r.flags & orb::FM_NO_NOTE_LIMIT) ? "true" : "false",
        (r.flags & orb::FM_EXCLUSIVE_CLASS) >> orb::FM_EXCLUSIVE_CLASS_SHIFT,
        (r.flags & orb::FM_LAST_REGION) ? "true" : "false", r.lowKey, r.highKey, r.lfoDepths >> 4, r.lfoDepths & 15,
        r.lfoTiming >> 4, r.lfoTiming & 15, r.feedback >> 4, r.feedback & 15, r.panOffset);
    for (int k = 0; k < 4; ++k) {
        const FMOperatorParams& op = r.ops[k];
        // Every operator after the first is preceded by ", " to separate the array items.
        std::printf(
            "%s{\"pitch\": %d, \"attack\": %d, \"decay\": %d, \"sustain\": %d, \"release\": %d, \"velocity\": %d, "
            "\"rateKeyScaling\": %d, \"levelKeyScaling\": %d, \"outputLevel\": %d, \"fixedPitch\": %s, "
            "\"noVibrato\": %s, \"noise\": %s, \"linearVelocity\": %s}",
            k ? ", " : "", op.pitchOffset, op.rates >> 4, op.rates & 15, op.sustain, op.velRelease & 15,
            op.velRelease & 0xF0, op.keyScaling >> 4, op.keyScaling & 15, op.outputLevel,
            (op.flags & orb::OP_FIXED_PITCH) ? "true" : "false", (op.flags & orb::OP_NO_VIBRATO) ? "true" : "false",
            (op.flags & orb::OP_NOISE) ? "true" : "false", (op.flags & orb::OP_LINEAR_VELOCITY) ? "true" : "false");
    }
    std::printf("]}%s\n", last ? "" : ",");
}

void PrintHex(int index, const FMRegion& r) {
    const std::array<uint8_t, 40> bytes = orb::RegionBytes(r);
    std::printf("%3d", index);
    // A " | " precedes bytes 0, 8, 16, 24 and 32, splitting the 40 bytes into five groups of
    // eight.
    for (size_t i = 0; i < bytes.size(); ++i) std::printf("%s%02X", i % 8 == 0 ? " | " : " ", bytes[i]);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    enum { TEXT, JSON, HEX } mode = TEXT;
    // Arguments are read in order and a later mode flag wins, so "--json --hex" prints hex; any
    // other argument prints usage and exits with 2.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--json") == 0) {
            mode = JSON;
        } else if (std::strcmp(argv[i], "--hex") == 0) {
            mode = HEX;
        } else {
            std::fprintf(stderr, "usage: %s [--json | --hex]\n", argv[0]);
            return 2;
        }
    }
    const orb::SoundBank& bank = orb::kBuiltInSoundBank;
    const int count = bank.regionCount;
    // The array brackets are printed only in JSON mode, around all regions.
    if (mode == JSON) std::printf("[\n");
    for (int i = 0; i < count; ++i) {
        if (mode == TEXT) PrintText(i, bank.regions[i]);
        // i + 1 == count is true only for the final region, which gets no trailing comma.
        if (mode == JSON) PrintJson(i, bank.regions[i], i + 1 == count);
        if (mode == HEX) PrintHex(i, bank.regions[i]);
    }
    if (mode == JSON) std::printf("]\n");
    return 0;
}
