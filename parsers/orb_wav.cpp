// The WAV file parser: recognises RIFF/WAVE files, walks their chunks for the
// sample format, the audio data and a LIST/INFO list, and hands the audio to
// a PCM stream. It delivers no events of its own: playback happens in the
// PCM stream engine, and the parser forwards control to it.
#include <bit>
#include <cstdint>

#include "engine/orb_engine.h"
#include "engine/orb_memory.h"
#include "host/orb_hostmm.h"
#include "parsers/orb_parsers.h"
#include "parsers/orb_wav.h"
#include "pcm/orb_pcm.h"

namespace orb {

namespace {

// Chunk identifiers are read as big-endian 32-bit values, so they match
// exactly, case included.
constexpr uint32_t FourCC(const char (&id)[5]) {
    return (uint32_t{static_cast<uint8_t>(id[0])} << 24) | (uint32_t{static_cast<uint8_t>(id[1])} << 16) |
           (uint32_t{static_cast<uint8_t>(id[2])} << 8) | uint32_t{static_cast<uint8_t>(id[3])};
}

inline constexpr uint32_t kIdRiff = FourCC("RIFF");
inline constexpr uint32_t kIdWave = FourCC("WAVE");
inline constexpr uint32_t kIdFmt = FourCC("fmt ");
inline constexpr uint32_t kIdData = FourCC("data");
inline constexpr uint32_t kIdList = FourCC("LIST");
inline constexpr uint32_t kIdInfo = FourCC("INFO");

inline constexpr uint16_t kFormatLinearPCM = 1;
inline constexpr uint16_t kFormatFloat = 3;
inline constexpr uint16_t kFormatImaAdpcm = 0x11;
inline constexpr uint16_t kFormatExtensible = 0xFFFE;

// A "fmt " chunk's fields: 16 bytes, and 40 with the extensible extension.
inline constexpr uint32_t kFmtBaseSize = 16;
inline constexpr uint32_t kFmtExtensibleSize = 40;
// Bytes of an IMA ADPCM block header, per channel.
inline constexpr uint16_t kImaHeaderBytes = 4;

// A RIFF size of 0x80000000 marks a file written without knowing its length.
inline constexpr uint32_t kRiffSizeUnknown = 0x80000000;
inline constexpr uint32_t kUnboundedSize = 0x7FFFFFFF;

// The byte rate assumed until a "fmt " chunk says otherwise.
inline constexpr uint32_t kDefaultByteRate = 8000;

// Volume steps added to the stream volume before the volume curve.
inline constexpr intptr_t kWavVolumeOffset = 6;

inline constexpr int16_t kUnityGain = 0x7FFF;

struct InfoItem {
    uint32_t id;
    int32_t itemType;
};

inline constexpr InfoItem kInfoItems[] = {
    {FourCC("INAM"), METADATA_TITLE},
    {FourCC("IART"), METADATA_AUTHOR},
    {FourCC("ICOP"), METADATA_COPYRIGHT},
};

// What the chunk walk has found so far.
struct WavFormat {
    int32_t decoderType = DECODER_LINEAR_PCM;
    uint32_t sampleRate = 0;
    uint32_t dataSize = 0;
    uint32_t byteRate = kDefaultByteRate;
    uint16_t blockAlign = 0;
    int32_t dataPosition = 0;
};

ResultCode ReadId(HostFile* file, uint32_t* outId) { return HostFileReadDword(file, outId, true); }

// Seeks to a position computed in 64 bits; one that a 32-bit file position
// cannot hold lies beyond every file.
ResultCode SeekTo(HostFile* file, int64_t position) {
    if (position < 0 || position > INT32_MAX) return file->data == nullptr ? ERR_INVALID_HANDLE : ERR_FILE_POSITION;
    return HostFileSeek(file, static_cast<int32_t>(position));
}

// Play length in ms: size * 1000 / byteRate, or size / (byteRate / 1000)
// once size * 1000 would no longer fit in 32 bits; -1 without a divisor.
int32_t PlayLengthMs(uint32_t size, uint32_t byteRate) {
    if (size > 2147483) {
        const uint32_t divisor = byteRate / 1000;
        if (divisor == 0) return -1;
        // A length beyond 31 bits (a size of 2 GiB or more at under 2000
        // bytes per second) would read as negative; such a size is played
        // as unbounded, whose length is unknown.
        const uint32_t length = size / divisor;
        return length > uint32_t{INT32_MAX} ? -1 : static_cast<int32_t>(length);
    }
    return byteRate == 0 ? -1 : static_cast<int32_t>(size * 1000 / byteRate);
}

// The sample encodings of a "fmt " chunk that the parser knows by their tag.
enum class Encoding { kInteger, kFloat, kImaAdpcm };

// The 14 bytes that follow the 16-bit format code in the subformat GUID of
// every WAVE_FORMAT_EXTENSIBLE header whose subformat is an ordinary format tag.
inline constexpr uint8_t kSubformatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                               0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// The extension of a WAVE_FORMAT_EXTENSIBLE header (from byte 16 of the
// chunk): its size, the valid bits, the channel mask and the subformat. The
// samples are read at their container width whatever the valid bits say:
// they are left-justified, so the unused low bits reduce away. Only PCM and
// float subformats are played.
ResultCode ReadExtensibleTag(HostFile* file, uint32_t chunkSize, uint16_t* outTag) {
    if (chunkSize < kFmtExtensibleSize) return ERR_UNRECOGNIZED_FORMAT;
    uint16_t extensionSize = 0;
    uint8_t extension[kFmtExtensibleSize - kFmtBaseSize - 2] = {};
    int32_t copied = 0;
    ResultCode result = HostFileReadWord(file, &extensionSize, false);
    if (result == RESULT_OK) result = HostFileReadBlock(file, extension, sizeof(extension), &copied);
    if (result != RESULT_OK) return result;
    if (copied < static_cast<int32_t>(sizeof(extension))) return RESULT_END_OF_DATA;
    if (extensionSize < sizeof(extension)) return ERR_UNRECOGNIZED_FORMAT;
    // extension: valid bits (2), channel mask (4), subformat GUID (16).
    for (size_t i = 0; i < sizeof(kSubformatTail); ++i) {
        if (extension[8 + i] != kSubformatTail[i]) return ERR_UNRECOGNIZED_FORMAT;
    }
    *outTag = static_cast<uint16_t>(extension[6] | extension[7] << 8);
    return RESULT_OK;
}

// The PCM flags of an integer or float sample of the given bits, or the
// refusal: ERR_SAMPLE_FORMAT for 64-bit floats (a format of its own, named
// as such at the command line), ERR_UNRECOGNIZED_FORMAT for anything else.
ResultCode SampleFlags(Encoding encoding, uint16_t bits, uint32_t* flags) {
    if (encoding == Encoding::kFloat) {
        if (bits == 64) return ERR_SAMPLE_FORMAT;
        if (bits != 32) return ERR_UNRECOGNIZED_FORMAT;
        *flags |= PCM_FLAG_32BIT | PCM_FLAG_FLOAT;
        return RESULT_OK;
    }
    switch (bits) {
    case 8: *flags |= PCM_FLAG_8BIT | PCM_FLAG_UNSIGNED; return RESULT_OK;
    case 16: return RESULT_OK;  // signed 16-bit
    case 24: *flags |= PCM_FLAG_24BIT; return RESULT_OK;
    case 32: *flags |= PCM_FLAG_32BIT; return RESULT_OK;
    default: return ERR_UNRECOGNIZED_FORMAT;
    }
}

// Reads a "fmt " chunk of chunkSize bytes and checks the format tag, the
// channel count and the bit depth, in file order; a WAVE_FORMAT_EXTENSIBLE
// header's subformat is checked after the bit depth.
ResultCode ReadFormat(HostFile* file, WavStream* stream, WavFormat* format, uint32_t chunkSize) {
    uint16_t tag = 0;
    uint16_t channels = 0;
    uint16_t bits = 0;
    ResultCode result = HostFileReadWord(file, &tag, false);
    if (result != RESULT_OK) return result;
    Encoding encoding = Encoding::kInteger;
    format->decoderType = DECODER_LINEAR_PCM;
    if (tag == kFormatLinearPCM || tag == kFormatFloat || tag == kFormatExtensible) {
        stream->fileType = FILE_TYPE_WAV_PCM;
        if (tag == kFormatFloat) encoding = Encoding::kFloat;
    } else if (tag == kFormatImaAdpcm) {
        encoding = Encoding::kImaAdpcm;
        format->decoderType = DECODER_IMA_ADPCM;
        stream->fileType = FILE_TYPE_WAV_ADPCM;
    } else {
        return ERR_UNRECOGNIZED_FORMAT;
    }

    result = HostFileReadWord(file, &channels, false);
    if (result != RESULT_OK) return result;
    if (channels == 2) {
        stream->flags |= PCM_FLAG_STEREO;
    } else if (channels != 1) {
        return ERR_UNRECOGNIZED_FORMAT;
    }

    result = HostFileReadDword(file, &format->sampleRate, false);
    if (result != RESULT_OK) return result;
    result = HostFileReadDword(file, &format->byteRate, false);
    if (result != RESULT_OK) return result;
    result = HostFileReadWord(file, &format->blockAlign, false);
    if (result != RESULT_OK) return result;
    result = HostFileReadWord(file, &bits, false);
    if (result != RESULT_OK) return result;

    if (encoding == Encoding::kImaAdpcm) {
        // 4-bit codes; every block starts with a 4-byte header per channel.
        if (bits != 4 || format->blockAlign < kImaHeaderBytes * channels) return ERR_UNRECOGNIZED_FORMAT;
        return RESULT_OK;
    }
    if (tag == kFormatExtensible) {
        uint16_t subformat = 0;
        result = ReadExtensibleTag(file, chunkSize, &subformat);
        if (result != RESULT_OK) return result;
        if (subformat == kFormatFloat) {
            encoding = Encoding::kFloat;
        } else if (subformat != kFormatLinearPCM) {
            return ERR_UNRECOGNIZED_FORMAT;
        }
    }
    return SampleFlags(encoding, bits, &stream->flags);
}

// Walks the chunks after the RIFF header. Returns with the walk's findings
// in format; the file position is then wherever the walk stopped.
ResultCode WalkChunks(HostFile* file, WavStream* stream, uint32_t riffSize, WavFormat* format) {
    // The form type is already consumed. A RIFF size too small to hold it
    // leaves nothing after it: the walk then ends with the first chunk, as
    // for a RIFF of the form type alone, instead of wrapping to 4 GiB.
    uint32_t remaining = riffSize < 4 ? 0 : riffSize - 4;
    int64_t chunkPosition = HostFileTell(file);
    uint32_t id = 0;
    ResultCode result = ReadId(file, &id);
    if (result != RESULT_OK) return result;
    for (;;) {
        uint32_t size = 0;
        result = HostFileReadDword(file, &size, false);
        if (result != RESULT_OK) return result;
        const int64_t body = chunkPosition + 8;

        if (id == kIdList) {
            uint32_t listType = 0;
            result = ReadId(file, &listType);
            if (result != RESULT_OK) return result;
            if (listType == kIdInfo) {  // a later INFO list replaces an earlier one
                stream->infoPosition = static_cast<int32_t>(body + 4);
                stream->infoSize = static_cast<int32_t>(size - 4);
            }
        } else if (id == kIdData) {
            format->dataPosition = static_cast<int32_t>(body);
            if (stream->flags & PCM_FLAG_UNBOUNDED) {
                // The size field cannot be trusted: play until the file ends.
                format->dataSize = kUnboundedSize;
                return RESULT_OK;
            }
            format->dataSize = size;  // a later "data" chunk replaces an earlier one
            // intended: data met before "fmt " is timed at the default byte rate.
            stream->playLength = PlayLengthMs(size, format->byteRate);
        } else if (id == kIdFmt) {
            result = ReadFormat(file, stream, format, size);
            if (result != RESULT_OK) return result;
        }

        const uint64_t span = 8 + uint64_t{size} + (size & 1);  // header, body and pad byte
        if (span >= remaining) return RESULT_OK;  // the RIFF size ends with this chunk
        remaining -= static_cast<uint32_t>(span);
        chunkPosition = body + static_cast<int64_t>(span) - 8;
        result = SeekTo(file, chunkPosition);
        if (result != RESULT_OK) return result;
        result = ReadId(file, &id);
        if (result != RESULT_OK) return result;
    }
}

// Checks the RIFF/WAVE header from the file's position. With a record it
// goes on to walk the chunks and open the PCM stream.
ResultCode WavParseHeader(EngineInstance* engine, HostFile* file, WavStream* stream) {
    uint32_t id = 0;
    uint32_t riffSize = 0;
    ResultCode result = ReadId(file, &id);
    if (result != RESULT_OK) return result;
    if (id != kIdRiff) return ERR_UNRECOGNIZED_FORMAT;
    result = HostFileReadDword(file, &riffSize, false);
    if (result != RESULT_OK) return result;
    result = ReadId(file, &id);
    if (result != RESULT_OK) return result;
    if (id != kIdWave) return ERR_UNRECOGNIZED_FORMAT;
    if (stream == nullptr) return RESULT_OK;

    stream->flags = 0;
    stream->playLength = -1;
    stream->infoPosition = -1;
    stream->infoSize = -1;
    if (riffSize == kRiffSizeUnknown) {
        stream->flags |= PCM_FLAG_UNBOUNDED;
        riffSize = kUnboundedSize;
    }
    WavFormat format;
    result = WalkChunks(file, stream, riffSize, &format);
    if (result != RESULT_OK) return result;

    // A size beyond what a stream can count is as good as unknown: the data
    // then plays until the file ends, as with an unbounded file.
    if (format.dataSize > kUnboundedSize) format.dataSize = kUnboundedSize;
    // The pass ends at the last whole frame: bytes after it would belong to
    // the next chunk, never to the sound.
    if (format.decoderType == DECODER_LINEAR_PCM) format.dataSize -= format.dataSize % static_cast<uint32_t>(PCMFrameBytes(stream->flags));
    // No "fmt ", no or an empty "data" chunk, or a rate that cannot be
    // resampled (its step would be 0 or wrap): nothing can be played.
    if (format.sampleRate < kPCMMinSampleRate || format.sampleRate > kPCMMaxSampleRate || format.dataSize == 0) {
        return ERR_UNRECOGNIZED_FORMAT;
    }

    stream->dataPosition = format.dataPosition;
    result = HostFileSeek(file, format.dataPosition);
    if (result != RESULT_OK) return result;
    PCMOpenParams params{};
    params.file = file;
    params.decoderType = format.decoderType;
    params.sampleRate = format.sampleRate;
    params.dataBytes = static_cast<int32_t>(format.dataSize);
    params.totalBytes = static_cast<int32_t>(format.dataSize);
    params.loop = 0;
    params.blockAlign = format.blockAlign;
    params.flags = stream->flags;
    params.envelope = 0;
    params.gain = kUnityGain;
    params.callback = nullptr;
    params.userData = 0;
    PCMStream* pcm = nullptr;
    result = PCMStreamOpen(engine, &params, &pcm);
    if (result != RESULT_OK) return result;
    stream->pcmStream = pcm;
    return RESULT_OK;
}

WavStream* AsWav(void* data) { return static_cast<WavStream*>(data); }

ResultCode WavRecognize(EngineInstance* engine, HostFile* file, void** outData, int32_t offset) {
    *outData = nullptr;
    if (WavParseHeader(engine, file, nullptr) != RESULT_OK) return RESULT_OK;  // not a WAV file
    WavStream* stream = static_cast<WavStream*>(OrbCalloc(sizeof(WavStream)));
    if (stream == nullptr) return ERR_OUT_OF_MEMORY;
    stream->file = file;
    stream->fileOffset = offset;
    *outData = stream;
    return RESULT_OK;
}

ResultCode WavPrepare(EngineInstance* engine, void* data) {
    WavStream* stream = AsWav(data);
    if (stream->pcmStream != nullptr) return ERR_INVALID_STATE;
    const ResultCode result = HostFileSeek(stream->file, stream->fileOffset);
    if (result != RESULT_OK) return result;
    return WavParseHeader(engine, stream->file, stream);
}

ResultCode WavGetState(EngineInstance*, void* data, int32_t* outState) {
    const WavStream* stream = AsWav(data);
    *outState = stream->pcmStream != nullptr ? stream->pcmStream->state : STATE_OPEN;
    return RESULT_OK;
}

ResultCode WavClose(EngineInstance* engine, void* data) {
    WavStream* stream = AsWav(data);
    const ResultCode result = HostFileClose(engine->hostFiles, stream->file);
    if (result != RESULT_OK) return result;
    if (stream->pcmStream != nullptr) {
        stream->pcmStream->file = nullptr;  // gives the PCM stream back
        stream->pcmStream = nullptr;
    }
    OrbFree(stream);
    return RESULT_OK;
}

ResultCode WavReset(EngineInstance* engine, void* data) {
    WavStream* stream = AsWav(data);
    if (stream->pcmStream == nullptr) return ERR_INVALID_STATE;
    const ResultCode result = HostFileSeek(stream->file, stream->pcmStream->dataStart);
    if (result != RESULT_OK) return result;
    return PCMStreamReset(engine, stream->pcmStream);
}

ResultCode WavPause(EngineInstance*, void* data) {
    WavStream* stream = AsWav(data);
    if (stream->pcmStream == nullptr) return ERR_INVALID_STATE;
    stream->pcmStream->state = STATE_PAUSING;  // the PCM engine fades it out
    return RESULT_OK;
}

ResultCode WavResume(EngineInstance*, void* data) {
    WavStream* stream = AsWav(data);
    if (stream->pcmStream == nullptr) return ERR_INVALID_STATE;
    stream->pcmStream->state = STATE_PLAY;
    return RESULT_OK;
}

ResultCode WavLocate(EngineInstance* engine, void* data, int32_t ms) {
    WavStream* stream = AsWav(data);
    if (stream->pcmStream == nullptr) return ERR_INVALID_STATE;
    // The output frame at the time: playback goes on from there exactly as a
    // play from the start would.
    return PCMStreamSeek(engine, stream->pcmStream, int64_t{ms} * (kSampleRate / 1000));
}

ResultCode WavSetParam(EngineInstance*, void* data, int32_t id, intptr_t value) {
    WavStream* stream = AsWav(data);
    switch (id) {
    case PARAM_RATE: {
        if (stream->pcmStream == nullptr) return ERR_INVALID_STATE;
        int16_t cents = 0;
        const ResultCode result = WavRateToCents(static_cast<int32_t>(value), &cents);
        if (result != RESULT_OK) return result;
        stream->pcmStream->pitch = cents;
        return RESULT_OK;
    }
    case PARAM_GAIN:
        if (stream->pcmStream == nullptr) return ERR_INVALID_STATE;
        stream->pcmStream->gain = static_cast<int16_t>(value);  // the low 16 bits, Q15
        return RESULT_OK;
    case PARAM_METADATA_CALLBACK:
        if (value == 0) return ERR_PARAMETER_RANGE;
        stream->metadata = *reinterpret_cast<const MetadataCallback*>(value);
        return RESULT_OK;
    default:
        return ERR_INVALID_PARAMETER;
    }
}

ResultCode WavGetParam(EngineInstance*, void* data, int32_t id, intptr_t* outValue) {
    const WavStream* stream = AsWav(data);
    switch (id) {
    case PARAM_FILE_TYPE:
        *outValue = stream->fileType;
        return RESULT_OK;
    case PARAM_VOLUME_OFFSET:
        *outValue = kWavVolumeOffset;
        return RESULT_OK;
    default:
        return ERR_INVALID_PARAMETER;
    }
}

int32_t InfoItemType(uint32_t id) {
    for (const InfoItem& item : kInfoItems) {
        if (item.id == id) return item.itemType;
    }
    return 0;
}

ResultCode WavReadMetadata(EngineInstance*, void* data, int32_t* outLengthMs) {
    WavStream* stream = AsWav(data);
    HostFile* file = stream->file;
    *outLengthMs = stream->playLength;
    if (stream->infoPosition < 0) return RESULT_OK;
    if (file->data == nullptr) return ERR_INVALID_HANDLE;
    const int32_t saved = HostFileTell(file);
    const ResultCode result = RiffReportInfoItems(file, stream->infoPosition, stream->infoSize, stream->metadata);
    if (result != RESULT_OK) return result;
    return SeekTo(file, saved);
}

}  // namespace

ResultCode RiffReportInfoItems(HostFile* file, int32_t position, int32_t size, const MetadataCallback& callback) {
    const bool reporting = callback.function != nullptr && callback.text != nullptr && callback.bufferSize >= 1;
    // Sizes come from the file: counted in 64 bits so that no item wraps them.
    int64_t left = size;
    int64_t itemPosition = position;
    while (left > 0) {
        uint32_t id = 0;
        uint32_t itemSize = 0;
        ResultCode result = SeekTo(file, itemPosition);
        if (result != RESULT_OK) return result;
        result = ReadId(file, &id);
        if (result != RESULT_OK) return result;
        result = HostFileReadDword(file, &itemSize, false);
        if (result != RESULT_OK) return result;
        const int32_t itemType = InfoItemType(id);
        if (itemType != 0 && reporting) {
            const int64_t room = int64_t{callback.bufferSize} - 1;
            const int32_t length = static_cast<int32_t>(itemSize < room ? int64_t{itemSize} : room);
            int32_t copied = 0;
            result = HostFileReadBlock(file, callback.text, length, &copied);
            callback.text[copied] = '\0';
            if (result != RESULT_OK) return result;  // a short read too
            callback.function(itemType, callback.text, callback.userData);  // result ignored
        }
        const int64_t span = 8 + int64_t{itemSize} + (itemSize & 1);
        left -= span;
        itemPosition += span;
    }
    return RESULT_OK;
}

namespace {

// The 128-bit product of two 64-bit values, from four 32-bit partial
// products, for machines and compilers without a 128-bit type.
struct Wide {
    uint64_t high;
    uint64_t low;
};

Wide MultiplyWide(uint64_t a, uint64_t b) {
    const uint64_t aLow = a & 0xFFFFFFFFu, aHigh = a >> 32;
    const uint64_t bLow = b & 0xFFFFFFFFu, bHigh = b >> 32;
    const uint64_t ll = aLow * bLow, lh = aLow * bHigh, hl = aHigh * bLow, hh = aHigh * bHigh;
    const uint64_t middle = (ll >> 32) + (lh & 0xFFFFFFFFu) + (hl & 0xFFFFFFFFu);  // below 3 * 2^32
    return Wide{hh + (lh >> 32) + (hl >> 32) + (middle >> 32), (middle << 32) | (ll & 0xFFFFFFFFu)};
}

}  // namespace

ResultCode WavRateToCents(int32_t rate, int16_t* outCents) {
    // A ratio of zero or below has no pitch, and 1 (2^-28) lies below -32768 cents.
    if (rate <= 1) return ERR_PARAMETER_RANGE;
    // Bits of log2(rate) after the point, by repeated squaring of the
    // mantissa held in Q62: each squaring doubles the logarithm, and a
    // mantissa that reaches 2 gives a one bit.
    const int32_t octave = 31 - std::countl_zero(static_cast<uint32_t>(rate));
    uint64_t mantissa = uint64_t{static_cast<uint32_t>(rate)} << (62 - octave);
    int64_t log2Q56 = int64_t{octave - kWavRateFractionBits} << 56;
    for (int32_t bit = 55; bit >= 0; --bit) {
        const Wide square = MultiplyWide(mantissa, mantissa);  // below 2^126
        mantissa = square.high << 2 | square.low >> 62;
        if (mantissa >> 63) {
            mantissa >>= 1;
            log2Q56 |= int64_t{1} << bit;
        }
    }
    // Cents per octave in Q52. The rate curve scales log10 by 3986.313714,
    // which is 1200 / log10(2) to ten digits: 1200.0000000406888 per octave.
    constexpr int64_t kCentsPerOctaveQ52 = 5404319553027841149;
    // Truncated toward zero, as a double converted to an integer is: the
    // magnitude of the product, shifted, then the sign. |log2Q56| is below 2^61.
    const uint64_t magnitude = MultiplyWide(static_cast<uint64_t>(log2Q56 < 0 ? -log2Q56 : log2Q56),
                                            static_cast<uint64_t>(kCentsPerOctaveQ52)).high >> (56 + 52 - 64);
    *outCents = static_cast<int16_t>(log2Q56 < 0 ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude));
    return RESULT_OK;
}

const ParserInterface kWavParser = {
    WavRecognize,
    WavPrepare,
    nullptr,  // GetTime: the PCM stream keeps the time
    nullptr,  // ParseEvents: there are no events to deliver
    WavGetState,
    WavClose,
    WavReset,
    WavPause,
    WavResume,
    WavLocate,
    WavSetParam,
    WavGetParam,
    WavReadMetadata,
};

}  // namespace orb
