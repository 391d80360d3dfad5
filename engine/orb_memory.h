// The engine's allocation functions. All working storage goes through these,
// so that tests can make the n-th allocation fail.
#pragma once

#include <cstddef>

namespace orb {

// Zero-filled block aligned to 64 bytes, or null when the allocation fails.
void* OrbCalloc(size_t size);
void OrbFree(void* block);

// Test hook: after n more successful allocations on the calling thread, every
// allocation of that thread fails; a negative n (the default) never fails.
void OrbSetAllocationFailure(long n);

}  // namespace orb
