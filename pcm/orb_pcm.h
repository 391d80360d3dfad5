// The PCM stream engine: sixteen streams that resample sample data read
// through a decoder to the output rate and add it into the mix.
#pragma once

#include "engine/orb_types.h"

namespace orb {

struct PCMStream;

// PCMStream::flags
inline constexpr uint32_t PCM_FLAG_8BIT = 0x1;
// Samples wider than 16 bits, reduced to 16 by PCMReduceInteger and
// PCMReduceFloat: 24-bit and 32-bit integers, 32-bit IEEE floats (set
// together with PCM_FLAG_32BIT).
inline constexpr uint32_t PCM_FLAG_24BIT = 0x2;
inline constexpr uint32_t PCM_FLAG_32BIT = 0x4;
inline constexpr uint32_t PCM_FLAG_FLOAT = 0x8;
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
    ResultCode (*reset)(EngineInstance* engine, PCMStream* stream);      // optional
    ResultCode (*nextFrame)(EngineInstance* engine, PCMStream* stream);  // required
    // Optional: moves the stream so that the next frame decoded is the given
    // frame of the data (a looping stream wraps it into its pass), keeping
    // the interpolation's samples; beyond the data of a stream that does not
    // loop it answers ERR_LOCATE_BEYOND_END with the pass used up.
    ResultCode (*locate)(EngineInstance* engine, PCMStream* stream, int64_t frame);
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
    // Frames of its own 256-frame buffer that a play from the start would
    // have made before the buffer now rendered begins: non-zero only after a
    // seek to a frame within a buffer. The end of the data is checked where
    // the play's own buffer ends, so that the stream stops on the frame where
    // a play from the start stops.
    uint8_t bufferOffset;
    // IMA ADPCM decoder state; the linear decoder leaves it alone.
    uint8_t adpcmCodesLeft;      // codes left in the current 4-byte group of each channel
    uint8_t adpcmStepIndex[2];   // per channel, 0..88
    int16_t adpcmPredictor[2];   // per channel: the last decoded sample
    uint32_t adpcmCodes[2];      // per channel: the group's codes, the next in the low 4 bits
    int32_t adpcmFramesLeft;     // frames of the current block still to come; 0: a block starts next
    int32_t adpcmBlockBytes;     // bytes of the current block, counted off bytesLeft after its last frame
    int32_t adpcmNextBlock;      // file position of the next block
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
// Moves the stream to output frame outputFrame of a play from its start at
// its own rate (pitch 0): the decoder is located to the resampler's position
// there, the previous and current samples are decoded as that play holds
// them, and the phase is its phase, so every frame rendered from here on is
// the frame that play renders. A position at which that play has already
// stopped leaves the stream STATE_STOPPED (unless it is pausing or paused).
// Beyond the data of a stream that does not loop: ERR_LOCATE_BEYOND_END.
ResultCode PCMStreamSeek(EngineInstance* engine, PCMStream* stream, int64_t outputFrame);

// Bytes of one sample of a linear layout (1 to 4) and of one frame.
int32_t PCMSampleBytes(uint32_t flags);
int32_t PCMFrameBytes(uint32_t flags);

// The one rule by which wider samples become 16-bit, the same on every
// machine because it is integer-only: the sample's value, scaled so that
// full scale of its width is full scale of 16 bits (a float's 1.0 is 32768),
// rounded to the nearest integer with halves rounded up (toward +infinity),
// then saturated to -32768..32767. A float's NaN gives 0 and its infinities
// full scale (+32767, -32768).
// value is a signed integer sample of 16 + dropBits bits (dropBits 0..16).
int16_t PCMReduceInteger(int32_t value, int32_t dropBits);
// bits are the IEEE 754 single-precision sample as stored.
int16_t PCMReduceFloat(uint32_t bits);

// The linear PCM decoder (entry DECODER_LINEAR_PCM of the decoder table).
extern const DecoderInterface kLinearPCMDecoder;
ResultCode LinearPCMNextFrame(EngineInstance* engine, PCMStream* stream);
// Moves playback to the frame at a time in ms (frames from PCMLocateFrames).
ResultCode LinearPCMLocate(EngineInstance* engine, PCMStream* stream, int32_t ms);
ResultCode LinearPCMLocateFrame(EngineInstance* engine, PCMStream* stream, int64_t frame);
// Positions the file *bytes into the sample data and sets bytesLeft; *bytes
// is left holding what remained after any passes that were skipped.
ResultCode LinearPCMSeek(EngineInstance* engine, PCMStream* stream, int32_t* bytes);

// What the decoders share in locating: the frame at a time in ms (see
// LinearPCMLocate), and a seek that puts the stream in STATE_ERROR when it fails.
int64_t PCMLocateFrames(uint32_t sampleRate, int32_t ms);
// bytesLeft -= bytes, wrapping like 32-bit arithmetic: a client's pass size
// that never reaches 0 exactly must not overflow on the way.
void PCMConsume(int32_t* bytesLeft, int32_t bytes);
// A frame is wanted at bytesLeft 0: a looping stream starts its next pass
// from dataStart; without one (*silent) the frame is silence.
ResultCode PCMEndOfPass(PCMStream* stream, bool* silent);
ResultCode PCMSeekOrFail(PCMStream* stream, int64_t position);

// The IMA ADPCM decoder (entry DECODER_IMA_ADPCM): 4-bit codes in blocks of
// blockAlign bytes, each block starting with a 4-byte header per channel
// (the first sample, the step index and a reserved byte), then groups of 4
// bytes (8 codes, low nibble first) per channel in turn. A block of n bytes
// holds 1 + 8 * floor((n - 4c) / 4c) frames for c channels: bytes that do
// not fill a whole group are skipped, and a block of fewer than 4c bytes
// holds none.
extern const DecoderInterface kImaAdpcmDecoder;
ResultCode ImaAdpcmReset(EngineInstance* engine, PCMStream* stream);
ResultCode ImaAdpcmNextFrame(EngineInstance* engine, PCMStream* stream);
ResultCode ImaAdpcmLocate(EngineInstance* engine, PCMStream* stream, int32_t ms);
ResultCode ImaAdpcmLocateFrame(EngineInstance* engine, PCMStream* stream, int64_t frame);
// Frames in a block of bytes for the channel count (1 or 2).
int32_t ImaAdpcmBlockFrames(int32_t bytes, int32_t channels);
// One code applied to a channel's predictor and step index.
int16_t ImaAdpcmDecode(uint8_t code, int16_t* predictor, uint8_t* stepIndex);

}  // namespace orb
