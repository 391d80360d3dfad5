#include "parsers/orb_parsers.h"

namespace orb {

// Asked in this order: Standard MIDI File, WAV, OTA, RTTTL, then the later
// formats, so that a file the first four take stays theirs. The list ends
// with a null entry.
const ParserInterface* const kParserList[] = {
    &kSmfParser,
    &kWavParser,
    &kOtaParser,
    &kRtttlParser,
    &kRmidParser,
    &kImelodyParser,
    nullptr,
};

}  // namespace orb
