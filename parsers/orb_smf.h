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

// SmfStream::loopFlags
inline constexpr uint8_t SMF_LOOP_MARKED = 0x01;    // the data hold a loop start (any parse finds it)
inline constexpr uint8_t SMF_LOOP_KEPT = 0x02;      // loopTracks hold the place after this play's loop start
inline constexpr uint8_t SMF_LOOP_START = 0x04;     // the event just delivered starts the loop
inline constexpr uint8_t SMF_LOOP_END = 0x08;       // the event just delivered ends it

// A track's place right after the loop start, to go back to at the loop end.
struct SmfLoopPlace {
    int32_t position;          // file offset of its next event
    uint32_t tickTime;
    MIDIParserState midiState;
};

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
    // Loop markers: controller 111 or a "loopStart" marker starts the loop
    // section, a "loopEnd" marker or the end of the data ends it.
    SmfLoopPlace* loopTracks;  // trackCount records, from Prepare
    int32_t loopCount;         // PARAM_LOOP_COUNT: repeats of the section, -1 without end
    int32_t loopsLeft;         // of this play
    uint32_t loopStartTime;    // stream time of the loop start event
    uint32_t loopResumeTime;   // stream time of the event after it
    uint16_t loopTrack;        // index of the track whose event follows the loop start
    uint16_t loopTickDuration;
    uint8_t loopFlags;         // SMF_LOOP_
};

}  // namespace orb
