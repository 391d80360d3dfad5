// Placeholder until the MIDI message parser exists.
#include "midi/orb_midi.h"

namespace orb {

ResultCode MIDIStreamByte(EngineInstance*, SynthRecord*, MIDIParserState*, uint8_t, int32_t) { return RESULT_OK; }

}  // namespace orb
