// The PCM stream engine: sixteen streams that resample sample data read
// through a decoder to the output rate and add it into the mix.
#pragma once

#include "engine/orb_types.h"

namespace orb {

struct PCMStream;

// PCMStream::flags
inline constexpr uint32_t PCM_FLAG_8BIT = 0x1;
inline constexpr uint32_t PCM_FLAG_UNSIGNED = 0x10;
inline constexpr uint32_t PCM_FLAG_STEREO = 0x100;
inline constexpr uint32_t PCM_FLAG_END_REPORTED = 0x1000000;
inline constexpr uint32_t PCM_FLAG_UNBOUNDED = 0x80000000;

// Envelope states.
inline constexpr int32_t PCM_ENV_INIT = 0;
inline constexpr int32_t PCM_ENV_ATTACK = 1;
inline constexpr int32_t PCM_ENV_DECAY = 2;
inline constexpr int32_t PCM_ENV_RELEASE = 3;
inline constexpr int32_t PCM_ENV_DONE = 5;

// Callback events.
inline constexpr int32_t PCM_EVENT_STOPPED = 4;
inline constexpr int32_t PCM_EVENT_PAUSED = 5;
inline constexpr int32_t PCM_EVENT_END_OF_DATA = 8;

// Decoder types (indices into the decoder table).
inline constexpr int32_t DECODER_LINEAR_PCM = 0;
inline constexpr int32_t DECODER_IMA_ADPCM = 2;
inline constexpr int32_t kDecoderTypes = 4;

using PCMStreamCallback = int32_t (*)(EngineInstance* engine, intptr_t userData, PCMStream* stream, int32_t event);

struct DecoderInterface {
    ResultCode (*reset)(EngineInstance* engine, PCMStream* stream);              // optional
    ResultCode (*nextFrame)(EngineInstance* engine, PCMStream* stream);          // required
    ResultCode (*locate)(EngineInstance* engine, PCMStream* stream, int32_t ms); // optional
};

extern const DecoderInterface* const kDecoderTable[kDecoderTypes];

// A stream is free while file is null.
struct PCMStream {
    HostFile* file;
    PCMStreamCallback callback;
    intptr_t userData;
    const DecoderInterface* decoder;
    int32_t state;
    int32_t dataStart;
    int32_t passBytes;
    int32_t totalBytes;
    int32_t loop;
    int32_t bytesLeft;
    uint32_t phase;       // low 15 bits: position between previous and current sample
    uint32_t phaseInc;    // Q15, at most 0x7FFF
    uint32_t flags;
    uint32_t envelope;
    uint32_t envLevel;    // 0..0x400000
    uint32_t envRate;
    uint32_t serial;
    int32_t outLeft;
    int16_t curLeft, prevLeft;
    int32_t outRight;
    int16_t curRight, prevRight;
    int32_t envState;
    int16_t gain;         // Q15
    int16_t pitch;        // cents
    int16_t panLeft, panRight;
    int16_t gainLeft, gainRight;
    uint16_t blockAlign;
    uint16_t sampleRate;  // low 16 bits of the rate
    uint8_t incShift;
};

struct PCMOpenParams {
    HostFile* file;       // positioned at the first sample byte
    int32_t decoderType;
    uint32_t sampleRate;
    int32_t dataBytes;
    int32_t totalBytes;
    int32_t loop;
    uint16_t blockAlign;
    uint32_t flags;
    uint32_t envelope;
    int16_t gain;
    PCMStreamCallback callback;
    intptr_t userData;
};

// Lowest and highest sample rate a stream accepts. Below 2 Hz the Q15 step
// rounds to 0 and the stream would never move; above 192000 Hz the product
// rate * 22369 no longer fits in 32 bits and the step would wrap.
inline constexpr uint32_t kPCMMinSampleRate = 2;
inline constexpr uint32_t kPCMMaxSampleRate = 192000;

ResultCode PCMStreamOpen(EngineInstance* engine, const PCMOpenParams* params, PCMStream** outStream);
ResultCode PCMStreamReset(EngineInstance* engine, PCMStream* stream);
// Adds frames (at most kFramesPerBuffer) output frames of the stream into the
// engine's mix buffer.
ResultCode PCMStreamRender(EngineInstance* engine, PCMStream* stream, int32_t frames);

// The linear PCM decoder (entry DECODER_LINEAR_PCM of the decoder table).
extern const DecoderInterface kLinearPCMDecoder;
ResultCode LinearPCMNextFrame(EngineInstance* engine, PCMStream* stream);
ResultCode LinearPCMLocate(EngineInstance* engine, PCMStream* stream, int32_t ms);
// Positions the file *bytes into the sample data and sets bytesLeft; *bytes
// is left holding what remained after any passes that were skipped.
ResultCode LinearPCMSeek(EngineInstance* engine, PCMStream* stream, int32_t* bytes);

}  // namespace orb
