#pragma once

// The product's blocks as a binding's host plays them once they are warm: the host's process
// call allocates and frees nothing, offline and in real time, in the default state (whose EARTH
// group runs the multiband dynamics), with the input level automated in every block as the
// command-line host's default render automates it, with the host's transport playing, and with
// all five groups on.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "plugin/RAudioPlugin.h"
#include "plugin/RAudioPluginListBase.h"
#include "plugin/RAudioPluginWithFX.h"
#include "plugin/multiband/RAudioPluginMB.h"
#include "product/RProductSelectorBanks.h"

namespace RProductTest {

// Blocks played before the count (the set-up's first blocks may still take in work), and counted.
constexpr int32_t kWarmBlocks = 16;
constexpr int32_t kQuietBlocks = 400;

// The multiband modules the product's lists run, at any depth.
inline int32_t RunningMultibandModules(RAudioPlugin& plugin)
{
    auto* host = dynamic_cast<RAudioPluginWithFX*>(&plugin);
    if (!host)
        return 0;
    int32_t count = 0;
    auto* list = dynamic_cast<RAudioPluginListBase*>(host);
    for (RSubPluginSlot* slot : host->SubPlugins) {
        if (!slot->Plugin || (list && !static_cast<RAudioPluginListBase::ListSlot*>(slot)->Runs()))
            continue;
        count +=
            dynamic_cast<RAudioPluginMB*>(slot->Plugin.get()) ? 1 : RunningMultibandModules(*slot->Plugin);
    }
    return count;
}

// `Instance` is a binding's product as its host drives it (RVST3Product, RVST2Product), made by
// `make` for a mode: offline (true) or in real time; `processAllocations` counts the allocations
// and frees of the host's thread inside the binding's process calls.
template <typename Instance, typename Make>
void ExpectWarmBlocksAllocateNothing(Make make)
{
    // All five groups on, each at its first bank.
    std::vector<uint8_t> groupsOn;
    {
        auto maker = make(true);
        maker->Start();
        for (const char* group : kGroupSwitches)
            maker->Set(HostIndexOf(maker->Plugin(), group), 1.0);
        maker->Play();
        groupsOn = maker->Save();
    }
    struct RCase {
        const char* name;
        bool groupsOn;
        bool automated;
        bool transport;
    };
    for (const RCase& state :
         {RCase{"the default state", false, false, false},
          RCase{"the default state, \"In\" automated in every block", false, true, false},
          RCase{"the default state, \"In\" automated, the host's transport playing", false, true, true},
          RCase{"all groups on, \"In\" automated in every block", true, true, false}})
        for (const bool offline : {true, false}) {
            SCOPED_TRACE(std::string(state.name) + (offline ? ", offline" : ", in real time"));
            auto host = make(offline);
            if (state.groupsOn) {
                ASSERT_TRUE(host->Load(groupsOn));
            }
            if (state.transport)
                host->PlayAt(120.0);
            host->Start();
            const int32_t in = HostIndexOf(host->Plugin(), "In");
            ASSERT_GE(in, 0);
            auto play = [&](int32_t b) {
                if (state.automated)
                    host->Set(in, 0.2 + 0.6 * double(b % 500) / 500.0);
                host->Play();
            };
            for (int32_t b = 0; b < kWarmBlocks; ++b)
                play(b);
            // EARTH's first bank runs the multiband dynamics.
            EXPECT_GE(RunningMultibandModules(host->Plugin()), 1);
            host->processAllocations = 0;
            for (int32_t b = kWarmBlocks; b < kWarmBlocks + kQuietBlocks; ++b)
                play(b);
            EXPECT_EQ(host->processAllocations, 0);
        }
}

}  // namespace RProductTest
