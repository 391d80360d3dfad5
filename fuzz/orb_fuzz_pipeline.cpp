// Whole-pipeline fuzz target: the input bytes become a file that is rendered
// the way the command-line renderer does it (open, prepare, play-length pass,
// batched renders to a WAV file), with the output bounded to a few batches.
// Every parser in the parser list is reached through it.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/orb_render.h"
#include "cli/orb_report.h"
#include "engine/orb_engine.h"
#include "host/orb_hostmm.h"

namespace {

constexpr int32_t kRenderBufferBytes = 8192;
constexpr uint32_t kMaxBatches = 16;  // about 0.7 s of output per input

struct Paths {
    std::string input;
    std::string output;
};

const Paths& TempPaths() {
    static const Paths paths = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/orb_fuzz_XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        return Paths{pattern + "/input", pattern + "/output.wav"};
    }();
    return paths;
}

bool WriteInput(const std::string& path, const uint8_t* data, size_t size) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool ok = size == 0 || std::fwrite(data, size, 1, file) == 1;
    return std::fclose(file) == 0 && ok;
}

int32_t UsedHostFiles(const orb::EngineInstance* engine) {
    int32_t used = 0;
    for (int32_t i = 0; i < orb::kHostFileCount; ++i) used += engine->hostFiles[i].data != nullptr;
    return used;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    orb::ReportSetDebugLevel(-1);  // keep the play-length lines out of the fuzzer's output
    orb::RenderSetDataLimitForTesting(kMaxBatches * kRenderBufferBytes);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Paths& paths = TempPaths();
    if (!WriteInput(paths.input, data, size)) std::abort();
    orb::EngineInstance* engine = nullptr;
    if (orb::EngineInit(&engine) != orb::RESULT_OK) std::abort();
    static int16_t buffer[kRenderBufferBytes / sizeof(int16_t)];
    const orb::ResultCode result =
        orb::RenderFile(engine, paths.input.c_str(), paths.output.c_str(), orb::kEngineConfig, buffer, kRenderBufferBytes);
    // A finished render has closed its stream, and with it every file handle.
    if (result == orb::RESULT_OK && UsedHostFiles(engine) != 0) std::abort();
    orb::EngineShutdown(engine);
    return 0;
}
