#include <gtest/gtest.h>

#include <cstddef>

#include "fm/orb_bank.h"
#include "midi/orb_midi.h"

namespace orb {
namespace {

// The bank's records are stored as byte rows, so their field offsets matter.
TEST(BankLayout, FieldOffsetsMatchTheByteRows) {
    EXPECT_EQ(offsetof(FMRegion, lfoDepths), 4u);
    EXPECT_EQ(offsetof(FMRegion, panOffset), 7u);
    EXPECT_EQ(offsetof(FMRegion, ops), 8u);
    EXPECT_EQ(offsetof(FMOperatorParams, outputLevel), 6u);
    EXPECT_EQ(offsetof(BankProgramMap, regions), 2u);
    EXPECT_EQ(offsetof(ProgramEntry, regionIndex), 4u);
}

}  // namespace
}  // namespace orb
