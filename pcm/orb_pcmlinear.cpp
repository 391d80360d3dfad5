// The linear PCM decoder: reads one frame of 8-bit or 16-bit, mono or stereo
// samples per call straight from the stream's file, ends or restarts a pass,
// and moves a stream to a time in milliseconds.
#include <cstdint>

#include "host/orb_hostmm.h"
#include "pcm/orb_pcm.h"

namespace orb {

const DecoderInterface kLinearPCMDecoder = {
    nullptr,  // a reset needs no decoder work
    LinearPCMNextFrame,
    LinearPCMLocateFrame,
};

namespace {

void Consume(int32_t* bytesLeft, int32_t bytes) { PCMConsume(bytesLeft, bytes); }

// Reads bytes (3 or 4) as a little-endian value into the low bits of *out.
ResultCode ReadWide(HostFile* file, int32_t bytes, uint32_t* out) {
    uint8_t raw[4] = {};
    int32_t copied = 0;
    const ResultCode result = HostFileReadBlock(file, raw, bytes, &copied);
    if (result != RESULT_OK) return result;
    if (copied < bytes) return RESULT_END_OF_DATA;
    *out = uint32_t{raw[0]} | uint32_t{raw[1]} << 8 | uint32_t{raw[2]} << 16 | uint32_t{raw[3]} << 24;
    return RESULT_OK;
}

// Reads one sample wider than 16 bits and reduces it to 16.
ResultCode ReadWideSample(HostFile* file, uint32_t flags, int16_t* out, int32_t* bytesLeft) {
    const int32_t bytes = (flags & PCM_FLAG_24BIT) ? 3 : 4;
    uint32_t raw = 0;
    const ResultCode result = ReadWide(file, bytes, &raw);
    if (result != RESULT_OK) return result;
    if (flags & PCM_FLAG_FLOAT) {
        *out = PCMReduceFloat(raw);
    } else if (bytes == 3) {
        // The sign of bit 23 extended: the value as a signed 32-bit number, shifted back.
        *out = PCMReduceInteger(static_cast<int32_t>(raw << 8) >> 8, 8);
    } else {
        *out = PCMReduceInteger(static_cast<int32_t>(raw), 16);
    }
    Consume(bytesLeft, bytes);
    return RESULT_OK;
}

// Reads one sample of the stream's layout as signed 16-bit. The output is
// left untouched when the read fails.
ResultCode ReadSample(HostFile* file, uint32_t flags, int16_t* out, int32_t* bytesLeft) {
    if (flags & (PCM_FLAG_24BIT | PCM_FLAG_32BIT)) return ReadWideSample(file, flags, out, bytesLeft);
    if (flags & PCM_FLAG_8BIT) {
        uint8_t byte = 0;
        const ResultCode result = HostFileReadByte(file, &byte);
        if (result != RESULT_OK) return result;
        // Unsigned: the top bit flipped gives the signed byte, then << 8.
        const uint8_t value = (flags & PCM_FLAG_UNSIGNED) ? static_cast<uint8_t>(byte ^ 0x80) : byte;
        *out = static_cast<int16_t>(static_cast<int8_t>(value) * 256);
        Consume(bytesLeft, 1);
        return RESULT_OK;
    }
    uint16_t word = 0;
    const ResultCode result = HostFileReadWord(file, &word, false);
    if (result != RESULT_OK) return result;
    *out = static_cast<int16_t>(word);
    Consume(bytesLeft, 2);
    return RESULT_OK;
}

ResultCode Advance(PCMStream* stream, int32_t bytes) {
    return PCMSeekOrFail(stream, int64_t{HostFileTell(stream->file)} + bytes);
}

}  // namespace

void PCMConsume(int32_t* bytesLeft, int32_t bytes) {
    *bytesLeft = static_cast<int32_t>(static_cast<uint32_t>(*bytesLeft) - static_cast<uint32_t>(bytes));
}

ResultCode PCMEndOfPass(PCMStream* stream, bool* silent) {
    if (stream->loop != 0) {
        const ResultCode result = HostFileSeek(stream->file, stream->dataStart);
        if (result != RESULT_OK) return result;
        stream->flags &= ~PCM_FLAG_END_REPORTED;
        stream->bytesLeft = stream->passBytes;
    }
    *silent = stream->bytesLeft == 0;
    if (*silent) {
        // The pass is used up: silence from here on.
        stream->curLeft = 0;
        stream->curRight = 0;
    }
    return RESULT_OK;
}

// Seeks as locating does: a failure puts the stream in STATE_ERROR.
ResultCode PCMSeekOrFail(PCMStream* stream, int64_t position) {
    ResultCode result;
    if (stream->file->data == nullptr) {
        result = ERR_INVALID_HANDLE;
    } else if (position < 0 || position > INT32_MAX) {
        result = ERR_FILE_POSITION;
    } else {
        result = HostFileSeek(stream->file, static_cast<int32_t>(position));
    }
    if (result != RESULT_OK) stream->state = STATE_ERROR;
    return result;
}

int64_t PCMLocateFrames(uint32_t sampleRate, int32_t ms) {
    // frames = rate * ms / 1000, with c / 1000 taken as c * 49 / 2^21 + c / 2^10
    // (0.99993 / 1000). Formed in 64 bits: r * q and c * 49 pass 2^31 for
    // long times; shifts of negative values round down, as in 32 bits.
    const int64_t r = sampleRate;
    const int64_t q = ms / 1000;
    const int64_t m = ms % 1000;
    const int64_t c = r * m;
    return r * q + ((c * 49) >> 21) + (c >> 10);
}

int32_t PCMSampleBytes(uint32_t flags) {
    if (flags & PCM_FLAG_8BIT) return 1;
    if (flags & PCM_FLAG_24BIT) return 3;
    if (flags & PCM_FLAG_32BIT) return 4;
    return 2;
}

int32_t PCMFrameBytes(uint32_t flags) { return (flags & PCM_FLAG_STEREO) ? 2 * PCMSampleBytes(flags) : PCMSampleBytes(flags); }

int16_t PCMReduceInteger(int32_t value, int32_t dropBits) {
    if (dropBits <= 0) return static_cast<int16_t>(value);
    // Half of the dropped part added, then the floor of the quotient: the
    // nearest value, halves rounded up. Only the top can pass 16 bits.
    const int64_t rounded = (int64_t{value} + (int64_t{1} << (dropBits - 1))) >> dropBits;
    return static_cast<int16_t>(rounded > 32767 ? 32767 : rounded);
}

int16_t PCMReduceFloat(uint32_t bits) {
    const bool negative = (bits >> 31) != 0;
    const int32_t exponent = static_cast<int32_t>((bits >> 23) & 0xFF);
    const uint32_t fraction = bits & 0x7FFFFF;
    if (exponent == 0xFF) {
        if (fraction != 0) return 0;  // NaN
        return negative ? -32768 : 32767;  // infinity: full scale
    }
    // Zero and the subnormals lie far below half a 16-bit step.
    if (exponent == 0) return 0;
    // value * 32768 = significand * 2^(exponent - 127 - 23 + 15).
    const int64_t significand = negative ? -int64_t{fraction | 0x800000} : int64_t{fraction | 0x800000};
    const int32_t drop = 135 - exponent;
    if (drop <= 0) return negative ? -32768 : 32767;  // 2^23 and more: beyond full scale
    // Beyond 40 dropped bits the magnitude is below 2^-16: rounds to 0.
    if (drop > 40) return 0;
    const int64_t rounded = (significand + (int64_t{1} << (drop - 1))) >> drop;
    if (rounded > 32767) return 32767;
    if (rounded < -32768) return -32768;
    return static_cast<int16_t>(rounded);
}

ResultCode LinearPCMNextFrame(EngineInstance*, PCMStream* stream) {
    if (stream->bytesLeft == 0) {
        bool silent = false;
        const ResultCode result = PCMEndOfPass(stream, &silent);
        if (result != RESULT_OK || silent) return result;
    }
    // 16-bit offset-binary samples are not a layout this decoder reads.
    if ((stream->flags & (PCM_FLAG_8BIT | PCM_FLAG_UNSIGNED)) == PCM_FLAG_UNSIGNED) return ERR_SAMPLE_FORMAT;
    const ResultCode result = ReadSample(stream->file, stream->flags, &stream->curLeft, &stream->bytesLeft);
    if (result != RESULT_OK || (stream->flags & PCM_FLAG_STEREO) == 0) return result;
    return ReadSample(stream->file, stream->flags, &stream->curRight, &stream->bytesLeft);
}

ResultCode LinearPCMLocate(EngineInstance* engine, PCMStream* stream, int32_t ms) {
    return LinearPCMLocateFrame(engine, stream, PCMLocateFrames(stream->sampleRate, ms));
}

ResultCode LinearPCMLocateFrame(EngineInstance* engine, PCMStream* stream, int64_t frame) {
    int64_t bytes = frame * PCMFrameBytes(stream->flags);

    if (bytes > stream->totalBytes) {
        // A looping stream without data cannot wrap the position: beyond its end too.
        if (stream->loop == 0 || stream->totalBytes <= 0) {
            stream->flags |= PCM_FLAG_END_REPORTED;
            stream->bytesLeft = 0;
            return ERR_LOCATE_BEYOND_END;
        }
        // Subtracting the length while the position is beyond it: an exact
        // multiple of the length lands on the end of the data, not its start.
        bytes = (bytes - 1) % stream->totalBytes + 1;
    }
    // At most totalBytes here; a negative count stays at the start of the data.
    int32_t count = bytes < INT32_MIN ? INT32_MIN : static_cast<int32_t>(bytes);
    const ResultCode result = LinearPCMSeek(engine, stream, &count);
    if (result != RESULT_OK) return result;
    if (stream->state != STATE_PAUSING && stream->state != STATE_PAUSED) stream->state = STATE_READY;
    return RESULT_OK;
}

ResultCode LinearPCMSeek(EngineInstance* engine, PCMStream* stream, int32_t* bytes) {
    ResultCode result = PCMSeekOrFail(stream, stream->dataStart);
    if (result != RESULT_OK) return result;
    stream->bytesLeft = stream->passBytes;
    while (*bytes > stream->bytesLeft) {
        // The target lies beyond this pass: skip it and ask the client for more.
        result = Advance(stream, stream->bytesLeft);
        if (result != RESULT_OK) return result;
        Consume(bytes, stream->bytesLeft);
        stream->flags |= PCM_FLAG_END_REPORTED;
        stream->bytesLeft = 0;
        if (stream->callback == nullptr) return ERR_LOCATE_BEYOND_END;
        stream->callback(engine, stream->userData, stream, PCM_EVENT_END_OF_DATA);  // result ignored
        if (stream->bytesLeft == 0) return ERR_LOCATE_BEYOND_END;
    }
    if (*bytes <= 0) return RESULT_OK;
    result = Advance(stream, *bytes);
    if (result != RESULT_OK) return result;
    if (stream->flags & PCM_FLAG_UNBOUNDED) {
        stream->bytesLeft = 0x7FFFFFFF;
    } else {
        stream->bytesLeft -= *bytes;
    }
    return RESULT_OK;
}

}  // namespace orb
