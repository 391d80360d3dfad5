// Live MIDI input: the queue and the parser table of a stream that plays
// what the host posts.
#include "midi/orb_live.h"

#include <new>

#include "engine/orb_engine.h"
#include "engine/orb_memory.h"
#include "midi/orb_synth.h"

namespace orb {

// A power of two lets a counter become a slot index with & (kLiveQueueBytes - 1). It also lets
// head and tail count on past 2^32: tail - head still gives the bytes queued, for example head
// 4294967290 and tail 6 give 12.
static_assert((kLiveQueueBytes & (kLiveQueueBytes - 1)) == 0);
static_assert(std::atomic<uint32_t>::is_always_lock_free);

ResultCode LiveQueuePost(LiveQueue* queue, const uint8_t* bytes, uint32_t count) {
    // More than kLiveQueueBytes could not fit even into an empty queue, so this is a range error
    // rather than a full queue.
    if (count > kLiveQueueBytes) return ERR_PARAMETER_RANGE;
    const uint32_t tail = queue->tail.load(std::memory_order_relaxed);
    const uint32_t head = queue->head.load(std::memory_order_acquire);
    // With 4000 bytes queued only 96 slots are free, so posting 100 bytes fails and nothing is
    // written.
    if (kLiveQueueBytes - (tail - head) < count) return ERR_QUEUE_FULL;
    for (uint32_t i = 0; i < count; ++i) queue->bytes[(tail + i) & (kLiveQueueBytes - 1)] = bytes[i];
    // The bytes are written before this release store, so a consumer whose acquire load sees the
    // new tail also sees them.
    queue->tail.store(tail + count, std::memory_order_release);
    return RESULT_OK;
}

ResultCode LiveStreamDrain(EngineInstance* engine, LiveStream* stream) {
    LiveQueue& queue = stream->queue;
    const uint32_t head = queue.head.load(std::memory_order_relaxed);
    // Tail is read once, so bytes posted during the drain wait for the next drain.
    const uint32_t tail = queue.tail.load(std::memory_order_acquire);
    const bool paused = stream->state == STATE_PAUSING || stream->state == STATE_PAUSED;
    // In PARSE_MODE_CHASE the parser skips note-ons, but other messages still update the synth.
    const int32_t mode = paused ? PARSE_MODE_CHASE : PARSE_MODE_PLAY;
    for (uint32_t at = head; at != tail; ++at) {
        // The message parser takes every byte; it reports no failures.
        (void)MIDIStreamByte(engine, stream->synth, &stream->midiState, queue.bytes[at & (kLiveQueueBytes - 1)], mode);
    }
    // Head moves only after every byte has been parsed, so the poster cannot reuse slots that are
    // still being read.
    queue.head.store(tail, std::memory_order_release);
    // Draining any bytes while not paused moves the stream to STATE_PLAY, even from STATE_READY;
    // an empty drain leaves the state as it is.
    if (!paused && head != tail) stream->state = STATE_PLAY;
    return RESULT_OK;
}

namespace {

LiveStream* AsLive(void* data) { return static_cast<LiveStream*>(data); }

ResultCode LiveRecognize(EngineInstance*, HostFile*, void** outData, int32_t) {
    *outData = nullptr;
    void* block = OrbCalloc(sizeof(LiveStream));
    if (block == nullptr) return ERR_OUT_OF_MEMORY;
    // Value-initialising the stream starts head and tail at 0 and leaves synth null until
    // LivePrepare.
    LiveStream* stream = new (block) LiveStream{};
    stream->state = STATE_OPEN;
    *outData = stream;
    return RESULT_OK;
}

ResultCode LivePrepare(EngineInstance* engine, void* data) {
    LiveStream* stream = AsLive(data);
    // The synth is created only once, and only from STATE_OPEN.
    if (stream->state != STATE_OPEN || stream->synth != nullptr) return ERR_INVALID_STATE;
    const ResultCode result = SynthCreate(engine, &stream->synth);
    if (result != RESULT_OK) return result;
    stream->state = STATE_READY;
    return RESULT_OK;
}

ResultCode LiveGetState(EngineInstance*, void* data, int32_t* outState) {
    LiveStream* stream = AsLive(data);
    // PAUSING becomes PAUSED only when the state is polled here after the last voice has ended.
    if (stream->state == STATE_PAUSING && stream->synth->activeVoices == 0) stream->state = STATE_PAUSED;
    *outState = stream->state;
    return RESULT_OK;
}

ResultCode LiveClose(EngineInstance* engine, void* data) {
    LiveStream* stream = AsLive(data);
    if (stream->synth != nullptr) SynthRelease(engine, stream->synth);
    // Matches the placement new in LiveRecognize before the raw block is freed.
    stream->~LiveStream();
    OrbFree(stream);
    return RESULT_OK;
}

ResultCode LiveReset(EngineInstance* engine, void* data) {
    LiveStream* stream = AsLive(data);
    if (stream->synth == nullptr) return ERR_INVALID_STATE;
    SynthReset(engine->voiceManager, stream->synth, true);
    // The parser state is cleared as well, so running status and half-received messages do not
    // outlive the reset.
    stream->midiState = MIDIParserState{};
    stream->state = STATE_READY;
    return RESULT_OK;
}

ResultCode LivePause(EngineInstance* engine, void* data) {
    LiveStream* stream = AsLive(data);
    if (stream->synth == nullptr) return ERR_INVALID_STATE;
    // All voices are muted; the stream stays in STATE_PAUSING until LiveGetState finds none
    // active.
    SynthMuteAll(engine->voiceManager, stream->synth);
    stream->state = STATE_PAUSING;
    return RESULT_OK;
}

ResultCode LiveResume(EngineInstance*, void* data) {
    LiveStream* stream = AsLive(data);
    if (stream->synth == nullptr) return ERR_INVALID_STATE;
    stream->state = STATE_PLAY;
    return RESULT_OK;
}

ResultCode LiveGetParam(EngineInstance*, void* data, int32_t id, intptr_t* outValue) {
    if (id != PARAM_SYNTH) return ERR_INVALID_PARAMETER;
    *outValue = reinterpret_cast<intptr_t>(AsLive(data)->synth);
    return RESULT_OK;
}

}  // namespace

// No GetTime: the engine moves a live stream's time on by its time step per
// buffer, as it does a WAV stream's.
const ParserInterface kLiveParser = {
    LiveRecognize, LivePrepare, nullptr, nullptr, LiveGetState, LiveClose, LiveReset,
    LivePause, LiveResume, nullptr, nullptr, LiveGetParam, nullptr,
};

}  // namespace orb
