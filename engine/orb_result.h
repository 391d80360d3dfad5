// Names and one-sentence texts for the result codes, for hosts that tell a
// person what went wrong. Constant tables only: safe from any thread.
#pragma once

#include "engine/orb_types.h"

namespace orb {

// The code's constant name, "ERR_UNRECOGNIZED_FORMAT" for -15; a code
// outside the table gives "unknown result code".
const char* ResultName(int32_t code);

// What the code means, as a lower-case phrase that reads on its own after an
// input name ("orb: song.mid: not a recognised MIDI, RTTTL, OTA or WAV
// file"); a code outside the table gives "unknown result code".
const char* ResultText(int32_t code);

}  // namespace orb
