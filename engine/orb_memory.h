// The engine's allocation functions. All working storage goes through these,
// so that tests can make the n-th allocation fail.
#pragma once

#include <cstddef>

namespace orb {

// Zero-filled block, or null when the allocation fails.
void* OrbCalloc(size_t size);
void OrbFree(void* block);

// Test hook: after n more successful allocations every allocation fails;
// a negative n (the default) never fails.
void OrbSetAllocationFailure(long n);

}  // namespace orb
