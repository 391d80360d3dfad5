// The IMA ADPCM decoder: one frame per call, decoded from 4-bit codes read
// straight from the stream's file. A block starts with each channel's first
// sample and step index; every later sample is the previous one moved by a
// difference that the code picks in steps of the current step size, and the
// code moves the step index along the table. Nothing is decoded ahead: the
// state is the predictor and step index per channel and the 4-byte group of
// codes being used up.
#include <cstdint>

#include "host/orb_hostmm.h"
#include "pcm/orb_pcm.h"

namespace orb {

const DecoderInterface kImaAdpcmDecoder = {
    ImaAdpcmReset,
    ImaAdpcmNextFrame,
    ImaAdpcmLocateFrame,
};

namespace {

// Step sizes by step index: about 1.1 times the one before, from 7 to 32767.
constexpr int16_t kStepSizes[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767,
};
constexpr int32_t kMaxStepIndex = 88;

// Step index change by the code's magnitude (its low 3 bits): small codes
// shrink the step, large ones grow it.
constexpr int8_t kIndexChange[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

constexpr int32_t kHeaderBytes = 4;    // per channel: first sample (2), step index, reserved
constexpr int32_t kGroupBytes = 4;     // per channel: 8 codes
constexpr int32_t kCodesPerGroup = 8;

int32_t Channels(const PCMStream* stream) { return (stream->flags & PCM_FLAG_STEREO) ? 2 : 1; }

void StoreFrame(PCMStream* stream) {
    stream->curLeft = stream->adpcmPredictor[0];
    stream->curRight = stream->adpcmPredictor[1];
}

// The current block has delivered its last frame: its bytes leave the pass,
// and the file moves past any bytes that did not fill a group. A block that
// the file cuts short leaves the position at the file's end, where the next
// read reports it.
ResultCode FinishBlock(PCMStream* stream) {
    PCMConsume(&stream->bytesLeft, stream->adpcmBlockBytes);
    // Bytes after it too few for a block header hold no frame: the pass ends
    // with this block's last frame, as a linear pass ends with its last.
    if (stream->bytesLeft > 0 && stream->bytesLeft < kHeaderBytes * Channels(stream)) stream->bytesLeft = 0;
    if (HostFileTell(stream->file) == stream->adpcmNextBlock) return RESULT_OK;
    const int32_t next = stream->adpcmNextBlock < stream->file->size ? stream->adpcmNextBlock : stream->file->size;
    return HostFileSeek(stream->file, next);
}

// Reads each channel's block header and delivers its first sample.
ResultCode StartBlock(PCMStream* stream) {
    const int32_t channels = Channels(stream);
    // bytesLeft counts the bytes of the blocks not yet finished, so it is
    // positive here; the last block may be shorter than the others.
    const int32_t bytes = stream->bytesLeft < stream->blockAlign ? stream->bytesLeft : stream->blockAlign;
    const int32_t frames = ImaAdpcmBlockFrames(bytes, channels);
    stream->adpcmBlockBytes = bytes;
    stream->adpcmNextBlock = static_cast<int32_t>(
        int64_t{HostFileTell(stream->file)} + bytes > INT32_MAX ? INT32_MAX : HostFileTell(stream->file) + bytes);
    stream->adpcmCodesLeft = 0;
    if (frames == 0) {
        // Too short for a header: nothing to play in it.
        stream->curLeft = 0;
        stream->curRight = 0;
        return FinishBlock(stream);
    }
    for (int32_t c = 0; c < channels; ++c) {
        uint16_t first = 0;
        uint8_t index = 0;
        uint8_t reserved = 0;
        ResultCode result = HostFileReadWord(stream->file, &first, false);
        if (result == RESULT_OK) result = HostFileReadByte(stream->file, &index);
        if (result == RESULT_OK) result = HostFileReadByte(stream->file, &reserved);
        if (result != RESULT_OK) return result;
        stream->adpcmPredictor[c] = static_cast<int16_t>(first);
        // A step index beyond the table starts the block at the smallest
        // step, as the decoders the files are checked against do.
        stream->adpcmStepIndex[c] = index > kMaxStepIndex ? 0 : index;
    }
    if (channels == 1) stream->adpcmPredictor[1] = 0;
    StoreFrame(stream);
    stream->adpcmFramesLeft = frames - 1;
    return stream->adpcmFramesLeft == 0 ? FinishBlock(stream) : RESULT_OK;
}

// Reads the next group of 8 codes for each channel.
ResultCode LoadGroup(PCMStream* stream) {
    for (int32_t c = 0; c < Channels(stream); ++c) {
        const ResultCode result = HostFileReadDword(stream->file, &stream->adpcmCodes[c], false);
        if (result != RESULT_OK) return result;
    }
    stream->adpcmCodesLeft = kCodesPerGroup;
    return RESULT_OK;
}

}  // namespace

int32_t ImaAdpcmBlockFrames(int32_t bytes, int32_t channels) {
    const int32_t header = kHeaderBytes * channels;
    if (bytes < header) return 0;
    // Groups of 4 bytes per channel: (bytes - header) / (4 * channels),
    // channels being 1 or 2.
    const int32_t groups = (bytes - header) >> (channels == 2 ? 3 : 2);
    return 1 + kCodesPerGroup * groups;
}

int16_t ImaAdpcmDecode(uint8_t code, int16_t* predictor, uint8_t* stepIndex) {
    const int32_t step = kStepSizes[*stepIndex];
    // The difference is (code magnitude + 1/2) steps / 4, built from shifts
    // of the step as the format defines it, so that every decoder agrees.
    int32_t difference = step >> 3;
    if (code & 4) difference += step;
    if (code & 2) difference += step >> 1;
    if (code & 1) difference += step >> 2;
    int32_t sample = (code & 8) ? *predictor - difference : *predictor + difference;
    if (sample > 32767) sample = 32767;
    if (sample < -32768) sample = -32768;
    int32_t index = *stepIndex + kIndexChange[code & 7];
    if (index < 0) index = 0;
    if (index > kMaxStepIndex) index = kMaxStepIndex;
    *predictor = static_cast<int16_t>(sample);
    *stepIndex = static_cast<uint8_t>(index);
    return *predictor;
}

ResultCode ImaAdpcmReset(EngineInstance*, PCMStream* stream) {
    // The file is at the start of the data: a block starts with the next frame.
    stream->adpcmFramesLeft = 0;
    stream->adpcmCodesLeft = 0;
    return RESULT_OK;
}

ResultCode ImaAdpcmNextFrame(EngineInstance*, PCMStream* stream) {
    if (stream->bytesLeft == 0) {
        // Every block of the pass has been finished, so a new pass starts with a block.
        bool silent = false;
        const ResultCode result = PCMEndOfPass(stream, &silent);
        if (result != RESULT_OK || silent) return result;
    }
    if (stream->adpcmFramesLeft == 0) return StartBlock(stream);
    if (stream->adpcmCodesLeft == 0) {
        const ResultCode result = LoadGroup(stream);
        if (result != RESULT_OK) return result;
    }
    for (int32_t c = 0; c < Channels(stream); ++c) {
        ImaAdpcmDecode(static_cast<uint8_t>(stream->adpcmCodes[c] & 0xF), &stream->adpcmPredictor[c],
                       &stream->adpcmStepIndex[c]);
        stream->adpcmCodes[c] >>= 4;
    }
    --stream->adpcmCodesLeft;
    StoreFrame(stream);
    return --stream->adpcmFramesLeft == 0 ? FinishBlock(stream) : RESULT_OK;
}

ResultCode ImaAdpcmLocate(EngineInstance* engine, PCMStream* stream, int32_t ms) {
    return ImaAdpcmLocateFrame(engine, stream, PCMLocateFrames(stream->sampleRate, ms));
}

ResultCode ImaAdpcmLocateFrame(EngineInstance* engine, PCMStream* stream, int64_t frame) {
    const int32_t channels = Channels(stream);
    const int32_t blockAlign = stream->blockAlign;
    const int32_t blockFrames = ImaAdpcmBlockFrames(blockAlign, channels);
    if (blockFrames == 0 || stream->totalBytes <= 0) return ERR_NOT_AVAILABLE;  // nothing to locate in
    const int64_t total = int64_t{stream->totalBytes / blockAlign} * blockFrames +
                          ImaAdpcmBlockFrames(stream->totalBytes % blockAlign, channels);
    int64_t frames = frame;
    if (frames > total) {
        if (stream->loop == 0 || total == 0) {
            stream->flags |= PCM_FLAG_END_REPORTED;
            stream->bytesLeft = 0;
            return ERR_LOCATE_BEYOND_END;
        }
        // As the linear decoder: an exact multiple of the length lands on its end.
        frames = (frames - 1) % total + 1;
    }
    if (frames < 0) frames = 0;
    // Decoding can only start at a block: seek to the block that holds the
    // frame, then decode up to the frame within it. The samples of the
    // interpolation stay as they were, as for the linear decoder.
    const int64_t block = frames / blockFrames;
    int32_t within = static_cast<int32_t>(frames % blockFrames);
    const ResultCode result = PCMSeekOrFail(stream, stream->dataStart + block * blockAlign);
    if (result != RESULT_OK) return result;
    stream->bytesLeft = (stream->flags & PCM_FLAG_UNBOUNDED)
                            ? 0x7FFFFFFF
                            : static_cast<int32_t>(stream->passBytes - block * blockAlign);
    // As after decoding the block before: bytes too few for a header end the pass.
    if (stream->bytesLeft > 0 && stream->bytesLeft < kHeaderBytes * channels) stream->bytesLeft = 0;
    stream->adpcmFramesLeft = 0;
    stream->adpcmCodesLeft = 0;
    const int16_t left = stream->curLeft;
    const int16_t right = stream->curRight;
    for (; within > 0; --within) {
        const ResultCode skipped = ImaAdpcmNextFrame(engine, stream);
        if (skipped != RESULT_OK) {
            stream->state = STATE_ERROR;
            return skipped;
        }
    }
    stream->curLeft = left;
    stream->curRight = right;
    if (stream->state != STATE_PAUSING && stream->state != STATE_PAUSED) stream->state = STATE_READY;
    return RESULT_OK;
}

}  // namespace orb
