// Rendering one input file to a 16-bit PCM WAV file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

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

// The output record: the header image is kept up to date while data is written.
struct WavWriter {
    uint8_t header[kWavHeaderBytes];
    FILE* file;
    bool rewriteHeader;
    uint32_t dataBytes;
};

// Fills the 44-byte header for config's channels and rate and dataBytes of data.
void WavHeaderFill(uint8_t* header, const EngineConfig& config, uint32_t dataBytes);

// Renders input to output (null: derived from the input) through instance,
// in batches of eight buffers using renderBuffer (at least eight buffers of
// config.framesPerBuffer frames); reports the play length on the way.
ResultCode RenderFile(EngineInstance* instance, const char* input, const char* output, const EngineConfig& config,
                      int16_t* renderBuffer, int32_t bufferBytes);

// Test hook: the largest data size RenderFile writes; 0 restores kMaxWavDataBytes.
void RenderSetDataLimitForTesting(uint32_t bytes);

}  // namespace orb
