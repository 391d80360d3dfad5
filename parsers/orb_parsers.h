// The parser tables of the input formats, in the order the engine asks them.
#pragma once

#include "engine/orb_parser.h"

namespace orb {

extern const ParserInterface kSmfParser;
extern const ParserInterface kWavParser;
extern const ParserInterface kOtaParser;
extern const ParserInterface kRtttlParser;
// After the four above, so that every file they take stays theirs.
extern const ParserInterface kRmidParser;
extern const ParserInterface kImelodyParser;

}  // namespace orb
