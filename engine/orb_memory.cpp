#include "engine/orb_memory.h"

#include <cstdlib>

namespace orb {

namespace {
long allocationsBeforeFailure = -1;
}

void* OrbCalloc(size_t size) {
    if (allocationsBeforeFailure == 0) return nullptr;
    if (allocationsBeforeFailure > 0) --allocationsBeforeFailure;
    return std::calloc(1, size == 0 ? 1 : size);
}

void OrbFree(void* block) { std::free(block); }

void OrbSetAllocationFailure(long n) { allocationsBeforeFailure = n; }

}  // namespace orb
