// Fuzz target for the iMelody parser alone: the input is opened from memory,
// parsed to its end and rendered for a few buffers (fuzz/orb_fuzz_format.h).
// Run with its dictionary and seeds:
//   build/fuzz/orb_fuzz_imelody -dict=fuzz/dict/imelody.dict CORPUS fuzz/seeds/imelody
#include "fuzz/orb_fuzz_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orb::fuzz::RunFormat(&orb::kImelodyParser, data, size);
    return 0;
}
