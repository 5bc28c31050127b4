#pragma once

// The product's RANDOM trigger as hosts press it, through any binding: a press is a value of 0.5
// or more that the host sends after one below 0.5. It draws at once; the next block puts the
// trigger back to 0 and tells the host, and that report is no value the host sent. A host that
// sends back an edit it takes (VST 3 in its next changes, AAX in its answer to the set) arms the
// trigger again with that 0; one that holds 1 (a lane playing, which takes no edit of the
// plug-in's) draws nothing more, and neither does the state saved after the draw, reloaded with
// the lane playing on. A VST 2 host sends nothing back: it holds the 0 it was told, and its lanes
// send a value as it changes. A press while the host has the plug-in stopped for a set-up is
// held, as a value before the first block is: nothing drawn, the trigger at 1 as the host reads
// it, and the host's next rise presses once. A set-up that meets a press before the block that
// would put it back ends it, and the next rise presses.
//
// `Instance` is a binding's product as the bank checks drive it (RProductSelectorBanks.h), with
// HostValues (what its host holds of each host index), HostReads (a value read back from the
// plug-in), HostEdits (the plug-in's edits of a value that reached the host), TakeNoEdits and
// kSendsBackEdits.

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

// A lane held at 1 for 60 blocks, taking no edit of the plug-in's, draws once and hears the fall
// back once; the state saved then, loaded into a new instance with the lane playing on from the
// first block, draws nothing and holds every value saved (the trigger at the lane's 1).
template <typename Instance>
void ExpectALaneHeldAtOneDrawsOnce()
{
    // Sent with every block; a VST 2 lane sends its value once.
    const auto lane = [](int32_t block) { return block == 0 || Instance::kSendsBackEdits ? 1.0 : -1.0; };
    std::vector<uint8_t> state;
    std::vector<double> saved;
    int32_t random = -1;
    {
        Instance playing;
        playing.Start();
        playing.TakeNoEdits();
        random = RandomIndex(playing);
        ASSERT_GE(random, 0);
        int32_t draws = 0;
        {
            const ROwnerThreadScope ownerWork;
            playing.Play();
            playing.Play();
            for (int32_t b = 0; b < 60; ++b)
                draws += DrawsInBlock(playing, random, lane(b)) ? 1 : 0;
        }
        EXPECT_EQ(draws, 1);
        EXPECT_EQ(PublicValues(playing.Plugin())[size_t(random)], 0.0) << "the trigger fell back";
        EXPECT_EQ(playing.HostEdits(random, 0.0), 1) << "the host is told of the fall back once";
        saved = PublicValues(playing.Plugin());
        state = playing.Save();
    }
    Instance restored;
    restored.TakeNoEdits();
    ASSERT_TRUE(restored.Load(state));
    restored.Start();
    int32_t draws = 0;
    {
        const ROwnerThreadScope ownerWork;
        for (int32_t b = 0; b < 20; ++b)
            draws += DrawsInBlock(restored, random, lane(b)) ? 1 : 0;
    }
    EXPECT_EQ(draws, 0) << "the reloaded instance drew";
    const std::vector<double> values = PublicValues(restored.Plugin());
    EXPECT_EQ(MovedValues(saved, values, random), 0) << "values of the state moved";
    EXPECT_EQ(values[size_t(random)], 1.0) << "the trigger holds the lane's value";
    EXPECT_EQ(restored.HostReads(random), 1.0);
}

// A host that takes the plug-in's edits presses three times, sending with every block what it
// holds (`resends`; a VST 3 host's changes send the fall back back so) or nothing between its
// presses (an AAX host's answer to the set did, a VST 2 host is told): each press draws once, and
// the fall back reaches the host each time.
template <typename Instance>
void ExpectEachPressOfAHostTakingTheEditsDrawsOnce(bool resends)
{
    SCOPED_TRACE(resends ? "the host resends what it holds" : "the host sends only its presses");
    RPressingHost<Instance> pressing;
    Instance& host = pressing.host;
    const int32_t random = pressing.random;
    ASSERT_GE(random, 0);
    int32_t draws = 0;
    for (int32_t press = 0; press < 3; ++press) {
        SCOPED_TRACE(testing::Message() << "press " << press);
        draws += DrawsInBlock(host, random, 1.0) ? 1 : 0;
        for (int32_t b = 0; b < 15; ++b)
            draws += DrawsInBlock(host, random, resends ? host.HostValues()[size_t(random)] : -1.0) ? 1 : 0;
        EXPECT_EQ(draws, press + 1);
        EXPECT_EQ(host.HostValues()[size_t(random)], 0.0) << "the host took the fall back";
        EXPECT_EQ(host.HostEdits(random, 0.0), press + 1);
    }
}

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

// A press that a set-up (`setUp`) meets before the block that would put it back: the set-up
// ends it (the trigger at 0, the host told), and the host's next rise draws once more. For
// hosts whose values reach the plug-in outside its blocks.
template <typename Instance, typename SetUp>
void ExpectTheRiseAfterAPressASetUpEndedDraws(SetUp setUp)
{
    RPressingHost<Instance> pressing;
    Instance& host = pressing.host;
    const int32_t random = pressing.random;
    ASSERT_GE(random, 0);
    RAudioPlugin& product = host.Plugin();
    const std::vector<double> before = PublicValues(product);
    host.Set(random, 1.0);
    ASSERT_GT(MovedValues(before, PublicValues(product), random), 10) << "the press drew";
    setUp(host);
    int32_t draws = 0;
    for (int32_t b = 0; b < 10; ++b)
        draws += DrawsInBlock(host, random, host.HostValues()[size_t(random)]) ? 1 : 0;
    EXPECT_EQ(draws, 0);
    EXPECT_EQ(PublicValues(product)[size_t(random)], 0.0) << "the set-up ended the press";
    EXPECT_EQ(host.HostValues()[size_t(random)], 0.0) << "the host was told";
    draws += DrawsInBlock(host, random, 1.0) ? 1 : 0;
    EXPECT_EQ(draws, 1) << "the rise after the set-up";
}

}  // namespace RProductTest
