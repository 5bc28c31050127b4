#pragma once

// The product's RANDOM trigger as hosts press it, through any binding: a press is a value of 0.5
// or more that the host sends after one below 0.5. A press while the host has the plug-in stopped
// for a set-up is held, as a value before the first block is: nothing drawn, the trigger at 1 as
// the host reads it, and the host's next rise presses once.
//
// `Instance` is a binding's product as the bank checks drive it (RProductSelectorBanks.h), with
// HostValues (what its host holds of each host index), HostReads (a value read back from the
// plug-in) and HostEdits (the plug-in's edits of a value that reached the host).

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "plugin/RAudioPlugin.h"
#include "plugin/ROwnerThreadRunner.h"
#include "product/RProductSelectorBanks.h"
#include "product/RProductStateSlots.h"
#include "product/RProductSteppedControls.h"

namespace RProductTest {

// One block of a host that sends the trigger `value` with it (nothing when negative); the
// plug-in's reports of the block reach the host on this thread before the next one (the caller
// holds the framework's thread off). True when the trigger drew in the block.
template <typename Instance>
bool DrawsInBlock(Instance& instance, int32_t trigger, double value)
{
    RAudioPlugin& product = instance.Plugin();
    const std::vector<double> before = PublicValues(product);
    if (value >= 0.0)
        instance.Set(trigger, value);
    instance.Play();
    ROwnerThreadRunner::RunRound();
    return MovedValues(before, PublicValues(product), trigger) > 10;
}

template <typename Instance>
int32_t RandomIndex(Instance& instance)
{
    const int32_t random = HostIndexOf(instance.Plugin(), "RANDOM");
    EXPECT_GE(random, 0);
    return random;
}

// A host playing an instance past its first block, RANDOM's index at hand, with the framework's
// thread held off while it lives (the plug-in's reports reach the host in DrawsInBlock).
template <typename Instance>
struct RPressingHost {
    RPressingHost()
    {
        host.Start();
        random = RandomIndex(host);
        host.Play();
        host.Play();
    }
    Instance host;
    const ROwnerThreadScope ownerWork;  // ends before the instance goes
    int32_t random = -1;
};

// A press the host sends while it has the plug-in stopped (`stop` to `start`, its set-up) is
// held: no draw, no fall back, the trigger and what the host reads back at 1; the host's next
// rise draws once.
template <typename Instance, typename Stop, typename Restart>
void ExpectAPressWhileStoppedIsHeld(Stop stop, Restart start)
{
    RPressingHost<Instance> pressing;
    Instance& host = pressing.host;
    const int32_t random = pressing.random;
    ASSERT_GE(random, 0);
    RAudioPlugin& product = host.Plugin();
    stop(host);
    host.Set(random, 1.0);
    start(host);
    int32_t draws = 0;
    for (int32_t b = 0; b < 10; ++b)
        draws += DrawsInBlock(host, random, host.HostValues()[size_t(random)]) ? 1 : 0;
    EXPECT_EQ(draws, 0) << "the press during the set-up drew";
    EXPECT_EQ(PublicValues(product)[size_t(random)], 1.0) << "the trigger holds the host's value";
    EXPECT_EQ(host.HostReads(random), 1.0);
    EXPECT_EQ(host.HostEdits(random, 0.0), 0) << "a fall back the host was told of";
    draws += DrawsInBlock(host, random, 0.0) ? 1 : 0;
    draws += DrawsInBlock(host, random, 1.0) ? 1 : 0;
    for (int32_t b = 0; b < 10; ++b)
        draws += DrawsInBlock(host, random, host.HostValues()[size_t(random)]) ? 1 : 0;
    EXPECT_EQ(draws, 1) << "the host's rise after the set-up";
    EXPECT_EQ(PublicValues(product)[size_t(random)], 0.0) << "the trigger fell back";
    EXPECT_EQ(host.HostReads(random), 0.0);
}

}  // namespace RProductTest
