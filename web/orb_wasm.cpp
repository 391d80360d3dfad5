// The WebAssembly module: the engine's C interface (engine/orb.h), nothing
// added. Its orb_version, by which web/orb_engine.mjs checks that the module
// and the script around it belong together, is the C interface's own, so the
// module reports the version of the library it was linked with.
#include "engine/orb.h"
