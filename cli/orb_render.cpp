#include "cli/orb_render.h"

#include <sys/stat.h>

#include <cstring>

#include "cli/orb_report.h"

namespace orb {

namespace {

uint32_t dataLimit = kMaxWavDataBytes;

void PutLE16(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void PutLE32(uint8_t* at, uint32_t value) {
    PutLE16(at, value);
    PutLE16(at + 2, value >> 16);
}

// True when both paths exist and name one file on disk, however spelled.
bool SameFile(const char* a, const char* b) {
    struct stat sa, sb;
    if (stat(a, &sa) != 0 || stat(b, &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

ResultCode GetState(EngineInstance* instance, StreamSlot* slot, int32_t* outState) {
    return slot->parser->GetState(instance, slot->parserData, outState);
}

// Measures the stream and rewinds it. On an error the stream stays open; the
// engine's shutdown closes it.
ResultCode MeasurePlayLength(EngineInstance* instance, StreamSlot* slot, int32_t* outMs) {
    const ParserInterface* parser = slot->parser;
    int32_t state = 0;
    ResultCode result = GetState(instance, slot, &state);
    if (result != RESULT_OK) return result;
    if (state >= STATE_OPEN) return ERR_INVALID_STATE;
    if (parser->ReadMetadata != nullptr) return parser->ReadMetadata(instance, slot->parserData, outMs);

    result = parser->Reset(instance, slot->parserData);
    if (result != RESULT_OK) return result;
    slot->streamTime = 0;
    // intended: this leaves SLOT_PARSED set, so the first render delivers
    // no events and the output of a timed stream starts with a silent buffer.
    result = EngineParseTo(instance, slot, 0x7FFFFFFF, PARSE_MODE_DURATION);
    if (result != RESULT_OK) return result;
    uint32_t lengthMs = 0;
    result = EngineGetLocation(instance, slot, &lengthMs);
    if (result != RESULT_OK) return result;
    *outMs = static_cast<int32_t>(lengthMs);  // at most 2^32 / 256
    slot->streamTime = 0;
    return parser->Reset(instance, slot->parserData);
}

bool OpenWriter(WavWriter* writer, const char* path, const EngineConfig& config) {
    *writer = WavWriter{};
    writer->rewriteHeader = true;
    writer->file = std::fopen(path, "wb");
    if (writer->file == nullptr) return false;
    WavHeaderFill(writer->header, config, 0);
    if (std::fwrite(writer->header, kWavHeaderBytes, 1, writer->file) != 1) {
        std::fclose(writer->file);
        return false;
    }
    return true;
}

void CloseWriter(WavWriter* writer, const EngineConfig& config) {
    if (writer->rewriteHeader && std::fseek(writer->file, 0, SEEK_SET) == 0) {
        WavHeaderFill(writer->header, config, writer->dataBytes);
        std::fwrite(writer->header, kWavHeaderBytes, 1, writer->file);  // result ignored: nothing left to do
    }
    std::fclose(writer->file);
}

// Renders and writes batches until the stream has stopped and its voices have
// died away, or the data would outgrow what the header can describe.
ResultCode RenderLoop(EngineInstance* instance, StreamSlot* slot, WavWriter* writer, const EngineConfig& config,
                      int16_t* renderBuffer, uint32_t batchBytes) {
    const size_t blockSamples = size_t{config.framesPerBuffer} * config.numChannels;
    for (;;) {
        if (batchBytes > dataLimit || writer->dataBytes > dataLimit - batchBytes) return ERR_FAILURE;
        ResultCode kept = RESULT_OK;
        for (int32_t block = 0; block < kBlocksPerBatch; ++block) {
            int32_t state = 0;
            if (GetState(instance, slot, &state) != RESULT_OK || state >= STATE_OPEN) {
                return kept != RESULT_OK ? kept : ERR_INVALID_STATE;
            }
            int32_t frames = 0;
            const ResultCode result = EngineRender(instance, renderBuffer + block * blockSamples,
                                                   static_cast<int32_t>(config.framesPerBuffer), &frames);
            if (result != RESULT_OK && kept == RESULT_OK) kept = result;
        }
        // A batch in which a render failed holds a stale block: it is not written.
        if (kept != RESULT_OK) return kept;
        const size_t written = std::fwrite(renderBuffer, 1, batchBytes, writer->file);
        writer->dataBytes += static_cast<uint32_t>(written);
        if (written < batchBytes) return ERR_FAILURE;

        int32_t state = 0;
        const ResultCode result = GetState(instance, slot, &state);
        if (result != RESULT_OK) return result;
        if (state == STATE_ERROR || (state == STATE_STOPPED && slot->repeatCount == 0)) return RESULT_OK;
    }
}

}  // namespace

ResultCode DeriveOutputName(const char* input, std::string* outName) {
    std::string name(input, strnlen(input, kMaxOutputNameLength));
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) {
        name += ".wav";
    } else {
        name.resize(dot + 1);
        name += "wav";
    }
    if (name.size() > kMaxOutputNameLength) return ERR_FAILURE;
    *outName = name;
    return RESULT_OK;
}

void WavHeaderFill(uint8_t* header, const EngineConfig& config, uint32_t dataBytes) {
    const uint32_t frameBytes = static_cast<uint16_t>(config.numChannels * 2);
    std::memcpy(header, "RIFF", 4);
    PutLE32(header + 4, 36 + dataBytes);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    PutLE32(header + 16, 16);
    PutLE16(header + 20, 1);  // linear PCM
    PutLE16(header + 22, config.numChannels);
    PutLE32(header + 24, config.sampleRate);
    PutLE32(header + 28, frameBytes * config.sampleRate);
    PutLE16(header + 32, frameBytes);
    PutLE16(header + 34, 16);
    std::memcpy(header + 36, "data", 4);
    PutLE32(header + 40, dataBytes);
}

ResultCode RenderFile(EngineInstance* instance, const char* input, const char* output, const EngineConfig& config,
                      int16_t* renderBuffer, int32_t bufferBytes) {
    std::string derived;
    if (output == nullptr) {
        if (DeriveOutputName(input, &derived) != RESULT_OK) return ERR_FAILURE;
        output = derived.c_str();
    }
    // Never write over the input: a WAV input's derived name is its own name.
    if (SameFile(input, output)) return ERR_FAILURE;
    const uint64_t batchBytes = uint64_t{kBlocksPerBatch} * config.framesPerBuffer * config.numChannels * sizeof(int16_t);
    if (bufferBytes < 0 || batchBytes == 0 || batchBytes > static_cast<uint64_t>(bufferBytes)) return ERR_FAILURE;

    StreamSlot* slot = nullptr;
    ResultCode result = EngineOpenFile(instance, input, &slot);
    if (result != RESULT_OK) return result;
    // The play length is measured and reported even when preparing fails.
    const ResultCode prepareResult = EnginePrepare(instance, slot);
    int32_t lengthMs = 0;
    result = MeasurePlayLength(instance, slot, &lengthMs);
    if (result != RESULT_OK) return result;
    ReportMessage(0, kMainHashCode, kPlayLengthSerial, lengthMs / 1000, lengthMs % 1000);
    if (prepareResult != RESULT_OK) {
        EngineCloseFile(instance, slot);
        return prepareResult;
    }

    WavWriter writer;
    if (!OpenWriter(&writer, output, config)) {
        EngineCloseFile(instance, slot);
        return ERR_FAILURE;
    }
    result = RenderLoop(instance, slot, &writer, config, renderBuffer, static_cast<uint32_t>(batchBytes));
    CloseWriter(&writer, config);
    EngineCloseFile(instance, slot);  // result ignored: the audio is complete
    return result;
}

void RenderSetDataLimitForTesting(uint32_t bytes) { dataLimit = bytes != 0 ? bytes : kMaxWavDataBytes; }

}  // namespace orb
