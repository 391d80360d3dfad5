// The WebAssembly module's own export beside the C interface: the engine
// version, by which web/orb.mjs checks that the module and the script around
// it belong together.
#include "engine/orb.h"

extern "C" __attribute__((used, visibility("default"))) long orb_version() { return ORB_VERSION; }
