// RTTTL ring-tone parser: "name:d=4,o=5,b=120:8c6,e.,p,g#" played as a
// melody on channel 0 of the stream's synth record, program 80. Each event is
// read from the text when it is due; only the header is parsed ahead.
//
// The stream answers PARAM_ENDLESS_REPEAT (engine/orb_types.h): off (the
// default), a tune with l=15 plays once through in play mode too, exactly as
// the play-length pass measures it; on, it repeats without end while playing.
#pragma once

#include "engine/orb_parser.h"

namespace orb {

struct SynthRecord;

// One RTTTL stream, allocated zeroed by Recognize and freed by Close.
struct RtttlStream {
    HostFile* file;
    SynthRecord* synth;        // from SynthCreate in Prepare
    MetadataCallback metadata;
    int32_t fileOffset;        // where the text starts
    int32_t time;              // time of the next event, 1/256 ms
    int32_t unitTime;          // one 1/32 note in 1/256 ms: 1920000 / bpm
    int32_t restTime;          // silence owed after the last note-off, 1/256 ms
    int32_t notesStart;        // file position after the second ':'; -1 before the header
    int32_t passStartTime;     // time at which the current pass over the notes began
    uint8_t loopCount;         // repeats still to play; 15 = without end
    char pushback;             // one character read ahead; 0 = none
    uint8_t state;             // STATE_
    char style;                // 'n' normal, 's' staccato, 'c' continuous
    uint8_t note;              // the sounding note; 0 = none
    uint8_t octave;            // default octave as a note base: 12 * octave number
    int8_t duration;           // default length in 1/32 notes
    uint8_t endlessRepeat;     // PARAM_ENDLESS_REPEAT
};

// Characters and numbers of the text.
inline constexpr int32_t kRtttlDefaultUnitTime = 30476;  // 1920000 / 63 bpm
inline constexpr int32_t kRtttlMaxNameLength = 31;
inline constexpr uint8_t kRtttlEndlessLoop = 15;

}  // namespace orb
