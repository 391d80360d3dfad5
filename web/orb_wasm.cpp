// The WebAssembly module is the engine's C interface (engine/orb.h) and
// nothing more: its exports are listed in cmake/orb_wasm.cmake. This file
// only gives the module's link step a source of its own.
#include "engine/orb.h"
