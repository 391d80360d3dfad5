// The command-line renderer's entry point.
#pragma once

#include <cstdint>
#include <cstdio>

namespace orb {

// Where the renderer's own text goes: out takes the usage text, the version
// and a WAV written with -o-, err the failure messages.
struct Console {
    FILE* out;
    FILE* err;
};

// Runs the renderer on argv; returns the exit status (a ResultCode).
int32_t OrbRun(int argc, char** argv, const Console& console);

// OrbRun on the process's standard output and standard error.
int32_t OrbMain(int argc, char** argv);

}  // namespace orb
