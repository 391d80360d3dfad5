// iMelody ring-tone parser (versions 1.0 and 1.2): a text of header lines
// from "BEGIN:IMELODY" to "MELODY:", whose melody (notes such as *5#c3. or
// &b2, rests, volume changes, repeat blocks "(...@n)" and light, vibration
// and backlight commands) plays as a melody on channel 0 of the stream's
// synth record, program 80, exactly as an RTTTL tune does: the same note-off
// timing for each style. Each event is read from the text when it is due.
//
// The stream answers PARAM_ENDLESS_REPEAT (engine/orb_types.h) as the other
// ring tones do: off (the default), a repeat count of 0 plays its block once;
// on, it repeats the block without end while playing.
#pragma once

#include "engine/orb_parser.h"

namespace orb {

struct SynthRecord;

// One iMelody stream, allocated zeroed by Recognize and freed by Close.
struct ImelodyStream {
    HostFile* file;
    SynthRecord* synth;        // from SynthCreate in Prepare
    MetadataCallback metadata;
    int32_t fileOffset;        // where the text starts
    int32_t time;              // time of the next event, 1/256 ms
    int32_t unitTime;          // one 1/32 note in 1/256 ms: 1920000 / beats per minute
    int32_t restTime;          // silence owed after the last note-off, 1/256 ms
    int32_t melodyStart;       // file position after "MELODY:"; -1 before the header is read
    int32_t repeatStart;       // file position after the '(' of the block being played; -1 outside one
    int32_t passStartTime;     // time at which the current pass over the block began
    int16_t repeatsLeft;       // further passes of the block; -1 until its count has been read
    char pushback;             // one character read ahead; 0 = none
    uint8_t state;             // STATE_
    char style;                // 'n' natural (S0), 'c' continuous (S1), 's' staccato (S2)
    uint8_t note;              // the sounding note; 0 = none
    uint8_t volume;            // 0..15
    uint8_t endlessRepeat;     // PARAM_ENDLESS_REPEAT
    uint8_t melodyEnded;       // the melody's last line has ended
};

inline constexpr int32_t kImelodyDefaultBeat = 120;
inline constexpr uint8_t kImelodyDefaultVolume = 7;
inline constexpr uint8_t kImelodyMaxVolume = 15;
inline constexpr int32_t kImelodyDefaultOctave = 4;

// Channel volume (controller 7) of each iMelody volume level: 127 * v / 15,
// rounded. The default level 7 is 59.
inline constexpr uint8_t kImelodyVolumeLevels[16] = {0, 8, 17, 25, 34, 42, 51, 59, 68, 76, 85, 93, 102, 110, 119, 127};

}  // namespace orb
