// Placeholder until the renderer exists.
#include "cli/orb_main.h"

#include "engine/orb_types.h"

namespace orb {

int32_t OrbMain(int, char**) { return ERR_NOT_AVAILABLE; }

}  // namespace orb
