// The C interface's engine: up to four streams the host opens and steers,
// mixed by the engine instance and handed out in whatever frame counts the
// host asks for.
#include "engine/orb_mixer.h"

#include <cstring>

#include "engine/orb_handout.h"
#include "engine/orb_memory.h"
#include "midi/orb_live.h"
#include "midi/orb_synth.h"

namespace orb {

// orb_stream_state returns these constants straight to the host, so their values are pinned here
// and a change to them fails the build.
static_assert(ORB_STREAM_STOPPED == 0 && ORB_STREAM_PLAYING == 1 && ORB_STREAM_PAUSED == 2);
// TakeMetadata and orb_stream_metadata index the same items array, one by the internal numbering
// and one by the public one, and entry.type hands an internal value to the host, so both
// numberings must agree.
static_assert(ORB_METADATA_TITLE == METADATA_TITLE && ORB_METADATA_COPYRIGHT == METADATA_COPYRIGHT &&
              ORB_METADATA_LYRIC == METADATA_LYRIC && ORB_METADATA_TEXT == METADATA_TEXT);
// Result codes from LiveQueuePost and the EngineSet calls go back to the host unchanged; these
// checks tie two of them to the public values.
static_assert(ORB_ERR_QUEUE_FULL == ERR_QUEUE_FULL && ORB_ERR_NOT_AVAILABLE == ERR_NOT_AVAILABLE);

namespace {

// A failed state query reads as STATE_ERROR, the same as a parser that reports an error itself.
int32_t ParserState(const orb_stream* stream) {
    int32_t state = STATE_ERROR;
    if (EngineStreamState(stream->owner->engine, stream->slot, &state) != RESULT_OK) return STATE_ERROR;
    return state;
}

// Keeps the first title, author and copyright; queues lyric and text events
// met in play with the time of the event being delivered.
int32_t TakeMetadata(int32_t item, char* text, void* userData) {
    // userData is the handle StartStream put into the callback record.
    orb_stream* stream = static_cast<orb_stream*>(userData);
    if (item >= METADATA_TITLE && item <= METADATA_COPYRIGHT) {
        // items[0] holds the title, so the author (item 2) goes to items[1]; an empty slot takes
        // the text, and later texts of the same item are ignored.
        char* kept = stream->items[item - METADATA_TITLE];
        if (kept[0] == 0) std::memcpy(kept, text, kMetadataBytes);
        return 0;
    }
    // collectText is false until StartStream has measured the stream and while a seek chases, so
    // lyrics met in those silent parses are never queued.
    if (!stream->collectText || (item != METADATA_LYRIC && item != METADATA_TEXT)) return 0;
    const StreamSlot* slot = stream->slot;
    int32_t ms = 0;
    // A parser without timing has no lyric events; a failed query leaves 0.
    if (slot->parser->GetTime != nullptr) (void)slot->parser->GetTime(stream->owner->engine, slot->parserData, &ms);
    // Example with kTextRing 16: textFirst 3 and count 16 become 4 and 15, and the new entry goes
    // to (4 + 15) % 16 = 3, the slot just given up.
    if (stream->textCount == kTextRing) {  // the oldest gives way
        stream->textFirst = (stream->textFirst + 1) % kTextRing;
        --stream->textCount;
    }
    orb_text& entry = stream->texts[(stream->textFirst + stream->textCount) % kTextRing];
    ++stream->textCount;
    entry.time_ms = ms;
    entry.type = item;
    static_assert(ORB_TEXT_SIZE == kMetadataBytes);
    std::memcpy(entry.text, text, ORB_TEXT_SIZE);
    return 0;
}

// Clears every field but owner, so open is false and slot null: Usable then refuses the handle
// until StartStream fills it again.
void ReleaseHandle(orb_stream* stream) {
    orb_engine* owner = stream->owner;
    std::memset(static_cast<void*>(stream), 0, sizeof(orb_stream));
    stream->owner = owner;
    stream->lengthMs = -1;
}

// Handle i belongs to the instance's slot i; the pointer difference gives i.
orb_stream* HandleOf(orb_engine* engine, StreamSlot* slot) {
    return &engine->streams[slot - engine->engine->streams];
}

// Prepares a freshly opened slot and measures it as a player does, so that
// the frames are the same.
ResultCode StartStream(orb_engine* engine, StreamSlot* slot, bool live, orb_stream** outStream) {
    EngineInstance* instance = engine->engine;
    orb_stream* stream = HandleOf(engine, slot);
    // The handle may still hold a closed stream's ring, items or masks; it starts clean.
    ReleaseHandle(stream);
    stream->slot = slot;
    stream->live = live;
    // The callback record lives in the handle, so the address given to the parser stays valid
    // while the stream is open.
    stream->callback = MetadataCallback{TakeMetadata, stream->itemText, stream, kMetadataBytes};
    if (slot->parser->SetParam != nullptr) {
        // Not every parser takes it; the live stream has no metadata at all.
        (void)slot->parser->SetParam(instance, slot->parserData, PARAM_METADATA_CALLBACK,
                               reinterpret_cast<intptr_t>(&stream->callback));
    }
    // A live stream is only prepared, so its length stays -1.
    int32_t lengthMs = -1;
    ResultCode result = RESULT_OK;
    if (live) {
        result = EnginePrepare(instance, slot);
    } else {
        ResultCode prepared = RESULT_OK;
        const ResultCode measured = EnginePrepareAndMeasure(instance, slot, &lengthMs, &prepared);
        // EnginePrepareAndMeasure measures even after preparing fails, so the preparation's
        // failure is reported before the measurement's.
        result = prepared != RESULT_OK ? prepared : measured;
    }
    if (result != RESULT_OK) {
        (void)EngineCloseFile(instance, slot);  // the open's failure is the one to report
        // The slot is closed, so the handle goes back to its unused state.
        ReleaseHandle(stream);
        return result;
    }
    stream->open = true;
    stream->collectText = true;
    stream->lengthMs = lengthMs;
    *outStream = stream;
    return RESULT_OK;
}

// An open handle with a null slot belongs to a stream that failed in a render and waits for
// orb_stream_close.
bool Usable(const orb_stream* stream) { return stream != nullptr && stream->open && stream->slot != nullptr; }

// The result for a call on a handle that cannot take it.
int Unusable(const orb_stream* stream) {
    // A null or unused handle is a caller's mistake; an open one without a slot reports the
    // failure its render stored.
    if (stream == nullptr || !stream->open) return ORB_ERR_FAILURE;
    return stream->failure != RESULT_OK ? stream->failure : ORB_ERR_INVALID_STATE;
}

int ApplyChannelMask(orb_stream* stream) {
    SynthRecord* synth = SynthOf(stream);
    if (synth == nullptr) return ORB_ERR_NOT_AVAILABLE;
    // Example: soloed 0x0005 (channels 0 and 2) and muted 0x0001 give 0xFFFA | 0x0001 = 0xFFFB, so
    // only channel 2 plays; a muted channel stays silent even while soloed.
    const uint16_t silent = stream->soloed != 0 ? static_cast<uint16_t>(stream->muted | ~stream->soloed) : stream->muted;
    SynthSetMutedChannels(stream->owner->engine->voiceManager, synth, silent);
    return ORB_RESULT_OK;
}

// mask picks muted or soloed, so both calls share the checks and the rebuilt silent mask.
int SetChannelBit(orb_stream* stream, uint16_t orb_stream::*mask, int channel, int on) {
    if (!Usable(stream)) return Unusable(stream);
    if (channel < 0 || channel >= kMidiChannels) return ORB_ERR_PARAMETER_RANGE;
    // Checked before the mask changes, so a stream without a synthesizer keeps its masks as they
    // were.
    if (SynthOf(stream) == nullptr) return ORB_ERR_NOT_AVAILABLE;
    const uint16_t bit = static_cast<uint16_t>(1u << channel);
    stream->*mask = static_cast<uint16_t>(on ? stream->*mask | bit : stream->*mask & ~bit);
    return ApplyChannelMask(stream);
}

// The first stream whose events this render did not finish delivering is the
// one that failed: every slot the cycle passed holds SLOT_PARSED.
orb_stream* FailedStream(orb_engine* engine) {
    // Streams are checked in slot order, matching the order the render cycle passes them.
    for (orb_stream& stream : engine->streams) {
        if (Usable(&stream) && (stream.slot->flags & SLOT_PARSED) == 0) return &stream;
    }
    return nullptr;
}

// One buffer of the mix. A stream whose parse fails is closed and the buffer
// made again: the streams already parsed keep SLOT_PARSED and are not parsed
// twice.
ResultCode RenderBuffer(orb_engine* engine) {
    EngineInstance* instance = engine->engine;
    // Posted bytes are drained before the render, so they sound from this buffer on.
    for (orb_stream& stream : engine->streams) {
        if (Usable(&stream) && stream.live) {
            (void)LiveStreamDrain(instance, static_cast<LiveStream*>(stream.slot->parserData));  // never fails
        }
    }
    // Each retry closes one failed stream; with at most four streams the attempts are bounded.
    for (int32_t attempt = 0;; ++attempt) {
        int32_t frames = 0;
        const ResultCode result = EngineRender(instance, engine->buffer, kFramesPerBuffer, &frames);
        if (result == RESULT_OK) break;
        // After four closures, or when no stream is left unparsed, the failure is the mix's own
        // and goes to the caller.
        orb_stream* failed = attempt < kStreamSlotCount ? FailedStream(engine) : nullptr;
        if (failed == nullptr) return result;
        (void)EngineCloseFile(instance, failed->slot);  // the failure to keep is the parse's
        // The handle stays open with a null slot, so later calls on it report failure until the
        // host closes it.
        failed->slot = nullptr;
        failed->failure = result;
    }
    // The whole buffer is now waiting to be handed out from its first frame.
    engine->bufferFrames = kFramesPerBuffer;
    engine->bufferStart = 0;
    return RESULT_OK;
}

}  // namespace

// Needs a non-null slot; a parser without GetParam, or one that refuses PARAM_SYNTH, gives null,
// which the channel calls report as ERR_NOT_AVAILABLE.
SynthRecord* SynthOf(orb_stream* stream) {
    const StreamSlot* slot = stream->slot;
    intptr_t value = 0;
    if (slot->parser->GetParam == nullptr ||
        slot->parser->GetParam(stream->owner->engine, slot->parserData, PARAM_SYNTH, &value) != RESULT_OK) {
        return nullptr;
    }
    return reinterpret_cast<SynthRecord*>(value);
}

}  // namespace orb

using orb::ResultCode;

extern "C" {

orb_engine* orb_engine_new(int* result) {
    if (result != nullptr) *result = ORB_RESULT_OK;
    orb_engine* engine = static_cast<orb_engine*>(orb::OrbCalloc(sizeof(orb_engine)));
    ResultCode init = orb::ERR_OUT_OF_MEMORY;
    if (engine != nullptr) init = orb::EngineInit(&engine->engine);
    if (init != orb::RESULT_OK) {
        // engine may be null here; OrbFree passes it to std::free, which ignores null.
        orb::OrbFree(engine);
        if (result != nullptr) *result = init;
        return nullptr;
    }
    // owner is set before ReleaseHandle, which keeps it while clearing the rest.
    for (orb_stream& stream : engine->streams) {
        stream.owner = engine;
        orb::ReleaseHandle(&stream);
    }
    return engine;
}

void orb_engine_free(orb_engine* engine) {
    if (engine == nullptr) return;
    (void)orb::EngineShutdown(engine->engine);  // closes every stream; nothing is left to report
    orb::OrbFree(engine);
}

int orb_engine_render(orb_engine* engine, int16_t* frames, int frame_count) {
    // Null frames are allowed only with a count of 0.
    if (engine == nullptr || (frames == nullptr && frame_count > 0)) return ORB_ERR_FAILURE;
    if (frame_count < 0) return ORB_ERR_PARAMETER_RANGE;
    int written = 0;
    // A buffer is rendered only when the last one is used up. Example: 1000 frames take three
    // whole buffers (768) and 232 of a fourth, leaving 24 for the next call.
    while (written < frame_count) {
        if (engine->bufferFrames == 0) {
            const ResultCode result = orb::RenderBuffer(engine);
            // Frames already copied in this call are dropped with the failure.
            if (result != orb::RESULT_OK) return result;
        }
        written += orb::HandOutFrames(engine->buffer, &engine->bufferStart, &engine->bufferFrames,
                                      frames + orb::kOutputChannels * written, frame_count - written);
    }
    return written;
}

int orb_engine_set_volume(orb_engine* engine, int volume) {
    if (engine == nullptr) return ORB_ERR_FAILURE;
    return orb::EngineSetVolume(engine->engine, nullptr, volume);
}

int orb_stream_open_file(orb_engine* engine, const char* path, orb_stream** stream) {
    // Cleared first, so every failure leaves *stream null.
    if (stream != nullptr) *stream = nullptr;
    if (engine == nullptr || path == nullptr || stream == nullptr) return ORB_ERR_FAILURE;
    orb::StreamSlot* slot = nullptr;
    const ResultCode result = orb::EngineOpenFile(engine->engine, path, &slot);
    if (result != orb::RESULT_OK) return result;
    return orb::StartStream(engine, slot, false, stream);
}

int orb_stream_open_memory(orb_engine* engine, const void* data, size_t size, orb_stream** stream) {
    if (stream != nullptr) *stream = nullptr;
    if (engine == nullptr || stream == nullptr) return ORB_ERR_FAILURE;
    orb::StreamSlot* slot = nullptr;
    const ResultCode result = orb::EngineOpenMemory(engine->engine, data, size, &slot);
    if (result != orb::RESULT_OK) return result;
    return orb::StartStream(engine, slot, false, stream);
}

int orb_stream_open_live(orb_engine* engine, orb_stream** stream) {
    if (stream != nullptr) *stream = nullptr;
    if (engine == nullptr || stream == nullptr) return ORB_ERR_FAILURE;
    orb::StreamSlot* slot = nullptr;
    const ResultCode result = orb::EngineOpenLive(engine->engine, &slot);
    if (result != orb::RESULT_OK) return result;
    return orb::StartStream(engine, slot, true, stream);
}

int orb_stream_post_midi(orb_stream* stream, const unsigned char* bytes, size_t count) {
    if (!orb::Usable(stream)) return orb::Unusable(stream);
    if (!stream->live) return ORB_ERR_NOT_AVAILABLE;
    if (bytes == nullptr && count > 0) return ORB_ERR_FAILURE;
    // More than the whole queue can never fit; refusing it here also keeps the cast below from
    // cutting the count.
    if (count > orb::kLiveQueueBytes) return ORB_ERR_PARAMETER_RANGE;
    auto* live = static_cast<orb::LiveStream*>(stream->slot->parserData);
    return orb::LiveQueuePost(&live->queue, bytes, static_cast<uint32_t>(count));
}

int orb_stream_close(orb_stream* stream) {
    if (stream == nullptr) return ORB_RESULT_OK;
    // A failed stream's handle is still open; only its handle is reset, since its slot was closed
    // by the render.
    if (!stream->open) return ORB_ERR_FAILURE;
    ResultCode result = orb::RESULT_OK;
    if (stream->slot != nullptr) result = orb::EngineCloseFile(stream->owner->engine, stream->slot);
    orb::ReleaseHandle(stream);
    return result;
}

int orb_stream_state(orb_stream* stream) {
    if (!orb::Usable(stream)) {
        // A render that ended the stream with a code that is not an error
        // (its data ended before their header said) leaves it stopped.
        const int failure = orb::Unusable(stream);
        // A stored failure of 0 or more is a stream that ended early, not an error.
        return failure >= 0 ? ORB_STREAM_STOPPED : failure;
    }
    const orb::StreamSlot* slot = stream->slot;
    // Pending requests are served at the next buffer boundary; reading them first makes a pause or
    // resume show at once.
    if (slot->flags & orb::SLOT_PAUSE_PENDING) return ORB_STREAM_PAUSED;
    if (slot->flags & orb::SLOT_RESUME_PENDING) return ORB_STREAM_PLAYING;
    switch (orb::ParserState(stream)) {
        case orb::STATE_PAUSING:
        case orb::STATE_PAUSED:
            return ORB_STREAM_PAUSED;
        case orb::STATE_STOPPED:
            // A stream with repeats left is rewound by the next render.
            return slot->repeatCount != 0 ? ORB_STREAM_PLAYING : ORB_STREAM_STOPPED;
        default:
            return ORB_STREAM_PLAYING;
    }
}

int orb_stream_pause(orb_stream* stream) {
    const int state = orb_stream_state(stream);
    if (state < 0) return state;
    if (state == ORB_STREAM_STOPPED || !orb::Usable(stream)) return ORB_ERR_STREAM_STOPPED;
    orb::StreamSlot* slot = stream->slot;
    // A pause cancels a resume that has not been served yet.
    slot->flags = static_cast<uint8_t>((slot->flags & ~orb::SLOT_RESUME_PENDING) | orb::SLOT_PAUSE_PENDING);
    return ORB_RESULT_OK;
}

int orb_stream_resume(orb_stream* stream) {
    const int state = orb_stream_state(stream);
    if (state < 0) return state;
    if (state == ORB_STREAM_STOPPED || !orb::Usable(stream)) return ORB_ERR_STREAM_STOPPED;
    orb::StreamSlot* slot = stream->slot;
    if (slot->flags & orb::SLOT_PAUSE_PENDING) {
        // Not served yet: the pause never happens.
        slot->flags &= static_cast<uint8_t>(~orb::SLOT_PAUSE_PENDING);
    } else if (state == ORB_STREAM_PAUSED) {
        // Only a pause the parser has already taken needs a resume request; a playing stream is
        // left alone.
        slot->flags |= orb::SLOT_RESUME_PENDING;
    }
    return ORB_RESULT_OK;
}

int orb_stream_set_loop(orb_stream* stream, int count) {
    if (!orb::Usable(stream)) return orb::Unusable(stream);
    if (stream->live) return ORB_ERR_NOT_AVAILABLE;
    return orb::EngineSetLoopCount(stream->owner->engine, stream->slot, count);
}

int orb_stream_set_volume(orb_stream* stream, int volume) {
    if (!orb::Usable(stream)) return orb::Unusable(stream);
    return orb::EngineSetVolume(stream->owner->engine, stream->slot, volume);
}

int orb_stream_set_tempo(orb_stream* stream, int percent) {
    if (!orb::Usable(stream)) return orb::Unusable(stream);
    return orb::EngineSetTempo(stream->owner->engine, stream->slot, percent);
}

long orb_stream_position_ms(orb_stream* stream) {
    if (!orb::Usable(stream)) return orb::Unusable(stream);
    uint32_t ms = 0;
    const ResultCode result = orb::EngineGetLocation(stream->owner->engine, stream->slot, &ms);
    return result != orb::RESULT_OK ? static_cast<long>(result) : static_cast<long>(ms);
}

long orb_stream_length_ms(orb_stream* stream) {
    if (!orb::Usable(stream)) return orb::Unusable(stream);
    return stream->lengthMs;
}

int orb_stream_seek(orb_stream* stream, long position_ms) {
    if (!orb::Usable(stream)) return orb::Unusable(stream);
    if (stream->live) return ORB_ERR_NOT_AVAILABLE;
    // lengthMs is known for every stream that gets here, since live streams are refused above.
    if (position_ms < 0 || position_ms > stream->lengthMs) return ORB_ERR_PARAMETER_RANGE;
    // Lyrics before the target are history: they are chased, not shown.
    stream->collectText = false;
    const ResultCode result =
        orb::EngineSeek(stream->owner->engine, stream->slot, static_cast<int32_t>(position_ms));
    stream->collectText = true;
    // Every queued event is dropped, including those met before the seek was asked for.
    stream->textCount = 0;
    return result;
}

int orb_stream_mute_channel(orb_stream* stream, int channel, int muted) {
    return orb::SetChannelBit(stream, &orb_stream::muted, channel, muted);
}

int orb_stream_solo_channel(orb_stream* stream, int channel, int soloed) {
    return orb::SetChannelBit(stream, &orb_stream::soloed, channel, soloed);
}

const char* orb_stream_metadata(orb_stream* stream, int item) {
    if (stream == nullptr || !stream->open) return nullptr;
    if (item < ORB_METADATA_TITLE || item > ORB_METADATA_COPYRIGHT) return nullptr;
    // The handle's own buffer: "" for an item never met, since the handle starts zeroed.
    return stream->items[item - ORB_METADATA_TITLE];
}

int orb_stream_next_text(orb_stream* stream, orb_text* text) {
    if (stream == nullptr || !stream->open || text == nullptr || stream->textCount == 0) return 0;
    *text = stream->texts[stream->textFirst];
    stream->textFirst = (stream->textFirst + 1) % orb::kTextRing;
    --stream->textCount;
    return 1;
}

}  // extern "C"
