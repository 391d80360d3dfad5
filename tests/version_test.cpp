// One version, set in CMakeLists.txt: every place that reports it must say
// the same, the C interface of the library actually linked included.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/orb.h"
#include "engine/orb_engine.h"

namespace orb {
namespace {

std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Dotted(long v, int parts) {
    char text[32];
    if (parts == 4) {
        std::snprintf(text, sizeof text, "%ld.%ld.%ld.%ld", v >> 24, (v >> 16) & 255, (v >> 8) & 255, v & 255);
    } else {
        std::snprintf(text, sizeof text, "%ld.%ld.%ld", v >> 24, (v >> 16) & 255, (v >> 8) & 255);
    }
    return text;
}

TEST(Version, EveryPlaceReportsTheOneVersion) {
    const std::string version = ORB_VERSION_STRING;
    EXPECT_EQ(Dotted(ORB_VERSION, 4), version);
    EXPECT_EQ(orb_version(), ORB_VERSION);
    EXPECT_EQ(kEngineConfig.version, static_cast<uint32_t>(ORB_VERSION));  // what `orb --version` prints

    const struct {
        const char* path;
        std::string expected;
    } places[] = {
        {ORB_BUILD_DIR "/orb.1", ".TH ORB 1 \"\" \"orb " + version + "\""},
        {ORB_BUILD_DIR "/orb.pc", "Version: " + version + "\n"},
        {ORB_BUILD_DIR "/orbConfigVersion.cmake", "set(PACKAGE_VERSION \"" + version + "\")"},
        {ORB_SOURCE_DIR "/README.md", "(`orb " + version + "`)"},
        // The web package carries the three parts its registry allows (its
        // script asks the module itself for the whole version).
        {ORB_SOURCE_DIR "/web/package.json", "\"version\": \"" + Dotted(ORB_VERSION, 3) + "\""},
    };
    for (const auto& place : places) {
        const std::string text = Slurp(place.path);
        EXPECT_NE(text.find(place.expected), std::string::npos) << place.path << " lacks " << place.expected;
    }
}

}  // namespace
}  // namespace orb
