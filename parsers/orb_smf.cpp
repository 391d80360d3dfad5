// Standard MIDI File parser. Every track chunk gets its own read position
// through a duplicated host file handle, and the tracks are merged in time
// order: each ParseEvents call delivers one event of the track whose next
// event is earliest. Channel and system exclusive bytes go through the MIDI
// message parser, one parser state per track, into the stream's synth record.
#include "parsers/orb_smf.h"

#include <cstring>

#include "engine/orb_engine.h"
#include "engine/orb_memory.h"
#include "host/orb_hostmm.h"
#include "midi/orb_synth.h"
#include "parsers/orb_parsers.h"

namespace orb {

namespace {

constexpr uint32_t kDefaultTempoUs = 500000;  // 120 quarter notes per minute
constexpr uint16_t kTimeCodeDivision = 192;   // taken for every time-code division
// Tracks whose next tick is at or beyond this count as ended.
constexpr uint32_t kTickLimit = 134217727;    // intended: 2^27 - 1, not 2^31 - 1
constexpr uint32_t kNoTrackYet = 0x7FFFFFFF;
// A chunk offset past 32 bits can only come from a length that wraps a
// 32-bit sum around.
constexpr uint64_t kLastChunkOffset = 0xFFFFFFFF;

constexpr uint8_t kMetaText = 0x01;
constexpr uint8_t kMetaCopyright = 0x02;
constexpr uint8_t kMetaTrackName = 0x03;
constexpr uint8_t kMetaLyric = 0x05;
constexpr uint8_t kMetaMarker = 0x06;
constexpr uint8_t kLoopStartController = 111;
constexpr uint8_t kMetaEndOfTrack = 0x2F;
constexpr uint8_t kMetaTempo = 0x51;
constexpr uint8_t kMetaTimeSignature = 0x58;

// One tick in 1/1024 ms for a tempo in microseconds per quarter note, rounded
// to the nearest unit. A tick too long for 16 bits keeps the longest tick
// that fits rather than wrapping to a short one.
uint16_t TickDuration(uint32_t tempoUs, uint16_t division) {
    const uint64_t units = (uint64_t(tempoUs) * 1024 / division + 500) / 1000;
    return units > 0xFFFF ? uint16_t(0xFFFF) : uint16_t(units);
}

// The header chunk is too short when a read runs out.
ResultCode HeaderResult(ResultCode result) { return result == RESULT_END_OF_DATA ? ERR_FILE_FORMAT : result; }

ResultCode ReadVarLen(HostFile* file, uint32_t* outValue) {
    uint32_t value = 0;
    uint8_t byte = 0;
    do {
        ResultCode result = HostFileReadByte(file, &byte);
        if (result != RESULT_OK) return result;
        value = (value << 7) + (byte & 0x7F);
    } while (byte & 0x80);
    *outValue = value;
    return RESULT_OK;
}

// Stream time stops at 2^31 - 1 (about 2.3 hours) instead of wrapping: a
// time with bit 31 set would read as negative and never come due, and the
// stream would never end.
constexpr uint32_t kLatestTime = 0x7FFFFFFF;

void AdvanceTime(SmfStream* stream, uint32_t ticks) {
    if (stream->flags & SMF_HOLD_TIME) return;
    const uint64_t tick = stream->tickDuration;
    // Whole 1024-tick blocks, then the remainder in 1/1024 ms cut to 1/256 ms.
    const uint64_t time = stream->time + (ticks >> 10) * tick * 256 + (((ticks & 1023u) * tick) >> 2);
    stream->time = time > kLatestTime ? kLatestTime : uint32_t(time);
}

// Seek to a position worked out in wider arithmetic.
ResultCode SeekTo(HostFile* file, int64_t position) {
    if (position < 0 || position > 0x7FFFFFFF) return ERR_FILE_POSITION;
    return HostFileSeek(file, int32_t(position));
}

void ClearTrackParser(MIDIParserState* state) {
    state->expectSecondByte = 0;
    state->messageInProgress = 0;
    state->runningStatus = 0;
    state->status = 0;
}

// Ties keep the earlier track.
void KeepEarliest(SmfStream* stream, SmfTrack* track, uint32_t* earliest) {
    if (track->tickTime < *earliest) {
        *earliest = track->tickTime;
        stream->currentTrack = track;
    }
}

ResultCode ParseHeader(EngineInstance* engine, SmfStream* stream) {
    HostFile* file = stream->file;
    uint32_t headerLength = 0;
    uint16_t trackCount = 0;
    uint16_t division = 0;

    ResultCode result = SeekTo(file, int64_t(stream->startOffset) + 4);
    if (result == RESULT_OK) result = HeaderResult(HostFileReadDword(file, &headerLength, true));
    // The format word is not read: formats 0, 1 and 2 all play their tracks side by side.
    if (result == RESULT_OK) result = SeekTo(file, int64_t(stream->startOffset) + 10);
    if (result == RESULT_OK) result = HeaderResult(HostFileReadWord(file, &trackCount, true));
    if (result == RESULT_OK) result = HeaderResult(HostFileReadWord(file, &division, true));
    if (result != RESULT_OK) return result;

    stream->trackCount = trackCount < SMF_MAX_TRACKS ? trackCount : SMF_MAX_TRACKS;
    stream->division = (division & 0x8000) ? kTimeCodeDivision : uint16_t(division & 0x7FFF);
    // A division of 0 ticks per quarter note has no timing at all.
    if (stream->division == 0) return ERR_FILE_FORMAT;
    stream->tickDuration = TickDuration(kDefaultTempoUs, stream->division);

    if (stream->trackCount == 0) return RESULT_OK;
    stream->tracks = static_cast<SmfTrack*>(OrbCalloc(sizeof(SmfTrack) * stream->trackCount));
    if (stream->tracks == nullptr) return ERR_OUT_OF_MEMORY;
    stream->loopTracks = static_cast<SmfLoopPlace*>(OrbCalloc(sizeof(SmfLoopPlace) * stream->trackCount));
    if (stream->loopTracks == nullptr) return ERR_OUT_OF_MEMORY;

    // Offsets are summed in 64 bits: a length near 2^32 would otherwise wrap
    // to a small step forward, and the walk would read a chunk inside the
    // one it was skipping.
    uint64_t offset = uint64_t(stream->startOffset) + 8 + headerLength;
    uint32_t earliest = kNoTrackYet;
    uint16_t taken = 0;
    while (taken < stream->trackCount) {
        if (offset > kLastChunkOffset) return ERR_FILE_FORMAT;  // the chunk length wrapped around
        file = stream->file;
        result = SeekTo(file, int64_t(offset));
        if (result != RESULT_OK) return result;
        uint32_t chunkId = 0;
        uint32_t chunkLength = 0;
        result = HeaderResult(HostFileReadDword(file, &chunkId, true));
        if (result == RESULT_OK) result = HeaderResult(HostFileReadDword(file, &chunkLength, true));
        if (result != RESULT_OK) return result;
        const uint64_t chunkStart = offset + 8;
        offset = chunkStart + chunkLength;
        if (chunkId != 0x4D54726B) continue;  // not "MTrk"

        SmfTrack* track = &stream->tracks[taken];
        track->tickTime = 0;
        track->file = file;
        stream->file = nullptr;
        track->start = int32_t(chunkStart);
        ClearTrackParser(&track->midiState);
        result = HeaderResult(ReadVarLen(track->file, &track->tickTime));
        if (result != RESULT_OK) return result;
        KeepEarliest(stream, track, &earliest);
        taken++;
        if (taken < stream->trackCount) {
            result = HostFileDuplicate(engine->hostFiles, track->file, &stream->file);
            if (result != RESULT_OK) return result;
        }
    }
    if (stream->currentTrack != nullptr) AdvanceTime(stream, stream->currentTrack->tickTime);
    return RESULT_OK;
}

int32_t MetadataItem(uint8_t type) {
    switch (type) {
        case kMetaTrackName: return METADATA_TITLE;
        case kMetaCopyright: return METADATA_COPYRIGHT;
        case kMetaLyric: return METADATA_LYRIC;
        case kMetaText: return METADATA_TEXT;
        default: return 0;
    }
}

// "loopStart" and "loopEnd" markers, in any case.
ResultCode ReadLoopMarker(SmfStream* stream, HostFile* file, uint32_t length) {
    static constexpr char kStart[] = "loopstart";
    static constexpr char kEnd[] = "loopend";
    if (length != sizeof(kStart) - 1 && length != sizeof(kEnd) - 1) return RESULT_OK;
    char text[sizeof(kStart)] = {};
    int32_t count = 0;
    const ResultCode result = HostFileReadBlock(file, text, int32_t(length), &count);
    if (result != RESULT_OK) return result;
    for (char& c : text) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    if (std::memcmp(text, kStart, sizeof(kStart)) == 0) stream->loopFlags |= SMF_LOOP_START | SMF_LOOP_MARKED;
    if (std::memcmp(text, kEnd, sizeof(kEnd)) == 0) stream->loopFlags |= SMF_LOOP_END;
    return RESULT_OK;
}

ResultCode ParseMeta(SmfStream* stream, SmfTrack* track) {
    HostFile* file = track->file;
    uint8_t type = 0;
    uint32_t length = 0;
    ResultCode result = HostFileReadByte(file, &type);
    if (result == RESULT_OK) result = ReadVarLen(file, &length);
    if (result != RESULT_OK) return result;
    const int64_t end = int64_t(HostFileTell(file)) + length;

    const MetadataCallback& metadata = stream->metadata;
    const int32_t item = MetadataItem(type);
    if (type == kMetaEndOfTrack) {
        track->tickTime = SMF_TRACK_ENDED;
    } else if (type == kMetaTempo) {
        uint32_t tempoUs = 0;
        for (uint32_t i = 0; i < length; i++) {
            uint8_t byte = 0;
            result = HostFileReadByte(file, &byte);
            if (result != RESULT_OK) return result;
            tempoUs = (tempoUs << 8) | byte;
        }
        stream->tickDuration = TickDuration(tempoUs, stream->division);
        stream->flags |= SMF_SEEN_TEMPO;
    } else if (type == kMetaTimeSignature) {
        stream->flags |= SMF_SEEN_TIME_SIGNATURE;
    } else if (type == kMetaMarker) {
        result = ReadLoopMarker(stream, file, length);
        if (result != RESULT_OK) return result;
    } else if (item != 0 && metadata.function != nullptr && metadata.text != nullptr && metadata.bufferSize > 0) {
        const int32_t room = metadata.bufferSize - 1;
        const int32_t count = length < uint32_t(room) ? int32_t(length) : room;
        int32_t copied = 0;
        result = HostFileReadBlock(file, metadata.text, count, &copied);
        if (result != RESULT_OK) return result;
        metadata.text[count] = 0;
        metadata.function(item, metadata.text, metadata.userData);
    }
    return SeekTo(file, end);
}

ResultCode FeedByte(EngineInstance* engine, SmfStream* stream, SmfTrack* track, uint8_t byte, int32_t mode) {
    return MIDIStreamByte(engine, stream->synth, &track->midiState, byte, mode);
}

ResultCode ParseEvent(EngineInstance* engine, SmfStream* stream, SmfTrack* track, int32_t mode) {
    HostFile* file = track->file;
    uint8_t byte = 0;
    ResultCode result = HostFileReadByte(file, &byte);
    if (result != RESULT_OK) return result;

    if (byte == 0xFF) {
        result = ParseMeta(stream, track);
    } else if (byte == 0xF0 || byte == 0xF7) {
        uint32_t length = 0;
        result = ReadVarLen(file, &length);
        // An 0xF7 event carries raw bytes: its own 0xF7 is not part of them.
        if (result == RESULT_OK && byte == 0xF0) result = FeedByte(engine, stream, track, byte, mode);
        for (uint32_t i = 0; result == RESULT_OK && i < length; i++) {
            result = HostFileReadByte(file, &byte);
            if (result == RESULT_OK) result = FeedByte(engine, stream, track, byte, mode);
            if (result == RESULT_OK && (track->midiState.flags & PARSER_GM_ON)) stream->flags |= SMF_SEEN_GM_ON;
        }
    } else {
        // A status byte, or a data byte under running status.
        result = FeedByte(engine, stream, track, byte, mode);
        while (result == RESULT_OK && track->midiState.messageInProgress == 1) {
            result = HostFileReadByte(file, &byte);
            if (result == RESULT_OK) result = FeedByte(engine, stream, track, byte, mode);
        }
        const MIDIParserState& midi = track->midiState;
        if (result == RESULT_OK && (midi.status & 0xF0) == 0xB0 && midi.data1 == kLoopStartController &&
            midi.expectSecondByte == 0) {
            stream->loopFlags |= SMF_LOOP_START | SMF_LOOP_MARKED;
        }
    }
    if (result != RESULT_OK) return result;

    // Lead-in: a file that sets itself up with GM System On, a tempo and a
    // time signature before its time leaves 0 holds the time at 0 until its
    // first note, so the silence it puts before that note is not played.
    if (stream->time == 0) {
        constexpr uint8_t kSetUp = SMF_SEEN_TIME_SIGNATURE | SMF_SEEN_TEMPO | SMF_SEEN_GM_ON;
        if ((stream->flags & SMF_HOLD_TIME) && (track->midiState.flags & PARSER_NOTE_ON)) {
            stream->flags &= uint8_t(~SMF_HOLD_TIME);
        } else if ((stream->flags & kSetUp) == kSetUp) {
            stream->flags = uint8_t((stream->flags & ~kSetUp) | SMF_HOLD_TIME);
        }
    }
    return RESULT_OK;
}

// Parser table operations.

ResultCode SmfRecognize(EngineInstance*, HostFile* file, void** outData, int32_t offset) {
    *outData = nullptr;
    if (file == nullptr || file->data == nullptr) return ERR_INVALID_HANDLE;
    if (offset < 0 || offset > file->size) return ERR_FILE_POSITION;
    ResultCode result = HostFileSeek(file, offset);
    if (result != RESULT_OK) return result;
    char id[4] = {};
    int32_t count = 0;
    result = HostFileReadBlock(file, id, 4, &count);
    if (result != RESULT_OK) return result;  // fewer than 4 bytes: the search ends here
    if (std::memcmp(id, "MThd", 4) != 0) return RESULT_OK;

    auto* stream = static_cast<SmfStream*>(OrbCalloc(sizeof(SmfStream)));
    if (stream == nullptr) return ERR_OUT_OF_MEMORY;
    stream->file = file;
    stream->startOffset = offset;
    stream->state = STATE_OPEN;
    *outData = stream;
    return RESULT_OK;
}

ResultCode SmfPrepare(EngineInstance* engine, void* data) {
    auto* stream = static_cast<SmfStream*>(data);
    if (stream->state != STATE_OPEN) return ERR_INVALID_STATE;
    // Prepared once only: a failed Prepare leaves its work for Close.
    if (stream->synth != nullptr) return ERR_INVALID_STATE;
    ResultCode result = SynthCreate(engine, &stream->synth);
    if (result != RESULT_OK) return result;
    result = ParseHeader(engine, stream);
    if (result != RESULT_OK) return result;
    stream->state = STATE_READY;
    return RESULT_OK;
}

ResultCode SmfGetTime(EngineInstance*, void* data, int32_t* outMs) {
    *outMs = int32_t(static_cast<SmfStream*>(data)->time) >> 8;
    return RESULT_OK;
}

ResultCode ParseNext(EngineInstance* engine, SmfStream* stream, int32_t mode) {
    SmfTrack* track = stream->currentTrack;
    if (track == nullptr) {
        stream->state = STATE_STOPPING;
        SynthReleaseAll(engine->voiceManager, stream->synth);
        return RESULT_OK;
    }

    const uint32_t t0 = track->tickTime;
    stream->state = STATE_ERROR;  // stays if this call fails
    ResultCode result = ParseEvent(engine, stream, track, mode);
    if (result == RESULT_END_OF_DATA) track->tickTime = SMF_TRACK_ENDED;
    else if (result != RESULT_OK) return result;

    if (track->tickTime != SMF_TRACK_ENDED) {
        uint32_t delta = 0;
        result = ReadVarLen(track->file, &delta);
        if (result == RESULT_END_OF_DATA) {
            track->tickTime = SMF_TRACK_ENDED;
        } else if (result != RESULT_OK) {
            return result;
        } else {
            // Summed wide and held at the limit: a sum that wrapped 32 bits
            // would put the track's next event before the current one and
            // move the stream time backwards by nearly 2^32 ticks.
            const uint64_t tick = uint64_t(track->tickTime) + delta;
            track->tickTime = tick < kTickLimit ? uint32_t(tick) : kTickLimit;
            if (track->tickTime == t0) {
                stream->state = STATE_PLAY;  // the same track goes on at the same tick
                return RESULT_OK;
            }
        }
    }

    SmfTrack* next = nullptr;
    uint32_t earliest = kTickLimit;
    for (uint16_t i = 0; i < stream->trackCount; i++) {
        if (stream->tracks[i].tickTime < earliest) {
            earliest = stream->tracks[i].tickTime;
            next = &stream->tracks[i];
        }
    }
    stream->currentTrack = next;
    if (next != nullptr) {
        stream->state = STATE_PLAY;
        AdvanceTime(stream, next->tickTime - t0);
    } else {
        stream->state = STATE_STOPPING;
        SynthReleaseAll(engine->voiceManager, stream->synth);
    }
    return RESULT_OK;
}

// Keeps every track's place after the loop start event just delivered.
ResultCode KeepLoopStart(SmfStream* stream, uint32_t eventTime) {
    for (uint16_t i = 0; i < stream->trackCount; i++) {
        SmfTrack& track = stream->tracks[i];
        SmfLoopPlace& place = stream->loopTracks[i];
        place.position = HostFileTell(track.file);
        place.tickTime = track.tickTime;
        place.midiState = track.midiState;
        if (&track == stream->currentTrack) stream->loopTrack = i;
    }
    if (stream->currentTrack == nullptr) return RESULT_OK;  // the data end with it: nothing to loop
    stream->loopStartTime = eventTime;
    stream->loopResumeTime = stream->time;
    stream->loopTickDuration = stream->tickDuration;
    stream->loopFlags |= SMF_LOOP_KEPT;
    return RESULT_OK;
}

// Goes back to the place after the loop start, so that the section plays
// again without a gap: the loop end event at eventTime takes the place of
// the loop start event. Notes still sounding are released.
ResultCode JumpToLoopStart(EngineInstance* engine, SmfStream* stream, uint32_t eventTime) {
    for (uint16_t i = 0; i < stream->trackCount; i++) {
        SmfTrack& track = stream->tracks[i];
        const SmfLoopPlace& place = stream->loopTracks[i];
        const ResultCode result = HostFileSeek(track.file, place.position);
        if (result != RESULT_OK) return result;
        track.tickTime = place.tickTime;
        track.midiState = place.midiState;
    }
    stream->currentTrack = &stream->tracks[stream->loopTrack];
    stream->tickDuration = stream->loopTickDuration;
    const uint64_t time = uint64_t(eventTime) + (stream->loopResumeTime - stream->loopStartTime);
    stream->time = time > kLatestTime ? kLatestTime : uint32_t(time);
    SynthReleaseAll(engine->voiceManager, stream->synth);
    stream->state = STATE_PLAY;
    if (stream->loopsLeft > 0) --stream->loopsLeft;
    return RESULT_OK;
}

ResultCode SmfParseEvents(EngineInstance* engine, void* data, int32_t mode) {
    auto* stream = static_cast<SmfStream*>(data);
    if (stream->state == STATE_OPEN || stream->state == STATE_ERROR) return RESULT_OK;
    const uint32_t eventTime = stream->time;
    stream->loopFlags &= uint8_t(~(SMF_LOOP_START | SMF_LOOP_END));
    ResultCode result = ParseNext(engine, stream, mode);
    if (result != RESULT_OK) return result;
    // Measuring walks the data once; the loops are the player's.
    if (mode == PARSE_MODE_DURATION || stream->loopsLeft == 0) return RESULT_OK;
    const uint8_t flags = stream->loopFlags;
    if ((flags & SMF_LOOP_START) && (flags & SMF_LOOP_KEPT) == 0) return KeepLoopStart(stream, eventTime);
    const bool ended = stream->state == STATE_STOPPING;
    if ((flags & SMF_LOOP_KEPT) && ((flags & SMF_LOOP_END) || ended)) {
        // A section that takes no time would repeat without end inside one
        // buffer, since the time never reaches the buffer's end: it plays once.
        if (eventTime == stream->loopStartTime) {
            stream->loopsLeft = 0;
            return RESULT_OK;
        }
        return JumpToLoopStart(engine, stream, eventTime);
    }
    return RESULT_OK;
}

ResultCode SmfGetState(EngineInstance*, void* data, int32_t* outState) {
    auto* stream = static_cast<SmfStream*>(data);
    const bool silent = stream->synth == nullptr || stream->synth->activeVoices == 0;
    if (silent && stream->state == STATE_STOPPING) stream->state = STATE_STOPPED;
    if (silent && stream->state == STATE_PAUSING) stream->state = STATE_PAUSED;
    *outState = stream->state;
    return RESULT_OK;
}

ResultCode SmfClose(EngineInstance* engine, void* data) {
    auto* stream = static_cast<SmfStream*>(data);
    if (stream->tracks != nullptr) {
        for (uint16_t i = 0; i < stream->trackCount; i++) {
            SmfTrack* track = &stream->tracks[i];
            if (track->file == nullptr) continue;
            ResultCode result = HostFileClose(engine->hostFiles, track->file);
            if (result != RESULT_OK) return result;
            track->file = nullptr;
        }
    }
    if (stream->file != nullptr) {
        ResultCode result = HostFileClose(engine->hostFiles, stream->file);
        if (result != RESULT_OK) return result;
        stream->file = nullptr;
    }
    if (stream->synth != nullptr) SynthRelease(engine, stream->synth);
    OrbFree(stream->loopTracks);
    OrbFree(stream->tracks);
    OrbFree(stream);
    return RESULT_OK;
}

ResultCode SmfReset(EngineInstance* engine, void* data) {
    auto* stream = static_cast<SmfStream*>(data);
    // An unprepared stream has no tracks to rewind.
    if (stream->state == STATE_OPEN) return ERR_INVALID_STATE;
    stream->time = 0;
    stream->tickDuration = TickDuration(kDefaultTempoUs, stream->division);
    SynthReset(engine->voiceManager, stream->synth, true);

    // intended: unlike Prepare, the time is not advanced to the first event,
    // so the silence before it is not played.
    stream->currentTrack = nullptr;
    stream->loopsLeft = stream->loopCount;
    stream->loopFlags &= SMF_LOOP_MARKED;
    uint32_t earliest = kNoTrackYet;
    for (uint16_t i = 0; i < stream->trackCount; i++) {
        SmfTrack* track = &stream->tracks[i];
        ResultCode result = HostFileSeek(track->file, track->start);
        if (result != RESULT_OK) return result;
        track->tickTime = 0;
        // The system exclusive state, data bytes and flags keep their values.
        ClearTrackParser(&track->midiState);
        result = ReadVarLen(track->file, &track->tickTime);
        if (result != RESULT_OK) return result;
        KeepEarliest(stream, track, &earliest);
    }
    stream->state = STATE_READY;
    return RESULT_OK;
}

ResultCode SmfPause(EngineInstance* engine, void* data) {
    auto* stream = static_cast<SmfStream*>(data);
    if (stream->state == STATE_STOPPED) return ERR_STREAM_STOPPED;
    if (stream->synth != nullptr) SynthMuteAll(engine->voiceManager, stream->synth);
    stream->state = STATE_PAUSING;
    return RESULT_OK;
}

ResultCode SmfResume(EngineInstance*, void* data) {
    auto* stream = static_cast<SmfStream*>(data);
    if (stream->state == STATE_STOPPED) return ERR_STREAM_STOPPED;
    stream->state = STATE_PLAY;
    return RESULT_OK;
}

ResultCode SmfSetParam(EngineInstance*, void* data, int32_t id, intptr_t value) {
    auto* stream = static_cast<SmfStream*>(data);
    if (id == PARAM_LOOP_COUNT) {
        if ((stream->loopFlags & SMF_LOOP_MARKED) == 0) return ERR_NOT_AVAILABLE;
        if (value < -1 || value > 0x7FFFFFFF) return ERR_PARAMETER_RANGE;
        stream->loopCount = int32_t(value);
        stream->loopsLeft = int32_t(value);
        return RESULT_OK;
    }
    if (id != PARAM_METADATA_CALLBACK) return ERR_INVALID_PARAMETER;
    const auto* callback = reinterpret_cast<const MetadataCallback*>(value);
    if (callback == nullptr) stream->metadata = MetadataCallback{};
    else stream->metadata = *callback;
    return RESULT_OK;
}

ResultCode SmfGetParam(EngineInstance*, void* data, int32_t id, intptr_t* outValue) {
    auto* stream = static_cast<SmfStream*>(data);
    switch (id) {
        case PARAM_FILE_TYPE:
            *outValue = stream->trackCount == 1 ? FILE_TYPE_SMF_SINGLE : FILE_TYPE_SMF_MULTI;
            return RESULT_OK;
        case PARAM_SYNTH:
            *outValue = reinterpret_cast<intptr_t>(stream->synth);
            return RESULT_OK;
        case PARAM_TRACK_COUNT:
            *outValue = stream->trackCount;
            return RESULT_OK;
        default:
            return ERR_INVALID_PARAMETER;  // no volume offset: the plain volume curve applies
    }
}

}  // namespace

const ParserInterface kSmfParser = {
    SmfRecognize, SmfPrepare, SmfGetTime, SmfParseEvents, SmfGetState, SmfClose, SmfReset,
    SmfPause, SmfResume, nullptr, SmfSetParam, SmfGetParam, nullptr,
};

}  // namespace orb
