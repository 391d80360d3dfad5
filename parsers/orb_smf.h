// The Standard MIDI File parser's records. The parser itself is reached only
// through kSmfParser (parsers/orb_parsers.h); the records are visible so that
// tests can look at the timing state.
#pragma once

#include "engine/orb_parser.h"
#include "midi/orb_midi.h"

namespace orb {

struct SynthRecord;

// SmfStream::flags
inline constexpr uint8_t SMF_HOLD_TIME = 0x01;            // lead-in: time stays 0 until the first note
inline constexpr uint8_t SMF_SEEN_TIME_SIGNATURE = 0x02;
inline constexpr uint8_t SMF_SEEN_TEMPO = 0x04;
inline constexpr uint8_t SMF_SEEN_GM_ON = 0x08;

inline constexpr uint32_t SMF_TRACK_ENDED = 0xFFFFFFFF;
inline constexpr uint16_t SMF_MAX_TRACKS = 32;

struct SmfTrack {
    HostFile* file;            // this track's own read position on the shared copy
    uint32_t tickTime;         // absolute tick of the next event; SMF_TRACK_ENDED once ended
    int32_t start;             // file offset of the first event
    MIDIParserState midiState;
};

struct SmfStream {
    SmfTrack* tracks;          // trackCount records, from Prepare
    SmfTrack* currentTrack;    // whose event is delivered next
    SynthRecord* synth;
    HostFile* file;            // until Prepare hands it to the tracks
    MetadataCallback metadata; // all zero = none
    int32_t startOffset;       // file offset of "MThd"
    uint32_t time;             // stream time of the next event, 1/256 ms
    uint16_t trackCount;
    uint16_t tickDuration;     // one tick in 1/1024 ms
    uint16_t division;         // ticks per quarter note
    uint8_t state;
    uint8_t flags;             // SMF_
};

}  // namespace orb
