// The WebAssembly module is the engine's C interface (engine/orb.h) and
// nothing more: its exports are listed in cmake/orb_wasm.cmake. This file
// gives the module's link step a source of its own, and pins the layout that
// web/orb_engine.mjs reads out of the module's memory.
#include <cstddef>

#include "engine/orb.h"

#if defined(__wasm32__)
static_assert(sizeof(long) == 4 && sizeof(void*) == 4, "orb_engine.mjs reads 32-bit longs and pointers");
static_assert(offsetof(orb_text, time_ms) == 0 && offsetof(orb_text, type) == 4 && offsetof(orb_text, text) == 8,
              "orb_engine.mjs reads an orb_text's fields at these offsets");
static_assert(sizeof(orb_text) == 8 + ORB_TEXT_SIZE, "orb_engine.mjs allocates an orb_text of this size");
#endif
