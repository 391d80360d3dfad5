#include "parsers/orb_parsers.h"

namespace orb {

// Asked in this order: Standard MIDI File, WAV, OTA, RTTTL. The list ends
// with a null entry.
const ParserInterface* const kParserList[] = {
    &kSmfParser,
    &kWavParser,
    &kOtaParser,
    &kRtttlParser,
    nullptr,
};

}  // namespace orb
