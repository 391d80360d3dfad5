// OTA (Smart Messaging) ring-tone parser: command bytes, then a bit stream
// of song type, title and patterns of note, scale, style, tempo and volume
// instructions, played as a melody on channel 0 of the stream's synth
// record, program 80. Instructions are read from the file when they are due.
//
// The stream answers PARAM_ENDLESS_REPEAT (engine/orb_types.h): off (the
// default), a pattern with loop value 15 plays once through in play mode too,
// exactly as the play-length pass measures it; on, it repeats without end
// while playing.
#pragma once

#include "engine/orb_parser.h"

namespace orb {

struct SynthRecord;

// A position in the bit stream.
struct OtaReaderState {
    int32_t position;          // file position of the next byte to load; -1 = none
    uint8_t instructionsLeft;  // still to read in the current pattern
    uint8_t bitBuffer;         // the unread low bits of the last byte loaded
    uint8_t bitsLeft;          // how many bits of bitBuffer are unread
};

inline constexpr uint8_t OTA_FLAG_UNICODE = 0x01;  // the title has 16-bit characters

inline constexpr int32_t kOtaPatternCount = 4;  // pattern ids A to D
inline constexpr uint8_t kOtaEndlessLoop = 15;

// One OTA stream, allocated zeroed by Recognize and freed by Close.
struct OtaStream {
    HostFile* file;
    SynthRecord* synth;          // from SynthCreate in Prepare
    int32_t fileOffset;          // where the ring tone starts
    int32_t time;                // time of the next event, 1/256 ms
    int32_t unitTime;            // one 1/32 note in 1/256 ms, from the tempo table
    int32_t restTime;            // silence owed after the last note-off, 1/256 ms
    OtaReaderState patterns[kOtaPatternCount];  // first instruction of each defined pattern
    OtaReaderState current;      // the reader; the file holds its position
    OtaReaderState returnPoint;  // where to go on after a replayed pattern; position -1 = none
    MetadataCallback metadata;
    int32_t patternStartTime;    // time at which the current play of the pattern began
    uint8_t flags;               // OTA_FLAG_
    uint8_t patternsLeft;        // pattern headers still to read
    uint8_t patternId;           // pattern being played
    uint8_t note;                // the sounding note; 0 = none
    uint8_t octave;              // note base: 59 + 12 * scale
    uint8_t style;               // 0 natural, 1 continuous, 2 staccato
    uint8_t velocity;            // note-on velocity
    uint8_t state;               // STATE_
    uint8_t loopCount;           // repeats still to play of the pattern; 15 = without end
    uint8_t endlessRepeat;       // PARAM_ENDLESS_REPEAT
};

// Length of a 1/32 note in 1/256 ms for each tempo code: 1920000 / bpm,
// rounded to the nearest integer, over the 32 tempos of the format.
extern const int32_t kOtaTempoTable[32];
extern const int32_t kOtaTempoBpm[32];

inline constexpr int32_t kOtaDefaultUnitTime = 30476;  // entry 8: 63 bpm

}  // namespace orb
