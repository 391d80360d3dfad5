// Live MIDI input: a stream with no file, whose bytes the host posts while
// the engine plays. The bytes travel through a bounded single-producer,
// single-consumer queue, so that one thread may post while another renders:
// posting never blocks and never allocates, and the render never waits.
#pragma once

#include <atomic>

#include "engine/orb_parser.h"
#include "midi/orb_midi.h"

namespace orb {

struct SynthRecord;

inline constexpr uint32_t kLiveQueueBytes = 4096;  // a power of two

// The queue. Only the poster moves tail and only the consumer moves head;
// each publishes its move with release order and reads the other's with
// acquire order, so the bytes between them are seen whole.
struct LiveQueue {
    std::atomic<uint32_t> head;  // next byte to take, counted without end
    std::atomic<uint32_t> tail;  // next byte to fill
    uint8_t bytes[kLiveQueueBytes];
};

// Puts count bytes on the queue, all or none: ERR_QUEUE_FULL when they do
// not fit (nothing already queued is touched), ERR_PARAMETER_RANGE for more
// than the queue holds at all.
ResultCode LiveQueuePost(LiveQueue* queue, const uint8_t* bytes, uint32_t count);

struct LiveStream {
    LiveQueue queue;
    SynthRecord* synth;
    MIDIParserState midiState;
    uint8_t state;
};

// The live parser's table. It is never offered a file: EngineOpenLive
// (engine/orb_engine.h) creates its data through Recognize with no file.
extern const ParserInterface kLiveParser;

// Feeds every byte queued so far to the stream's synth: in PARSE_MODE_PLAY
// while playing, in PARSE_MODE_CHASE (no new notes) while paused.
ResultCode LiveStreamDrain(EngineInstance* engine, LiveStream* stream);

}  // namespace orb
