// Rendering one input file to a 16-bit PCM WAV file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/orb_engine.h"

namespace orb {

inline constexpr size_t kMaxOutputNameLength = 255;
inline constexpr int32_t kBlocksPerBatch = 8;
inline constexpr int32_t kWavHeaderBytes = 44;
// The RIFF size (36 + data size) must fit the header's 32-bit field.
inline constexpr uint32_t kMaxWavDataBytes = 0xFFFFFFFFu - 36u;

// The output name for an input: everything up to and including its last dot
// (a dot in a directory name counts too) followed by "wav", or the name plus
// ".wav" without a dot. ERR_FAILURE when the result is longer than 255.
ResultCode DeriveOutputName(const char* input, std::string* outName);

// Where a WavWriter's bytes go. Every call reports failure, so that a full
// disk or a failing close is never taken for a finished file.
struct WavSink {
    void* context;
    // Writes count bytes; returns how many were written (fewer on a failure).
    size_t (*write)(void* context, const void* bytes, size_t count);
    // Moves back to the first byte for the header rewrite; false when it cannot.
    bool (*rewind)(void* context);
    // Hands every buffered byte on and releases the output; false on a failure.
    bool (*close)(void* context);
};

// A sink on a file opened for writing; close flushes and closes the file.
WavSink FileSink(FILE* file);
// A sink on a stream that is not ours and cannot seek (standard output in a
// pipe): rewind refuses, close only flushes.
WavSink StreamSink(FILE* stream);

// The output record: the header image is kept up to date while data is written.
struct WavWriter {
    uint8_t header[kWavHeaderBytes];
    WavSink sink;
    bool rewriteHeader;
    uint32_t dataBytes;
};

// The sizes a header carries when the length is not known in advance (the
// output is a pipe): readers take them as "until the end of the stream".
inline constexpr uint32_t kStreamingDataBytes = 0x7FFFF000u;

// Fills the 44-byte header for config's channels and rate and dataBytes of data.
void WavHeaderFill(uint8_t* header, const EngineConfig& config, uint32_t dataBytes);

// Renders input to output (null: derived from the input) through instance,
// in batches of eight buffers using renderBuffer (at least eight buffers of
// config.framesPerBuffer frames); reports the play length on the way.
ResultCode RenderFile(EngineInstance* instance, const char* input, const char* output, const EngineConfig& config,
                      int16_t* renderBuffer, int32_t bufferBytes);

// What RenderFileWith does beyond RenderFile. The defaults render exactly as
// RenderFile does.
struct RenderOptions {
    // A linear factor on every sample, rounded and saturated to 16 bits;
    // exactly 1 writes the engine's samples untouched.
    double gain = 1.0;
    bool reportPlayLength = true;
    // Render everything but write nothing (a measuring pass): the output name
    // is still checked, no file is created.
    bool measureOnly = false;
    // Write to this sink instead of a file named by output; the output name
    // is then neither derived nor checked.
    const WavSink* sink = nullptr;
    // The header carries kStreamingDataBytes and is never rewritten.
    bool streaming = false;
    // When set, receives the largest sample magnitude of the output (0..32768).
    int32_t* outPeak = nullptr;
    // Stream controls, applied to every input after its play length is
    // measured: repeats after the first play (EngineSetLoopCount), speed in
    // percent (EngineSetTempo), and the position to start from in ms.
    int32_t loopCount = 0;
    int32_t tempoPercent = 100;
    int32_t startMs = 0;
    // Further inputs mixed into the same output, up to three: each is opened
    // and measured after the first, and the output ends when all have ended.
    std::vector<const char*> mixWith;
};

// The step of RenderFileWith that failed.
enum class RenderStep {
    kNone,
    kOutputName,    // the derived output name is too long
    kSameFile,      // the output names the input itself
    kOpenInput,     // EngineOpenFile
    kPrepare,       // EnginePrepare, seen once the play-length pass has run
    kMeasure,       // the play-length pass
    kControl,       // a stream control the input cannot take (--tempo of a WAV file, --start past its end)
    kCreateOutput,  // opening the output or writing its first header
    kRender,        // the render loop, before any write failed
    kDataLimit,     // the output would outgrow a WAV header
    kWrite,         // a batch write
    kFinish,        // the header rewrite or the close
};

// Why a render failed, for a message that names a cause the user can act
// on. The result code stays the one RenderFile returns; cause differs from
// it where that is a consequence (a failed Prepare surfaces as
// ERR_INVALID_STATE from the play-length pass).
struct RenderFailure {
    RenderStep step = RenderStep::kNone;
    ResultCode cause = RESULT_OK;
    int systemError = 0;                       // errno of a failed output call
    const ParserInterface* parser = nullptr;   // the input's parser, once recognised
    std::string output;                        // the output name, when one was chosen
    bool outputKept = false;                   // an output was written and holds what was rendered
};

// RenderFile with options; failure (optional) says why it failed.
ResultCode RenderFileWith(EngineInstance* instance, const char* input, const char* output, const EngineConfig& config,
                          int16_t* renderBuffer, int32_t bufferBytes, const RenderOptions& options,
                          RenderFailure* failure);

// Test hook: the largest data size RenderFile writes; 0 restores kMaxWavDataBytes.
void RenderSetDataLimitForTesting(uint32_t bytes);

}  // namespace orb
