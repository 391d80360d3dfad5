#include "cli/orb_main.h"

#include <cstdio>
#include <cstdlib>

#include "cli/orb_render.h"
#include "cli/orb_report.h"
#include "engine/orb_engine.h"

namespace orb {

namespace {

inline constexpr int32_t kRenderBufferBytes = 8192;  // eight buffers of 256 stereo frames
inline constexpr const char* kDefaultInput = "test.mid";

// -pn: a signed decimal voice count, kept within 1..64. It changes nothing:
// the engine always runs 64 voices.
int32_t ParseVoiceCount(const char* text) {
    int64_t value = 0;
    bool negative = false;
    if (*text == '-' || *text == '+') negative = *text++ == '-';
    while (*text >= '0' && *text <= '9' && value <= 64) value = value * 10 + (*text++ - '0');
    if (negative) value = -value;
    return static_cast<int32_t>(value < 1 ? 1 : value > 64 ? 64 : value);
}

struct Options {
    const char* output = nullptr;  // -o; null derives each output name
    FILE* log = nullptr;           // -f
};

// Every argument starting with '-' is an option, wherever it stands; its
// value is the rest of the same argument.
void ReadOptions(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg[0] != '-') continue;
        const char* value = arg + 2;
        switch (arg[1]) {
            case 'd':
                // intended: the character code, not the digit: -d3 sets 51.
                ReportSetDebugLevel(static_cast<int8_t>(arg[2]));
                break;
            case 'f':
                if (FILE* file = std::fopen(value, "w")) {
                    if (options->log != nullptr) std::fclose(options->log);
                    options->log = file;
                    ReportSetLogFile(file, true);
                }
                break;
            case 'o':
                options->output = value;  // "-o name" as two arguments gives an empty name
                break;
            case 'p':
                ParseVoiceCount(value);
                break;
            default:
                break;  // ignored, and not an input either
        }
    }
}

void CloseLog(Options* options) {
    if (options->log == nullptr) return;
    ReportSetLogFile(nullptr, false);
    std::fclose(options->log);
    options->log = nullptr;
}

ResultCode RenderInputs(EngineInstance* engine, int argc, char** argv, const Options& options, int16_t* buffer) {
    if (argc <= 1) return RenderFile(engine, kDefaultInput, nullptr, kEngineConfig, buffer, kRenderBufferBytes);
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-') continue;
        const ResultCode result = RenderFile(engine, argv[i], options.output, kEngineConfig, buffer, kRenderBufferBytes);
        if (result != RESULT_OK) return result;  // the first failing input ends the run
    }
    return RESULT_OK;
}

}  // namespace

int32_t OrbMain(int argc, char** argv, const ParserInterface* const* parsers) {
    ReportSetDebugLevel(kDefaultDebugLevel);
    Options options;
    ReadOptions(argc, argv, &options);

    int16_t* buffer = static_cast<int16_t*>(std::malloc(kRenderBufferBytes));
    if (buffer == nullptr) {
        CloseLog(&options);
        return ERR_FAILURE;
    }
    EngineInstance* engine = nullptr;
    ResultCode result = EngineInit(&engine);
    if (result != RESULT_OK) {
        std::free(buffer);
        CloseLog(&options);
        return result;
    }
    if (parsers != nullptr) engine->parsers = parsers;
    result = RenderInputs(engine, argc, argv, options, buffer);
    const ResultCode shutdownResult = EngineShutdown(engine);
    std::free(buffer);
    CloseLog(&options);
    return result != RESULT_OK ? result : shutdownResult;
}

}  // namespace orb
