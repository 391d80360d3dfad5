// --info: what the command line tells about an input without rendering it.
#pragma once

#include <string>

#include "engine/orb_engine.h"

namespace orb {

// One JSON object on one line for input: its name, format, play length in ms
// (the play-length line's figure), track count and metadata items, or its
// name and the result code that stopped it. Returns that result.
ResultCode InfoLine(EngineInstance* instance, const char* input, std::string* outLine);

}  // namespace orb
