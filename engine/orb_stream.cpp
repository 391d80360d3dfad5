// Stream open and control: finding a file's parser, preparing, advancing the
// parser to a time, position, volume and close.
#include <cstdint>

#include "engine/orb_engine.h"
#include "host/orb_hostmm.h"
#include "midi/orb_live.h"
#include "midi/orb_synth.h"

namespace orb {

namespace {

// States 6 (open) and 7 (error) refuse volume changes and position queries.
bool IsPrepared(int32_t state) { return state >= 0 && state < STATE_OPEN; }


StreamSlot* FreeSlot(EngineInstance* instance) {
    for (StreamSlot& candidate : instance->streams) {
        if (candidate.parserData == nullptr) return &candidate;
    }
    return nullptr;
}

void FillSlot(StreamSlot* slot, const ParserInterface* parser, void* data) {
    slot->parser = parser;
    slot->parserData = data;
    slot->streamTime = 0;
    slot->timeStep = kTimeStepPerBuffer;
    slot->repeatCount = 0;
    slot->volume = 100;
    slot->flags = 0;
}

// Finds the parser of a freshly loaded file and gives it a stream slot; the
// file is closed on every failing path, where the failure that led there is
// the result to report, not the close's.
ResultCode OpenStream(EngineInstance* instance, HostFile* file, StreamSlot** outSlot) {
    ResultCode result = RESULT_OK;
    StreamSlot* slot = FreeSlot(instance);
    if (slot == nullptr) {
        (void)HostFileClose(instance->hostFiles, file);
        return ERR_TOO_MANY_STREAMS;
    }

    for (const ParserInterface* const* entry = instance->parsers; *entry != nullptr; ++entry) {
        const ParserInterface* parser = *entry;
        void* data = nullptr;
        result = parser->Recognize(instance, file, &data, 0);
        if (result != RESULT_OK) {
            (void)HostFileClose(instance->hostFiles, file);
            return result;  // an error ends the search
        }
        if (data != nullptr) {
            // From here on the parser data owns the file.
            FillSlot(slot, parser, data);
            *outSlot = slot;
            return RESULT_OK;
        }
        result = HostFileSeek(file, 0);
        if (result != RESULT_OK) {
            (void)HostFileClose(instance->hostFiles, file);
            return result;
        }
    }
    (void)HostFileClose(instance->hostFiles, file);
    return ERR_UNRECOGNIZED_FORMAT;
}

}  // namespace

ResultCode EngineOpenFile(EngineInstance* instance, const char* path, StreamSlot** outSlot) {
    *outSlot = nullptr;
    HostFile* file = nullptr;
    const ResultCode result = HostFileOpen(instance->hostFiles, path, &file);
    if (result != RESULT_OK) return result;
    return OpenStream(instance, file, outSlot);
}

ResultCode EngineOpenMemory(EngineInstance* instance, const void* data, size_t size, StreamSlot** outSlot) {
    *outSlot = nullptr;
    HostFile* file = nullptr;
    const ResultCode result = HostFileOpenMemory(instance->hostFiles, data, size, &file);
    if (result != RESULT_OK) return result;
    return OpenStream(instance, file, outSlot);
}

ResultCode EngineOpenLive(EngineInstance* instance, StreamSlot** outSlot) {
    *outSlot = nullptr;
    StreamSlot* slot = FreeSlot(instance);
    if (slot == nullptr) return ERR_TOO_MANY_STREAMS;
    void* data = nullptr;
    const ResultCode result = kLiveParser.Recognize(instance, nullptr, &data, 0);
    if (result != RESULT_OK) return result;
    FillSlot(slot, &kLiveParser, data);
    *outSlot = slot;
    return RESULT_OK;
}

ResultCode EnginePrepare(EngineInstance* instance, StreamSlot* slot) {
    if (slot->parser == nullptr) return ERR_NOT_AVAILABLE;
    int32_t state = 0;
    ResultCode result = slot->parser->GetState(instance, slot->parserData, &state);
    if (result != RESULT_OK) return result;
    if (state != STATE_OPEN) return ERR_INVALID_STATE;
    result = slot->parser->Prepare(instance, slot->parserData);
    if (result != RESULT_OK) return result;
    // Only now does the stream have a synth record or PCM stream to take it.
    return EngineSetVolume(instance, slot, slot->volume);
}

ResultCode EngineParseTo(EngineInstance* instance, StreamSlot* slot, uint32_t target, int32_t mode) {
    const ParserInterface* parser = slot->parser;
    void* data = slot->parserData;
    int32_t state = 0;
    ResultCode result;
    if (parser->GetTime == nullptr) {
        // A parser without event timing only follows the buffers.
        result = parser->GetState(instance, data, &state);
        if (result != RESULT_OK) return result;
        if (state >= STATE_READY && state <= STATE_PAUSING) slot->streamTime += slot->timeStep;
        slot->flags |= SLOT_PARSED;
        return RESULT_OK;
    }

    slot->flags &= static_cast<uint8_t>(~SLOT_PARSED);
    const uint32_t targetMs = target / 256;
    int32_t lastTimeMs = 0;
    for (;;) {
        result = parser->GetState(instance, data, &state);
        if (result != RESULT_OK) return result;
        if (state != STATE_READY && state != STATE_PLAY) {
            // Measuring: the stream ends at the time of its last events.
            if (mode != PARSE_MODE_PLAY) slot->streamTime = static_cast<uint32_t>(lastTimeMs) * 256u;
            slot->flags |= SLOT_PARSED;
            return RESULT_OK;
        }
        result = parser->GetTime(instance, data, &lastTimeMs);
        if (result != RESULT_OK) return result;
        if (static_cast<uint32_t>(lastTimeMs) >= targetMs) break;
        result = parser->ParseEvents(instance, data, mode);
        if (result != RESULT_OK) return result;
    }
    slot->streamTime = target;
    slot->flags |= SLOT_PARSED;
    return RESULT_OK;
}

ResultCode EngineSeek(EngineInstance* instance, StreamSlot* slot, int32_t ms) {
    const ParserInterface* parser = slot->parser;
    if (parser == nullptr) return ERR_INVALID_STATE;
    if (ms < 0 || ms > 0x7FFFFF) return ERR_PARAMETER_RANGE;  // stream time holds 2^23 ms
    int32_t state = 0;
    ResultCode result = parser->GetState(instance, slot->parserData, &state);
    if (result != RESULT_OK || !IsPrepared(state)) return ERR_INVALID_STATE;
    const bool paused = state == STATE_PAUSING || state == STATE_PAUSED;
    if (parser->Locate != nullptr) {
        // A stream that has finished is rewound first, so that it plays
        // again from the new position.
        if (state == STATE_STOPPED) result = parser->Reset(instance, slot->parserData);
        if (result == RESULT_OK) result = parser->Locate(instance, slot->parserData, ms);
        if (result != RESULT_OK) return result;
    } else {
        if (parser->GetTime == nullptr) return ERR_NOT_AVAILABLE;
        // Rewind, then deliver everything before the target but new notes.
        result = parser->Reset(instance, slot->parserData);
        if (result != RESULT_OK) return result;
        slot->streamTime = 0;
        result = EngineParseTo(instance, slot, static_cast<uint32_t>(ms) * 256u, PARSE_MODE_CHASE);
        if (result != RESULT_OK) return result;
        if (paused && parser->Pause != nullptr) result = parser->Pause(instance, slot->parserData);
        if (result != RESULT_OK) return result;
    }
    slot->streamTime = static_cast<uint32_t>(ms) * 256u;
    // The next render delivers the events from the target on.
    slot->flags &= static_cast<uint8_t>(~SLOT_PARSED);
    return RESULT_OK;
}

ResultCode EngineSetLoopCount(EngineInstance* instance, StreamSlot* slot, int32_t count) {
    if (slot->parser == nullptr) return ERR_INVALID_STATE;
    if (count < -1) return ERR_PARAMETER_RANGE;
    const ParserInterface* parser = slot->parser;
    // A file with loop markers repeats their section itself.
    if (parser->SetParam != nullptr &&
        parser->SetParam(instance, slot->parserData, PARAM_LOOP_COUNT, count) == RESULT_OK) {
        slot->repeatCount = 0;
        return RESULT_OK;
    }
    slot->repeatCount = count;
    return RESULT_OK;
}

ResultCode EngineSetTempo(EngineInstance*, StreamSlot* slot, int32_t percent) {
    if (slot->parser == nullptr) return ERR_INVALID_STATE;
    if (percent < kMinTempoPercent || percent > kMaxTempoPercent) return ERR_PARAMETER_RANGE;
    // Only a timed stream can move through its events faster; samples would
    // change their pitch.
    if (slot->parser->GetTime == nullptr) return ERR_NOT_AVAILABLE;
    slot->timeStep = kTimeStepPerBuffer * static_cast<uint32_t>(percent) / 100u;
    return RESULT_OK;
}

ResultCode EngineGetLocation(EngineInstance* instance, StreamSlot* slot, uint32_t* outMs) {
    if (slot->parser == nullptr) return ERR_INVALID_STATE;
    int32_t state = 0;
    const ResultCode result = slot->parser->GetState(instance, slot->parserData, &state);
    if (result != RESULT_OK || !IsPrepared(state)) return ERR_INVALID_STATE;
    *outMs = slot->streamTime / 256;
    return RESULT_OK;
}

ResultCode EngineMeasurePlayLength(EngineInstance* instance, StreamSlot* slot, int32_t* outMs) {
    const ParserInterface* parser = slot->parser;
    if (parser == nullptr) return ERR_INVALID_STATE;
    int32_t state = 0;
    ResultCode result = parser->GetState(instance, slot->parserData, &state);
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

ResultCode EnginePrepareAndMeasure(EngineInstance* instance, StreamSlot* slot, int32_t* outMs,
                                   ResultCode* outPrepared) {
    *outPrepared = EnginePrepare(instance, slot);
    return EngineMeasurePlayLength(instance, slot, outMs);
}

ResultCode EngineStreamState(EngineInstance* instance, StreamSlot* slot, int32_t* outState) {
    if (slot->parser == nullptr) return ERR_INVALID_STATE;
    return slot->parser->GetState(instance, slot->parserData, outState);
}

ResultCode EngineStreamEnded(EngineInstance* instance, StreamSlot* slot, bool* outEnded) {
    int32_t state = 0;
    const ResultCode result = EngineStreamState(instance, slot, &state);
    if (result != RESULT_OK) return result;
    *outEnded = state == STATE_ERROR || (state == STATE_STOPPED && slot->repeatCount == 0);
    return RESULT_OK;
}

ResultCode EngineSetVolume(EngineInstance* instance, StreamSlot* slot, int32_t volume) {
    if (volume < 0 || volume > 100) return ERR_PARAMETER_RANGE;
    if (slot == nullptr) {
        instance->masterVolume = static_cast<uint8_t>(volume);
        instance->masterGain = VolumeToGain(volume);
        return RESULT_OK;
    }
    if (slot->parser == nullptr) return ERR_INVALID_STATE;
    int32_t state = 0;
    const ResultCode result = slot->parser->GetState(instance, slot->parserData, &state);
    if (result != RESULT_OK || !IsPrepared(state)) return ERR_INVALID_STATE;
    slot->volume = static_cast<uint8_t>(volume);
    // The parser's offset counts for the curve only; the slot keeps the plain volume.
    int64_t curveVolume = volume;
    intptr_t offset = 0;
    if (slot->parser->GetParam != nullptr &&
        slot->parser->GetParam(instance, slot->parserData, PARAM_VOLUME_OFFSET, &offset) == RESULT_OK) {
        curveVolume += static_cast<int32_t>(offset);
    }
    // The curve is flat outside 10..110, so clamping keeps its values.
    if (curveVolume < 0) curveVolume = 0;
    if (curveVolume > 110) curveVolume = 110;
    const int16_t gain = static_cast<int16_t>(VolumeToGain(static_cast<int32_t>(curveVolume)));
    return EngineSetStreamGain(instance, slot, gain);
}

ResultCode EngineSetStreamGain(EngineInstance* instance, StreamSlot* slot, int16_t gain) {
    const ParserInterface* parser = slot->parser;
    if (parser == nullptr) return ERR_NOT_AVAILABLE;
    if (parser->SetParam != nullptr && parser->SetParam(instance, slot->parserData, PARAM_GAIN, gain) == RESULT_OK) {
        return RESULT_OK;
    }
    intptr_t value = 0;
    if (parser->GetParam != nullptr &&
        parser->GetParam(instance, slot->parserData, PARAM_SYNTH, &value) == RESULT_OK && value != 0) {
        SynthRecord* synth = reinterpret_cast<SynthRecord*>(value);
        synth->gain = static_cast<uint16_t>(gain);
        synth->flags |= SYNTH_CHANGED;  // every channel is updated before the next voices render
        return RESULT_OK;
    }
    return ERR_INVALID_PARAMETER;
}

ResultCode EngineCloseFile(EngineInstance* instance, StreamSlot* slot) {
    ResultCode result = RESULT_OK;
    if (slot->parser != nullptr) result = slot->parser->Close(instance, slot->parserData);
    slot->parserData = nullptr;
    slot->parser = nullptr;
    return result;
}

}  // namespace orb
