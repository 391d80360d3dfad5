// The RIFF MIDI parser: a RIFF file of form type "RMID" whose "data" chunk
// holds a Standard MIDI File. The MIDI data is copied into a file of its
// own and handed to the Standard MIDI File parser, which then plays it
// exactly as the bare file: the same bytes, the same play length, and the
// same end of data. The wrapper's LIST/INFO items are reported to an
// installed metadata callback when the stream is prepared, before any event.
#include <cstdint>

#include "engine/orb_engine.h"
#include "engine/orb_memory.h"
#include "host/orb_hostmm.h"
#include "parsers/orb_parsers.h"
#include "parsers/orb_wav.h"

namespace orb {

namespace {

struct RmidStream {
    HostFile* file;             // the RIFF file, until Prepare has reported its INFO items
    void* smf;                  // the Standard MIDI File parser's data, over the copy
    MetadataCallback metadata;
    int32_t infoPosition;       // first INFO item; -1 without a LIST/INFO chunk
    int32_t infoSize;           // bytes of INFO items
};

struct RmidChunks {
    int32_t dataPosition = -1;
    int32_t dataSize = 0;
    int32_t infoPosition = -1;
    int32_t infoSize = 0;
};

constexpr uint32_t FourCC(const char (&id)[5]) {
    return (uint32_t{static_cast<uint8_t>(id[0])} << 24) | (uint32_t{static_cast<uint8_t>(id[1])} << 16) |
           (uint32_t{static_cast<uint8_t>(id[2])} << 8) | uint32_t{static_cast<uint8_t>(id[3])};
}

// The bytes of the file from position on, or fewer where the file ends.
int32_t BytesFrom(const HostFile* file, int64_t position, uint32_t wanted) {
    const int64_t available = file->size - position;
    if (available <= 0) return 0;
    return static_cast<int32_t>(available < wanted ? available : int64_t{wanted});
}

// Walks the chunks within the RIFF size (and the file) for the first "data"
// chunk and the last LIST/INFO list. RESULT_OK with no data position when
// the file is not RIFF MIDI.
ResultCode FindChunks(HostFile* file, RmidChunks* chunks) {
    uint32_t riff = 0, riffSize = 0, form = 0;
    ResultCode result = HostFileSeek(file, 0);
    if (result == RESULT_OK) result = HostFileReadDword(file, &riff, true);
    if (result == RESULT_OK) result = HostFileReadDword(file, &riffSize, false);
    if (result == RESULT_OK) result = HostFileReadDword(file, &form, true);
    if (result == RESULT_END_OF_DATA) return RESULT_OK;  // too short to be one
    if (result != RESULT_OK || riff != FourCC("RIFF") || form != FourCC("RMID")) return result;
    const int64_t end = int64_t{riffSize} + 8 < file->size ? int64_t{riffSize} + 8 : file->size;
    for (int64_t position = 12; position + 8 <= end;) {
        uint32_t id = 0, size = 0, listType = 0;
        result = HostFileSeek(file, static_cast<int32_t>(position));
        if (result == RESULT_OK) result = HostFileReadDword(file, &id, true);
        if (result == RESULT_OK) result = HostFileReadDword(file, &size, false);
        if (result != RESULT_OK) return result;
        const int64_t body = position + 8;
        if (id == FourCC("data") && chunks->dataPosition < 0) {
            chunks->dataPosition = static_cast<int32_t>(body);
            chunks->dataSize = BytesFrom(file, body, size);
        } else if (id == FourCC("LIST") && size >= 4 && HostFileReadDword(file, &listType, true) == RESULT_OK &&
                   listType == FourCC("INFO")) {
            chunks->infoPosition = static_cast<int32_t>(body + 4);
            chunks->infoSize = BytesFrom(file, body + 4, size - 4);
        }
        position = body + size + (size & 1);
    }
    return RESULT_OK;
}

RmidStream* AsRmid(void* data) { return static_cast<RmidStream*>(data); }

ResultCode RmidRecognize(EngineInstance* engine, HostFile* file, void** outData, int32_t) {
    *outData = nullptr;
    RmidChunks chunks;
    ResultCode result = FindChunks(file, &chunks);
    if (result != RESULT_OK || chunks.dataPosition < 0 || chunks.dataSize < 4) return RESULT_OK;  // not RIFF MIDI

    // The MIDI data in a file of its own: the MIDI parser then meets its
    // end exactly where the bare file would end.
    HostFile* midi = nullptr;
    result = HostFileOpenMemory(engine->hostFiles, file->data + chunks.dataPosition,
                                static_cast<size_t>(chunks.dataSize), &midi);
    if (result != RESULT_OK) return result;
    void* smf = nullptr;
    result = kSmfParser.Recognize(engine, midi, &smf, 0);
    if (result == RESULT_OK && smf == nullptr) {
        (void)HostFileClose(engine->hostFiles, midi);  // a copy of our own: nothing to report
        return RESULT_OK;  // the data chunk holds no MIDI file
    }
    RmidStream* stream = result == RESULT_OK ? static_cast<RmidStream*>(OrbCalloc(sizeof(RmidStream))) : nullptr;
    if (stream == nullptr) {
        // The failure that led here is the one to report, not the close's.
        if (smf != nullptr) (void)kSmfParser.Close(engine, smf);  // closes the copy too
        else (void)HostFileClose(engine->hostFiles, midi);
        return result != RESULT_OK ? result : ERR_OUT_OF_MEMORY;
    }
    stream->file = file;
    stream->smf = smf;
    stream->infoPosition = chunks.infoPosition;
    stream->infoSize = chunks.infoSize;
    *outData = stream;
    return RESULT_OK;
}

// The wrapper's file is needed only for its INFO items: once they are
// reported it is released, so the MIDI tracks have every file handle the
// bare file would have.
ResultCode ReleaseWrapper(EngineInstance* engine, RmidStream* stream) {
    if (stream->file == nullptr) return RESULT_OK;
    const ResultCode result = HostFileClose(engine->hostFiles, stream->file);
    if (result == RESULT_OK) stream->file = nullptr;
    return result;
}

ResultCode RmidPrepare(EngineInstance* engine, void* data) {
    RmidStream* stream = AsRmid(data);
    if (stream->file != nullptr && stream->infoPosition >= 0) {
        const ResultCode result =
            RiffReportInfoItems(stream->file, stream->infoPosition, stream->infoSize, stream->metadata);
        if (result != RESULT_OK) return result;
    }
    const ResultCode result = ReleaseWrapper(engine, stream);
    if (result != RESULT_OK) return result;
    return kSmfParser.Prepare(engine, stream->smf);
}

ResultCode RmidClose(EngineInstance* engine, void* data) {
    RmidStream* stream = AsRmid(data);
    ResultCode result = ReleaseWrapper(engine, stream);
    if (result != RESULT_OK) return result;
    result = kSmfParser.Close(engine, stream->smf);
    if (result != RESULT_OK) return result;
    OrbFree(stream);
    return RESULT_OK;
}

ResultCode RmidSetParam(EngineInstance* engine, void* data, int32_t id, intptr_t value) {
    RmidStream* stream = AsRmid(data);
    const ResultCode result = kSmfParser.SetParam(engine, stream->smf, id, value);
    if (result == RESULT_OK && id == PARAM_METADATA_CALLBACK) {
        const auto* callback = reinterpret_cast<const MetadataCallback*>(value);
        stream->metadata = callback != nullptr ? *callback : MetadataCallback{};
    }
    return result;
}

// Everything else is the MIDI file's.
ResultCode RmidGetTime(EngineInstance* engine, void* data, int32_t* outMs) {
    return kSmfParser.GetTime(engine, AsRmid(data)->smf, outMs);
}
ResultCode RmidParseEvents(EngineInstance* engine, void* data, int32_t mode) {
    return kSmfParser.ParseEvents(engine, AsRmid(data)->smf, mode);
}
ResultCode RmidGetState(EngineInstance* engine, void* data, int32_t* outState) {
    return kSmfParser.GetState(engine, AsRmid(data)->smf, outState);
}
ResultCode RmidReset(EngineInstance* engine, void* data) { return kSmfParser.Reset(engine, AsRmid(data)->smf); }
ResultCode RmidPause(EngineInstance* engine, void* data) { return kSmfParser.Pause(engine, AsRmid(data)->smf); }
ResultCode RmidResume(EngineInstance* engine, void* data) { return kSmfParser.Resume(engine, AsRmid(data)->smf); }
ResultCode RmidGetParam(EngineInstance* engine, void* data, int32_t id, intptr_t* outValue) {
    return kSmfParser.GetParam(engine, AsRmid(data)->smf, id, outValue);
}

}  // namespace

const ParserInterface kRmidParser = {
    RmidRecognize, RmidPrepare, RmidGetTime, RmidParseEvents, RmidGetState, RmidClose, RmidReset,
    RmidPause,     RmidResume,  nullptr,     RmidSetParam,    RmidGetParam, nullptr,
};

}  // namespace orb
