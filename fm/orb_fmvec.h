// The compiler's vector types the lane kernel is written in: W lanes of
// int16, uint16, int32 and uint32 (GCC and clang vector extensions). Types only; the
// instructions they become depend on what the including function is built for.
#pragma once

#include <cstdint>

namespace orb::lanes {

template <int W>
struct VectorTypes;

#define ORB_VECTOR_TYPES(W)                                                  \
    template <>                                                              \
    struct VectorTypes<W> {                                                  \
        typedef int16_t I16 __attribute__((vector_size(2 * W)));             \
        typedef uint16_t U16 __attribute__((vector_size(2 * W)));            \
        typedef int32_t I32 __attribute__((vector_size(4 * W)));             \
        typedef uint32_t U32 __attribute__((vector_size(4 * W)));            \
    };
ORB_VECTOR_TYPES(4)
ORB_VECTOR_TYPES(8)
ORB_VECTOR_TYPES(16)
ORB_VECTOR_TYPES(32)
#undef ORB_VECTOR_TYPES

template <int W>
using I16 = typename VectorTypes<W>::I16;
template <int W>
using U16 = typename VectorTypes<W>::U16;
template <int W>
using I32 = typename VectorTypes<W>::I32;
template <int W>
using U32 = typename VectorTypes<W>::U32;

}  // namespace orb::lanes
