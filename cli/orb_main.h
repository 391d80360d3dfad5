// The command-line renderer's entry point and diagnostic channel.
#pragma once

#include <cstdint>

#include "engine/orb_parser.h"

namespace orb {

// Runs the renderer on argv; returns the exit status (a ResultCode). parsers,
// when given, replaces the engine's list of parsers (for tests).
int32_t OrbMain(int argc, char** argv, const ParserInterface* const* parsers = nullptr);

}  // namespace orb
