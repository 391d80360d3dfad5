/*
 * Parses each row of the bank table in tools/bank into the 40-byte region image and compares it
 * with the built-in bank's region of the same index. A data row is a head holding the index, the
 * quoted name and ten region fields, then four '|'-separated operator fields. Split, Number and
 * the flag readers feed ParseRow, which the single test drives over every line. A row that fails
 * to parse or is numbered out of order stops the test, naming its file line.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "fm/orb_bank.h"
#include "tools/bank/orb_bank_rows.h"

namespace orb {
namespace {

// The GM names the dump tool prints, generated from the same table.
const char* const kGeneratedNames[] = {
#include "tools/bank/orb_bank_names.inc"
};

// The compiled bank is generated from the readable table in tools/bank; this
// reads the table independently of the generator and checks that every row
// equals the compiled region, so the two can never drift apart.
struct TableRow {
    int index = -1;
    std::string name;
    // Eight region bytes followed by four operators of eight bytes each: 8 + 4 * 8 = 40.
    std::array<uint8_t, 40> bytes{};
};

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) parts.push_back(part);
    return parts;
}

// std::stol throws std::invalid_argument on a token with no digits.
long Number(const std::string& token, int base) { return std::stol(token, nullptr, base); }

uint16_t RegionFlags(const std::string& token) {
    uint16_t flags = 0;
    if (token == "-") return flags;
    for (size_t i = 0; i < token.size(); ++i) {
        switch (token[i]) {
            case 'O': flags |= FM_ONE_SHOT; break;
            case 'S': flags |= FM_LFO_SQUARE; break;
            case 'N': flags |= FM_NO_NOTE_LIMIT; break;
            case 'L': flags |= FM_LAST_REGION; break;
            // X takes the next character as a hex class number and advances i past it, so "OX3"
            // sets one-shot plus class 3 shifted into place.
            case 'X': flags |= static_cast<uint16_t>(Number(token.substr(++i, 1), 16) << FM_EXCLUSIVE_CLASS_SHIFT); break;
            default: ADD_FAILURE() << "unknown region flag " << token[i];
        }
    }
    return flags;
}

uint8_t OperatorFlags(const std::string& token) {
    uint8_t flags = 0;
    if (token == "-") return flags;
    for (char c : token) {
        switch (c) {
            case 'F': flags |= OP_FIXED_PITCH; break;
            case 'V': flags |= OP_NO_VIBRATO; break;
            case 'N': flags |= OP_NOISE; break;
            case 'L': flags |= OP_LINEAR_VELOCITY; break;
            default: ADD_FAILURE() << "unknown operator flag " << c;
        }
    }
    return flags;
}

// Returns false on a wrong part count, missing quotes, too few fields or a key range without '-',
// leaving the row half filled.
bool ParseRow(const std::string& line, TableRow* row) {
    const std::vector<std::string> parts = Split(line, '|');
    if (parts.size() != 5) return false;
    const std::string& head = parts[0];
    const size_t q1 = head.find('"');
    const size_t q2 = head.find('"', q1 + 1);
    if (q1 == std::string::npos || q2 == std::string::npos) return false;
    row->index = static_cast<int>(Number(head.substr(0, q1), 10));
    row->name = head.substr(q1 + 1, q2 - q1 - 1);
    std::istringstream fields(head.substr(q2 + 1));
    std::string alg, flags, keys, vib, trem, rate, delay, fb1, fb3, pan;
    if (!(fields >> alg >> flags >> keys >> vib >> trem >> rate >> delay >> fb1 >> fb3 >> pan)) return false;
    const size_t dash = keys.find('-');
    if (dash == std::string::npos) return false;
    // The algorithm number fills the low bits of the flag word, which is stored little-endian in
    // bytes 0 and 1.
    const uint16_t regionFlags = static_cast<uint16_t>(RegionFlags(flags) | Number(alg, 10));
    std::array<uint8_t, 40>& b = row->bytes;
    b[0] = static_cast<uint8_t>(regionFlags & 0xFF);
    b[1] = static_cast<uint8_t>(regionFlags >> 8);
    b[2] = static_cast<uint8_t>(Number(keys.substr(0, dash), 10));
    b[3] = static_cast<uint8_t>(Number(keys.substr(dash + 1), 10));
    // Pairs of 4-bit fields share a byte, the first in the high nibble: vib 2 and trem 5 give
    // 0x25.
    b[4] = static_cast<uint8_t>(Number(vib, 10) << 4 | Number(trem, 10));
    b[5] = static_cast<uint8_t>(Number(rate, 10) << 4 | Number(delay, 10));
    b[6] = static_cast<uint8_t>(Number(fb1, 10) << 4 | Number(fb3, 10));
    b[7] = static_cast<uint8_t>(Number(pan, 10));
    for (int k = 0; k < 4; ++k) {
        std::istringstream op(parts[k + 1]);
        std::string cents, ar, dr, sl, rr, vel, rks, lks, ol, opFlags;
        if (!(op >> cents >> ar >> dr >> sl >> rr >> vel >> rks >> lks >> ol >> opFlags)) return false;
        uint8_t* o = &b[8 + 8 * k];
        // Negative cents wrap modulo 65536 into two's complement: -1700 becomes 0xF95C, stored as
        // 5C F9.
        const uint16_t pitch = static_cast<uint16_t>(Number(cents, 10));
        o[0] = static_cast<uint8_t>(pitch & 0xFF);
        o[1] = static_cast<uint8_t>(pitch >> 8);
        o[2] = static_cast<uint8_t>(Number(ar, 10) << 4 | Number(dr, 10));
        o[3] = static_cast<uint8_t>(Number(vel, 16) << 4 | Number(rr, 10));
        o[4] = static_cast<uint8_t>(Number(rks, 10) << 4 | Number(lks, 10));
        o[5] = static_cast<uint8_t>(Number(sl, 16));
        o[6] = static_cast<uint8_t>(Number(ol, 16));
        o[7] = OperatorFlags(opFlags);
    }
    return true;
}

TEST(BankTable, EveryRowEqualsTheCompiledRegion) {
    std::ifstream in(std::string(ORB_SOURCE_DIR) + "/tools/bank/orb_bank.txt");
    ASSERT_TRUE(in) << "cannot open the bank table";
    std::string line;
    int lineNumber = 0, rows = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        const size_t start = line.find_first_not_of(" \t");
        // Blank and '#' lines are skipped but still counted, so failure messages name the line in
        // the file.
        if (start == std::string::npos || line[start] == '#') continue;
        TableRow row;
        ASSERT_TRUE(ParseRow(line, &row)) << "line " << lineNumber;
        // Rows must be numbered 0, 1, 2 and on in file order, so the index doubles as the compiled
        // region index.
        ASSERT_EQ(row.index, rows) << "line " << lineNumber;
        ASSERT_LT(rows, kBuiltInSoundBank.regionCount);
        EXPECT_EQ(row.bytes, RegionBytes(kBuiltInSoundBank.regions[rows])) << "region " << rows << " " << row.name;
        EXPECT_FALSE(row.name.empty()) << "line " << lineNumber;
        // Names are compared only while generated names remain; a length mismatch is reported
        // once, after the loop.
        if (rows < static_cast<int>(std::size(kGeneratedNames))) {
            EXPECT_EQ(row.name, kGeneratedNames[rows]) << "line " << lineNumber;
        }
        ++rows;
    }
    EXPECT_EQ(rows, kBuiltInSoundBank.regionCount);
    EXPECT_EQ(std::size(kGeneratedNames), static_cast<size_t>(rows));
}

}  // namespace
}  // namespace orb
