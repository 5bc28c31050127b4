#include "dsp/transient/RTransientDetector.h"

#include <gtest/gtest.h>

// The normalising cap is a polynomial of the window length whose constant term is
// 0.010402976880000026; for the set-up window of 0.05 s it comes to 0.003914884068869563.
TEST(RTransientDetectorTest, TheCapOfTheSetUpWindowIsThePublishedValue)
{
    EXPECT_EQ(RTransientDetector::CapFor(0.05), 0.003914884068869563);
    EXPECT_EQ(RTransientDetector::CapFor(0.0), 0.010402976880000026);
}
