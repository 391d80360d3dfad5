/*
 * Checks the result-code list from ORB_RESULT_CODES against its lookup functions and against the
 * hand-written C header. The first test expands the list into a table. It requires each code's
 * name and text from both the C++ and C functions, a lowercase text without a final period, unique
 * texts and values, and "unknown result code" for unlisted values from -40 to 10. The second test
 * parses orb.h line by line and matches its constants to the table in both directions.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "engine/orb.h"
#include "engine/orb_result.h"

namespace orb {
namespace {

struct ListedCode {
    int32_t value;
    const char* name;
    const char* text;
};

// Each list entry becomes {value, "NAME", text}; the stringized name is what the second test looks
// for after ORB_ in orb.h.
#define ORB_LISTED_CODE(name, value, text) {value, #name, text},
constexpr ListedCode kListed[] = {ORB_RESULT_CODES(ORB_LISTED_CODE)};
#undef ORB_LISTED_CODE

TEST(ResultTexts, EveryCodeHasItsNameAndAText) {
    std::set<std::string> texts;
    std::set<int32_t> known;
    for (const ListedCode& c : kListed) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(ResultName(c.value), c.name);
        EXPECT_STREQ(ResultText(c.value), c.text);
        EXPECT_STREQ(orb_result_name(c.value), c.name);
        EXPECT_STREQ(orb_result_text(c.value), c.text);
        const std::string text = c.text;
        // A phrase that follows "orb: file: " and precedes " (CODE)".
        ASSERT_FALSE(text.empty());
        EXPECT_TRUE(islower(static_cast<unsigned char>(text[0])));
        EXPECT_NE(text.back(), '.');
        EXPECT_TRUE(texts.insert(text).second) << "shared text: " << text;
        EXPECT_TRUE(known.insert(c.value).second) << "shared value: " << c.value;
    }
    EXPECT_STREQ(ResultText(ERR_UNRECOGNIZED_FORMAT), "not a recognised MIDI, RTTTL, OTA or WAV file");
    for (int32_t code = -40; code <= 10; ++code) {
        if (known.count(code) != 0) continue;
        EXPECT_STREQ(ResultName(code), "unknown result code") << code;
        EXPECT_STREQ(ResultText(code), "unknown result code") << code;
    }
}

// The installed C header is written by hand; it must carry every code of the
// list and no other, with the same value, and its comment must open with the
// code's text (a colon may add what the code means from that interface).
TEST(ResultTexts, TheCHeaderCarriesTheListExactly) {
    std::ifstream header(ORB_SOURCE_DIR "/engine/orb.h");
    ASSERT_TRUE(header.is_open());
    struct Constant {
        int32_t value;
        std::string comment;
    };
    std::map<std::string, Constant> constants;
    std::string line;
    while (std::getline(header, line)) {
        // rfind(prefix, 0) == 0 is a starts-with test; every other line of the header is skipped.
        if (line.rfind("#define ORB_RESULT_", 0) != 0 && line.rfind("#define ORB_ERR_", 0) != 0) continue;
        // "#define ORB_NAME VALUE /* COMMENT */", VALUE in parentheses when negative.
        char name[64] = {};
        char value[16] = {};
        int commentAt = 0;
        const bool parsed = std::sscanf(line.c_str(), "#define ORB_%63s %15s /* %n", name, value, &commentAt) == 2 &&
                            commentAt > 0 && line.size() >= static_cast<size_t>(commentAt) + 3 &&
                            line.compare(line.size() - 3, 3, " */") == 0;
        ASSERT_TRUE(parsed) << "not a constant with its text: " << line;
        std::string number = value;
        // Negative values are written like (-3); the parentheses are stripped before stoi.
        if (number.front() == '(' && number.back() == ')') number = number.substr(1, number.size() - 2);
        const std::string comment = line.substr(commentAt, line.size() - 3 - commentAt);
        // The key is the name without ORB_, as the list stringizes it; a second definition of the
        // same name fails.
        EXPECT_TRUE(constants.emplace(name, Constant{std::stoi(number), comment}).second) << "twice: " << name;
    }
    for (const ListedCode& c : kListed) {
        SCOPED_TRACE(c.name);
        const auto found = constants.find(c.name);
        if (found == constants.end()) {
            ADD_FAILURE() << "missing from orb.h";
            continue;
        }
        EXPECT_EQ(found->second.value, c.value);
        const std::string& comment = found->second.comment;
        const std::string text = c.text;
        EXPECT_TRUE(comment == text || comment.rfind(text + ": ", 0) == 0) << "orb.h says: " << comment;
        // Erasing each match leaves only the constants absent from the list, which are reported
        // below.
        constants.erase(found);
    }
    for (const auto& [name, constant] : constants) ADD_FAILURE() << "ORB_" << name << " is not in the list";
}

}  // namespace
}  // namespace orb
