// The command-line renderer's entry point.
#pragma once

#include <cstdint>
#include <cstdio>

#include "engine/orb_parser.h"

namespace orb {

// Where the renderer's own text goes: out takes the usage text, the version
// and a WAV written with -o-, err the failure messages.
struct Console {
    FILE* out;
    FILE* err;
};

// Runs the renderer on argv; returns the exit status (a ResultCode). parsers,
// when given, replaces the engine's list of parsers (for tests).
int32_t OrbRun(int argc, char** argv, const Console& console, const ParserInterface* const* parsers = nullptr);

// OrbRun on the process's standard output and standard error.
int32_t OrbMain(int argc, char** argv);

}  // namespace orb
