// The command-line renderer's entry point and diagnostic channel.
#pragma once

#include <cstdint>

namespace orb {

// Runs the renderer on argv; returns the exit status (a ResultCode).
int32_t OrbMain(int argc, char** argv);

}  // namespace orb
