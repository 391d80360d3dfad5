#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/orb_result.h"

namespace orb {
namespace {

TEST(ResultTexts, EveryCodeHasItsNameAndAText) {
#define ORB_CODE(code) {code, #code}
    const struct {
        ResultCode code;
        const char* name;
    } codes[] = {
        ORB_CODE(RESULT_OK), ORB_CODE(RESULT_END_OF_DATA), ORB_CODE(ERR_FAILURE), ORB_CODE(ERR_OUT_OF_MEMORY),
        ORB_CODE(ERR_FILE_POSITION), ORB_CODE(ERR_FILE_SEEK), ORB_CODE(ERR_FILE_OPEN), ORB_CODE(ERR_INVALID_HANDLE),
        ORB_CODE(ERR_PARAMETER_RANGE), ORB_CODE(ERR_TOO_MANY_FILES), ORB_CODE(ERR_UNRECOGNIZED_FORMAT),
        ORB_CODE(ERR_BUFFER_SIZE), ORB_CODE(ERR_FILE_FORMAT), ORB_CODE(ERR_LOCATE_BEYOND_END),
        ORB_CODE(ERR_SAMPLE_FORMAT), ORB_CODE(ERR_NO_FREE_PCM_STREAM), ORB_CODE(ERR_STREAM_STOPPED),
        ORB_CODE(ERR_FILE_READ), ORB_CODE(ERR_HANDLE_NOT_FOUND), ORB_CODE(ERR_TOO_MANY_STREAMS),
        ORB_CODE(ERR_INVALID_PARAMETER), ORB_CODE(ERR_NOT_AVAILABLE), ORB_CODE(ERR_SOUND_BANK_MISMATCH),
        ORB_CODE(ERR_INVALID_STATE), ORB_CODE(ERR_NO_FREE_SYNTH), ORB_CODE(ERR_QUEUE_FULL),
    };
#undef ORB_CODE
    std::set<std::string> texts;
    std::set<ResultCode> known;
    for (const auto& c : codes) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(ResultName(c.code), c.name);
        const std::string text = ResultText(c.code);
        EXPECT_NE(text, "unknown result code");
        // A phrase that follows "orb: file: " and precedes " (CODE)".
        ASSERT_FALSE(text.empty());
        EXPECT_TRUE(islower(static_cast<unsigned char>(text[0])));
        EXPECT_NE(text.back(), '.');
        EXPECT_TRUE(texts.insert(text).second) << "shared text: " << text;
        known.insert(c.code);
    }
    EXPECT_STREQ(ResultText(ERR_UNRECOGNIZED_FORMAT), "not a recognised MIDI, RTTTL, OTA or WAV file");
    for (ResultCode code = -40; code <= 10; ++code) {
        if (known.count(code) != 0) continue;
        EXPECT_STREQ(ResultName(code), "unknown result code") << code;
        EXPECT_STREQ(ResultText(code), "unknown result code") << code;
    }
}

}  // namespace
}  // namespace orb
