#include "engine/orb_memory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace orb {

namespace {

// Blocks are aligned for the widest vectors the engine's records hold.
constexpr size_t kBlockAlignment = 64;

// The failure hook belongs to the thread that sets it, so tests on one
// thread cannot disturb an engine on another.
thread_local long allocationsBeforeFailure = -1;

}  // namespace

void* OrbCalloc(size_t size) {
    if (allocationsBeforeFailure == 0) return nullptr;
    if (allocationsBeforeFailure > 0) --allocationsBeforeFailure;
    if (size > SIZE_MAX - kBlockAlignment) return nullptr;
    // aligned_alloc wants a whole number of alignment units, and at least one.
    const size_t rounded = size == 0 ? kBlockAlignment : (size + kBlockAlignment - 1) & ~(kBlockAlignment - 1);
    void* block = std::aligned_alloc(kBlockAlignment, rounded);
    if (block != nullptr) std::memset(block, 0, rounded);
    return block;
}

void OrbFree(void* block) { std::free(block); }

void OrbSetAllocationFailure(long n) { allocationsBeforeFailure = n; }

}  // namespace orb
