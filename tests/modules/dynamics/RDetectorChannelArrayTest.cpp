/*
 * Checks that an array of channel states can grow from inline storage to the heap and shrink back
 * without disturbing a state that stays in use. A separate state gets the same settings and input
 * but is never part of the array, so a ring damaged by a resize shows as a difference between the
 * two outputs.
 */
#include "modules/dynamics/RDetectorChannelArray.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Runs a 4-sample running mean and a 3-sample moving maximum over `input` on a channel.
std::vector<float> Feed(RDynamicsChannelState& state, std::vector<float> input)
{
    std::vector<float> mean(input.size());
    state.RMSWindow.Process(input.data(), mean.data(), static_cast<int32_t>(input.size()));
    // The maximum is written over the input, so the mean has to be taken first. The result holds
    // both outputs, one after the other.
    state.HoldWindow.Process(input.data(), static_cast<int32_t>(input.size()));
    mean.insert(mean.end(), input.begin(), input.end());
    return mean;
}

TEST(DetectorChannelArrayTest, GrowsToTheHeapAndBackWithWorkingInlineRings)
{
    RDetectorChannelArray channels;
    channels.Resize(2);
    EXPECT_TRUE(channels.IsInline());
    EXPECT_EQ(channels.GetCapacity(), 2);

    RDynamicsChannelState reference;
    for (RDynamicsChannelState* s : {&channels[0], &channels[1], &reference}) {
        s->RMSWindow.SetLength(4.0);
        s->HoldWindow.SetLength(3, true);
    }
    const std::vector<float> first = {1, 5, 2, 8, 3};
    const std::vector<float> second = {0, 7, 1, 1, 4, 9};
    RDynamicsChannelState* before = &channels[1];
    Feed(channels[1], first);
    Feed(reference, first);

    channels.Resize(3);
    EXPECT_FALSE(channels.IsInline());
    EXPECT_EQ(channels.GetCapacity(), 4);
    EXPECT_EQ(&channels[1], before);  // states never move
    // The windows still hold samples of the first run, so equal output also proves that this
    // history survived the growth.
    EXPECT_EQ(Feed(channels[1], second), Feed(reference, second));

    channels.Resize(2);
    EXPECT_TRUE(channels.IsInline());
    EXPECT_EQ(channels.GetCapacity(), 2);
    EXPECT_EQ(Feed(channels[1], first), Feed(reference, first));

    channels.Resize(5);
    EXPECT_EQ(channels.GetCapacity(), 8);
    channels.Clear(false, true);
    EXPECT_EQ(channels.GetCount(), 0);
    EXPECT_EQ(channels.GetCapacity(), 0);
}

}  // namespace
