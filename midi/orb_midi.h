// The MIDI message parser: assembles a byte stream into messages with running
// status and hands them to a synth record.
#pragma once

#include "engine/orb_types.h"

namespace orb {

struct SynthRecord;

// MIDIParserState::flags
inline constexpr uint8_t PARSER_GM_ON = 0x01;    // a GM or GM2 System On was acted on
inline constexpr uint8_t PARSER_NOTE_ON = 0x02;  // a note-on with non-zero velocity was delivered

// Eight bytes of state per MIDI byte stream; the owner zeroes it.
struct MIDIParserState {
    uint8_t expectSecondByte;
    uint8_t messageInProgress;
    uint8_t sysexState;
    uint8_t runningStatus;
    uint8_t status;
    uint8_t data1;
    uint8_t data2;
    uint8_t flags;
};
static_assert(sizeof(MIDIParserState) == 8);

ResultCode MIDIStreamByte(EngineInstance* engine, SynthRecord* synth, MIDIParserState* state, uint8_t byte, int32_t mode);

}  // namespace orb
