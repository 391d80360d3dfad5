// The records behind the C interface's engine and stream handles. Internal:
// the C interface keeps them opaque; tests reach the slots through them.
#pragma once

#include "engine/orb.h"
#include "engine/orb_engine.h"

namespace orb {

inline constexpr int32_t kTextRing = 16;  // lyric and text events kept per stream
inline constexpr int32_t kMetadataBytes = 128;

struct SynthRecord;

}  // namespace orb

struct orb_stream {
    orb_engine* owner;
    orb::StreamSlot* slot;          // null while the handle is free or after a failure
    bool open;                      // the handle is in use
    bool live;
    bool collectText;               // lyric and text events are played, not measured or chased
    int32_t lengthMs;
    orb::ResultCode failure;        // what stopped the stream while it played
    uint16_t muted;                 // channel bits the host muted
    uint16_t soloed;                // channel bits the host soloed
    orb::MetadataCallback callback; // the parser's view of what follows
    char itemText[orb::kMetadataBytes];
    char items[3][orb::kMetadataBytes];  // title, author, copyright
    orb_text texts[orb::kTextRing];
    int32_t textFirst;              // oldest event in texts
    int32_t textCount;
};

struct orb_engine {
    orb::EngineInstance* engine;
    orb_stream streams[orb::kStreamSlotCount];  // streams[i] plays in engine->streams[i]
    int32_t bufferFrames;  // frames of buffer not handed out yet
    int32_t bufferStart;   // first of them
    int16_t buffer[orb::kFramesPerBuffer * orb::kOutputChannels];
};

namespace orb {

// The synth record of a MIDI-like or live stream; null for a WAV stream.
SynthRecord* SynthOf(orb_stream* stream);

}  // namespace orb
