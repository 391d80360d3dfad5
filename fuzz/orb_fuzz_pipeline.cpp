// Whole-pipeline fuzz target: the input bytes become a file that is rendered
// the way the command-line renderer does it (open, prepare, play-length pass,
// batched renders to a WAV file), with the output bounded to a few batches.
// Every parser in the parser list is reached through it. The input and the
// output are anonymous in-memory files reached through /proc/self/fd, so
// nothing touches the disk.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/orb_wavwriter.h"
#include "cli/orb_report.h"
#include "engine/orb_engine.h"
#include "host/orb_hostmm.h"

namespace {

constexpr int32_t kRenderBufferBytes = 8192;
constexpr uint32_t kMaxBatches = 16;  // about 0.7 s of output per input

struct Paths {
    int inputFd;
    std::string input;
    std::string output;
};

std::string MemoryFile(const char* name, int* outFd) {
    const int fd = memfd_create(name, 0);
    if (fd < 0) std::abort();
    *outFd = fd;
    return "/proc/self/fd/" + std::to_string(fd);
}

const Paths& MemoryPaths() {
    static const Paths paths = [] {
        Paths p{};
        int outputFd = -1;
        p.input = MemoryFile("orb_fuzz_input", &p.inputFd);
        p.output = MemoryFile("orb_fuzz_output", &outputFd);
        return p;
    }();
    return paths;
}

bool WriteInput(int fd, const uint8_t* data, size_t size) {
    if (ftruncate(fd, 0) != 0) return false;
    return pwrite(fd, data, size, 0) == static_cast<ssize_t>(size);
}

int32_t UsedHostFiles(const orb::EngineInstance* engine) {
    int32_t used = 0;
    for (int32_t i = 0; i < orb::HOST_FILE_COUNT; ++i) used += engine->hostFiles[i].data != nullptr;
    return used;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    orb::ReportSetDebugLevel(-1);  // keep the play-length lines out of the fuzzer's output
    orb::RenderSetDataLimitForTesting(kMaxBatches * kRenderBufferBytes);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Paths& paths = MemoryPaths();
    if (!WriteInput(paths.inputFd, data, size)) std::abort();
    orb::EngineInstance* engine = nullptr;
    if (orb::EngineInit(&engine) != orb::RESULT_OK) std::abort();
    static int16_t buffer[kRenderBufferBytes / sizeof(int16_t)];
    const orb::ResultCode result =
        orb::RenderFile(engine, paths.input.c_str(), paths.output.c_str(), orb::kEngineConfig, buffer, kRenderBufferBytes);
    // A finished render has closed its stream, and with it every file handle.
    if (result == orb::RESULT_OK && UsedHostFiles(engine) != 0) std::abort();
    (void)orb::EngineShutdown(engine);  // closes what a failed render left open
    return 0;
}
