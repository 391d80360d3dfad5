#include "cli/orb_wavwriter.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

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

size_t FileWrite(void* context, const void* bytes, size_t count) {
    return std::fwrite(bytes, 1, count, static_cast<FILE*>(context));
}

bool FileRewind(void* context) { return std::fseek(static_cast<FILE*>(context), 0, SEEK_SET) == 0; }

bool FileClose(void* context) {
    FILE* file = static_cast<FILE*>(context);
    // Both run: a failed flush must still release the file.
    const bool flushed = std::fflush(file) == 0;
    const bool closed = std::fclose(file) == 0;
    return flushed && closed;
}

bool StreamRewind(void*) { return false; }
bool StreamFlush(void* context) { return std::fflush(static_cast<FILE*>(context)) == 0; }

size_t DiscardWrite(void*, const void*, size_t count) { return count; }
bool DiscardClose(void*) { return true; }
constexpr WavSink kDiscardSink = {nullptr, DiscardWrite, StreamRewind, DiscardClose};

// Writes bytes through the sink, keeping errno for the message of a failure.
bool WriteAll(WavWriter* writer, const void* bytes, size_t count, size_t* outWritten, int* outError) {
    errno = 0;
    *outWritten = writer->sink.write(writer->sink.context, bytes, count);
    if (*outWritten == count) return true;
    *outError = errno;
    return false;
}

// Writes the first header; on a failure the sink is closed again.
bool OpenWriter(WavWriter* writer, const WavSink& sink, bool streaming, const EngineConfig& config, int* outError) {
    *writer = WavWriter{};
    writer->sink = sink;
    writer->rewriteHeader = !streaming;
    WavHeaderFill(writer->header, config, streaming ? kStreamingDataBytes : 0);
    size_t written = 0;
    if (!WriteAll(writer, writer->header, kWavHeaderBytes, &written, outError)) {
        writer->sink.close(writer->sink.context);
        return false;
    }
    return true;
}

// Rewrites the header with the bytes actually written and closes the output;
// false when either fails, so the caller does not report a damaged file as
// finished.
bool CloseWriter(WavWriter* writer, const EngineConfig& config, int* outError) {
    bool ok = true;
    if (writer->rewriteHeader) {
        errno = 0;
        if (writer->sink.rewind(writer->sink.context)) {
            WavHeaderFill(writer->header, config, writer->dataBytes);
            size_t written = 0;
            ok = WriteAll(writer, writer->header, kWavHeaderBytes, &written, outError);
        } else {
            *outError = errno;
            ok = false;
        }
    }
    errno = 0;
    if (!writer->sink.close(writer->sink.context) && ok) {
        *outError = errno;
        ok = false;
    }
    return ok;
}

// Scales a batch in place, rounding and saturating; returns its largest
// magnitude. A gain of exactly 1 leaves every sample as it is.
int32_t ApplyGain(int16_t* samples, size_t count, double gain) {
    int32_t peak = 0;
    for (size_t i = 0; i < count; ++i) {
        int32_t value = samples[i];
        if (gain != 1.0) {
            const double scaled = std::nearbyint(value * gain);
            value = scaled > 32767.0 ? 32767 : scaled < -32768.0 ? -32768 : static_cast<int32_t>(scaled);
            samples[i] = static_cast<int16_t>(value);
        }
        peak = std::max(peak, value < 0 ? -value : value);
    }
    return peak;
}

struct LoopResult {
    ResultCode result = RESULT_OK;
    RenderStep step = RenderStep::kNone;
    int systemError = 0;
};

// Renders and writes batches until the stream has stopped and its voices have
// died away, or the data would outgrow what the header can describe.
LoopResult RenderLoop(EngineInstance* instance, const std::vector<StreamSlot*>& slots, WavWriter* writer,
                      const EngineConfig& config, int16_t* renderBuffer, uint32_t batchBytes,
                      const RenderOptions& options) {
    const size_t blockSamples = size_t{config.framesPerBuffer} * config.numChannels;
    const bool scale = options.gain != 1.0 || options.outPeak != nullptr;
    for (;;) {
        if (batchBytes > dataLimit || writer->dataBytes > dataLimit - batchBytes) {
            return {ERR_FAILURE, RenderStep::kDataLimit};
        }
        ResultCode kept = RESULT_OK;
        for (int32_t block = 0; block < kBlocksPerBatch; ++block) {
            for (StreamSlot* slot : slots) {
                int32_t state = 0;
                if (EngineStreamState(instance, slot, &state) != RESULT_OK || state >= STATE_OPEN) {
                    return {kept != RESULT_OK ? kept : ERR_INVALID_STATE, RenderStep::kRender};
                }
            }
            int32_t frames = 0;
            const ResultCode result = EngineRender(instance, renderBuffer + block * blockSamples,
                                                   static_cast<int32_t>(config.framesPerBuffer), &frames);
            if (result != RESULT_OK && kept == RESULT_OK) kept = result;
        }
        // A batch in which a render failed holds a stale block: it is not written.
        if (kept != RESULT_OK) return {kept, RenderStep::kRender};
        if (scale) {
            const int32_t peak = ApplyGain(renderBuffer, batchBytes / sizeof(int16_t), options.gain);
            if (options.outPeak != nullptr) *options.outPeak = std::max(*options.outPeak, peak);
        }
        size_t written = 0;
        int error = 0;
        const bool whole = WriteAll(writer, renderBuffer, batchBytes, &written, &error);
        writer->dataBytes += static_cast<uint32_t>(written);
        if (!whole) return {ERR_FAILURE, RenderStep::kWrite, error};

        bool allEnded = true;
        for (StreamSlot* slot : slots) {
            bool ended = false;
            const ResultCode result = EngineStreamEnded(instance, slot, &ended);
            if (result != RESULT_OK) return {result, RenderStep::kRender};
            allEnded &= ended;
        }
        if (allEnded) return {};
    }
}

// The stream controls of the options; those left at their defaults are not
// applied at all, so that a plain render stays exactly as it was.
ResultCode ApplyControls(EngineInstance* instance, StreamSlot* slot, const RenderOptions& options, int32_t lengthMs) {
    ResultCode result = RESULT_OK;
    if (options.loopCount != 0) result = EngineSetLoopCount(instance, slot, options.loopCount);
    if (result == RESULT_OK && options.tempoPercent != 100) result = EngineSetTempo(instance, slot, options.tempoPercent);
    if (result == RESULT_OK && options.startMs != 0) {
        result = options.startMs > lengthMs ? ERR_PARAMETER_RANGE : EngineSeek(instance, slot, options.startMs);
    }
    return result;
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

WavSink FileSink(FILE* file) { return {file, FileWrite, FileRewind, FileClose}; }
WavSink StreamSink(FILE* stream) { return {stream, FileWrite, StreamRewind, StreamFlush}; }

ResultCode RenderFile(EngineInstance* instance, const char* input, const char* output, const EngineConfig& config,
                      int16_t* renderBuffer, int32_t bufferBytes) {
    return RenderFileWith(instance, input, output, config, renderBuffer, bufferBytes, RenderOptions{}, nullptr);
}

ResultCode RenderFileWith(EngineInstance* instance, const char* input, const char* output, const EngineConfig& config,
                          int16_t* renderBuffer, int32_t bufferBytes, const RenderOptions& options,
                          RenderFailure* failure) {
    RenderFailure ignored;
    RenderFailure& why = failure != nullptr ? *failure : ignored;
    why = RenderFailure{};
    auto fail = [&why](RenderStep step, ResultCode cause, int systemError = 0) {
        why.step = step;
        why.cause = cause;
        why.systemError = systemError;
        return cause;
    };

    std::string derived;
    if (options.sink == nullptr) {
        if (output == nullptr) {
            if (DeriveOutputName(input, &derived) != RESULT_OK) return fail(RenderStep::kOutputName, ERR_FAILURE);
            output = derived.c_str();
        }
        why.output = output;
        // Never write over the input: a WAV input's derived name is its own name.
        if (SameFile(input, output)) return fail(RenderStep::kSameFile, ERR_FAILURE);
    }
    const uint64_t batchBytes = uint64_t{kBlocksPerBatch} * config.framesPerBuffer * config.numChannels * sizeof(int16_t);
    if (bufferBytes < 0 || batchBytes == 0 || batchBytes > static_cast<uint64_t>(bufferBytes)) {
        return fail(RenderStep::kRender, ERR_FAILURE);
    }

    if (options.mixWith.size() >= size_t(kStreamSlotCount)) return fail(RenderStep::kOpenInput, ERR_TOO_MANY_STREAMS);
    std::vector<StreamSlot*> slots;
    auto closeAll = [&] {
        for (StreamSlot* open : slots) (void)EngineCloseFile(instance, open);  // another failure is the one to report
    };
    ResultCode result = RESULT_OK;
    for (size_t i = 0; i <= options.mixWith.size(); ++i) {
        StreamSlot* slot = nullptr;
        result = EngineOpenFile(instance, i == 0 ? input : options.mixWith[i - 1], &slot);
        if (result != RESULT_OK) {
            closeAll();
            return fail(RenderStep::kOpenInput, result);
        }
        slots.push_back(slot);
        if (i == 0) why.parser = slot->parser;
        // The play length is measured and reported even when preparing fails.
        ResultCode prepareResult = RESULT_OK;
        int32_t lengthMs = 0;
        // On an error the first stream stays open; the engine's shutdown closes it.
        result = EnginePrepareAndMeasure(instance, slot, &lengthMs, &prepareResult);
        if (result != RESULT_OK) {
            if (i > 0) closeAll();
            // A failed Prepare leaves a stream that cannot be measured: name that cause.
            const bool unprepared = prepareResult != RESULT_OK;
            (void)fail(unprepared ? RenderStep::kPrepare : RenderStep::kMeasure, unprepared ? prepareResult : result);
            return result;
        }
        if (options.reportPlayLength) ReportMessage(0, kMainHashCode, kPlayLengthSerial, lengthMs / 1000, lengthMs % 1000);
        if (prepareResult != RESULT_OK) {
            closeAll();
            return fail(RenderStep::kPrepare, prepareResult);
        }
        result = ApplyControls(instance, slot, options, lengthMs);
        if (result != RESULT_OK) {
            closeAll();
            return fail(RenderStep::kControl, result);
        }
    }

    WavSink sink = kDiscardSink;
    // Declared before the file, so that it outlives the file's closing.
    std::unique_ptr<char, decltype(&std::free)> fileBuffer(nullptr, &std::free);
    if (!options.measureOnly) {
        if (options.sink != nullptr) {
            sink = *options.sink;
        } else {
            errno = 0;
            FILE* file = std::fopen(output, "wb");
            if (file == nullptr) {
                const int error = errno;
                closeAll();
                return fail(RenderStep::kCreateOutput, ERR_FAILURE, error);
            }
            // Writes of 64 KiB instead of the standard buffer's 4 KiB: fewer
            // system calls for the same bytes. A failed write still shows
            // when the buffer is written, at the latest when the file closes.
            // (The buffer is given, since a size alone may be ignored.)
            constexpr size_t kFileBufferBytes = size_t{64} << 10;
            fileBuffer.reset(static_cast<char*>(std::malloc(kFileBufferBytes)));
            if (fileBuffer != nullptr) std::setvbuf(file, fileBuffer.get(), _IOFBF, kFileBufferBytes);
            sink = FileSink(file);
        }
    }
    WavWriter writer;
    int error = 0;
    if (!OpenWriter(&writer, sink, options.streaming || options.measureOnly, config, &error)) {
        closeAll();
        return fail(RenderStep::kCreateOutput, ERR_FAILURE, error);
    }
    why.outputKept = !options.measureOnly;
    const LoopResult loop =
        RenderLoop(instance, slots, &writer, config, renderBuffer, static_cast<uint32_t>(batchBytes), options);
    error = 0;
    const bool closed = CloseWriter(&writer, config, &error);
    closeAll();  // the audio is complete
    if (loop.result != RESULT_OK) return fail(loop.step, loop.result, loop.systemError);
    if (!closed) return fail(RenderStep::kFinish, ERR_FAILURE, error);
    return RESULT_OK;
}

void RenderSetDataLimitForTesting(uint32_t bytes) { dataLimit = bytes != 0 ? bytes : kMaxWavDataBytes; }

}  // namespace orb
